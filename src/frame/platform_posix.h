// The POSIX wait over the sleep it is made of, so that a test can run the
// real wait with a sleep that records its pieces instead of sleeping.
#ifndef KORVANE_FRAME_PLATFORM_POSIX_H
#define KORVANE_FRAME_PLATFORM_POSIX_H

#include <time.h>

namespace korvane::platform {

// One sleep is never asked for longer than this, so that its whole seconds
// fit any time_t; longer waits sleep again.
constexpr time_t kLongestSleepSeconds = 3600;

// Sleeps for the whole of `span` (0 < span <= kLongestSleepSeconds).
using SleepPiece = void (*)(const timespec &span);

// The wait of wait_seconds() made of sleeps of at most kLongestSleepSeconds
// that add up to `seconds` rounded up to the nanosecond; for ever when
// `seconds` is infinite or too large for its whole seconds to be counted.
void wait_in_pieces(double seconds, SleepPiece sleep);

}  // namespace korvane::platform

#endif
