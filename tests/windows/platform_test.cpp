// The Windows wait and calendar clock. In real time on purpose: a wait may
// overrun a little but must never end before the time asked. Over sleeps that
// record themselves: a huge or infinite wait never ends.
#include <windows.h>

#include <cmath>
#include <ctime>
#include <limits>
#include <vector>

#include "check.h"
#include "frame/platform.h"
#include "frame/platform_windows.h"

namespace {

double seconds_now() {
  LARGE_INTEGER counter, frequency;
  QueryPerformanceCounter(&counter);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

double timed_wait(double seconds) {
  const double start = seconds_now();
  korvane::platform::wait_seconds(seconds);
  return seconds_now() - start;
}

// Thrown by the recording sleeper to stop a wait that has not ended by itself.
struct StillWaiting {};

// Records the sleeps asked of it, a yield as a sleep of 0, and stops the wait
// after `limit` of them.
class RecordingSleeper final : public korvane::platform::Sleeper {
 public:
  explicit RecordingSleeper(std::size_t limit) : limit_(limit) {}
  void sleep(double seconds) override { record(seconds); }
  void yield() override { record(0.0); }
  const std::vector<double> &pieces() const { return pieces_; }

 private:
  void record(double seconds) {
    pieces_.push_back(seconds);
    if (pieces_.size() == limit_) throw StillWaiting{};
  }
  std::size_t limit_;
  std::vector<double> pieces_;
};

}  // namespace

KV_TEST(HugeAndInfiniteWaitsKeepSleeping) {
  const double infinity = std::numeric_limits<double>::infinity();
  for (double asked : {1e30, infinity, std::numeric_limits<double>::max(), 1e12}) {
    RecordingSleeper sleeper(10000);
    bool still_waiting = false;
    try {
      korvane::platform::wait_in_pieces(asked, sleeper);
    } catch (const StillWaiting &) {
      still_waiting = true;
    }
    CHECK(still_waiting);
    for (double piece : sleeper.pieces()) {
      CHECK(piece > 0.0 && piece <= korvane::platform::kLongestSleepSeconds);
    }
  }
}

KV_TEST(ZeroNegativeAndNanWaitsReturnAtOnce) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double minus_infinity = -std::numeric_limits<double>::infinity();
  for (double asked : {0.0, -0.0, -1.0, -1e300, minus_infinity, nan}) {
    RecordingSleeper sleeper(1);
    korvane::platform::wait_in_pieces(asked, sleeper);
    CHECK(sleeper.pieces().empty());
    CHECK(timed_wait(asked) < 0.05);
  }
}

KV_TEST(WaitsNeverEndEarly) {
  // Below, at and above the 15.6 ms system tick, and the library's own waits.
  for (double asked : {0.0005, 0.001, 0.0156, 0.05, 0.1, 0.25, 1.0}) {
    const double took = timed_wait(asked);
    CHECK(took >= asked);
    // A wrong time unit would show as a wait many times too long.
    CHECK(took < asked + 0.5);
  }
}

KV_TEST(CalendarSecondsIsTheCalendarTime) {
  const std::time_t before = std::time(nullptr);
  const std::time_t reported = korvane::platform::calendar_seconds();
  const std::time_t after = std::time(nullptr);
  CHECK(before <= reported && reported <= after);
}
