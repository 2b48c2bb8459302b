// The handset's radio link in a call: how long it takes to follow what the
// tester orders.
//  - Power control (3GPP TS 45.008 4.7): a new power control level is taken
//    up from the first TDMA frame of the next reporting period, one nominal
//    2 dB step every 60 ms (13 frames), whatever the order arrived.
//  - Receive level (TS 45.008 8.1, 8.4): the handset averages the level it
//    receives over each reporting period of 104 frames (480 ms) and reports
//    it in the next period's SACCH block; the tester holds a period's report
//    once that next period is over.
//  - A channel change (an intra-cell handover, or one to another band): the
//    command's FACCH block and the handset's switch to the new channel. In
//    between it transmits on neither; on the new channel it takes the
//    ordered power at once (TS 45.008 4.7), and its reports start afresh.
// Reporting periods run on the tester's frame clock, from `epoch`.
#ifndef SIM_MODEL_LINK_H
#define SIM_MODEL_LINK_H

#include <optional>
#include <utility>
#include <vector>

#include <rscmu/types.h>

#include "gsm.h"

namespace sim {

constexpr double kReportingPeriodSeconds = 104 * gsm::kFrameSeconds;  // 480 ms
constexpr double kPowerStepSeconds = 13 * gsm::kFrameSeconds;         // 60 ms
constexpr double kPowerStepDb = 2.0;
// The command on the FACCH (8 frames of interleaving) and 20 ms for the
// handset to be ready on the new channel (TS 45.010 6.6).
constexpr double kChannelChangeSeconds = 8 * gsm::kFrameSeconds + 0.020;

class Link {
 public:
  // A call up at `at`: transmitting at `power_dbm` (nominal) and receiving
  // `level_dbm`. A call set up on the cell finds the handset on its channel
  // and with its reports going (it measured during the set-up); one that
  // arrives by handover is on the channel only kChannelChangeSeconds later,
  // and reports from there. `settles` false: every change takes effect at once.
  Link(double epoch, double at, RsLong channel, double power_dbm, double level_dbm, bool handed_over, bool settles);

  void order_power(double at, double power_dbm);
  void change_channel(double at, RsLong channel);
  void receive_level(double at, double level_dbm);

  RsLong channel() const { return channel_; }
  double ordered_power() const { return ordered_power_; }
  double level() const { return levels_.back().second; }

  // The nominal power of the burst the handset sends at `t`; none while it
  // is between channels.
  std::optional<double> burst_power(double t) const;
  // The frames of [from, to] the handset spent between channels, in its
  // last channel change.
  RsLong frames_missed(double from, double to) const;
  // The level the tester's latest report at `t` gives: the average over the
  // period it covers. None before the first report on this channel.
  std::optional<double> reported_level(double t) const;

 private:
  // From `start` on, the power moves from `from` towards `to` a step at a time.
  struct Ramp {
    double from = 0.0;
    double to = 0.0;
    double start = 0.0;
    double at(double t) const;
  };
  double next_period_start(double t) const;
  // The time from which a change made at `at` takes effect at the handset.
  double on_channel(double at) const { return at < arrival_ ? arrival_ : at; }

  double epoch_;
  bool settles_;
  RsLong channel_;
  double left_;     // the last channel change: off the channel from then
  double arrival_;  // and on the new one from then
  double reports_from_;
  double ordered_power_;
  Ramp before_;  // in force until ramp_.start
  Ramp ramp_;
  std::vector<std::pair<double, double>> levels_;  // (from, dBm), in time order
};

}  // namespace sim

#endif
