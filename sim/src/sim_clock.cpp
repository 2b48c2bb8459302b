#include "sim_clock.h"

#include <chrono>

namespace sim {

namespace {

double steady_seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

TimeSource g_source = steady_seconds;

}  // namespace

void set_time_source(TimeSource source) { g_source = source ? source : steady_seconds; }

double now() { return g_source(); }

}  // namespace sim
