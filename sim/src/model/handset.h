// The virtual handset: what it does and how well, as a scenario sets it.
#ifndef SIM_MODEL_HANDSET_H
#define SIM_MODEL_HANDSET_H

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// The shortest time a scenario may give drop_after and call_in_after. The two
// repeat for as long as the cell is on (a call comes in, drops, comes in
// again), so each must move time on by a step that virtual times of up to
// about 4e12 s can still tell from no step at all.
constexpr double kShortestPeriod = 0.001;  // s

struct HandsetProfile {
  bool present = true;
  bool answers = true;              // answers calls to the mobile
  double camp_delay = 3.0;          // s from a suitable cell coming on to synchronised
  double answer_delay = 2.0;        // s from the call request to the established call
  double min_bcch_level = -102.0;   // dBm at the handset below which it does not camp
  double sensitivity = -106.0;      // dBm at the handset where class II RBER is 2 %
  double power_offset = 0.3;        // dB above the nominal power of the PCL
  // dBm the handset gives at most, by gsm::band_index (GSM900, DCS1800,
  // PCS1900, GSM850): its power class, the usual one by default (class 4
  // on GSM900/GSM850, class 1 on DCS1800/PCS1900). A PCL above it gives it.
  std::array<double, 4> max_power{33.0, 30.0, 30.0, 33.0};
  std::optional<double> path_loss;  // dB of the real cabling; none: as configured
  double phase_rms = 1.6;           // degrees
  double phase_peak = 5.2;          // degrees
  double frequency_error = 0.012;   // ppm
  std::optional<double> drop_after;     // s after the call is established (>= kShortestPeriod)
  std::optional<double> call_in_after;  // s after synchronising: calls by itself (>= kShortestPeriod)
  // Follows a new PCL, level or channel in a call in the standard's time
  // (link.h); false: at once.
  bool settles = true;
  std::string imei = "3512340501234501";  // 16 digits, read as groups 6-2-6-2
};

// The built-in handsets: "default", "absent", "no-answer", "poor-receiver",
// "drops-call", "calls-in".
std::optional<HandsetProfile> builtin_handset(std::string_view name);
const std::vector<std::string> &builtin_handset_names();

}  // namespace sim

#endif
