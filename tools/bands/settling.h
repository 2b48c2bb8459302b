// How long a handset in a call may take, by the GSM standard, to follow a
// change: the station waits this long after each change before it reads
// what the change affects.
//  - A new power control level (3GPP TS 45.008 4.7): taken up from the first
//    TDMA frame of the next reporting period, then one nominal 2 dB step
//    every 60 ms. The station does not know where in its period the
//    tester is, so it counts a whole period.
//  - The receive level the handset reports (TS 45.008 8.1, 8.4): the average
//    over one reporting period, sent in the next one. After a change the
//    first period wholly after it may start a period later, and its report
//    is in a period after it ends: three periods.
//  - A channel change: the command's FACCH block (8 frames) and 20 ms for
//    the handset to be ready on the new channel (TS 45.010 6.6); it then
//    takes the ordered power at once (TS 45.008 4.7), and its reports start
//    afresh.
#ifndef KORVANE_TOOLS_BANDS_SETTLING_H
#define KORVANE_TOOLS_BANDS_SETTLING_H

#include <algorithm>
#include <cmath>
#include <optional>

#include "bands/bands.h"

namespace korvane::bands {

constexpr double kTdmaFrameSeconds = 0.120 / 26;                     // 4.615 ms
constexpr double kReportingPeriodSeconds = 104 * kTdmaFrameSeconds;  // 480 ms, the SACCH multiframe
constexpr double kPowerStepSeconds = 13 * kTdmaFrameSeconds;         // 60 ms
constexpr double kPowerStepDb = 2.0;
constexpr double kChannelChangeSeconds = 8 * kTdmaFrameSeconds + 0.020;
constexpr double kReportSettlingSeconds = 3 * kReportingPeriodSeconds;

// Seconds from ordering `to` until the handset transmits at it, coming from
// `from`, or from any PCL of the band when that is not known.
inline double power_settling_seconds(Band band, std::optional<KvLong> from, KvLong to) {
  const double target = nominal_power_dbm(band, to);
  const double change_db =
      from ? std::abs(nominal_power_dbm(band, *from) - target)
           : std::max(std::abs(nominal_power_dbm(band, pcls_by_power(band).front()) - target),
                      std::abs(nominal_power_dbm(band, pcls_by_power(band).back()) - target));
  const double steps = std::ceil(change_db / kPowerStepDb - 1e-9);
  return steps > 0 ? kReportingPeriodSeconds + (steps - 1) * kPowerStepSeconds : 0.0;
}

}  // namespace korvane::bands

#endif
