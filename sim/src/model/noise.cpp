/*
 * Produces repeatable noise: every draw advances the one state, so adding or reordering draws
 * changes all later values.
 */
#include "noise.h"

#include <cmath>

namespace sim {

std::uint64_t Noise::next() {
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Keeps the top 53 bits, a double's precision, giving [0, 1).
double Noise::uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

double Noise::symmetric(double half_width) { return (2.0 * uniform() - 1.0) * half_width; }

double Noise::gaussian() {
  const double kTwoPi = 6.283185307179586;
  const double u1 = 1.0 - uniform();  // (0, 1]: log stays finite
  return std::sqrt(-2.0 * std::log(u1)) * std::cos(kTwoPi * uniform());
}

std::int64_t Noise::poisson(double mean) {
  // Written negated so that NaN also returns 0.
  if (!(mean > 0.0)) return 0;
  if (mean > 30.0) {  // the normal approximation is close enough here
    const double draw = std::round(mean + std::sqrt(mean) * gaussian());
    return draw < 0.0 ? 0 : static_cast<std::int64_t>(draw);
  }
  const double limit = std::exp(-mean);
  std::int64_t count = 0;
  // Counts how many uniform factors fit before the product falls to exp(-mean).
  for (double product = uniform(); product > limit; product *= uniform()) ++count;
  return count;
}

}  // namespace sim
