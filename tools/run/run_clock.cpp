/*
 * Real time is a difference of steady-clock readings; virtual time is one atomic number that
 * wait() moves forward and hold_at() bounds from another thread.
 */
#include "run/run_clock.h"

#include <algorithm>
#include <chrono>

#include "sys/threads.h"

namespace korvane::run {

namespace {

double steady_seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// How often a wait held at the mark looks whether it was moved on.
constexpr double kHoldPollSeconds = 0.001;

}  // namespace

RealClock::RealClock() : start_(steady_seconds()) {}

double RealClock::now() const { return steady_seconds() - start_; }

void VirtualClock::wait(double seconds) {
  if (!(seconds > 0.0)) return;  // also catches NaN
  const double until = now_.load() + seconds;
  // With the time at 10, a wait of 5 and the mark at 12, time stands at 12 until the mark reaches
  // 15.
  for (double hold = hold_.load(); until > hold; hold = hold_.load()) {
    // The max keeps time from going back when the mark lies behind it.
    now_.store(std::max(now_.load(), hold));
    sleep_real(kHoldPollSeconds);
  }
  now_.store(until);
}

void VirtualClock::reset() {
  now_.store(0.0);
  hold_.store(std::numeric_limits<double>::infinity());
}

VirtualClock &dry_run_clock() {
  static VirtualClock clock;
  return clock;
}

double dry_run_now() { return dry_run_clock().now(); }

void dry_run_wait(double seconds) { dry_run_clock().wait(seconds); }

double unix_now() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace korvane::run
