// The two services the library takes from its platform: a blocking wait and
// the calendar clock. They sit behind this interface so that tests can link a
// virtual clock in place of the real one (platform_posix.cpp, platform_windows.cpp).
#ifndef KORVANE_FRAME_PLATFORM_H
#define KORVANE_FRAME_PLATFORM_H

#include <ctime>

namespace korvane::platform {

// Blocks for at least `seconds`; zero, negative or NaN returns at once.
void wait_seconds(double seconds);

// The calendar time in whole seconds, as time(NULL) gives it.
std::time_t calendar_seconds();

}  // namespace korvane::platform

#endif
