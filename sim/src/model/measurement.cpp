/*
 * Turns a margin over the sensitivity into expected error percentages, draws a Poisson count
 * around each for the frames heard, then adds the lost frames at a fixed cost. The draws share one
 * Noise, so a seed repeats its readings only while their order stays the same.
 */
#include "measurement.h"

#include <algorithm>
#include <cmath>

#include "gsm.h"

namespace sim {

double expected_class_ii_ber(double margin) { return std::min(50.0, 2.0 * std::pow(10.0, -margin / 5.0)); }
double expected_class_ib_ber(double margin) { return std::min(50.0, 0.4 * std::pow(10.0, -margin / 3.0)); }
double expected_fer(double margin) { return std::min(100.0, 0.1 * std::pow(10.0, -margin / 1.5)); }

namespace {
// Errors among `trials` events of probability `percent`.
RsLong count_errors(double percent, double trials, Noise &noise) {
  // A Poisson draw has no upper bound: with 10 trials at 100 percent it may give 13, which is held
  // to 10 so that no ratio passes 100 percent.
  const auto drawn = noise.poisson(percent / 100.0 * trials);
  return static_cast<RsLong>(std::min<double>(static_cast<double>(drawn), trials));
}
}  // namespace

ErrorRatios measure_error_ratios(double margin, RsLong frames, Noise &noise, RsLong lost) {
  ErrorRatios r;
  r.frames = frames;
  lost = std::clamp<RsLong>(lost, 0, frames);
  const double heard = static_cast<double>(frames - lost);
  r.class_ii_errors = count_errors(expected_class_ii_ber(margin), heard * gsm::kClassIIBits, noise) +
                      lost * gsm::kClassIIBits / 2;
  r.class_ib_errors = count_errors(expected_class_ib_ber(margin), heard * gsm::kClassIbBits, noise) +
                      lost * gsm::kClassIbBits / 2;
  r.erased_frames = count_errors(expected_fer(margin), heard, noise) + lost;
  const double n = static_cast<double>(frames);
  r.class_ii = 100.0 * r.class_ii_errors / (n * gsm::kClassIIBits);
  r.class_ib = 100.0 * r.class_ib_errors / (n * gsm::kClassIbBits);
  r.fer = 100.0 * r.erased_frames / n;
  return r;
}

RsLong reported_rx_level(double level) {
  // Rounds down before limiting: -60.3 gives -61, -110.5 gives -111 and -47.2 gives -48.
  const double clamped = std::clamp(std::floor(level), -111.0, -48.0);
  return static_cast<RsLong>(clamped);
}

}  // namespace sim
