// Comparing real readings exactly, a NaN matching a NaN.
#ifndef KORVANE_TESTS_MEASURE_READING_MATCHERS_H
#define KORVANE_TESTS_MEASURE_READING_MATCHERS_H

#include <gmock/gmock.h>

#include <cmath>
#include <limits>

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

MATCHER_P(IsReading, expected, "is exactly " + ::testing::PrintToString(expected)) {
  return std::isnan(expected) ? std::isnan(arg) : arg == expected;
}

#endif
