// The library's real wait (src/frame/platform_posix.cpp) behind a plain C
// entry point, in a module of its own, so that the benchmark program can
// measure it beside builds that use other clocks.
#include "frame/platform.h"

extern "C" void korvane_bench_real_wait(double seconds) {
  korvane::platform::wait_seconds(seconds);
}
