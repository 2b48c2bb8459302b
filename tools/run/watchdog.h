// The watchdog, on the thread that started the run: it waits for the worker
// to end, for a stop request or for the deadline of the unit under way,
// woken by the worker's changes (run_shared.h) and by the deadline itself,
// and looking for a stop request at least every 50 ms (kWatchdogLookSeconds). On a
// stop it marks the run stopped (the unit's row and a row for every step not
// run), switches signalling off through the driver on every band the run
// uses, so that the export under way ends at its next state read, and gives
// the worker a grace time to leave the tester safe itself. A step past its
// own deadline is the handset failing: its row fails, the steps after it are
// skipped and the run goes on to its clean-up. A handset that the station's
// check refuses (the retest rule, by its IMEI) is stopped the same way, its
// steps from the one under way skipped and the run's verdict REWORK. A worker that
// does not return, or any worker once a stop request insists
// (sys/stop_requests.h), is given up: the watchdog switches every band off again
// (the export under way may have switched one on after the first time) and
// closes the base session (docs/plan-format.md, "Stopping").
#ifndef KORVANE_TOOLS_RUN_WATCHDOG_H
#define KORVANE_TOOLS_RUN_WATCHDOG_H

#include <mutex>

#include "plan/plan.h"
#include "run/handset_check.h"
#include "run/observers.h"
#include "run/run_clock.h"
#include "run/run_shared.h"
#include "run/tester.h"
#include "sys/stop_requests.h"

namespace korvane::run {

using plan::Plan;
using result::Report;

// The bound of a unit that the run's deadline cut short.
constexpr const char *kRunTimeoutSource = "--run-timeout";

// How long the watchdog waits, once signalling is off, for the export under
// way to return: one 5 s polling pass of the library, and a margin.
constexpr double kGraceSeconds = 6.0;
// The same when the console is being closed, which Windows follows with the
// end of the process about 5 s later: time enough to write the records.
constexpr double kFinalGraceSeconds = 1.0;

// The longest the watchdog waits without looking at the run, in real time.
// Everything else it waits for wakes it (run_shared.h): the worker's
// changes, a wait of the virtual clock stopped at its mark, and, on real
// time, the deadline itself. Two things cannot: a stop request, which a
// signal handler (or Windows' console handler) only notes in an atomic flag,
// and which is therefore seen at most this long after it came (plus the
// time the system takes to run the watchdog again); and, on a bench, the
// answer of the station's handset check, which comes from the check's own
// thread. A step on a bench takes seconds: neither is held up noticeably.
constexpr double kWatchdogLookSeconds = 0.05;
// Sets that time for the runs from now on (for tests: put far off, it shows
// that nothing else the watchdog waits for depends on it).
void set_watchdog_look_seconds(double seconds);

class Watchdog {
 public:
  Watchdog(const Plan &plan, RunShared &shared, RunClock &clock, double run_start, Observers &observers,
           const HandsetCheck *handset_check)
      : plan_(plan),
        shared_(shared),
        clock_(clock),
        observers_(observers),
        handset_check_(handset_check),
        tester_(clock, run_start, observers) {}

  // Returns once the worker has ended, or has been given up after a stop
  // (then true).
  bool watch();

 private:
  std::optional<Stop> wait_for_stop();
  void wait_for_change(std::unique_lock<std::mutex> &lock, double until);
  void stop(const Stop &stop);
  // Signalling off on every band through the driver
  // (Tester::switch_off_through_driver), from this thread while the worker
  // may be inside an export (the driver serialises the calls). After the stop,
  // every band gets a row; `again`, before the session is closed, only a
  // band that was found on.
  void switch_off(bool again);
  void give_up();
  std::string why_past_deadline();
  std::string held() const;
  double grace_seconds(const Stop &stop) const;
  double request_grace_seconds() const;
  void aborted(Report &report) const;

  const Plan &plan_;
  RunShared &shared_;
  RunClock &clock_;
  Observers &observers_;
  const HandsetCheck *handset_check_;  // none: the handset is not checked
  Tester tester_;  // the watchdog's own calls, logged as the program's
  std::optional<Stop> stop_;
  std::size_t stopped_row_ = static_cast<std::size_t>(-1);  // the row of the unit it stopped
  std::vector<std::size_t> not_run_rows_;                     // the rows of the steps not run
  const double held_before_ = sys::held_seconds();            // Ctrl-Z's time before the run
};

}  // namespace korvane::run

#endif
