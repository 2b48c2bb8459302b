/*
 * Builds the limits for each kind of reading, tests values against them and formats both for
 * display. The runner passes one Limits object to within, limits_text and value_text, so the
 * verdict and the text come from the same numbers. The verdict uses the unrounded value; decimals
 * affects only what is shown.
 */
#include "limits.h"

#include <algorithm>
#include <cstdio>

namespace korvane::run {

namespace {

std::string number(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

Limits at_most(double high, const char *unit, int decimals) { return {std::nullopt, high, unit, decimals}; }

Limits around(double centre, double tolerance, const char *unit, int decimals) {
  return {centre - tolerance, centre + tolerance, unit, decimals};
}

// TS 45.008: the reported level is accurate to +-4 dB under normal conditions.
constexpr double kRxLevelAccuracyDb = 4.0;
constexpr double kLowestReportedDbm = -110.0;
constexpr double kHighestReportedDbm = -48.0;

}  // namespace

// Both bounds are inclusive and a missing one is not tested. The negated comparisons make NaN fail
// against a bound that is set.
bool within(const Limits &limits, double value) {
  if (limits.low && !(value >= *limits.low)) return false;
  if (limits.high && !(value <= *limits.high)) return false;
  return true;
}

std::string limits_text(const Limits &l) {
  const std::string unit = l.unit.empty() ? "" : " " + l.unit;
  if (l.low && l.high) return number(*l.low, l.decimals) + " to " + number(*l.high, l.decimals) + unit;
  if (l.high) return "<= " + number(*l.high, l.decimals) + unit;
  if (l.low) return ">= " + number(*l.low, l.decimals) + unit;
  return "";
}

std::string value_text(const Limits &l, double value) {
  return number(value, l.decimals) + (l.unit.empty() ? "" : " " + l.unit);
}

Limits power_limits(Band band, KvLong pcl) {
  return around(nominal_power_dbm(band, pcl), power_tolerance_db(band, pcl), "dBm", 1);
}

Limits phase_error_rms_limits() { return at_most(5.0, "deg", 1); }
Limits phase_error_peak_limits() { return at_most(20.0, "deg", 1); }
Limits frequency_error_limits() { return around(0.0, 0.1, "ppm", 3); }

// Clamps before adding the tolerance: -30 dBm is expected as -48 and gives -52 to -44, while -85
// gives -89 to -81.
Limits rx_level_limits(double level_dbm) {
  const double expected = std::clamp(level_dbm, kLowestReportedDbm, kHighestReportedDbm);
  return around(expected, kRxLevelAccuracyDb, "dBm", 0);
}

Limits class_ib_ber_limits() { return at_most(0.4, "%", 3); }
Limits class_ii_ber_limits() { return at_most(2.0, "%", 3); }
Limits fer_limits() { return at_most(0.1, "%", 3); }
Limits sensitivity_limits() { return at_most(kReferenceSensitivityDbm, "dBm", 1); }

}  // namespace korvane::run
