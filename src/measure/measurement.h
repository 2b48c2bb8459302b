// Pieces the measurement exports share: the no-result rule, the sensitivity
// set-up and the frame-error result call. The no-result values, sentinels and
// result codes are the public header's KV_* names.
#ifndef KORVANE_MEASURE_MEASUREMENT_H
#define KORVANE_MEASURE_MEASUREMENT_H

#include <cmath>

#include <korvane/korvane.h>

namespace korvane {

// A real reading is missing when it equals the tester's no-result value or is
// not a number at all (an unordered comparison counts as equal).
inline bool is_missing(double value) {
  return value == KV_NO_RESULT || std::isunordered(value, KV_NO_RESULT);
}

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
