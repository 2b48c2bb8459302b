// A station session: handset after handset with one plan, one set of
// limits, one link to the results database and one tally (station/tally.h).
// Each run gets a record of its own, handed to the session's sinks in
// order (station/sinks.h), then is counted, and the page shows the new
// figures; the retest rule (station/retest_rule.h) may send a handset to
// rework before or during its run.
#ifndef KORVANE_TOOLS_STATION_SESSION_H
#define KORVANE_TOOLS_STATION_SESSION_H

#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "calibration/station_run.h"
#include "limits/limits.h"
#include "plan/plan.h"
#include "run/executor.h"
#include "station/alarms.h"
#include "station/change_control.h"
#include "station/retest_rule.h"
#include "station/shift.h"
#include "station/sinks.h"
#include "station/station.h"
#include "station/tally.h"
#include "store/store_link.h"

namespace korvane::station {

using limits::LimitSet;
using plan::Plan;
using result::Report;
using result::RunInfo;
using run::RunClock;
using run::RunObserver;
using run::RunPlan;
using run::Timeouts;

// What the station can tell of itself between runs: the golden check its
// production runs go by, the results database and the outbox.
struct StationHealth {
  // The golden check, with --losses: "passed 2026-...Z", "not checked (dry
  // run)", ...; "" without losses.
  std::string golden_check;
  std::optional<std::string> golden_checked;  // when it was made (UTC), when it can be read
  std::optional<std::string> golden_expires;  // when it gets too old (UTC)
  bool golden_refused = false;                // production runs are refused: it failed or is too old
  bool database = false;                      // with --db
  std::optional<bool> database_reachable;     // unknown until it was asked
  std::string database_error;                 // why it was not, when it was not
  bool retest_rule = false;                   // applied: --db, a limit, and the database reachable
  std::optional<int> waiting_in_outbox;       // with an outbox
};

// What a session shows as it goes, besides the run itself, which it
// observes: the operator's page.
class SessionDisplay {
 public:
  virtual ~SessionDisplay() = default;
  // The observer to add to every run.
  virtual RunObserver &observer() = 0;
  // The handset of the run about to start (serial "" for none).
  virtual void set_handset(const std::string &serial, int attempt) = 0;
  // A handset that was not tested (REWORK: the retest rule; REFUSED: the
  // station may not test handsets), and why.
  virtual void not_tested(const std::string &serial, Verdict verdict, const std::string &message) = 0;
  // A run kept and counted, with the session's figures after it.
  virtual void counted(const RunSummary &run, const TallyFigures &figures) = 0;
  // The station's health, before the first run and after each.
  virtual void set_health(const StationHealth &health) = 0;
  // A shift began at `began` (UTC seconds): the counts start anew (`figures`),
  // and so do the last runs. Its runs so far are told as counted next.
  virtual void shift_began(double began, const TallyFigures &figures) = 0;
};

// What stays the same from handset to handset.
struct SessionSettings {
  std::string station;                     // the station's name in the records
  std::string resource;                    // the tester's driver resource
  bool dry_run = false;
  Timeouts timeouts;
  std::optional<std::string> limits_file;  // named in the record
  std::optional<std::string> json;         // --json FILE ("-": standard output)
  std::optional<std::string> junit;        // --junit FILE
  std::optional<std::string> db;           // the results database's target
  std::optional<std::string> outbox;       // the outbox folder (default: store::kDefaultOutbox)
  int retest_limit = 3;                    // 0: no retest rule
  // With the simulated tester: the session's noise seed, which each run's
  // own is derived from (run/simulator_seed.h).
  std::optional<long long> seed;
  ShiftStarts shift_starts{0};             // when the line's shifts begin (station/shift.h)
  std::string operator_name;               // --operator, or signed in at the prompt; "" for none
};

// Where a session writes.
struct SessionStreams {
  std::ostream &out;  // standard output: an output file "-" is written there
  std::ostream &err;  // what went wrong
  // The progress and the tables: standard output, or standard error when
  // standard output holds the record or the JUnit file.
  std::ostream &progress;
};

class Session {
 public:
  Session(SessionSettings settings, RunPlan run_plan, RunClock &clock, const SessionStreams &streams,
          const Plan &plan, const std::string &plan_text, const LimitSet &limits, std::ostream *log);

  // Opens the outputs of the first run; false, said on `err`, when one
  // cannot be opened.
  bool prepare_outputs();

  // One run with a record of its own, kept by every sink, and counted.
  RunSummary run_once(const Start &start);

