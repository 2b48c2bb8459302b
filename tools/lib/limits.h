// The limits a handset is judged against, for normal test conditions
// (3GPP TS 45.005 for the transmitter and receiver, TS 45.008 for the
// reported receive level).
#ifndef KORVANE_TOOLS_LIMITS_H
#define KORVANE_TOOLS_LIMITS_H

#include <optional>
#include <string>

#include <korvane/korvane.h>

#include "bands.h"

namespace korvane::run {

struct Limits {
  std::optional<double> low;
  std::optional<double> high;
  std::string unit;  // "dBm", "deg", "ppm", "%"
  int decimals = 1;  // how values and limits are shown
};

bool within(const Limits &limits, double value);
// "31.0 to 35.0 dBm", "<= 5.0 deg".
std::string limits_text(const Limits &limits);
// "32.3 dBm".
std::string value_text(const Limits &limits, double value);

// The reference sensitivity level: a handset meets the error-ratio limits
// below at this level or lower.
constexpr double kReferenceSensitivityDbm = -102.0;

Limits power_limits(Band band, KvLong pcl);
Limits phase_error_rms_limits();
Limits phase_error_peak_limits();
Limits frequency_error_limits();
// The receive level the handset reports for a traffic channel sent at
// `level_dbm`: +-4 dB, within the reporting range -110 to -48 dBm.
Limits rx_level_limits(double level_dbm);
// Speech full rate (TCH/FS) at the reference sensitivity level.
Limits class_ib_ber_limits();
Limits class_ii_ber_limits();
Limits fer_limits();
Limits sensitivity_limits();

}  // namespace korvane::run

#endif
