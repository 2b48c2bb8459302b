// The library's platform services for a dry run: its waits advance the dry
// run's virtual clock instead of blocking, and its calendar clock starts at
// the real time of the run and follows the virtual clock from there.
#include <cmath>
#include <ctime>

#include "frame/platform.h"
#include "run/run_clock.h"

namespace korvane::platform {

void wait_seconds(double seconds) { run::dry_run_clock().wait(seconds); }

std::time_t calendar_seconds() {
  static const std::time_t start = std::time(nullptr);
  return start + static_cast<std::time_t>(std::floor(run::dry_run_clock().now()));
}

}  // namespace korvane::platform
