#include "plan/plan.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <sstream>

namespace korvane::run {

namespace {

// A fault in one line; parse_plan adds FILE:LINE.
struct LineError {
  std::string what;
};

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

std::string shown_word(const std::string &word) {
  constexpr std::size_t kLongest = 40;
  std::string text;
  for (std::size_t i = 0; i < word.size() && i < kLongest; ++i) {
    const auto c = static_cast<unsigned char>(word[i]);
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      text += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      text += escaped;
    }
  }
  if (word.size() > kLongest) text += "...";
  return text;
}

namespace {

std::vector<std::string> words_of(const std::string &line) {
  std::istringstream in(line.substr(0, line.find('#')));
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

KvLong to_integer(const std::string &token, const std::string &what, KvLong min, KvLong max) {
  char *end = nullptr;
  errno = 0;
  const long long value = std::strtoll(token.c_str(), &end, 10);
  if (token.empty() || *end != '\0' || errno == ERANGE) {
    throw LineError{what + " must be a whole number, not '" + shown_word(token) + "'"};
  }
  if (value < min || value > max) {
    throw LineError{what + " " + shown_word(token) + " is outside " + std::to_string(min) + " to " +
                    std::to_string(max)};
  }
  return static_cast<KvLong>(value);
}

std::string number_text(double value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

double to_real(const std::string &token, const std::string &what, double min, double max) {
  char *end = nullptr;
  errno = 0;
  const double value = std::strtod(token.c_str(), &end);
  if (token.empty() || *end != '\0' || errno == ERANGE || !std::isfinite(value)) {
    throw LineError{what + " must be a number, not '" + shown_word(token) + "'"};
  }
  if (value < min || value > max) {
    throw LineError{what + " " + shown_word(token) + " is outside " + number_text(min) + " to " +
                    number_text(max)};
  }
  return value;
}

Band to_band(const std::string &token) {
  if (auto band = band_from_name(token)) return *band;
  throw LineError{"unknown band '" + shown_word(token) + "' (gsm850, gsm900, dcs1800 or pcs1900)"};
}

// Levels the tester can send to the handset, in dBm.
constexpr double kLowestLevel = -130.0;
constexpr double kHighestLevel = -10.0;
constexpr KvLong kMostFrames = 100000;
// Attempts of the library's call set-up; each takes up to 10 s.
constexpr KvLong kMostAttempts = 20;
// Step deadlines a plan may set, in seconds.
constexpr double kShortestTimeout = 0.1;
constexpr double kLongestTimeout = 86400.0;

// "key=value" words after the keyword, each key known to the step.
class Options {
 public:
  Options(const std::vector<std::string> &words, std::size_t first) {
    for (std::size_t i = first; i < words.size(); ++i) {
      const auto equals = words[i].find('=');
      if (equals == std::string::npos || equals == 0) {
        throw LineError{"expected key=value, not '" + shown_word(words[i]) + "'"};
      }
      std::string key = lower(words[i].substr(0, equals));
      if (std::any_of(pairs_.begin(), pairs_.end(), [&](const auto &p) { return p.first == key; })) {
        throw LineError{"'" + shown_word(key) + "' is given twice"};
      }
      pairs_.emplace_back(std::move(key), words[i].substr(equals + 1));
    }
  }

  // The value of `key`, which is then used up.
  std::optional<std::string> take(const std::string &key) {
    const auto it = std::find_if(pairs_.begin(), pairs_.end(), [&](const auto &p) { return p.first == key; });
    if (it == pairs_.end()) return std::nullopt;
    std::string value = it->second;
    pairs_.erase(it);
    return value;
  }

  // Every key left is one the step does not know.
  void finish(const char *known) const {
    if (!pairs_.empty()) {
      throw LineError{"unknown setting '" + shown_word(pairs_.front().first) + "' (known: " + known + ")"};
    }
  }

 private:
  std::vector<std::pair<std::string, std::string>> pairs_;
};

class PlanParser {
 public:
  explicit PlanParser(Band band) : band_(band) {}

  Action parse(const std::vector<std::string> &words) {
    words_ = words;
    const std::string keyword = lower(words_[0]);
    if (keyword == "band") return select_band();
    if (keyword == "cell") return configure_cell();
    if (keyword == "call") return call();
    if (keyword == "power") return in_call(keyword, power());
    if (keyword == "modulation") return in_call(keyword, bare<MeasureModulation>());
    if (keyword == "rxlevel") return in_call(keyword, bare<MeasureRxLevel>());
    if (keyword == "errors") return in_call(keyword, error_ratios());
    if (keyword == "sensitivity") return in_call(keyword, sensitivity());
    if (keyword == "imei") return in_call(keyword, bare<ReadImei>());
    if (keyword == "handover") return handover();
    if (keyword == "release") return end_call(bare<ReleaseCall>());
    if (keyword == "switchoff") return end_call(bare<SwitchOff>());
    throw LineError{"unknown step '" + shown_word(words_[0]) +
                    "' (band, cell, call, power, modulation, rxlevel, errors, sensitivity, imei, "
                    "handover, release, switchoff)"};
  }

 private:
  void arguments(std::size_t min, std::size_t max, const char *usage) const {
    const std::size_t given = words_.size() - 1;
    if (given < min || given > max) throw LineError{std::string("expected: ") + usage};
  }

  template <typename A>
  A bare() const {
    arguments(0, 0, (lower(words_[0]) + ", with nothing after it").c_str());
    return A{};
  }

  Action select_band() {
    arguments(1, 1, "band gsm850|gsm900|dcs1800|pcs1900");
    band_ = to_band(words_[1]);
    return SelectBand{band_};
  }

  Action configure_cell() {
    Options options(words_, 1);
    CellSettings cell = default_cell(band_);
    if (auto v = options.take("bcch")) cell.bcch_channel = channel(*v, "BCCH channel");
    if (auto v = options.take("tch")) cell.tch_channel = channel(*v, "TCH channel");
    if (auto v = options.take("bcch-level")) cell.bcch_level_dbm = level(*v, "BCCH level");
    if (auto v = options.take("tch-level")) cell.tch_level_dbm = level(*v, "TCH level");
    if (auto v = options.take("unused-level")) cell.unused_tch_level_dbm = level(*v, "unused timeslot level");
    if (auto v = options.take("timeslot")) cell.timeslot = to_integer(*v, "timeslot", 0, 7);
    if (auto v = options.take("input")) cell.input_connector = to_integer(*v, "input connector", 1, 4);
    if (auto v = options.take("output")) cell.output_connector = to_integer(*v, "output connector", 1, 4);
    if (auto v = options.take("attn-in")) cell.input_attenuation_db = to_real(*v, "input attenuation", -50.0, 90.0);
    if (auto v = options.take("attn-out")) cell.output_attenuation_db = to_real(*v, "output attenuation", -50.0, 90.0);
    if (auto v = options.take("operator")) cell.operator_preset = to_integer(*v, "operator", 0, 3);
    if (auto v = options.take("lac")) {
      cell.random_lac = lower(*v) == "random";
      if (!cell.random_lac) cell.lac = to_integer(*v, "LAC", 0, 65535);
    }
    if (auto v = options.take("hopping")) cell.hopping_channels = hopping_list(*v);
    else cell.hopping_channels = {cell.tch_channel};
    if (auto v = options.take("ba-list")) cell.ba_list = ba_list(*v);
    else cell.ba_list = {cell.bcch_channel};
    options.finish("bcch, tch, bcch-level, tch-level, unused-level, timeslot, input, output, "
                   "attn-in, attn-out, operator, lac, hopping, ba-list");
    configured_.push_back(band_);
    return ConfigureCell{cell};
  }

  Action call() {
    arguments(0, 1, "call [attempts]");
    require_cell(band_, "call");
    CallMobile call;
    if (words_.size() == 2) {
      // 0 lets the library wait for the handset without end: the step's
      // deadline ends it.
      call.attempts = to_integer(words_[1], "attempt count", 0, kMostAttempts);
    }
    call_band_ = band_;
    return call;
  }

  MeasurePower power() const {
    if (words_.size() < 2) throw LineError{"expected: power PCL [PCL...]"};
    MeasurePower power;
    for (std::size_t i = 1; i < words_.size(); ++i) {
      const KvLong pcl = to_integer(words_[i], "PCL", std::numeric_limits<KvLong>::min(),
                                    std::numeric_limits<KvLong>::max());
      if (!is_pcl(band_, pcl)) {
        throw LineError{"PCL " + shown_word(words_[i]) + " is outside " + band_label(band_) + "'s " +
                        std::to_string(lowest_pcl_number(band_)) + " to " +
                        std::to_string(highest_pcl_number(band_))};
      }
      power.pcls.push_back(pcl);
    }
    return power;
  }

  MeasureErrorRatios error_ratios() const {
    if (words_.size() < 2) throw LineError{"expected: errors LEVEL [frames=N]"};
    MeasureErrorRatios errors;
    errors.level_dbm = level(words_[1], "level");
    Options options(words_, 2);
    if (auto v = options.take("frames")) errors.frames = to_integer(*v, "frame count", 1, kMostFrames);
    options.finish("frames");
    return errors;
  }

  SearchSensitivity sensitivity() const {
    if (words_.size() < 3) throw LineError{"expected: sensitivity FROM TO [step=DB] [frames=N]"};
    SearchSensitivity search;
    search.from_dbm = level(words_[1], "start level");
    search.to_dbm = level(words_[2], "end level");
    Options options(words_, 3);
    if (auto v = options.take("step")) search.step_db = to_real(*v, "step", 0.1, 20.0);
    if (auto v = options.take("frames")) search.frames = to_integer(*v, "frame count", 1, kMostFrames);
    options.finish("step, frames");
    if (search.to_dbm >= search.from_dbm) {
      throw LineError{"the search goes down in level: TO must be below FROM"};
    }
    return search;
  }

  // The call and the following steps move to the target band.
  Action handover() {
    arguments(1, 1, "handover BAND");
    const Band target = to_band(words_[1]);
    require_call("handover");
    if (target == band_) throw LineError{std::string("the call is already on ") + band_label(band_)};
    require_cell(target, "handover");
    band_ = target;
    call_band_ = target;
    return Handover{target};
  }

  // Steps that measure or move a call need one on the current band.
  void require_call(const std::string &keyword) const {
    if (call_band_ != band_) {
      throw LineError{"'" + keyword + "' needs a call on " + band_label(band_) +
                      ": put a 'call' step before it"};
    }
  }

  void require_cell(Band band, const std::string &keyword) const {
    if (std::find(configured_.begin(), configured_.end(), band) == configured_.end()) {
      throw LineError{"'" + keyword + "' needs the " + band_label(band) + " cell set up: put 'band " +
                      band_name(band) + "' and 'cell' before it"};
    }
  }

  template <typename A>
  Action in_call(const std::string &keyword, A action) const {
    require_call(keyword);
    return action;
  }

  template <typename A>
  Action end_call(A action) {
    if (call_band_ == band_) call_band_.reset();
    return action;
  }

  KvLong channel(const std::string &token, const std::string &what) const {
    const KvLong number = to_integer(token, what, 0, 65535);
    if (!is_channel(band_, number)) {
      throw LineError{what + " " + token + " is not a " + band_label(band_) + " channel (" +
                      channel_ranges(band_) + ")"};
    }
    return number;
  }

  // Channels separated by commas: "62,64,66".
  std::vector<KvLong> channel_list(const std::string &text, const std::string &what) const {
    std::vector<KvLong> channels;
    std::istringstream in(text);
    for (std::string item; std::getline(in, item, ',');) {
      channels.push_back(to_integer(item, what + " channel", 0, 1023));
    }
    return channels;
  }

  std::vector<KvLong> hopping_list(const std::string &text) const {
    std::vector<KvLong> channels = channel_list(text, "hopping");
    if (channels.empty() || channels.size() > 64) throw LineError{"a hopping list holds 1 to 64 channels"};
    for (auto it = channels.begin(); it != channels.end(); ++it) {
      channel(std::to_string(*it), "hopping channel");
      if (std::find(channels.begin(), it, *it) != it) {
        throw LineError{"hopping channel " + std::to_string(*it) + " is listed twice"};
      }
    }
    return channels;
  }

  // Neighbours may be in any band.
  std::vector<KvLong> ba_list(const std::string &text) const {
    std::vector<KvLong> channels = channel_list(text, "BA list");
    if (channels.size() > 32) throw LineError{"a BA list holds at most 32 channels"};
    return channels;
  }

  static double level(const std::string &token, const std::string &what) {
    return to_real(token, what + " (dBm)", kLowestLevel, kHighestLevel);
  }

  std::vector<std::string> words_;
  Band band_;
  std::optional<Band> call_band_;
  std::vector<Band> configured_;  // bands with a cell step so far
};

// Every step may end with `timeout=SECONDS`, which is taken out of its words.
std::optional<double> take_timeout(std::vector<std::string> &words) {
  std::optional<double> timeout;
  for (auto it = words.begin() + 1; it != words.end();) {
    if (lower(it->substr(0, 8)) != "timeout=") {
      ++it;
      continue;
    }
    if (timeout) throw LineError{"'timeout' is given twice"};
    timeout = to_real(it->substr(8), "timeout (s)", kShortestTimeout, kLongestTimeout);
    it = words.erase(it);
  }
  return timeout;
}

// What the rows of a step judge against numeric limits, the first being what
// a plain `low=` or `high=` changes; empty for steps without such rows.
std::vector<Quantity> judged_quantities(const std::string &keyword) {
  if (keyword == "power") return {Quantity::kPower};
  if (keyword == "rxlevel") return {Quantity::kRxLevel};
  if (keyword == "modulation") return {Quantity::kPhaseErrorRms, Quantity::kPhaseErrorPeak, Quantity::kFrequencyError};
  if (keyword == "errors") return {Quantity::kClassIbBer, Quantity::kClassIiBer, Quantity::kFer};
  if (keyword == "sensitivity") return {Quantity::kSensitivity, Quantity::kClassIbBer, Quantity::kClassIiBer, Quantity::kFer};
  return {};
}

// A step's limit settings, taken out of its words: "low=", "high=", or
// "QUANTITY.low=" and "QUANTITY.high=" for one of the quantities it judges.
std::vector<std::pair<Quantity, LimitOverride>> take_limits(std::vector<std::string> &words) {
  const std::vector<Quantity> judged = judged_quantities(lower(words[0]));
  std::vector<std::pair<Quantity, LimitOverride>> limits;
  for (auto it = words.begin() + 1; it != words.end();) {
    const auto equals = it->find('=');
    const std::string key = lower(it->substr(0, equals == std::string::npos ? 0 : equals));
    const auto dot = key.rfind('.');
    const std::string bound = dot == std::string::npos ? key : key.substr(dot + 1);
    if (equals == std::string::npos || (bound != "low" && bound != "high")) {
      ++it;
      continue;
    }
    if (judged.empty()) throw LineError{"'" + lower(words[0]) + "' judges nothing against limits: no '" + shown_word(key) + "'"};
    Quantity quantity = judged.front();
    if (dot != std::string::npos) {
      const auto named = quantity_from_key(key.substr(0, dot));
      if (!named || std::find(judged.begin(), judged.end(), *named) == judged.end()) {
        std::string list;
        for (const Quantity q : judged) list += (list.empty() ? "" : ", ") + std::string(quantity_key(q));
        throw LineError{"'" + shown_word(key) + "': '" + lower(words[0]) + "' judges " + list};
      }
      quantity = *named;
    }
    const auto value = parse_bound(it->substr(equals + 1));
    if (!value) throw LineError{shown_word(key) + " must be a number or none, not '" + shown_word(it->substr(equals + 1)) + "'"};
    auto entry = std::find_if(limits.begin(), limits.end(), [&](const auto &l) { return l.first == quantity; });
    if (entry == limits.end()) entry = limits.insert(limits.end(), {quantity, LimitOverride{}});
    std::optional<BoundOverride> &slot = bound == "low" ? entry->second.low : entry->second.high;
    if (slot) throw LineError{"the " + bound + " limit of " + quantity_key(quantity) + " is given twice"};
    slot = *value;
    if (const std::string error = override_error(entry->second); !error.empty()) throw LineError{error};
    it = words.erase(it);
  }
  return limits;
}

}  // namespace

LimitOverride Step::limits_of(Quantity quantity) const {
  for (const auto &[q, change] : limits) {
    if (q == quantity) return change;
  }
  return {};
}

std::variant<Plan, PlanError> parse_plan(std::istream &in, const std::string &file_name, Band band) {
  Plan plan;
  plan.source = file_name;
  plan.start_band = band;
  PlanParser parser(band);
  int line_number = 0;
  for (std::string line; std::getline(in, line);) {
    ++line_number;
    const auto words = words_of(line);
    if (words.empty()) continue;
    try {
      auto step_words = words;
      const std::optional<double> timeout = take_timeout(step_words);
      auto limits = take_limits(step_words);
      Step step{parser.parse(step_words), line_number, "", timeout, std::move(limits)};
      for (const auto &word : words) step.text += (step.text.empty() ? "" : " ") + word;
      plan.steps.push_back(std::move(step));
    } catch (const LineError &error) {
      return PlanError{file_name + ":" + std::to_string(line_number) + ": " + error.what};
    }
  }
  if (in.bad()) return PlanError{file_name + ": cannot be read"};
  if (plan.steps.empty()) return PlanError{file_name + ": the plan has no steps"};
  return plan;
}

std::string default_plan_text(Band band, double reference_dbm) {
  const KvLong top = lowest_pcl_number(band);
  const KvLong bottom = highest_pcl_number(band);
  std::ostringstream text;
  text << "cell\n"
       << "call 3\n"
       << "power " << top << ' ' << (top + bottom) / 2 << ' ' << bottom << '\n'
       << "modulation\n"
       << "rxlevel\n"
       << "errors " << reference_dbm << " frames=500\n"
       << "imei\n"
       << "release\n"
       << "switchoff\n";
  return text.str();
}

Plan default_plan(Band band, double reference_dbm) {
  std::istringstream in(default_plan_text(band, reference_dbm));
  Plan plan = std::get<Plan>(parse_plan(in, "default plan", band));
  for (Step &step : plan.steps) step.line = 0;
  return plan;
}

std::vector<Band> bands_used(const Plan &plan) {
  std::vector<Band> bands;
  auto use = [&bands](Band band) {
    if (std::find(bands.begin(), bands.end(), band) == bands.end()) bands.push_back(band);
  };
  Band current = plan.start_band;
  for (const Step &step : plan.steps) {
    if (const auto *select = std::get_if<SelectBand>(&step.action)) {
      current = select->band;
      continue;
    }
    use(current);
    if (const auto *handover = std::get_if<Handover>(&step.action)) {
      current = handover->target;
      use(current);
    }
  }
  return bands;
}

}  // namespace korvane::run
