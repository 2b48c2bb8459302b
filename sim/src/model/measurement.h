// The measurement model: what the tester measures on the handset's signal
// and what the handset reports, from its profile and the cell's settings.
#ifndef SIM_MODEL_MEASUREMENT_H
#define SIM_MODEL_MEASUREMENT_H

#include <rscmu/types.h>

#include "noise.h"

namespace sim {

// The tester's no-result values.
constexpr double kNoResult = 9.91e37;
constexpr RsLong kNoRxLevel = -2147483647 - 1;

// Expected error ratios in percent at `margin` dB above the handset's
// sensitivity: class II RBER is 2 % at the sensitivity and falls by a decade
// per 5 dB; class Ib and FER fall faster and rise steeply below it.
double expected_class_ii_ber(double margin);
double expected_class_ib_ber(double margin);
double expected_fer(double margin);

struct ErrorRatios {
  double class_ii = 0.0;  // percent
  double class_ib = 0.0;  // percent
  double fer = 0.0;       // percent
  RsLong frames = 0;
  RsLong class_ii_errors = 0;
  RsLong class_ib_errors = 0;
  RsLong erased_frames = 0;
};

// Counts bit errors and erased frames over `frames` speech frames, of which
// the handset missed `lost` (it was changing channel): those are erased,
// with half their bits wrong.
ErrorRatios measure_error_ratios(double margin, RsLong frames, Noise &noise, RsLong lost = 0);

// The receive level a handset reports for `level` dBm, in whole dBm, within
// the reporting range -111 (below -110) to -48 (-48 and above).
RsLong reported_rx_level(double level);

}  // namespace sim

#endif
