#include "frame/platform.h"

#include <cerrno>
#include <cmath>
#include <time.h>

namespace korvane::platform {

void wait_seconds(double seconds) {
  if (!(seconds > 0.0)) return;  // also catches NaN
  timespec remaining{};
  const double whole = std::floor(seconds);
  remaining.tv_sec = static_cast<time_t>(whole);
  remaining.tv_nsec = static_cast<long>(std::ceil((seconds - whole) * 1e9));
  if (remaining.tv_nsec >= 1000000000L) {
    remaining.tv_sec += 1;
    remaining.tv_nsec -= 1000000000L;
  }
  // A signal interrupts the sleep; resume for the time that is left.
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

std::time_t calendar_seconds() { return std::time(nullptr); }

}  // namespace korvane::platform
