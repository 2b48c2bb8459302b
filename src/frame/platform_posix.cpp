#include "frame/platform_posix.h"

#include <cerrno>
#include <cmath>
#include <cstdint>

#include "frame/platform.h"

namespace korvane::platform {

namespace {

// 2^53 s, some 285 million years: any longer wait is slept for ever. Below
// it the whole seconds of a double are exact in an int64_t.
constexpr double kForeverSeconds = 9007199254740992.0;

void nanosleep_through_signals(const timespec &span) {
  timespec remaining = span;
  // A signal interrupts the sleep; resume for the time that is left.
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

}  // namespace

void wait_in_pieces(double seconds, SleepPiece sleep) {
  if (!(seconds > 0.0)) return;  // also catches NaN
  const timespec longest{kLongestSleepSeconds, 0};
  if (seconds >= kForeverSeconds) {
    for (;;) sleep(longest);
  }

  const double whole = std::floor(seconds);
  std::int64_t whole_seconds = static_cast<std::int64_t>(whole);
  long nanoseconds = static_cast<long>(std::ceil((seconds - whole) * 1e9));
  if (nanoseconds >= 1000000000L) {
    whole_seconds += 1;
    nanoseconds -= 1000000000L;
  }
  for (; whole_seconds >= kLongestSleepSeconds; whole_seconds -= kLongestSleepSeconds) {
    sleep(longest);
  }
  const timespec last{static_cast<time_t>(whole_seconds), nanoseconds};
  if (last.tv_sec > 0 || last.tv_nsec > 0) sleep(last);
}

void wait_seconds(double seconds) { wait_in_pieces(seconds, nanosleep_through_signals); }

std::time_t calendar_seconds() { return std::time(nullptr); }

}  // namespace korvane::platform
