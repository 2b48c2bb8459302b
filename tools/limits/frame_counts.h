// How many frames an error-ratio measurement needs to tell a handset that
// meets the frame erasure limit from one that does not. A measurement over N
// frames passes up to floor(limit x N) erased frames: over 500 frames a 0.1 %
// limit allows none, and a handset at twice the limit passes 37 % of the
// time. The station's counts hold a stated confidence instead: a handset at
// twice the limit fails, and one at half the limit passes, each with at least
// 95 % probability. (TS 51.010-1 14.2.1 sets minimum sample counts for the
// same reason; these counts are derived from the binomial law of the erased
// frames, not taken from its table.)
#ifndef KORVANE_TOOLS_LIMITS_FRAME_COUNTS_H
#define KORVANE_TOOLS_LIMITS_FRAME_COUNTS_H

#include <string>

#include <korvane/korvane.h>

namespace korvane::limits {

// The handsets the confidence is stated for: at twice and at half the limit.
constexpr double kBadHandsetFactor = 2.0;
constexpr double kGoodHandsetFactor = 0.5;
// Each is judged wrongly at most this often.
constexpr double kWrongVerdictRate = 0.05;

// The erased frames a measurement over `frames` frames passes with a FER
// limit of `limit_percent`.
long long erased_frames_allowed(double limit_percent, long long frames);
// How often a handset whose true FER is `true_percent` passes that limit
// over `frames` frames (the binomial law of its erased frames).
double pass_probability(double true_percent, double limit_percent, long long frames);
// The fewest frames, in hundreds, that hold the stated confidence for the
// limit: 6000 for 0.1 %.
long long frames_for_confidence(double limit_percent);
// The count an error-ratio step measures over when its plan line gives
// none: the one the built-in FER limit (0.1 %) needs.
KvLong default_error_frames();

// What a FER judged over `frames` frames means, for a row's note: "up to 6
// erased frames of 6000 pass: a handset at twice the limit passes 4.6 % of
// the time, one at half of it 96.7 %"; with too few frames it adds what the
// confidence needs ("; 95 % needs 6000 frames").
std::string frame_count_meaning(double limit_percent, long long frames);

}  // namespace korvane::limits

#endif
