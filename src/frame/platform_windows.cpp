// The platform services on Windows: the blocking wait and the calendar clock.
//
// The wait runs against a deadline on the performance counter and sleeps
// until the counter has passed it, so it never ends early, whatever the
// granularity of the sleep it uses: a high-resolution waitable timer where
// the system has one (Windows 10 1803 and later), else Sleep, whose
// resolution is the system tick and which may wake up to a tick early.
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0600  // CreateWaitableTimerExW
#endif
#include <windows.h>

#include <cstdint>
#include <ctime>

#include "frame/platform.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace korvane::platform {

namespace {

constexpr std::int64_t kForever = INT64_MAX;
// One sleep never asks for more than this, so that its length fits the
// timer's and Sleep's arguments; longer waits sleep again until the deadline.
constexpr double kLongestSleepSeconds = 3600.0;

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

// Sleeps for about `seconds` (0 < seconds <= kLongestSleepSeconds), rounded
// up to the unit of the sleep it uses.
void sleep_once(HANDLE timer, double seconds) {
  if (timer != nullptr) {
    LARGE_INTEGER due;
    due.QuadPart = -static_cast<LONGLONG>(seconds * 1e7 + 1.0);  // relative, 100 ns units
    if (SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE) &&
        WaitForSingleObject(timer, INFINITE) == WAIT_OBJECT_0) {
      return;
    }
  }
  Sleep(static_cast<DWORD>(seconds * 1e3 + 1.0));
}

}  // namespace

void wait_seconds(double seconds) {
  if (!(seconds > 0.0)) return;  // also catches NaN

  const std::int64_t start = counter_now();
  const double frequency = static_cast<double>(counter_frequency());
  const double ticks = seconds * frequency;
  const std::int64_t deadline = ticks < static_cast<double>(kForever - start)
                                    ? start + static_cast<std::int64_t>(ticks) + 1
                                    : kForever;

  // Null where the system has no high-resolution timer: Sleep then.
  HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                        TIMER_ALL_ACCESS);
  for (std::int64_t now = start; now < deadline; now = counter_now()) {
    const double left = static_cast<double>(deadline - now) / frequency;
    sleep_once(timer, left < kLongestSleepSeconds ? left : kLongestSleepSeconds);
  }
  if (timer != nullptr) CloseHandle(timer);
}

std::time_t calendar_seconds() { return std::time(nullptr); }

}  // namespace korvane::platform
