/*
 * Supplies the time and the pauses through two replaceable functions, falling back on the steady
 * clock and a real sleep.
 */
#include "sim_clock.h"

#include <chrono>
#include <cmath>

#if defined(_WIN32)
#include <windows.h>
#else
#include <cerrno>
#include <ctime>
#endif

namespace sim {

namespace {

double steady_seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

TimeSource g_source = steady_seconds;
Wait g_wait = nullptr;

void sleep_real(double seconds) {
#if defined(_WIN32)
  Sleep(static_cast<DWORD>(std::ceil(seconds * 1000.0)));
#else
  timespec left{static_cast<time_t>(seconds), static_cast<long>((seconds - std::floor(seconds)) * 1e9)};
  // A signal leaves the unslept time in left, so the loop sleeps only the rest.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
#endif
}

}  // namespace

void set_time_source(TimeSource source) { g_source = source ? source : steady_seconds; }

double now() { return g_source(); }

void set_wait(Wait wait) { g_wait = wait; }

void wait(double seconds) {
  // The negated test turns away NaN as well.
  if (!(seconds > 0.0)) return;
  if (g_wait) {
    g_wait(seconds);
  } else if (g_source == steady_seconds) {
    // Sleeps only on the real clock; a replaced time source without a wait function gets no pause.
    sleep_real(seconds);
  }
}

}  // namespace sim
