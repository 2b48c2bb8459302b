/*
 * Implements the library's wait and calendar functions over one counter of simulated seconds, so
 * both follow the same time. The state is global to the process and lasts until reset().
 */
#include "support/virtual_clock.h"

#include <cmath>

#include "frame/platform.h"

namespace {
double g_now = 0.0;
std::time_t g_calendar_start = 1'700'000'000;
std::function<void(double)> g_listener;
}  // namespace

namespace virtual_clock {

double now() { return g_now; }

std::time_t calendar_now() {
  return g_calendar_start + static_cast<std::time_t>(std::floor(g_now));
}

void reset(std::time_t calendar_start) {
  g_now = 0.0;
  g_calendar_start = calendar_start;
  g_listener = nullptr;
}

void advance(double seconds) {
  if (seconds > 0.0) g_now += seconds;
}

void set_listener(std::function<void(double)> listener) { g_listener = std::move(listener); }

}  // namespace virtual_clock

namespace korvane::platform {

void wait_seconds(double seconds) {
  virtual_clock::advance(seconds);
  // The listener gets the requested seconds even when advance() ignored them as zero or negative.
  if (g_listener) g_listener(seconds);
}

std::time_t calendar_seconds() { return virtual_clock::calendar_now(); }

}  // namespace korvane::platform
