#include "run/run_clock.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

namespace korvane::run {

namespace {

double steady_seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

RealClock::RealClock() : start_(steady_seconds()) {}

double RealClock::now() const { return steady_seconds() - start_; }

void RealClock::wait(double seconds) {
  if (seconds > 0.0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// The mark is read without the lock where it lets the wait through, as it
// always does between the watchdog's deadlines; a wait that may have to stop
// reads it again under the lock, which every move of the mark takes, so that
// no move is missed.
void VirtualClock::wait(double seconds) {
  if (!(seconds > 0.0)) return;  // also catches NaN
  if (const double pace = pace_.load(); pace > 0.0) {
    std::this_thread::sleep_for(std::chrono::duration<double>(std::min(seconds / pace, 3600.0)));
  }
  const double until = now_.load() + seconds;
  if (until <= hold_.load()) {
    now_.store(until);
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  // The mark whose arrival was told: each new mark is told once.
  double told = std::numeric_limits<double>::quiet_NaN();
  for (double hold = hold_.load(); until > hold; hold = hold_.load()) {
    now_.store(std::max(now_.load(), hold));
    if (!(hold == told)) {
      told = hold;
      // Told without the lock: whoever is woken may move the mark.
      const std::function<void()> wake = wake_;
      lock.unlock();
      if (wake) wake();
      lock.lock();
      continue;
    }
    moved_.wait(lock);
  }
  now_.store(until);
}

void VirtualClock::hold_at(double t) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    hold_.store(t);
  }
  moved_.notify_all();
}

void VirtualClock::wake_when_held(std::function<void()> wake) {
  std::lock_guard<std::mutex> lock(mutex_);
  wake_ = std::move(wake);
}

void VirtualClock::reset() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    now_.store(0.0);
    hold_.store(std::numeric_limits<double>::infinity());
  }
  moved_.notify_all();
}

VirtualClock &dry_run_clock() {
  // Never destroyed: a worker left behind (RunResult::export_left_running)
  // may still be waiting on it while the process ends, and a condition
  // variable is not to be destroyed under its waiters.
  static VirtualClock *const clock = new VirtualClock;
  return *clock;
}

double dry_run_now() { return dry_run_clock().now(); }

void dry_run_wait(double seconds) { dry_run_clock().wait(seconds); }

double unix_now() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace korvane::run