  // The line's figures from the session's first run to now, from runs of
  // the session's kind: a dry-run session is compared with the line's dry
  // runs. Throws store::StoreError when the database cannot be asked.
  LineFigures line_figures(const std::vector<StepKey> &steps);

  // A station's session counts by shifts: the tally is the shift's under
  // way at `now`, with the runs this station stored in it before (from the
  // results database, which is asked here); a run that starts in a later
  // shift begins that one. Said on `err`: the runs counted from before, or
  // why the database could not give them.
  void begin_shift(double now);
  // When the shift of the tally began (UTC seconds; 0: not by shifts), and
  // how many of its runs came from the database.
  double shift_began() const { return shift_began_; }
  int runs_before_start() const { return runs_before_start_; }

  const Tally &tally() const { return tally_; }
  // An export of a run did not return after its stop: the process must end.
  bool export_left_running() const { return export_left_running_; }
  // A failed write to standard output was said once.
  bool output_failure_told() const { return output_failure_told_; }
  std::ostream &progress() { return out_; }
  // The station's losses, and what a calibration or golden check does after its run.
  void set_station(calibration::StationRun *station) { station_ = station; }
  // The station's change control: a production run is refused while a
  // file it runs with is not the one approved.
  void set_change_control(ChangeControl *control) { change_control_ = control; }
  // Who tests the runs that no start names an operator for.
  void set_operator(const std::string &name) { operator_ = name; }
  // The page: it observes every run and is told the session's figures
  // once the run's record is kept.
  void show_on(SessionDisplay &display);
  // Who answers the plan's prompts; a dry run asks nobody (they answer themselves).
  void set_prompter(run::OperatorPrompter *prompter) { prompter_ = prompter; }
  StationHealth health() const;

 private:
  // A handset not tested: a record of its own with the verdict REWORK or
  // REFUSED, no rows.
  RunSummary not_tested(const RunInfo &info, Verdict verdict, const std::string &message);
  std::optional<store::Store::Reservation> reserve_attempt(const RunInfo &info);
  // The IMEIs other than `imei` that the serial's earlier runs read, on the
  // line (`line`, oldest first) and in this session; notes `imei` among the
  // session's.
  std::vector<std::string> earlier_imeis(const std::string &serial, const std::string &imei,
                                         std::vector<std::string> line);
  void by_imei(ImeiRetestCheck &check, Report &report, RunInfo &info);
  // Hands the run's record to every sink, in order; false when one failed.
  bool keep(const Report &report, const std::string &record, bool tested);
  // Counts the run (once its record is kept: a record that could not be
  // kept makes it an error) and shows the figures.
  void count(const RunSummary &summary);
  std::optional<int> waiting_in_outbox() const;
  store::Store::RunKind run_kind() const;
  bool flush_output();
  // The approvals made since they were last stored, to the database.
  void store_approvals();

  const SessionSettings settings_;
  const RunPlan run_plan_;
  RunClock &clock_;
  std::ostream &standard_output_;
  std::ostream &err_;
  std::ostream &out_;  // the progress
  const Plan &plan_;
  const std::string plan_sha256_;
  const LimitSet &limits_;
  std::ostream *log_;
  std::optional<store::StoreLink> store_;  // with a database
  std::vector<std::unique_ptr<RecordSink>> sinks_;
  OutboxSink *outbox_ = nullptr;  // among the sinks, when there is an outbox
  Tally tally_;
  calibration::StationRun *station_ = nullptr;
  ChangeControl *change_control_ = nullptr;
  std::string operator_;  // the session's operator, "" for none
  SessionDisplay *display_ = nullptr;
  run::OperatorPrompter *prompter_ = nullptr;
  std::map<std::string, long long> attempts_;  // runs of each serial in this session
  std::map<std::string, std::vector<std::string>> imeis_;  // the IMEIs each serial's runs read in this session
  long long runs_tested_ = 0;                              // the runs that opened the tester
  std::optional<double> started_;              // the first counted run's start
  double shift_began_ = 0.0;
  int runs_before_start_ = 0;
  // As the last use of the database found it.
  void database_answered();
  void database_failed(const store::StoreError &error);
  std::optional<bool> database_reachable_;
  std::string database_error_;
  std::optional<int> waiting_in_outbox_;
  bool export_left_running_ = false;
  bool output_failure_told_ = false;
};

// "korvane-run: writing to standard output failed: Broken pipe": the reason
// of the write that failed first, when known.
std::string output_failed();

}  // namespace korvane::station

#endif
