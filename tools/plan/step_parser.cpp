/*
 * Turns the words of one step into its action, and checks that the step can work at its place in
 * the plan. parse() stores the words, finds the kind by keyword and calls the function in its row,
 * which comes back to a method here. Three things carry over between lines: the band in force, the
 * bands whose cell is set up, and the band of the call. `band`, `cell`, `call` and `handover`
 * change them; later steps are checked against them, so lines must be parsed in plan order. Errors
 * found in the words are thrown as LineError, without file or line, which the caller adds.
 */
#include "plan/step_parser.h"

#include <algorithm>
#include <limits>
#include <sstream>

#include "plan/step_kinds.h"
#include "util/text.h"
#include "util/utf8.h"

namespace korvane::plan {

using bands::CellSettings;
using bands::band_from_name;
using bands::band_label;
using bands::channel_ranges;
using bands::is_channel;
using bands::is_pcl;
using bands::pcl_ranges;
using util::general;
using util::key_value;
using util::lower;
using util::parse_integer;
using util::parse_real;
using util::shown_word;

namespace {

// Levels the tester can send to the handset, in dBm.
constexpr double kLowestLevel = -130.0;
constexpr double kHighestLevel = -10.0;
// At 4.615 ms a frame, this is about 461.5 s of measuring per level.
constexpr KvLong kMostFrames = 100000;
// Attempts of the library's call set-up; each takes up to 10 s.
constexpr KvLong kMostAttempts = 20;

Band to_band(const std::string &token) {
  if (auto band = band_from_name(token)) return *band;
  throw LineError{"unknown band '" + shown_word(token) + "' (gsm850, gsm900, dcs1800 or pcs1900)"};
}

double level(const std::string &token, const std::string &what) {
  return to_real(token, what + " (dBm)", kLowestLevel, kHighestLevel);
}

// "key=value" words after the keyword, each key known to the step.
class Settings {
 public:
  // `first` is the index after the keyword and the step's plain arguments: 3 for "sensitivity -100
  // -110 step=2". Keys are lowered, so "TCH=62 tch=63" counts as a repeat.
  Settings(const std::vector<std::string> &words, std::size_t first) {
    for (std::size_t i = first; i < words.size(); ++i) {
      auto pair = key_value(words[i]);
      // The quote test turns away a text that happens to contain '='. It reads the first
      // character, so words must not be empty; words_of makes none.
      if (!pair || words[i].front() == '"') throw LineError{"expected key=value, not '" + shown_word(words[i]) + "'"};
      std::string key = lower(pair->first);
      if (std::any_of(pairs_.begin(), pairs_.end(), [&](const auto &p) { return p.first == key; })) {
        throw LineError{"'" + shown_word(key) + "' is given twice"};
      }
      pairs_.emplace_back(std::move(key), std::move(pair->second));
    }
  }

  // The value of `key`, which is then used up.
  std::optional<std::string> take(const std::string &key) {
    const auto it = std::find_if(pairs_.begin(), pairs_.end(), [&](const auto &p) { return p.first == key; });
    if (it == pairs_.end()) return std::nullopt;
    // Copied before the erase, which ends the life of the pair it stands in.
    std::string value = it->second;
    pairs_.erase(it);
    return value;
  }

  // Every key left is one the step does not know.
  void finish(const char *known) const {
    // Call after the last take(): whatever has not been taken by then is reported as unknown, the
    // first one by name.
    if (!pairs_.empty()) {
      throw LineError{"unknown setting '" + shown_word(pairs_.front().first) + "' (known: " + known + ")"};
    }
  }

