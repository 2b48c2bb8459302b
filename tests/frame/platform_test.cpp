// The real POSIX wait, run over a sleep that records its pieces instead of
// sleeping: a wait adds up to at least the time asked, in pieces that a
// nanosleep takes, and a huge or infinite wait never ends.
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "frame/platform.h"
#include "frame/platform_posix.h"

namespace {

using korvane::platform::kLongestSleepSeconds;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Thrown by the recording sleep to stop a wait that has not ended by itself.
struct StillWaiting {};

std::vector<timespec> g_pieces;
std::size_t g_piece_limit = 0;

void record_piece(const timespec &span) {
  g_pieces.push_back(span);
  if (g_pieces.size() == g_piece_limit) throw StillWaiting{};
}

// The pieces of one wait, and whether it was still going after `limit` of them.
struct Wait {
  std::vector<timespec> pieces;
  bool still_waiting = false;
};

Wait run_wait(double seconds, std::size_t limit) {
  g_pieces.clear();
  g_piece_limit = limit;
  Wait wait;
  try {
    korvane::platform::wait_in_pieces(seconds, record_piece);
  } catch (const StillWaiting &) {
    wait.still_waiting = true;
  }
  wait.pieces = g_pieces;
  return wait;
}

void expect_pieces_a_nanosleep_takes(const std::vector<timespec> &pieces) {
  for (const timespec &piece : pieces) {
    EXPECT_TRUE(piece.tv_sec > 0 || piece.tv_nsec > 0);
    EXPECT_GE(piece.tv_sec, 0);
    EXPECT_GE(piece.tv_nsec, 0);
    EXPECT_LT(piece.tv_nsec, 1000000000L);
    EXPECT_TRUE(piece.tv_sec < kLongestSleepSeconds ||
                (piece.tv_sec == kLongestSleepSeconds && piece.tv_nsec == 0));
  }
}

TEST(PosixWait, HugeAndInfiniteWaitsKeepSleeping) {
  const double asked_values[] = {1e30, kInfinity, std::numeric_limits<double>::max(),
                                 9007199254740992.0 /* 2^53 s */, 1e16};
  for (double asked : asked_values) {
    SCOPED_TRACE(asked);
    const Wait wait = run_wait(asked, 100000);
    EXPECT_TRUE(wait.still_waiting);
    expect_pieces_a_nanosleep_takes(wait.pieces);
  }
}

TEST(PosixWait, AWaitAddsUpToTheTimeAskedRoundedUpToTheNanosecond) {
  struct Case {
    double asked;
    std::int64_t seconds;  // the sum of the pieces
    long nanoseconds;
  };
  const Case cases[] = {
      {1e-9, 0, 1},
      {1e-12, 0, 1},  // below a nanosecond: one nanosecond, not nothing
      {0.1, 0, 100000000},
      {0.5, 0, 500000000},
      {1.0, 1, 0},
      {2.999999999, 2, 999999999},
      {3599.75, 3599, 750000000},
      {3600.0, 3600, 0},
      {3600.5, 3600, 500000000},
      {7200.0, 7200, 0},
      {1e6 + 0.25, 1000000, 250000000},
      {1e9, 1000000000, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.asked);
    const Wait wait = run_wait(c.asked, 0);
    EXPECT_FALSE(wait.still_waiting);
    expect_pieces_a_nanosleep_takes(wait.pieces);
    std::int64_t seconds = 0;
    long nanoseconds = 0;
    for (const timespec &piece : wait.pieces) {
      seconds += piece.tv_sec;
      nanoseconds += piece.tv_nsec;
    }
    EXPECT_EQ(seconds, c.seconds);
    EXPECT_EQ(nanoseconds, c.nanoseconds);
    // Only the last piece is shorter than the longest sleep.
    EXPECT_EQ(wait.pieces.size(),
              static_cast<std::size_t>(std::ceil(c.asked / kLongestSleepSeconds)));
  }
}

TEST(PosixWait, ZeroNegativeAndNanWaitsDoNotSleep) {
  const double asked_values[] = {0.0, -0.0, -1e-300, -1.0, -1e30, -kInfinity,
                                 std::numeric_limits<double>::quiet_NaN()};
  for (double asked : asked_values) {
    SCOPED_TRACE(asked);
    EXPECT_TRUE(run_wait(asked, 1).pieces.empty());
  }
}

// In real time on purpose, and short: the sleep the wait is made of.
TEST(PosixWait, TheRealWaitLastsAtLeastTheTimeAsked) {
  for (double asked : {0.000001, 0.002}) {
    timespec start{}, end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    korvane::platform::wait_seconds(asked);
    clock_gettime(CLOCK_MONOTONIC, &end);
    const double took = static_cast<double>(end.tv_sec - start.tv_sec) +
                        static_cast<double>(end.tv_nsec - start.tv_nsec) * 1e-9;
    EXPECT_GE(took, asked);
  }
}

}  // namespace
