#include "link.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sim {

namespace {

// Reports asked at or after `now` cover periods that start at most this
// long before it: the level before that is no longer needed.
constexpr double kLevelKeptSeconds = 3 * kReportingPeriodSeconds;

constexpr double kLongAgo = -std::numeric_limits<double>::infinity();

}  // namespace

Link::Link(double epoch, double at, RsLong channel, double power_dbm, double level_dbm, bool handed_over,
           bool settles)
    : epoch_(epoch),
      settles_(settles),
      channel_(channel),
      // A call set up on the cell had the handset on its channel before it
      // was established.
      left_(at),
      arrival_(handed_over && settles ? at + kChannelChangeSeconds : kLongAgo),
      reports_from_(arrival_),
      ordered_power_(power_dbm),
      before_{power_dbm, power_dbm, arrival_},
      ramp_(before_),
      levels_{{arrival_, level_dbm}} {}

double Link::Ramp::at(double t) const {
  if (t < start || from == to) return from;
  const double steps = 1.0 + std::floor((t - start) / kPowerStepSeconds + 1e-9);
  const double moved = std::min(std::abs(to - from), steps * kPowerStepDb);
  return from + std::copysign(moved, to - from);
}

double Link::next_period_start(double t) const {
  return epoch_ + (std::floor((t - epoch_) / kReportingPeriodSeconds) + 1.0) * kReportingPeriodSeconds;
}

void Link::order_power(double at, double power_dbm) {
  ordered_power_ = power_dbm;
  if (!settles_ || at < arrival_) {  // at once, or on arrival on the new channel
    before_ = ramp_ = Ramp{power_dbm, power_dbm, std::max(at, arrival_)};
    return;
  }
  const double start = next_period_start(at);
  // An order that has not started yet is replaced: the handset takes up
  // the last level ordered when the period begins.
  if (!(at < ramp_.start)) before_ = ramp_;
  ramp_ = Ramp{before_.at(start), power_dbm, start};
}

void Link::change_channel(double at, RsLong channel) {
  channel_ = channel;
  left_ = at;
  arrival_ = settles_ ? at + kChannelChangeSeconds : kLongAgo;
  reports_from_ = arrival_;
  before_ = ramp_ = Ramp{ordered_power_, ordered_power_, arrival_};
}

void Link::receive_level(double at, double level_dbm) {
  const double from = on_channel(at);
  if (levels_.back().first >= from) {
    levels_.back().second = level_dbm;
  } else {
    levels_.emplace_back(from, level_dbm);
  }
  while (levels_.size() > 1 && levels_[1].first <= at - kLevelKeptSeconds) levels_.erase(levels_.begin());
}

std::optional<double> Link::burst_power(double t) const {
  if (t < arrival_) return std::nullopt;
  return (t < ramp_.start ? before_ : ramp_).at(t);
}

RsLong Link::frames_missed(double from, double to) const {
  const double missed = std::min(to, arrival_) - std::max(from, left_);
  return missed > 0.0 ? static_cast<RsLong>(std::ceil(missed / gsm::kFrameSeconds - 1e-9)) : 0;
}

std::optional<double> Link::reported_level(double t) const {
  if (!settles_) return level();
  // The period before the one that has just ended.
  const double start = epoch_ + (std::floor((t - epoch_) / kReportingPeriodSeconds) - 2.0) * kReportingPeriodSeconds;
  const double end = start + kReportingPeriodSeconds;
  if (start < reports_from_) return std::nullopt;
  // The time average over the period; the first level held before it was recorded.
  double sum = 0.0;
  for (std::size_t i = 0; i < levels_.size(); ++i) {
    const double from = i == 0 ? start : std::max(start, levels_[i].first);
    const double to = i + 1 < levels_.size() ? std::min(end, levels_[i + 1].first) : end;
    if (to > from) sum += levels_[i].second * (to - from);
  }
  return sum / kReportingPeriodSeconds;
}

}  // namespace sim
