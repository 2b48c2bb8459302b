// The Windows wait and calendar clock, in real time on purpose: a wait may
// overrun a little but must never end before the time asked.
#include <windows.h>

#include <cmath>
#include <ctime>
#include <limits>

#include "check.h"
#include "frame/platform.h"

namespace {

double seconds_now() {
  LARGE_INTEGER counter, frequency;
  QueryPerformanceCounter(&counter);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

double timed_wait(double seconds) {
  const double start = seconds_now();
  korvane::platform::wait_seconds(seconds);
  return seconds_now() - start;
}

}  // namespace

KV_TEST(WaitsNeverEndEarly) {
  // Below, at and above the 15.6 ms system tick, and the library's own waits.
  for (double asked : {0.0005, 0.001, 0.0156, 0.05, 0.1, 0.25, 1.0}) {
    const double took = timed_wait(asked);
    CHECK(took >= asked);
    // A wrong time unit would show as a wait many times too long.
    CHECK(took < asked + 0.5);
  }
}

KV_TEST(ZeroNegativeAndNanWaitsReturnAtOnce) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double minus_infinity = -std::numeric_limits<double>::infinity();
  for (double asked : {0.0, -0.0, -1.0, -1e300, minus_infinity, nan}) {
    CHECK(timed_wait(asked) < 0.05);
  }
}

KV_TEST(CalendarSecondsIsTheCalendarTime) {
  const std::time_t before = std::time(nullptr);
  const std::time_t reported = korvane::platform::calendar_seconds();
  const std::time_t after = std::time(nullptr);
  CHECK(before <= reported && reported <= after);
}
