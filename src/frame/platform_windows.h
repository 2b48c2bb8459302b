// The Windows wait over the sleeps it is made of, so that a test can run the
// real wait with sleeps that record themselves instead of sleeping.
#ifndef KORVANE_FRAME_PLATFORM_WINDOWS_H
#define KORVANE_FRAME_PLATFORM_WINDOWS_H

namespace korvane::platform {

// One sleep is never asked for longer than this, so that its length fits the
// timer's and Sleep's arguments; longer waits sleep again.
constexpr double kLongestSleepSeconds = 3600.0;

class Sleeper {
 public:
  // Sleeps for about `seconds` (0 < seconds <= kLongestSleepSeconds); it may
  // end a little early or late.
  virtual void sleep(double seconds) = 0;
  // Gives up the rest of the processor's time slice.
  virtual void yield() = 0;

 protected:
  ~Sleeper() = default;
};

// The wait of wait_seconds(): runs against a deadline on the performance
// counter, for ever when `seconds` is infinite or beyond the counter's range.
// It sleeps until shortly before the deadline, then yields until the counter
// has passed it.
void wait_in_pieces(double seconds, Sleeper &sleeper);

}  // namespace korvane::platform

#endif
