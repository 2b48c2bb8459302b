// The simulator's clock. Everything time-dependent in the model (camping,
// call set-up, dropped calls, measurement durations) is computed from now()
// at each driver call; the simulator has no threads or timers of its own. A
// reading that takes measuring time waits for it (wait()).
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

// How a measurement takes its time (the frames of an error-ratio
// measurement, the bursts of a power or modulation reading): the calling
// thread waits, outside the model's lock, before the reading is made.
using Wait = void (*)(double seconds);

// The wait of a virtual clock, which advances it. nullptr restores the
// default: a real sleep while the time source is the real clock, and no wait
// at all under another time source (the measurement then takes no time).
void set_wait(Wait wait);

void wait(double seconds);

}  // namespace sim

#endif
