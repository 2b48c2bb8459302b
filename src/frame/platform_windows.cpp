// The platform services on Windows: the blocking wait and the calendar clock.
//
// The wait runs against a deadline on the performance counter, so it never
// ends early whatever the sleep it uses: a high-resolution waitable timer
// where the system has one (Windows 10 1803 and later), else Sleep, whose
// resolution is the system tick. Either wakes up late by a varying amount
// (under Wine the timer by 0.3 to 1.3 ms for a 0.1 s wait), so the sleep
// aims at a little before the deadline and the wait yields the processor
// from there until the counter passes it: a wait then ends within a few
// microseconds of the time asked.
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0600  // CreateWaitableTimerExW
#endif
#include <windows.h>

#include <cstdint>
#include <ctime>

#include "frame/platform.h"
#include "frame/platform_windows.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace korvane::platform {

namespace {

constexpr std::int64_t kForever = INT64_MAX;
// The sleep ends this long before the deadline, more than the timer's
// lateness; the rest of the wait yields.
constexpr double kYieldingSeconds = 0.002;

std::int64_t counter_now() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

std::int64_t counter_frequency() {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return frequency.QuadPart;
}

class SystemSleeper final : public Sleeper {
 public:
  // Null where the system has no high-resolution timer: Sleep then.
  SystemSleeper()
      : timer_(CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                      TIMER_ALL_ACCESS)) {}
  ~SystemSleeper() {
    if (timer_ != nullptr) CloseHandle(timer_);
  }
  SystemSleeper(const SystemSleeper &) = delete;
  SystemSleeper &operator=(const SystemSleeper &) = delete;

  void sleep(double seconds) override {
    if (timer_ != nullptr) {
      LARGE_INTEGER due;
      due.QuadPart = -static_cast<LONGLONG>(seconds * 1e7);  // relative, 100 ns units
      if (SetWaitableTimer(timer_, &due, 0, nullptr, nullptr, FALSE) &&
          WaitForSingleObject(timer_, INFINITE) == WAIT_OBJECT_0) {
        return;
      }
    }
    Sleep(static_cast<DWORD>(seconds * 1e3));
  }

  void yield() override { Sleep(0); }

 private:
  HANDLE timer_;
};

}  // namespace

void wait_in_pieces(double seconds, Sleeper &sleeper) {
  if (!(seconds > 0.0)) return;  // also catches NaN

  const std::int64_t start = counter_now();
  const double frequency = static_cast<double>(counter_frequency());
  const double ticks = seconds * frequency;
  const std::int64_t deadline = ticks < static_cast<double>(kForever - start)
                                    ? start + static_cast<std::int64_t>(ticks) + 1
                                    : kForever;

  for (std::int64_t now = start; now < deadline; now = counter_now()) {
    const double to_sleep = static_cast<double>(deadline - now) / frequency - kYieldingSeconds;
    if (to_sleep > 0.0) {
      sleeper.sleep(to_sleep < kLongestSleepSeconds ? to_sleep : kLongestSleepSeconds);
    } else {
      sleeper.yield();
    }
  }
}

void wait_seconds(double seconds) {
  SystemSleeper sleeper;
  wait_in_pieces(seconds, sleeper);
}

std::time_t calendar_seconds() { return std::time(nullptr); }

}  // namespace korvane::platform
