// Scenarios: the handset to simulate and the faults to inject, built in or
// read from a small line-based file (format in docs/simulator.md).
#ifndef SIM_MODEL_SCENARIO_H
#define SIM_MODEL_SCENARIO_H

#include <istream>
#include <string>
#include <variant>
#include <vector>

#include <rscmu/types.h>

#include "handset.h"
#include "sim_readback.h"

namespace sim {

// The nth call of an operation (0: every call) returns `status` and does nothing.
struct StatusFault {
  std::string operation;
  RsLong nth = 0;
  RsLong status = 0;
};

// The nth call of a reading (0: every call) reports no result for one output
// (empty: all its outputs), as 9.91e37 or, for `nan`, as NaN.
struct ReadingFault {
  std::string operation;
  std::string output;
  RsLong nth = 0;
  bool nan = false;
};

// At `at` seconds after the base session opened, the band's state becomes `value`.
struct ForcedState {
  double at = 0.0;
  Band band = Band::kGsm900;
  RsLong value = 0;
};

// The bench's cabling on one band and direction: `at_middle_db` at the band's
// middle channel, rising by `slope_db` from its low channel to its high one
// (linear in the carrier frequency, and on beyond them). Uplink: handset to
// the tester's input; downlink: the tester's output to the handset.
struct FixtureLoss {
  Band band = Band::kGsm900;
  bool uplink = true;
  double at_middle_db = 0.0;
  double slope_db = 0.0;
};

struct Scenario {
  HandsetProfile handset;
  std::vector<FixtureLoss> fixture;  // over the handset's path_loss, band by band
  std::vector<StatusFault> status_faults;
  std::vector<ReadingFault> reading_faults;
  std::vector<ForcedState> forced_states;
};

// A built-in name, or else a file to read. The error reads "FILE:LINE: what".
std::variant<Scenario, std::string> load_scenario(const std::string &name_or_file);
std::variant<Scenario, std::string> parse_scenario(std::istream &in, const std::string &file_name);

}  // namespace sim

#endif
