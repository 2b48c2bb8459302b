// The clock a run is timed and bounded on: real time on a bench, or the
// virtual clock of a dry run, on which the library's waits and the simulated
// tester's time advance without real waiting.
#ifndef KORVANE_TOOLS_RUN_CLOCK_H
#define KORVANE_TOOLS_RUN_CLOCK_H

#include <atomic>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <limits>
#include <mutex>

namespace korvane::run {

class RunClock {
 public:
  virtual ~RunClock() = default;
  // Seconds on an epoch of the clock's own; only differences are used.
  virtual double now() const = 0;
  // The station's own wait (the handset settling), on the thread that runs
  // the plan, as the library's waits pass on this clock.
  virtual void wait(double seconds) = 0;
  // The run is not to go past `t` before the watchdog has looked at it. A
  // virtual clock holds the library's waits there (a virtual wait would
  // otherwise jump past a deadline before the watchdog sees it); real time
  // cannot be held.
  virtual void hold_at(double t) { (void)t; }
  virtual bool is_virtual() const { return false; }
  // `wake` is called, on the waiting thread, each time a wait stops at the
  // mark of hold_at(): the run's watchdog is woken by it instead of looking
  // at the clock again and again. An empty one: nobody to wake. A clock that
  // holds nothing never calls it.
  virtual void wake_when_held(std::function<void()> wake) { (void)wake; }
};

class RealClock : public RunClock {
 public:
  RealClock();
  double now() const override;
  void wait(double seconds) override;

 private:
  double start_;
};

// Virtual time: wait() (the library's wait, on the thread that runs the
// plan) advances it at once, except past the mark that hold_at() sets, where
// it stops, wakes the watchdog (wake_when_held) and blocks until the mark is
// moved on. A paced clock (pace()) sleeps a wait out first at a multiple of
// real time, so that a run can be watched and stopped as it goes.
class VirtualClock : public RunClock {
 public:
  double now() const override { return now_.load(); }
  void hold_at(double t) override;
  bool is_virtual() const override { return true; }
  void wake_when_held(std::function<void()> wake) override;

  void wait(double seconds) override;
  // Back to 0, with no mark.
  void reset();
  // Each wait from now on takes 1/`times_real` of its length in real time
  // (at most an hour); 0, the default, takes none.
  void pace(double times_real) { pace_.store(times_real); }

 private:
  std::atomic<double> now_{0.0};
  std::atomic<double> pace_{0.0};
  std::atomic<double> hold_{std::numeric_limits<double>::infinity()};
  // Guards the mark's changes for a wait that blocks at it, and `wake_`.
  std::mutex mutex_;
  std::condition_variable moved_;  // the mark was moved
  std::function<void()> wake_;
};

// The virtual clock of a dry run: the library's platform wait and the
// simulator's time source (dry_run_platform.cpp) read it.
VirtualClock &dry_run_clock();
double dry_run_now();  // dry_run_clock().now(), as the simulator's time source
void dry_run_wait(double seconds);  // dry_run_clock().wait(), as the simulator's measuring time

// Calendar time, UTC seconds since 1970 with fractions.
double unix_now();

}  // namespace korvane::run

#endif
