// The simulated tester's noise, a seed per run: the simulator takes its seed
// as an option of its resource ("SIM::seed=N", docs/simulator.md), and a
// station's session gives each run a seed of its own, derived from the
// session's, so that the handsets of a simulated shift read as a shift's do
// and any one run can be replayed from the seed on its record.
#ifndef KORVANE_TOOLS_RUN_SIMULATOR_SEED_H
#define KORVANE_TOOLS_RUN_SIMULATOR_SEED_H

#include <optional>
#include <string>

namespace korvane::run {

// Seeds fit a 32-bit integer column of the results database.
constexpr long long kMaxSeed = 2147483647;

// The text of the seed option of a simulated tester's resource; nullopt
// without one, and for another tester's resource.
std::optional<std::string> resource_seed(const std::string &resource);

// The simulated tester's resource with its seed option set to `seed`, its
// other options as they were.
std::string with_seed(const std::string &resource, long long seed);

// The seed of a session's run `run` (1, 2, ...): the first run takes the
// session's seed itself, so that one run with a seed reads what
// SIM::seed=N reads; each later one a seed of its own drawn from the two.
long long run_seed(long long session_seed, long long run);

// A session seed of its own, from the system's source of randomness.
long long random_seed();

}  // namespace korvane::run

#endif
