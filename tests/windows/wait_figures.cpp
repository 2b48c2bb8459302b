// The Windows wait's figures, printed by the Windows leg: how late the
// library's wait ends, beside the system's two sleeps it could be made of
// alone, for waits below, at and above the system tick and the library's
// 0.1 s poll. Real time on purpose. The figures are for reading; the one
// verdict is that the library's wait never ends before the time asked.
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0600  // CreateWaitableTimerExW
#endif
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "frame/platform.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace {

constexpr int kWaitsPerFigure = 11;

double seconds_now() {
  LARGE_INTEGER counter, frequency;
  QueryPerformanceCounter(&counter);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

HANDLE g_high_resolution_timer = nullptr;

void library_wait(double seconds) { korvane::platform::wait_seconds(seconds); }

void high_resolution_timer(double seconds) {
  LARGE_INTEGER due;
  due.QuadPart = -static_cast<LONGLONG>(seconds * 1e7);
  SetWaitableTimer(g_high_resolution_timer, &due, 0, nullptr, nullptr, FALSE);
  WaitForSingleObject(g_high_resolution_timer, INFINITE);
}

void plain_sleep(double seconds) { Sleep(static_cast<DWORD>(seconds * 1e3)); }

struct Path {
  const char *name;
  void (*wait)(double seconds);
};

}  // namespace

int main() {
  g_high_resolution_timer = CreateWaitableTimerExW(
      nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
  std::vector<Path> paths{{"the library's wait", library_wait}, {"Sleep(ms)", plain_sleep}};
  if (g_high_resolution_timer != nullptr) {
    paths.push_back({"high-resolution timer", high_resolution_timer});
  } else {
    std::printf("no high-resolution waitable timer on this system\n");
  }

  bool ever_short = false;
  std::printf("how late a wait ends, %d waits each (ms; negative: ended early)\n", kWaitsPerFigure);
  for (double asked : {0.001, 0.0156, 0.1}) {
    for (const Path &path : paths) {
      std::vector<double> late_ms;
      for (int i = 0; i < kWaitsPerFigure; ++i) {
        const double start = seconds_now();
        path.wait(asked);
        late_ms.push_back((seconds_now() - start - asked) * 1e3);
      }
      std::sort(late_ms.begin(), late_ms.end());
      std::printf("  %6.4f s  %-22s  median %+7.3f  min %+7.3f  max %+7.3f\n", asked, path.name,
                  late_ms[late_ms.size() / 2], late_ms.front(), late_ms.back());
      if (path.wait == library_wait && late_ms.front() < 0.0) ever_short = true;
    }
  }
  if (g_high_resolution_timer != nullptr) CloseHandle(g_high_resolution_timer);
  if (ever_short) {
    std::printf("FAILED: the library's wait ended before the time asked\n");
    return 1;
  }
  return 0;
}
