// The station's one count of a session (docs/station.md): runs by verdict,
// handsets by their last run, first-pass and final yield, the handsets sent
// to rework and the steps that failed most. The station summary, the
// operator's page and the results database's figures all follow it:
//   - a handset is its serial, else the IMEI its plan read, else the run;
//   - a stopped (aborted) run tested no handset to its end: it counts among
//     the runs, not among the handsets, the yields or the failed steps;
//   - a refusal of the retest rule (REWORK) is no run: it counts among the
//     handsets sent to rework only; a handset the station refused to test
//     (REFUSED: it may not test handsets) counts among the refusals only;
//   - the first-pass yield counts each handset's first counted run when it
//     is its first attempt (attempt 1, or not known), the final yield every
//     handset that passed at some run.
#ifndef KORVANE_TOOLS_STATION_TALLY_H
#define KORVANE_TOOLS_STATION_TALLY_H

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "result/report.h"
#include "station/alarms.h"

namespace korvane::station {

using result::Row;
using result::Verdict;
using sys::kExitPass;

// What the station needs to know of one run.
struct RunSummary {
  using Outcome = Verdict;  // a run's verdict: pass, fail, error, aborted or rework
  Outcome outcome = Outcome::kPass;
  int exit_status = kExitPass;      // the run's exit status
  std::optional<std::string> imei;  // when the plan read a valid one
  std::vector<std::string> failed_steps;  // the steps with a failed or erroneous row
  // The records waiting in the outbox after the run was stored; unset
  // without --db and --outbox.
  std::optional<int> waiting_in_outbox{};
  // The operator's station (docs/station.md).
  std::optional<std::string> serial{};  // a handset with a serial is that serial
  std::optional<long long> attempt{};   // its attempt number, when known
  std::vector<std::string> earlier_imeis{};  // the serial's other IMEIs before, when this run read another
  bool rework = false;                // sent to rework by the retest rule, before the run or during it
  // How the run's end leaves the station: stopped alone (the page's Stop),
  // the station goes on; an export of the library left running, the
  // process must end.
  bool stopped_alone = false;
  bool export_left_behind = false;
  double started_unix = 0.0;          // when the run began (UTC seconds), and how long it took
  double duration_s = 0.0;
  // What the session's alarms take of the run (station/alarms.h).
  std::vector<MeasuredValue> measured{};
  std::vector<StepTime> step_times{};
};

// The names a run's rows give among "the steps that failed most": each
// failed or erroneous row by its step (by its own name when it belongs to
// none, as "open SIM"), but a dropped call as "call lost", as korvane-report
// names it, not as the step during which it was lost.
std::vector<std::string> failed_steps(const std::vector<Row> &rows);

struct TallyFigures {
  int runs = 0;
  std::map<RunSummary::Outcome, int> runs_by_outcome;
  int stopped = 0;    // aborted runs
  int handsets = 0;
  std::map<RunSummary::Outcome, int> handsets_by_outcome;  // by each handset's last run
  int first_pass = 0;      // handsets that passed their first attempt
  int first_attempts = 0;  // handsets whose first counted run was their first attempt
  int final_pass = 0;      // handsets that passed at some run
  int reworked = 0;        // refusals of the retest rule
  int refused = 0;         // handsets not tested: the station may not test handsets
  std::vector<std::pair<std::string, int>> most_failed;  // up to 5 steps, most runs first

  int runs_with(RunSummary::Outcome outcome) const;
  // In per cent; 0 when nothing was counted.
  double first_pass_yield() const { return first_attempts ? 100.0 * first_pass / first_attempts : 0.0; }
  double final_yield() const { return handsets ? 100.0 * final_pass / handsets : 0.0; }
};

class Tally {
 public:
  void add(const RunSummary &run);
  TallyFigures figures() const;
  // The values of the counted runs, in their order, for the session's alarms.
  const SessionValues &values() const { return values_; }

 private:
  TallyFigures figures_;  // but for what figures() derives
  SessionValues values_;
  std::map<std::string, RunSummary::Outcome> last_outcome_;  // by handset
  std::set<std::string> passed_;
  std::map<std::string, int> failures_;  // runs by failed step
};

}  // namespace korvane::station

#endif
