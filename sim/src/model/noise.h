// Seeded pseudo-random numbers for measurement noise. Its own generator
// (splitmix64) and its own distributions, so that a seed gives the same
// readings with every compiler and standard library.
#ifndef SIM_MODEL_NOISE_H
#define SIM_MODEL_NOISE_H

#include <cstdint>

namespace sim {

class Noise {
 public:
  explicit Noise(std::uint64_t seed) : state_(seed) {}

  double uniform();                         // [0, 1)
  double symmetric(double half_width);      // uniform in [-half_width, half_width)
  double gaussian();                        // mean 0, deviation 1
  std::int64_t poisson(double mean);        // count of rare events

 private:
  std::uint64_t next();
  std::uint64_t state_;
};

}  // namespace sim

#endif
