/*
 * Turns a golden handset's reference into the text of a plan, and the readings of that plan's run
 * back into a loss per channel. Both public plan functions go through plan_for(), which writes
 * line by line with PlanWriter and files beside the text what a measuring line aims at. After the
 * run, estimate() finds a row's target by its line number, so it needs the same plan and the same
 * golden handset the run was built from. Call missing_channels() first, because plan_for() passes
 * over a channel without a power.
 */
#include "calibration/measure.h"

#include <algorithm>
#include <sstream>

#include "util/text.h"

namespace korvane::calibration {

namespace {

// Keeps the plan's text and its targets in step: number_ counts the lines written, the first being
// 1, and a target is filed under the number of its own line. Text handed to line() must be a
// single line, since a newline inside it would shift the later targets. take() moves the plan out,
// so it has to be the last call.
class PlanWriter {
 public:
  void line(const std::string &text, std::optional<LineTarget> target = std::nullopt) {
    ++number_;
    text_ += text + "\n";
    if (target) plan_.targets[number_] = *target;
  }
  MeasurementPlan &plan() { return plan_; }
  MeasurementPlan take() {
    plan_.text = text_;
    return std::move(plan_);
  }

 private:
  int number_ = 0;
  std::string text_;
  MeasurementPlan plan_;
};

std::string level_text(double dbm) { return util::general(dbm, 7); }

// The golden file's PCLs at a channel, repeated to kPowerReadings readings at least.
std::string power_step(const GoldenPower &power) {
  std::string text = "power";
  // The list is repeated whole and a round is not cut short: 3 PCLs give 6 rounds and 18 readings,
  // 15 PCLs give 2 rounds and 30.
  for (std::size_t n = 0; n < kPowerReadings;) {
    for (const KvLong pcl : power.pcls) {
      text += " " + std::to_string(pcl);
      ++n;
    }
  }
  return text + " low=none high=none";
}

// The power at the golden file's PCLs and, with `reads_per_step` above 0,
// the receive level stepped across a reporting boundary.
void measure_channel(PlanWriter &w, Band band, const GoldenPower &power, int reads_per_step) {
  const std::string channel = "channel " + std::to_string(power.channel) + " level=";
  // Zero reads a step means uplink only: the channel is set once, at the base level, and just the
  // power is read.
  if (reads_per_step == 0) {
    const LineTarget target{band, power.channel, kRxLevelBaseDbm};
    w.line(channel + level_text(kRxLevelBaseDbm), target);
    w.line(power_step(power), target);
    return;
  }
  for (int step = 0; step < kLevelSteps; ++step) {
    // The levels run from -70 to -69.125 dBm, 0.125 dB apart. Without the cast the division would
    // be one of integers and give 0 at each step.
    const double level = kRxLevelBaseDbm + static_cast<double>(step) / kLevelSteps;
    const LineTarget target{band, power.channel, level};
    w.line(channel + level_text(level), target);
    // One power step a channel is enough for kPowerReadings; at each level it would be read
    // kLevelSteps times over.
    if (step == 0) w.line(power_step(power), target);
    for (int read = 0; read < reads_per_step; ++read) w.line("rxlevel low=none high=none", target);
  }
}

MeasurementPlan plan_for(const GoldenHandset &golden, bool calibrating) {
  PlanWriter w;
  const int reads_per_step = calibrating ? kCalibrationReadsPerStep : kGoldenCheckReadsPerStep;
  const std::string reads = std::to_string(reads_per_step);
  if (calibrating) {
    w.line("# korvane-run --calibrate runs this plan, built from the golden handset's reference");
    w.line("# (" + golden.path + "): on each band it covers, the low, middle and high channel with");
    w.line("# the attenuations at 0; at each, " + std::to_string(kPowerReadings) +
           " power readings against the handset's true power,");
    w.line("# and the receive level stepped across a reporting boundary in 1/" + std::to_string(kLevelSteps) +
           " dB steps, " + reads + " reports a step");
  } else {
    w.line("# korvane-run --golden-check runs this plan, built from the golden handset's reference");
    w.line("# (" + golden.path + "): on each band it covers, with the station's losses in force,");
    w.line("# " + std::to_string(kPowerReadings) +
           " power readings against the handset's true power at the low, middle and high channel,");
    w.line("# and at the middle channel the receive level stepped across a reporting boundary in 1/" +
           std::to_string(kLevelSteps) + " dB steps,");
    w.line("# " + reads + " reports a step");
  }
  w.line("# (docs/calibration.md). The IMEI is read first: the golden handset is " + golden.imei + ".");
  bool imei_read = false;
  for (const auto &[band, g] : golden.bands) {
    const std::vector<KvLong> channels = measured_channels(band, g);
    const KvLong middle = channels[1];
    w.line("band " + std::string(bands::band_name(band)));
    w.line("cell tch=" + std::to_string(middle) + " tch-level=" + level_text(kRxLevelBaseDbm) +
           (calibrating ? " attn-in=0 attn-out=0" : ""));
    w.line("call 3");
    if (!imei_read) w.line("imei");
    imei_read = true;
    for (const KvLong channel : channels) {
      const GoldenPower *power = g.at(channel);
      if (!power) continue;
      // A calibration takes 3 x 64 = 192 level reports a band, a golden check 32, all at the
      // middle channel.
      const bool downlink = calibrating || channel == middle;
      measure_channel(w, band, *power, downlink ? reads_per_step : 0);
      // Listed here whatever the run brings, so that estimate() can show a channel that gave no
      // readings.
      w.plan().channels.push_back(PlannedChannel{band, channel, downlink});
    }
    w.line("release");
    w.line("switchoff");
  }
  return w.take();
}

}  // namespace

std::vector<KvLong> measured_channels(Band band, const GoldenBand &golden) {
  return calibration_channels(band, band == Band::kGsm900 && golden.at(kExtendedGsm900Low) != nullptr);
}

MeasurementPlan calibration_plan(const GoldenHandset &golden) { return plan_for(golden, true); }
MeasurementPlan golden_check_plan(const GoldenHandset &golden) { return plan_for(golden, false); }

std::string missing_channels(const GoldenHandset &golden) {
  std::string missing;
  for (const auto &[band, g] : golden.bands) {
    for (const KvLong channel : measured_channels(band, g)) {
      if (!g.at(channel)) {
        missing += (missing.empty() ? "" : ", ") + std::string(bands::band_label(band)) + " channel " +
                   std::to_string(channel);
      }
    }
  }
  return missing;
}

std::vector<ChannelEstimate> estimate(const result::Report &report, const MeasurementPlan &plan,
                                      const GoldenHandset &golden) {
  struct Sums {
    double up = 0.0, down = 0.0;
    int ups = 0, downs = 0;
  };
  std::map<std::pair<Band, KvLong>, Sums> sums;
  for (const result::Row &row : report.rows) {
    const auto it = plan.targets.find(row.line);
    // A row counts only if its line has a target, it has a value and its verdict is a pass.
    if (it == plan.targets.end() || !row.value || row.verdict != result::Verdict::kPass) continue;
    const LineTarget &t = it->second;
    const GoldenBand &g = golden.bands.at(t.band);
    Sums &s = sums[{t.band, t.channel}];
    if (row.quantity == "power" && row.pcl) {
      const GoldenPower *power = g.at(t.channel);
      const auto pcl = std::find(power->pcls.begin(), power->pcls.end(), *row.pcl);
      if (pcl == power->pcls.end()) continue;
      // dbm runs parallel to pcls, so the PCL's index finds its true power: 32.5 dBm true and 31.0
      // read add a loss of 1.5 dB.
      s.up += power->dbm[static_cast<std::size_t>(pcl - power->pcls.begin())] - *row.value;
      ++s.ups;
    } else if (row.quantity == "rx_level") {
      // A level of -69.875 dBm sent, an offset of 0.5 dB and a report of -71 add 1.625 dB. A
      // single report is off by its rounding; the mean over the steps evens that out.
      s.down += t.level_dbm + g.rx_level_offset_db - *row.value;
      ++s.downs;
    }
  }
  std::vector<ChannelEstimate> estimates;
  for (const PlannedChannel &planned : plan.channels) {
    // A channel without readings gets zero sums here, so its estimate has no losses and counts of
    // 0, which incomplete() tells from a measured loss of 0 dB.
    const Sums &s = sums[{planned.band, planned.channel}];
    ChannelEstimate e;
    e.band = planned.band;
    e.channel = planned.channel;
    e.downlink = planned.downlink;
    if (s.ups > 0) e.uplink_db = s.up / s.ups;
    if (s.downs > 0) e.downlink_db = s.down / s.downs;
    e.power_readings = s.ups;
    e.level_reports = s.downs;
    estimates.push_back(e);
  }
  return estimates;
}

}  // namespace korvane::calibration
