/*
 * Turns a session's measured values, step times and first attempts into alarms: a low capability
 * index, drifting values, a yield below the line's, a step slower than on the line.
 * measured_values and step_times pick the usable figures from rows and reports, and
 * SessionValues::add folds them into running sums and ordered bins, so judging needs no second
 * pass over the values. session_alarms judges the session by itself, line_alarms against the
 * line's figures, and order_alarms puts the red ones first. The wording comes from templates in
 * alarm_file, whose field names must match those passed to fill.
 */
#include "station/alarms.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iomanip>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <tuple>
#include <variant>

namespace korvane::station {

using result::Verdict;

namespace {

// A number as printf writes it: "%.3f", "%.4g" (the report's Python formats).
std::string number(const char *format, double value) {
  // The largest double has 309 digits before the point; sign, point, three decimals and the
  // terminator bring that to 315.
  char text[400];  // "%.3f" of the largest double
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// A number with no conversion of its own as Python's str() writes one
// (from 1e-4 to 1e16): its shortest digits that read back the same, and ".0"
// when it is whole.
std::string float_text(double value) {
  char text[400];
  // to_chars writes no terminator, so the string is built from the returned end. Without a
  // precision it gives the shortest digits: 0.25 stays "0.25", while 3 comes out as "3" and gets
  // its ".0" below.
  char *end = std::to_chars(std::begin(text), std::end(text), value, std::chars_format::fixed).ptr;
  std::string written(std::begin(text), end);
  if (written.find('.') == std::string::npos) written += ".0";
  return written;
}

// A text of alarms.json filled with the named fields as Python's str.format
// fills it for the report: "{name}" takes a field's text, or a number as
// float_text writes it; "{name:format}" a number by the printf conversion format.
using Field = std::pair<std::string_view, std::variant<std::string, double>>;
// Copies the plain text up to each brace, then the field, and goes on after the closing brace.
// With value 1.234, "{value:.2f}" becomes the printf format "%.2f" and gives "1.23". Doubled
// braces are not an escape here.
std::string fill(std::string_view text, std::initializer_list<Field> fields) {
  std::string filled;
  size_t at = 0;
  while (true) {
    const size_t open = text.find('{', at);
    if (open == std::string_view::npos) return filled.append(text.substr(at));
    filled.append(text.substr(at, open - at));
    const size_t close = text.find('}', open);
    // Without a closing brace the length is huge and substr cuts it at the end of the text; known
    // is then false and the throw below reports the remainder.
    const std::string_view field = text.substr(open + 1, close - open - 1);
    const std::string_view name = field.substr(0, field.find(':'));
    const std::string_view format = name.size() < field.size() ? field.substr(name.size() + 1) : "";
    const auto found = std::find_if(fields.begin(), fields.end(), [&](const Field &f) { return f.first == name; });
    const bool known = close != std::string_view::npos && found != fields.end();
    // The first character that is neither digit nor point must also be the last, and one of f, g,
    // e, E: ".2f" passes, ".2" and "s" do not. Only a single conversion for a double can so reach
    // snprintf.
    const bool number_format = !format.empty() && format.find_first_not_of(".0123456789") == format.size() - 1 &&
                               std::string_view("fgeE").find(format.back()) != std::string_view::npos;
    // A format on a text field is refused as well, so a template that does not fit its fields
    // throws instead of printing something wrong.
    if (!known || (!format.empty() && !(number_format && std::holds_alternative<double>(found->second)))) {
      throw std::logic_error("alarms.json: the station cannot fill {" + std::string(field) + "} in \"" +
                             std::string(text) + "\"");
    }
    if (const auto *words = std::get_if<std::string>(&found->second)) {
      filled += *words;
    } else {
      const double value = std::get<double>(found->second);
      filled += format.empty() ? float_text(value) : number(("%" + std::string(format)).c_str(), value);
    }
    at = close + 1;
  }
}

// A limit as the report writes it: at most three decimals, no trailing zeros.
std::string limit_text(double value) {
  // From here on "%.3f" would write sixteen digits or more before the point, so the short exponent
  // form is used.
  if (std::fabs(value) >= 1e15) return number("%g", value);
  std::string text = number("%.3f", value);
  // "%.3f" has written a point, which stops the trimming before the whole digits: "33.500" becomes
  // "33.5", and "100.000" becomes "100." and then "100".
  text.erase(text.find_last_not_of('0') + 1);
  if (text.back() == '.') text.pop_back();
  return text;
}

// At least one limit must be set, since the last line reads low when high is missing;
// measured_values drops rows that have neither.
std::string limits_text(const std::optional<double> &low, const std::optional<double> &high,
                        const std::string &unit) {
  const std::string with_unit = unit.empty() ? "" : " " + unit;
  if (low && high) return limit_text(*low) + " to " + limit_text(*high) + with_unit;
  return high ? "≤ " + limit_text(*high) + with_unit : "≥ " + limit_text(*low) + with_unit;
}

// Quantities whose values a capability index does not describe: an index
// assumes a continuous, roughly normal spread (alarms.json's no_index).
bool has_no_index(const std::string &quantity) {
  const auto *const end = std::end(alarm_file::no_index);
  return std::find(std::begin(alarm_file::no_index), end, quantity) != end;
}

// "GSM900 power PCL 5 on channel 62", as korvane-report labels a quantity.
std::string label_of(const MeasuredValue &m) {
  const std::string label = m.band.empty() ? m.name : m.band + " " + m.name;
  return m.arfcn ? label + " on channel " + std::to_string(*m.arfcn) : label;
}

using Quantity = SessionValues::Quantity;
using QuantityKey = SessionValues::QuantityKey;
using Sums = SessionValues::Sums;

// The mean and sample standard deviation of values from their sums around
// the center.
struct Spread {
  double mean = 0.0;
  double sigma = 0.0;
};
// Needs n of at least 1. With center 10 and values 9, 10 and 12 the deviations are -1, 0 and 2:
// total 1, squares 5, so the mean is 10.33 and the variance (5 - 1/3) / 2 = 2.33, a sigma of 1.53.
Spread spread_of(const Sums &sums, double center) {
  const double n = static_cast<double>(sums.n);
  const double average = sums.total / n;
  // Rounding can take the difference slightly below zero when the values are nearly equal, and the
  // square root would then be NaN. A single value has no spread and gives 0.
  const double variance = n > 1 ? std::max(0.0, (sums.squares - n * average * average) / (n - 1)) : 0.0;
  return {center + average, std::sqrt(variance)};
}

// Where one band and name is judged against several limits, each label says its limits.
std::string label_with_limits(const SessionValues &values, const Quantity &quantity) {
  const QuantityKey &key = quantity.key;
  if (values.sharing(quantity.label) < 2) return quantity.label;
  return quantity.label + " (" + limits_text(key.low, key.high, key.unit) + ")";
}

// The index is the distance from the mean to the nearer limit, divided by three sigmas. With
// limits 31 and 35, mean 34 and sigma 0.5 it is 1 / 1.5 = 0.67.
std::optional<Alarm> capability_alarm(const Quantity &quantity, const std::string &label) {
  if (has_no_index(quantity.kind) || quantity.values.size() < kLeastValues) return std::nullopt;
  const QuantityKey &key = quantity.key;
  // The center is set by then: add chooses it as soon as there are kLeastValues values, which the
  // test above requires.
  const auto [mean, sigma] = spread_of(quantity.whole, *quantity.center);
  // Equal values have sigma 0 and no index. The negated comparison turns away NaN too.
  if (!(sigma > 0.0) || !std::isfinite(mean) || !std::isfinite(sigma)) return std::nullopt;
  const char *index = key.low && key.high ? "Cpk" : key.high ? "Cpu" : "Cpl";
  const char *formula = key.low && key.high ? alarm_file::formula_Cpk
                        : key.high          ? alarm_file::formula_Cpu
                                            : alarm_file::formula_Cpl;
  // Starts at infinity so that only the limits present count. A mean outside a limit makes the
  // distance, and with it the index, negative.
  double nearest = INFINITY;
  if (key.high) nearest = std::min(nearest, *key.high - mean);
  if (key.low) nearest = std::min(nearest, mean - *key.low);
  const double value = nearest / (3.0 * sigma);
  // The amber bound decides whether there is an alarm at all; the red one only raises its level
  // and replaces the threshold quoted in the text.
  if (!std::isfinite(value) || value >= kCapabilityAmber) return std::nullopt;
  const bool red = value < kCapabilityRed;
  return Alarm{red ? Alarm::Level::kRed : Alarm::Level::kAmber, "capability", label,
               fill(alarm_file::text_capability,
                    {{"index", index}, {"value", value}, {"threshold", red ? kCapabilityRed : kCapabilityAmber}}),
               fill(alarm_file::session_capability_how, {{"index", index},
                                                         {"formula", formula},
                                                         {"n", std::to_string(quantity.values.size())},
                                                         {"mean", mean},
                                                         {"sigma", sigma}})};
}

// The mean of the first half of the session's values against that of the
// second half, in units of the standard deviation of them all.
std::optional<Alarm> drift_alarm(const Quantity &quantity, const std::string &label) {
  const std::vector<double> &values = quantity.values;
  // The head is the first half rounded down, so 9 values split into 4 and 5. Each half needs
  // kLeastValues of its own.
  const size_t head = quantity.head.n;
  if (head < kLeastValues || values.size() - head < kLeastValues) return std::nullopt;
  const double center = *quantity.center;
  // Both sums are taken around the same center, so the second half is the whole less the head.
  const Sums tail{values.size() - head, quantity.whole.total - quantity.head.total,
                  quantity.whole.squares - quantity.head.squares};
  const double sigma = spread_of(quantity.whole, center).sigma;
  const double first = spread_of(quantity.head, center).mean;
  const double last = spread_of(tail, center).mean;
  // The shift must be more than one sigma, up or down: means of 30 and 32 with a sigma of 1.5 are
  // 1.33 sigmas apart and raise the alarm. A NaN in the means fails the comparison and raises
  // none.
  if (!(sigma > 0.0) || !std::isfinite(sigma) || !(std::fabs(last - first) > sigma)) return std::nullopt;
  const std::string unit = quantity.key.unit.empty() ? "" : " " + quantity.key.unit;
  return Alarm{Alarm::Level::kAmber, "drift", label,
               fill(alarm_file::session_drift, {{"first", first},
                                                {"last", last},
                                                {"unit", unit},
                                                {"head", std::to_string(head)},
                                                {"tail", std::to_string(values.size() - head)},
                                                {"sigmas", std::fabs(last - first) / sigma}}),
               fill(alarm_file::session_drift_how,
                    {{"least", std::to_string(kLeastValues)}, {"sigma", sigma}, {"unit", unit}})};
}

}  // namespace

std::string Alarm::line() const {
  std::ostringstream out;
  // setw holds for the next field only and is set twice, while left stays on; level and kind are
  // padded so that the subjects line up.
  out << std::left << std::setw(5) << level_name() << ' ' << std::setw(10) << kind << ' '
      << subject << ": " << text << ". " << how;
  return out.str();
}

// Hundredths of a second, cut off, not rounded: 1.239 s is bin 123. Rounding to whole microseconds
// first keeps 0.29 s in bin 29, where 0.29 * 100 comes out just under 29 in floating point.
long long time_bin(double seconds) { return std::llround(seconds * 1e6) / 10000; }

std::vector<MeasuredValue> measured_values(const std::vector<Row> &rows) {
  std::vector<MeasuredValue> measured;
  // An infinite or NaN limit counts as no limit, and a row is kept only with a finite value and at
  // least one finite limit.
  auto finite = [](const std::optional<double> &v) { return v && std::isfinite(*v) ? v : std::nullopt; };
  for (const Row &row : rows) {
    const std::optional<double> low = finite(row.low), high = finite(row.high);
    if (!finite(row.value) || (!low && !high)) continue;
    measured.push_back({row.band, row.name, row.unit, row.quantity, low, high, *row.value, row.arfcn});
  }
  return measured;
}

std::vector<StepTime> step_times(const Report &report) {
  std::vector<StepTime> times;
  for (const Row &row : report.rows) {
    const double seconds = row.elapsed - row.started;
    // An aborted row's time says when the run was stopped, not how long the step takes. The
    // comparison with 0 also drops NaN.
    if (row.verdict != Verdict::kAborted && seconds >= 0) times.push_back({{row.band, row.name}, seconds});
  }
  // The whole run is entered as a step with no band, and only when it was not aborted.
  if (!report.aborted && report.elapsed >= 0) times.push_back({{"", kWholeRun}, report.elapsed});
  return times;
}

bool SessionValues::QuantityKey::operator<(const QuantityKey &o) const {
  // The limits, unit and channel are part of the key, so a changed limit starts a new quantity. A
  // missing limit sorts before any number; a NaN would break the ordering, but measured_values
  // lets none through.
  return std::tie(band, name, unit, low, high, arfcn) < std::tie(o.band, o.name, o.unit, o.low, o.high, o.arfcn);
}

// Keeps the smaller half in lower and the larger in upper, with lower equal in size or one longer,
// so the middle is found at the tops. Adding 5, 3 and 8 leaves 3 and 5 in lower and 8 in upper,
// with the median 5 on top of lower.
void SessionValues::StepBins::add(long long bin) {
  if (lower.empty() || bin <= lower.top()) {
    lower.push(bin);
  } else {
    upper.push(bin);
  }
  if (lower.size() > upper.size() + 1) {
    upper.push(lower.top());
    lower.pop();
  } else if (upper.size() > lower.size()) {
    lower.push(upper.top());
    upper.pop();
  }
}

void SessionValues::add(const std::vector<MeasuredValue> &measured, const std::vector<StepTime> &times) {
  for (const MeasuredValue &m : measured) {
    QuantityKey key{m.band, m.name, m.unit, m.low, m.high, m.arfcn};
    // insert leaves an existing key as it is and returns its index; a new key gets the index that
    // the push_back below fills. quantities_ thus keeps the order of first appearance, and its
    // entries must not be moved or removed.
    auto [at, added] = where_.insert({std::move(key), quantities_.size()});
    if (added) {
      quantities_.push_back({at->first, label_of(m), m.quantity, {}, std::nullopt, {}, {}});
      ++labels_[quantities_.back().label];
    }
    Quantity &quantity = quantities_[at->second];
    std::vector<double> &values = quantity.values;
    values.push_back(m.value);
    // Sums are taken around a value close to the data, so that subtracting large squares does not
    // lose the small spread. Until there are kLeastValues values nothing is summed; once chosen,
    // the center must stay, as the sums depend on it.
    if (!quantity.center) {
      if (values.size() < kLeastValues) continue;
      // A copy, because nth_element reorders and the halves for the drift need the values in order
      // of arrival.
      std::vector<double> first = values;
      std::nth_element(first.begin(), first.begin() + static_cast<long>(first.size() / 2), first.end());
      quantity.center = first[first.size() / 2];
      // Catches up on the values stored so far, the newest included; later values are added one at
      // a time.
      for (size_t i = 0; i < values.size(); ++i) quantity.whole.add(values[i] - *quantity.center);
    } else {
      quantity.whole.add(m.value - *quantity.center);
    }
    while (quantity.head.n < values.size() / 2) quantity.head.add(values[quantity.head.n] - *quantity.center);
  }
  for (const StepTime &time : times) steps_[time.step].add(time_bin(time.seconds));
}

std::vector<Alarm> session_alarms(const SessionValues &values) {
  std::vector<Alarm> capability, drift;
  for (const Quantity &quantity : values.quantities()) {
    if (!quantity.center) continue;  // too few values for either
    const std::string label = label_with_limits(values, quantity);
    if (auto alarm = capability_alarm(quantity, label)) capability.push_back(*alarm);
    if (auto alarm = drift_alarm(quantity, label)) drift.push_back(*alarm);
  }
  // Capability alarms come first, then drift, each in the order the quantities first appeared.
  capability.insert(capability.end(), drift.begin(), drift.end());
  return capability;
}

// The steps with enough times for line_alarms to judge, which uses the same minimum.
std::vector<StepKey> steps_to_compare(const SessionValues &values) {
  std::vector<StepKey> steps;
  for (const auto &[step, bins] : values.steps()) {
    if (bins.size() >= kLeastValues) steps.push_back(step);
  }
  return steps;
}

std::vector<Alarm> line_alarms(const SessionValues &values, const LineFigures &line) {
  std::vector<Alarm> found;
  // Only the latest kRecentHandsets first attempts count, so an early bad spell drops out of the
  // share. Too few of them, or a line without first attempts, skips the comparison and the
  // division by zero.
  const size_t handsets = std::min(values.first_attempts.size(), kRecentHandsets);
  if (handsets >= kLeastValues && line.first_attempts > 0) {
    const auto recent = values.first_attempts.end() - static_cast<long>(handsets);
    const double share =
        static_cast<double>(std::count(recent, values.first_attempts.end(), true)) / static_cast<double>(handsets);
    const double line_share = static_cast<double>(line.first_pass) / static_cast<double>(line.first_attempts);
    // The margin is a difference of shares, not a fraction of the line's; equality raises nothing.
    if (share < line_share - kYieldMargin) {
      found.push_back({Alarm::Level::kRed, "yield", line.station,
                       fill(alarm_file::text_yield, {{"share", 100 * share},
                                                     {"handsets", std::to_string(handsets)},
                                                     {"line_share", 100 * line_share}}),
                       fill(alarm_file::session_yield_how, {{"recent", std::to_string(kRecentHandsets)},
                                                            {"line_handsets", std::to_string(line.first_attempts)},
                                                            {"margin", 100 * kYieldMargin}})});
    }
  }
  for (const auto &[step, bins] : values.steps()) {
    const auto on_line = line.median_s.find(step);
    if (bins.size() < kLeastValues || on_line == line.median_s.end()) continue;
    // The line's median goes through the same bins as the session's, so both are cut to hundredths
    // alike: 12.347 s becomes 12.34 s.
    const double line_median = 0.01 * static_cast<double>(time_bin(on_line->second));
    const double median = 0.01 * static_cast<double>(bins.median());
    // Steps that are short on the line are left out. For the others the excess is relative: 13 s
    // against 10 s is 30 percent.
    if (line_median < kShortestStepS || !(median > line_median * (1 + kSlower))) continue;
    found.push_back({Alarm::Level::kAmber, "time", step.label(),
                     fill(alarm_file::text_time, {{"median", median},
                                                  {"line_median", line_median},
                                                  {"percent", 100 * (median / line_median - 1)}}),
                     fill(alarm_file::session_time_how,
                          {{"n", std::to_string(bins.size())}, {"slower", 100 * kSlower}})});
  }
  return found;
}

void order_alarms(std::vector<Alarm> &alarms) {
  // The partition is stable, so red alarms keep their order among themselves, and so do the rest.
  std::stable_partition(alarms.begin(), alarms.end(), [](const Alarm &a) { return a.level == Alarm::Level::kRed; });
}

}  // namespace korvane::station
