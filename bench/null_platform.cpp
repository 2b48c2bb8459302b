// The platform of the null-driver build: a wait returns at once, so a polling
// export costs only its own work and its driver calls.
#include "frame/platform.h"

namespace korvane::platform {

void wait_seconds(double) {}

std::time_t calendar_seconds() { return std::time(nullptr); }

}  // namespace korvane::platform
