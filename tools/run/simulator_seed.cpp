/*
 * Reads, replaces and derives the seed in a simulated tester's resource, whose options are items
 * separated by semicolons. A resource without simulator options gives no seed and comes back
 * unchanged.
 */
#include "run/simulator_seed.h"

#include <cstdint>
#include <random>
#include <sstream>

#include <rscmu/simulator_resource.h>

namespace korvane::run {

namespace {

constexpr const char *kSeedOption = "seed=";

bool is_seed_option(const std::string &item) { return item.rfind(kSeedOption, 0) == 0; }

// splitmix64's finaliser: neighbouring inputs give unrelated outputs.
std::uint64_t mixed(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

}  // namespace

std::optional<std::string> resource_seed(const std::string &resource) {
  const char *options = rscmu_simulator_options(resource.c_str());
  if (!options) return std::nullopt;
  std::optional<std::string> seed;
  std::istringstream items(options);
  for (std::string item; std::getline(items, item, ';');) {
    if (is_seed_option(item)) seed = item.substr(std::char_traits<char>::length(kSeedOption));  // the last one counts
  }
  return seed;
}

std::string with_seed(const std::string &resource, long long seed) {
  const char *options = rscmu_simulator_options(resource.c_str());
  if (!options) return resource;
  // The subtraction needs `options` to point into `resource`'s own characters; the name keeps any
  // separator already there.
  std::string name = resource.substr(0, static_cast<size_t>(options - resource.c_str()));
  if (*options == '\0' && name.size() == std::char_traits<char>::length(RSCMU_SIMULATOR)) name += "::";
  std::string kept;
  std::istringstream items(options);
  for (std::string item; std::getline(items, item, ';');) {
    // Old seeds and empty items drop out, and each kept item ends in a semicolon:
    // "a=1;seed=5;;b=2" with seed 7 becomes "a=1;b=2;seed=7".
    if (!item.empty() && !is_seed_option(item)) kept += item + ";";
  }
  return name + kept + kSeedOption + std::to_string(seed);
}

long long run_seed(long long session_seed, long long run) {
  if (run <= 1) return session_seed;
  // The session seed is mixed before the XOR; otherwise session 4 run 2 and session 5 run 3 would
  // both give 6.
  const std::uint64_t drawn = mixed(mixed(static_cast<std::uint64_t>(session_seed)) ^ static_cast<std::uint64_t>(run));
  // The remainder lies in 0 to kMaxSeed, so the cast back cannot overflow.
  return static_cast<long long>(drawn % (static_cast<std::uint64_t>(kMaxSeed) + 1));
}

long long random_seed() {
  std::random_device device;
  // Both bounds are inclusive.
  std::uniform_int_distribution<long long> seeds(0, kMaxSeed);
  return seeds(device);
}

}  // namespace korvane::run
