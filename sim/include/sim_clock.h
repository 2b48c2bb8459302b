// The simulator's clock. Everything time-dependent in the model (camping,
// call set-up, dropped calls, measurement durations) is computed from now()
// at each driver call; the simulator has no threads or timers of its own.
// Real time by default; tests install a virtual clock so that the library's
// waits and the simulator's time advance together.
#ifndef SIM_CLOCK_H
#define SIM_CLOCK_H

namespace sim {

// Seconds on some fixed epoch; only differences matter.
using TimeSource = double (*)();

// nullptr restores the real steady clock.
void set_time_source(TimeSource source);

double now();

}  // namespace sim

#endif
