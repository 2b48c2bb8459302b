// The virtual clock linked into tests in place of the platform's wait and
// calendar clock: a wait returns at once, advances virtual time and is logged
// in the fake driver's log (when a fake driver is linked) or passed to a
// listener, so a 5-second polling loop runs in microseconds.
#ifndef KORVANE_TESTS_VIRTUAL_CLOCK_H
#define KORVANE_TESTS_VIRTUAL_CLOCK_H

#include <ctime>
#include <functional>

namespace virtual_clock {

// Seconds since the virtual epoch (reset() sets it to 0).
double now();
// The calendar second that calendar_seconds() reports: start + floor(now()).
std::time_t calendar_now();

// Back to virtual time 0 with the calendar starting at `calendar_start`, and
// no listener.
void reset(std::time_t calendar_start = 1'700'000'000);

// Moves time on without a wait of the library (e.g. between two draws).
void advance(double seconds);

// Called for every wait the library makes, after time has advanced.
void set_listener(std::function<void(double seconds)> listener);

}  // namespace virtual_clock

#endif
