// Those who follow a run: the console's progress lines, the export log
// (--log), and later the operator's page. They are told what happens; none
// of them can change what the driver sees. Events come from the worker and
// from the watchdog, one at a time (Observers serialises them); once the
// worker is given up, nothing more is told.
#ifndef KORVANE_TOOLS_RUN_OBSERVERS_H
#define KORVANE_TOOLS_RUN_OBSERVERS_H

#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <korvane/korvane.h>

#include "plan/plan.h"
#include "result/report.h"

namespace korvane::run {

using plan::Plan;
using plan::Step;
using result::Report;
using result::Row;
using result::Verdict;

// The part of a run under the watchdog's eye: opening the tester, or one step.
struct Unit {
  const Step *step = nullptr;  // nullptr while opening
  std::string name;            // how a row of it is named when it is stopped
  std::string quantity;
  std::string band;            // its band's label; "" while opening
  std::string description;     // what its progress line says it does
  double started = 0.0;        // seconds since the run began
  double bound = 0.0;          // seconds it may take
  std::string bound_source;    // what set the bound, for the note
};

// One export or driver call as the log shows it.
struct ExportCall {
  const char *name = "";
  KvULong session = 0;
  std::string arguments;  // outputs with "->"
  KvLong result = 0;
  std::optional<KvLong> state;  // the signalling state the call wrote, if it writes one
  double started = 0.0;   // seconds since the run began
  double ended = 0.0;
  const Step *step = nullptr;  // nullptr for the program's own calls (open, stop, close)
};

// A wait of the station's own between two calls: the handset settling
// after a change before a reading (bands/settling.h), or the operator at a
// plan's prompt.
struct SettlingWait {
  std::string reason;   // "the handset's power at PCL 12 (TS 45.008 4.7)"
  double started = 0.0;  // seconds since the run began
  double ended = 0.0;
  const Step *step = nullptr;
};

// Why the watchdog stopped the run.
struct Stop {
  enum class Cause {
    kRequest,       // a stop request: the run is aborted
    kStepDeadline,  // a step that waits on the handset past its own deadline: the handset failed
    kDeadline,      // any other deadline (the run's, opening, a cell): an error of the station
    kRework,        // the retest rule refused the handset once its IMEI was read (run/handset_check.h)
    kWrongHandset,  // the station measures the golden handset, and the IMEI read is another's
  };
  Cause cause = Cause::kRequest;
  std::string note;  // "stopped by SIGINT", "not done within 50 s (its default deadline)"

  // The verdict of the row of the unit it stopped.
  Verdict verdict() const {
    switch (cause) {
      case Cause::kRequest: return Verdict::kAborted;
      case Cause::kStepDeadline: return Verdict::kFail;
      case Cause::kRework: return Verdict::kSkipped;
      case Cause::kDeadline:
      case Cause::kWrongHandset: break;
    }
    return Verdict::kError;
  }
  // The run ends for what the handset did, not for the station: the worker
  // gets the time to return, and the station goes on to the next handset.
  bool of_handset() const {
    return cause == Cause::kStepDeadline || cause == Cause::kRework || cause == Cause::kWrongHandset;
  }
};

class RunObserver {
 public:
  virtual ~RunObserver() = default;
  // The run begins: its plan, on the worker's thread.
  virtual void run_started(const Plan & /*plan*/) {}
  virtual void unit_started(const Unit &) {}
  // The rows the unit made, in order.
  virtual void unit_ended(const Unit &, const std::vector<Row> &) {}
  virtual void export_called(const ExportCall &) {}
  virtual void waited(const SettlingWait &) {}
  // `unit` is the one under way (nullptr between units); `at` seconds since
  // the run began. Signalling is then switched off on every band.
  virtual void stopping(const Unit * /*unit*/, const Stop & /*stop*/, double /*at*/) {}
  virtual void switched_off(double /*at*/) {}
  // The export under way did not return after the stop: the worker is left
  // behind, and the run ends without it.
  virtual void given_up(double /*at*/) {}
  // The run's report is complete (the last event of a run, on the thread
  // that started it).
  virtual void run_ended(const Report & /*report*/) {}
};

// The observers of one run, told one event at a time.
class Observers {
 public:
  explicit Observers(std::vector<RunObserver *> observers) : observers_(std::move(observers)) {}

  template <typename Event>
  void tell(Event event) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (silent_) return;
    for (RunObserver *observer : observers_) event(*observer);
  }
  // From now on nothing is told: the worker was given up, and what the
  // observers write to may be gone before it returns.
  void silence() {
    std::lock_guard<std::mutex> lock(mutex_);
    silent_ = true;
  }
  // The last event of the run, told even to observers silenced for the worker.
  template <typename Event>
  void tell_last(Event event) {
    std::lock_guard<std::mutex> lock(mutex_);
    silent_ = true;
    for (RunObserver *observer : observers_) event(*observer);
  }

 private:
  std::vector<RunObserver *> observers_;
  std::mutex mutex_;
  bool silent_ = false;
};

// "[3.0 s] call 3: calling the mobile: ... PASS", one line per unit.
class ConsoleProgress : public RunObserver {
 public:
  explicit ConsoleProgress(std::ostream &out) : out_(out) {}
  void unit_started(const Unit &unit) override;
  void unit_ended(const Unit &unit, const std::vector<Row> &rows) override;
  void stopping(const Unit *unit, const Stop &stop, double at) override;
  void switched_off(double at) override;
  void given_up(double at) override;

 private:
  std::ostream &out_;
  bool stopped_for_handset_ = false;  // the stop the run is ending after is the handset's (Stop::of_handset)
};

// --log: "15.000 line 3 [power 5] ReadPowerGSM(4097, ->33.31, 1) -> 0 state - 0.000 s".
// The state is the one the call wrote ("-" for a call that writes none): the
// log asks the driver nothing. The station's own waits come in between:
// "15.046 line 3 [power 5 12] wait(the handset's power at PCL 12 (TS 45.008 4.7)) 0.840 s".
class ExportLog : public RunObserver {
 public:
  explicit ExportLog(std::ostream &out) : out_(out) {}
  void export_called(const ExportCall &call) override;
  void waited(const SettlingWait &wait) override;

 private:
  std::ostream &out_;
};

}  // namespace korvane::run

#endif
