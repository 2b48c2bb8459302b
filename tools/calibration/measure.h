// The plans of a calibration and of a golden check, built from the golden
// handset's reference, and what their readings say about the station's
// losses (docs/calibration.md, "How the losses are measured").
#ifndef KORVANE_TOOLS_CALIBRATION_MEASURE_H
#define KORVANE_TOOLS_CALIBRATION_MEASURE_H

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "calibration/golden.h"
#include "calibration/losses.h"
#include "result/report.h"

namespace korvane::calibration {

// The receive level is reported in whole dB: the level is stepped across a
// reporting boundary in kLevelSteps steps of 1/kLevelSteps dB, so that the
// mean report moves with the level's fraction, and read several times at
// each step, so that the handset's noise averages out.
constexpr int kLevelSteps = 8;
constexpr int kCalibrationReadsPerStep = 8;  // 64 reports a channel
constexpr int kGoldenCheckReadsPerStep = 4;  // 32 reports
// Power readings a channel at the least: the golden file's PCLs, repeated.
constexpr std::size_t kPowerReadings = 16;
// The traffic level the receive level is measured at (the first step).
constexpr double kRxLevelBaseDbm = -70.0;

// What a plan line measures: the band, the channel, the level sent.
struct LineTarget {
  Band band = Band::kGsm900;
  KvLong channel = 0;
  double level_dbm = 0.0;
};

// A channel a plan measures at, and whether it measures the downlink there.
struct PlannedChannel {
  Band band = Band::kGsm900;
  KvLong channel = 0;
  bool downlink = true;
};

struct MeasurementPlan {
  std::string text;                      // the plan, as a plan file reads
  std::map<int, LineTarget> targets;     // by line, the lines that measure
  std::vector<PlannedChannel> channels;  // in the order they are measured
};

// The low, middle and high channel of a band where the golden handset is
// measured: calibration_channels, with GSM900's low channel 975 when the
// golden file gives the handset's power there (an E-GSM handset).
std::vector<KvLong> measured_channels(Band band, const GoldenBand &golden);

// Both plans read the handset's IMEI once its first call is up, before they
// measure anything, so that the station can refuse a handset that is not
// the golden one.
//
// Every band of the golden file at its low, middle and high channel, both
// directions, with the attenuations at 0.
MeasurementPlan calibration_plan(const GoldenHandset &golden);
// Every band of the golden file with the station's losses in force: the
// uplink at the low, middle and high channel (16 power readings take under
// a second), the downlink, whose receive-level reports take 0.5 s each, at
// the middle channel.
MeasurementPlan golden_check_plan(const GoldenHandset &golden);

// The loss at one channel found from the readings: the golden handset's true
// power minus the power read (uplink), and the level sent plus the handset's
// reporting offset minus the level reported (downlink). With the station's
// losses in force, what is left is how far they are off.
struct ChannelEstimate {
  Band band = Band::kGsm900;
  KvLong channel = 0;
  bool downlink = true;  // the plan measured the downlink here
  std::optional<double> uplink_db;
  std::optional<double> downlink_db;
  int power_readings = 0;
  int level_reports = 0;

  // Fewer readings than the plan's measurement here needs (a call lost,
  // readings without a result).
  bool incomplete() const { return power_readings == 0 || (downlink && level_reports == 0); }
};
std::vector<ChannelEstimate> estimate(const result::Report &report, const MeasurementPlan &plan,
                                      const GoldenHandset &golden);

// The channels every band of the golden file must have powers at.
std::string missing_channels(const GoldenHandset &golden);

}  // namespace korvane::calibration

#endif
