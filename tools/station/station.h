// Handset after handset: a station runs the plan once per handset, asking for
// the next one on the terminal (or a fixed number of times, for automation),
// and ends with a summary of the session: runs and handsets by verdict,
// first-pass yield and the steps that failed most.
#ifndef KORVANE_TOOLS_STATION_STATION_H
#define KORVANE_TOOLS_STATION_STATION_H

#include <functional>
#include <istream>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "station/alarms.h"
#include "result/report.h"

namespace korvane::run {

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
  bool rework = false;                // sent to rework by the retest rule, before the run or during it
  // What the session's alarms take of the run (station_alarms.h).
  std::vector<MeasuredValue> measured{};
  std::vector<StepTime> step_times{};
};

// The names a run's rows give among "the steps that failed most": each
// failed or erroneous row by its step (by its own name when it belongs to
// none, as "open SIM"), but a dropped call as "call lost", as korvane-report
// names it, not as the step during which it was lost.
std::vector<std::string> failed_steps(const std::vector<Row> &rows);

// The answer at "next handset": test one (with its serial, "" for none), or stop.
struct Start {
  bool test = false;
  std::string serial;
};
// The terminal's prompt, and how a line typed at it is read: "q" stops,
// Enter alone tests without a serial, any other line is the serial.
constexpr const char *kNextHandsetPrompt = "Next handset: Enter to test, q to stop";
Start start_from_line(const std::string &line);

struct StationOptions {
  // Runs this many times without asking; unset: asks after every run.
  std::optional<int> runs;
  // Asked before every run after the first: true (a stop request came while
  // the station waited for the next handset) ends the session.
  std::function<bool()> stop_requested;
  // Where the next start comes from (the page, the terminal, whichever
  // first); unset: the prompt on `out`, read from `in`.
  std::function<Start()> next_start{};
  // Waits for a start before the first run too (a station with a page).
  bool start_first = false;
  Start first{true, ""};  // the first run's start when it is not waited for (--serial)
  // With the results database: the line's figures over the session's hours,
  // for the steps given, asked once after the last run. Throws
  // std::runtime_error when the database cannot be asked.
  std::function<LineFigures(const std::vector<StepKey> &steps)> line_figures{};
  // Told the session's alarms as they stand after every run (capability and
  // drift over its runs so far), then all of them after the last run, the
  // line's too: the operator's page shows them.
  std::function<void(const std::vector<Alarm> &alarms)> alarms_changed{};
};

struct StationSummary {
  int runs = 0;
  std::map<RunSummary::Outcome, int> runs_by_outcome;
  // Stopped (aborted) runs tested no handset to its end: they count among
  // the runs, not among the handsets, the yield or the failed steps.
  int stopped = 0;
  int handsets = 0;   // an IMEI is one handset; a run without one is a handset of its own
  std::map<RunSummary::Outcome, int> handsets_by_outcome;  // by each handset's last run
  int first_pass = 0;  // handsets that passed on their first run (their first attempt, when known)
  int first_attempts = 0;  // handsets whose first attempt was at this station in this session
  int final_pass = 0;  // handsets that passed at any run
  int reworked = 0;    // handsets the retest rule sent to rework
  std::vector<std::pair<std::string, int>> most_failed;  // up to 5 steps, most runs first
  int exit_status = kExitPass;  // aborted if a run was aborted or a stop request ended the session, else the worst run's
  std::optional<int> waiting_in_outbox;  // after the last run, when it has one
  std::vector<Alarm> alarms;  // red first
  std::string line_unknown;   // why the line's figures could not be compared, when they could not
};

// Calls `run_once` for each handset; after a run asks on `out` and reads a
// line from `in`: an empty line tests the next handset, "q" (or the end of
// the input) stops. An aborted run ends the session, and so does a stop
// request between runs; one that ends the read at the prompt is answered
// with "stopping: no handset is being tested". Prints the summary on `out`,
// its alarms last, and returns it.
StationSummary run_station(const StationOptions &options, const std::function<RunSummary(const Start &)> &run_once,
                           std::istream &in, std::ostream &out);
StationSummary run_station(const StationOptions &options, const std::function<RunSummary()> &run_once,
                           std::istream &in, std::ostream &out);

}  // namespace korvane::run

#endif