 private:
  std::vector<std::pair<std::string, std::string>> pairs_;
};

// Channels separated by commas: "62,64,66".
std::vector<KvLong> channel_list(const std::string &text, const std::string &what) {
  // An empty text gives an empty list, which hopping_list refuses and ba_list lets through.
  std::vector<KvLong> channels;
  std::istringstream in(text);
  for (std::string item; std::getline(in, item, ',');) {
    channels.push_back(to_integer(item, what + " channel", 0, 1023));
  }
  return channels;
}

}  // namespace

// Both ends of the range are allowed. The text is read as a long long and compared before the
// cast, so a number too large for KvLong is reported, not cut short.
KvLong to_integer(const std::string &token, const std::string &what, KvLong min, KvLong max) {
  const std::optional<long long> value = parse_integer(token);
  if (!value) throw LineError{what + " must be a whole number, not '" + shown_word(token) + "'"};
  if (*value < min || *value > max) {
    throw LineError{what + " " + shown_word(token) + " is outside " + std::to_string(min) + " to " +
                    std::to_string(max)};
  }
  return static_cast<KvLong>(*value);
}

// Both ends are allowed here as well; `what` carries the unit where the message should show one,
// as in "timeout (s)".
double to_real(const std::string &token, const std::string &what, double min, double max) {
  const std::optional<double> value = parse_real(token);
  if (!value) throw LineError{what + " must be a number, not '" + shown_word(token) + "'"};
  if (*value < min || *value > max) {
    throw LineError{what + " " + shown_word(token) + " is outside " + general(min) + " to " + general(max)};
  }
  return *value;
}

// Expects at least the keyword, with timeout= and limit settings already taken out: the word
// counts checked by the step methods would be wrong otherwise.
Action StepParser::parse(const std::vector<std::string> &words) {
  // Kept in members because a row's parse function is given nothing but the parser.
  words_ = words;
  keyword_ = lower(words_[0]);
  const StepKind *kind = kind_named(keyword_);
  if (!kind) throw LineError{"unknown step '" + shown_word(words_[0]) + "' (" + step_keywords() + ")"};
  return kind->parse(*this);
}

void StepParser::arguments(std::size_t min, std::size_t max, const std::string &usage) const {
  // The keyword is not counted as an argument.
  const std::size_t given = words_.size() - 1;
  if (given < min || given > max) throw LineError{"expected: " + usage};
}

void StepParser::bare() const { arguments(0, 0, keyword_ + ", with nothing after it"); }

Action StepParser::select_band() {
  arguments(1, 1, "band gsm850|gsm900|dcs1800|pcs1900");
  // The call's band stays as it is. With a call on GSM900, "band dcs1800" makes measuring steps
  // fail require_call until the plan returns to GSM900 or calls on the new band.
  band_ = to_band(words_[1]);
  return SelectBand{band_};
}

Action StepParser::configure_cell() {
  Settings settings(words_, 1);
  // Defaults and channel checks follow the band in force, so a `band` line must come before its
  // `cell`.
  CellSettings cell = default_cell(band_);
  if (auto v = settings.take("bcch")) cell.bcch_channel = channel(*v, "BCCH channel");
  if (auto v = settings.take("tch")) cell.tch_channel = channel(*v, "TCH channel");
  if (auto v = settings.take("bcch-level")) cell.bcch_level_dbm = level(*v, "BCCH level");
  if (auto v = settings.take("tch-level")) cell.tch_level_dbm = level(*v, "TCH level");
  if (auto v = settings.take("unused-level")) cell.unused_tch_level_dbm = level(*v, "unused timeslot level");
  if (auto v = settings.take("timeslot")) cell.timeslot = to_integer(*v, "timeslot", 0, 7);
  if (auto v = settings.take("input")) cell.input_connector = to_integer(*v, "input connector", 1, 4);
  if (auto v = settings.take("output")) cell.output_connector = to_integer(*v, "output connector", 1, 4);
  if (auto v = settings.take("attn-in")) {
    cell.input_attenuation_db = to_real(*v, "input attenuation", -50.0, 90.0);
    // Records that the value came from the plan, so that a given attenuation equal to the default
    // can still be told from none given.
    cell.input_attenuation_given = true;
  }
  if (auto v = settings.take("attn-out")) {
    cell.output_attenuation_db = to_real(*v, "output attenuation", -50.0, 90.0);
    cell.output_attenuation_given = true;
  }
  if (auto v = settings.take("operator")) cell.operator_preset = to_integer(*v, "operator", 0, 3);
  if (auto v = settings.take("lac")) {
    // "random" in any case leaves the default number in place and just sets the flag.
    cell.random_lac = lower(*v) == "random";
    if (!cell.random_lac) cell.lac = to_integer(*v, "LAC", 0, 65535);
  }
  // Read after tch and bcch, because without a list the hopping list is the TCH channel alone and
  // the BA list the BCCH channel alone, as just set.
  if (auto v = settings.take("hopping")) cell.hopping_channels = hopping_list(*v);
  else cell.hopping_channels = {cell.tch_channel};
  if (auto v = settings.take("ba-list")) cell.ba_list = ba_list(*v);
  else cell.ba_list = {cell.bcch_channel};
  settings.finish("bcch, tch, bcch-level, tch-level, unused-level, timeslot, input, output, "
                  "attn-in, attn-out, operator, lac, hopping, ba-list");
  // Reached when all settings were accepted. A second `cell` on the band adds it again, which
  // makes no difference to the search in require_cell.
  configured_.push_back(band_);
  return ConfigureCell{cell};
}

Action StepParser::call() {
  arguments(0, 1, "call [attempts]");
  require_cell(band_);
  CallMobile call;
  if (words_.size() == 2) {
    // 0 lets the library wait for the handset without end: the step's
    // deadline ends it.
    call.attempts = to_integer(words_[1], "attempt count", 0, kMostAttempts);
  }
  // From here on require_call passes for steps on this band.
  call_band_ = band_;
  return call;
}

Action StepParser::power() {
  if (words_.size() < 2) throw LineError{"expected: power PCL [PCL...]"};
  MeasurePower power;
  for (std::size_t i = 1; i < words_.size(); ++i) {
    // The full range of KvLong is let through so that a PCL the band lacks gets the message below,
    // which names the band and its PCLs, and not a plain range error.
    const KvLong pcl =
        to_integer(words_[i], "PCL", std::numeric_limits<KvLong>::min(), std::numeric_limits<KvLong>::max());
    if (!is_pcl(band_, pcl)) {
      throw LineError{"PCL " + shown_word(words_[i]) + " is outside " + band_label(band_) + "'s " + pcl_ranges(band_)};
    }
    power.pcls.push_back(pcl);
  }
  // Checked last, so a bad PCL is reported before a missing call; errors and sensitivity keep the
  // same order.
  require_call();
  return power;
}

Action StepParser::error_ratios() {
  if (words_.size() < 2) throw LineError{"expected: errors LEVEL [frames=N]"};
  MeasureErrorRatios errors;
  errors.level_dbm = level(words_[1], "level");
  Settings settings(words_, 2);
  if (auto v = settings.take("frames")) errors.frames = to_integer(*v, "frame count", 1, kMostFrames);
  settings.finish("frames");
  require_call();
  return errors;
}

Action StepParser::sensitivity() {
  if (words_.size() < 3) throw LineError{"expected: sensitivity FROM TO [step=DB] [frames=N]"};
  SearchSensitivity search;
  search.from_dbm = level(words_[1], "start level");
  search.to_dbm = level(words_[2], "end level");
  Settings settings(words_, 3);
  // The lower end of 0.1 also keeps the division by the step in the wait estimate away from zero.
  if (auto v = settings.take("step")) search.step_db = to_real(*v, "step", 0.1, 20.0);
  if (auto v = settings.take("frames")) search.frames = to_integer(*v, "frame count", 1, kMostFrames);
  settings.finish("step, frames");
  // Equal levels are refused too; a single level is what `errors` is for.
  if (search.to_dbm >= search.from_dbm) throw LineError{"the search goes down in level: TO must be below FROM"};
  require_call();
  return search;
}

// The call and the following steps move to the target band.
Action StepParser::handover() {
  arguments(1, 1, "handover BAND");
  const Band target = to_band(words_[1]);
  // Must run while band_ is still the band the call leaves. The target's cell has to be set up
  // earlier in the plan, under its own `band` line.
  require_call();
  if (target == band_) throw LineError{std::string("the call is already on ") + band_label(band_)};
  require_cell(target);
  // Both move together, or the next measuring step would fail require_call. After "handover
  // dcs1800", a `power` line is checked against DCS1800's PCLs.
  band_ = target;
  call_band_ = target;
  return Handover{target};
}

// The cell of the band must be set up; the call, if one is up, moves with it.
Action StepParser::change_channel() {
  if (words_.size() < 2) throw LineError{"expected: channel TCH [level=DBM]"};
  ChangeChannel change;
  change.tch_channel = channel(words_[1], "TCH channel");
  Settings settings(words_, 2);
  if (auto v = settings.take("level")) change.tch_level_dbm = level(*v, "TCH level");
  settings.finish("level");
  require_cell(band_);
  return change;
}

// The operator's text, in double quotes: any text but control characters.
Action StepParser::prompt() {
  constexpr std::size_t kLongestText = 200;
  const std::string usage = "prompt \"TEXT\" [timeout=SECONDS]";
  arguments(1, 1, usage);
  const std::string &word = words_[1];
  if (word.front() != '"') throw LineError{"the operator's text goes in double quotes: " + usage};
  // Takes off the two quotes. words_of lets no quoted word through without its closing quote, so
  // there are at least two characters; `""` leaves an empty text, refused next.
  const std::string text = word.substr(1, word.size() - 2);
  if (text.find_first_not_of(' ') == std::string::npos) throw LineError{"the prompt's text is empty"};
  // Counts bytes: a character outside ASCII takes two to four of the 200.
  if (text.size() > kLongestText) {
    throw LineError{"the prompt's text is longer than " + std::to_string(kLongestText) + " bytes"};
  }
  const bool control = std::any_of(text.begin(), text.end(), [](char c) {
    // The cast matters where char is signed: the bytes of a non-ASCII UTF-8 character would be
    // negative there and count as control characters.
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
  });
  if (control || util::valid_utf8(text) != text) {
    throw LineError{"the prompt's text " + shown_word(word) + " holds a control character or is not UTF-8"};
  }
  return OperatorPrompt{text};
}

// Steps that measure or move a call need one on the current band.
void StepParser::require_call() const {
  // Compares bands, so a call on another band does not count.
  if (call_band_ != band_) {
    throw LineError{"'" + keyword_ + "' needs a call on " + band_label(band_) + ": put a 'call' step before it"};
  }
}

void StepParser::require_cell(Band band) const {
  // Looks for a `cell` on this band anywhere earlier in the plan, not just on the line before.
  if (std::find(configured_.begin(), configured_.end(), band) == configured_.end()) {
    throw LineError{"'" + keyword_ + "' needs the " + band_label(band) + " cell set up: put 'band " + band_name(band) +
                    "' and 'cell' before it"};
  }
}

KvLong StepParser::channel(const std::string &token, const std::string &what) const {
  // The wide range catches what is no channel number at all; the band's own channels are tested
  // next, with a message that lists them.
  const KvLong number = to_integer(token, what, 0, 65535);
  if (!is_channel(band_, number)) {
    throw LineError{what + " " + token + " is not a " + band_label(band_) + " channel (" + channel_ranges(band_) + ")"};
  }
  return number;
}

std::vector<KvLong> StepParser::hopping_list(const std::string &text) const {
  std::vector<KvLong> channels = channel_list(text, "hopping");
  if (channels.empty() || channels.size() > 64) throw LineError{"a hopping list holds 1 to 64 channels"};
  for (auto it = channels.begin(); it != channels.end(); ++it) {
    // Called for its check against the band; the number it returns is already in the list.
    channel(std::to_string(*it), "hopping channel");
    // Searches just the entries before this one: "62,64,62" fails at the third.
    if (std::find(channels.begin(), it, *it) != it) {
      throw LineError{"hopping channel " + std::to_string(*it) + " is listed twice"};
    }
  }
  return channels;
}

// Neighbours may be in any band.
std::vector<KvLong> StepParser::ba_list(const std::string &text) const {
  std::vector<KvLong> channels = channel_list(text, "BA list");
  // Beyond the count, entries have passed just the 0 to 1023 range of channel_list; they are not
  // held to the band in force, and repeats are kept.
  if (channels.size() > 32) throw LineError{"a BA list holds at most 32 channels"};
  return channels;
}

}  // namespace korvane::plan
