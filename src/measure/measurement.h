// Pieces the measurement exports share: the no-result rule, the sentinels and
// result codes of the error-ratio measurements, the sensitivity set-up and the
// frame-error result call.
#ifndef KORVANE_MEASURE_MEASUREMENT_H
#define KORVANE_MEASURE_MEASUREMENT_H

#include <cmath>

#include <korvane/korvane.h>

namespace korvane {

// What the tester reports for a real reading without a valid result.
constexpr double kNoResult = 9.91e37;
// What the driver leaves in the receive level when the mobile reported none.
constexpr KvLong kNoRxLevel = -2147483647 - 1;

// A real reading is missing when it equals the no-result value or is not a
// number at all (an unordered comparison counts as equal).
inline bool is_missing(double value) {
  return value == kNoResult || std::isunordered(value, kNoResult);
}

// Error-ratio outcomes that replace the driver status, and the value the
// judged output then receives.
constexpr KvLong kResultMissing = -2;
constexpr KvLong kResultNoCall = -1;
constexpr double kRatioSentinel = -1.0;

// The result calls' first argument: measure and return in one call, or fetch
// the result of the measurement InitSensitivityMeas started.
constexpr KvLong kMeasureAndReturn = 5;
constexpr KvLong kFetchStarted = 6;

// The set-up selector of the bit error ratio and of the frame error ratios
// (the sensitivity measurement uses the latter).
constexpr KvLong kBerSelector = 0;
constexpr KvLong kFerSelector = 1;

// The three configuration calls before an error-ratio or sensitivity
// measurement: output level, frame count with selector, repetition. All three
// are always made; returns their accumulated status.
KvLong configure_sensitivity(KvULong session, double level, KvLong frames, KvLong selector);

// RSCMU_GSM_Sig_Res_Rfer with the given mode; the driver takes the class II
// ratio before the class Ib ratio. Returns the driver status.
KvLong read_frame_error_ratios(KvULong session, KvLong mode, double *ber_class_ib,
                               double *ber_class_ii, double *fer);

}  // namespace korvane

#endif
