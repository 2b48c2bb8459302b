/*
 * Reads plan text into steps and answers questions about the finished plan. Each line is split
 * into words; its timeout and limit settings are taken out of a copy of them, and a StepParser
 * turns the rest into the step's action. One parser serves the whole plan, because the band in
 * force and the cells and calls set up so far carry from line to line. Helpers report a bad line
 * by throwing LineError, which parse_plan catches and turns into a PlanError with file and line.
 * The default plan is written as text and goes through the same reader.
 */
#include "plan/plan.h"

#include <algorithm>
#include <sstream>

#include "plan/step_kinds.h"
#include "plan/step_parser.h"
#include "util/text.h"

namespace korvane::plan {

using limits::BoundOverride;
using limits::Limits;
using limits::Measured;
using limits::override_error;
using limits::parse_bound;
using limits::quantity_from_key;
using limits::quantity_key;
using util::general;
using util::lower;
using util::shown_word;

namespace {

// Step deadlines a plan may set, in seconds.
constexpr double kShortestTimeout = 0.1;
constexpr double kLongestTimeout = 86400.0;

// '\r' counts as a blank so that files with CRLF line ends read the same; '\n' is absent because
// getline has removed it.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// The words of a line up to its comment. A word that begins with a double
// quote runs to the next one, blanks and '#' included, and keeps its quotes:
// a step that takes a text (`prompt "close the shield box"`) takes them off.
std::vector<std::string> words_of(const std::string &line) {
  std::vector<std::string> words;
  for (std::size_t i = 0; i < line.size();) {
    if (blank(line[i])) {
      ++i;
      continue;
    }
    // An unquoted word also stops at '#', so "power 5#low" gives the words "power" and "5".
    if (line[i] == '#') break;
    std::size_t end = i;
    if (line[i] == '"') {
      end = line.find('"', i + 1);
      if (end == std::string::npos) throw LineError{"a text in double quotes has no closing quote"};
      ++end;
      // `"a"b` is refused here, while `"a"#note` passes: the comment may touch the quote.
      if (end < line.size() && !blank(line[end]) && line[end] != '#') {
        throw LineError{"a blank must follow the closing quote of " + line.substr(i, end - i)};
      }
    } else {
      while (end < line.size() && !blank(line[end]) && line[end] != '#') ++end;
    }
    words.push_back(line.substr(i, end - i));
    i = end;
  }
  return words;
}

bool quoted(const std::string &word) { return !word.empty() && word.front() == '"'; }

// Every step may end with `timeout=SECONDS`, which is taken out of its words.
std::optional<double> take_timeout(std::vector<std::string> &words) {
  std::optional<double> timeout;
  // Starting past the keyword needs at least one word, which parse_plan ensures by skipping blank
  // lines first.
  for (auto it = words.begin() + 1; it != words.end();) {
    if (quoted(*it) || lower(it->substr(0, 8)) != "timeout=") {
      ++it;
      continue;
    }
    if (timeout) throw LineError{"'timeout' is given twice"};
    timeout = to_real(it->substr(8), "timeout (s)", kShortestTimeout, kLongestTimeout);
    // erase returns the word after the one removed, so the loop must not step forward again.
    it = words.erase(it);
  }
  return timeout;
}

// A step's limit settings, taken out of its words: "low=", "high=", or
// "QUANTITY.low=" and "QUANTITY.high=" for one of the quantities it judges.
std::vector<std::pair<Quantity, LimitOverride>> take_limits(std::vector<std::string> &words) {
  const std::string keyword = lower(words[0]);
  const StepKind *kind = kind_named(keyword);
  // An unknown keyword has no kind and gets an empty list here; parser.parse names the unknown
  // step later.
  const std::vector<Quantity> judged = kind ? kind->judged : std::vector<Quantity>{};
  std::vector<std::pair<Quantity, LimitOverride>> limits;
  for (auto it = words.begin() + 1; it != words.end();) {
    const auto equals = it->find('=');
    const std::string key = lower(it->substr(0, equals == std::string::npos ? 0 : equals));
    const auto dot = key.rfind('.');
    // "power.low=30" has the key "power.low", the bound "low" and the quantity name "power"; a
    // plain "low=30" has no dot, and the key itself is the bound.
    const std::string bound = dot == std::string::npos ? key : key.substr(dot + 1);
    // Other settings, such as frames=100, stay in the words for the step's own parser.
    if (quoted(*it) || equals == std::string::npos || (bound != "low" && bound != "high")) {
      ++it;
      continue;
    }
    if (judged.empty()) throw LineError{"'" + keyword + "' judges nothing against limits: no '" + shown_word(key) + "'"};
    Quantity quantity = judged.front();
    if (dot != std::string::npos) {
      const auto named = quantity_from_key(key.substr(0, dot));
      if (!named || std::find(judged.begin(), judged.end(), *named) == judged.end()) {
        std::string list;
        for (const Quantity q : judged) list += (list.empty() ? "" : ", ") + std::string(quantity_key(q));
        throw LineError{"'" + shown_word(key) + "': '" + keyword + "' judges " + list};
      }
      quantity = *named;
    }
    // Two layers: an empty result is a text that cannot be read, while a result holding an empty
    // bound is the word "none".
    const auto value = parse_bound(it->substr(equals + 1));
    if (!value) {
      throw LineError{shown_word(key) + " must be a number or none, not '" + shown_word(it->substr(equals + 1)) + "'"};
    }
    // The low and high of one quantity share an entry, so they can be checked as a pair and
    // limits_of finds both at once.
    auto entry = std::find_if(limits.begin(), limits.end(), [&](const auto &l) { return l.first == quantity; });
    if (entry == limits.end()) entry = limits.insert(limits.end(), {quantity, LimitOverride{}});
    std::optional<BoundOverride> &slot = bound == "low" ? entry->second.low : entry->second.high;
    // The slot is filled even by "none", so "low=none low=3" is refused as a repeat too.
    if (slot) throw LineError{"the " + bound + " limit of " + quantity_key(quantity) + " is given twice"};
    slot = *value;
    if (const std::string error = override_error(entry->second); !error.empty()) throw LineError{error};
    it = words.erase(it);
  }
  return limits;
}

// A power step of several PCLs judges each against its own nominal power:
// one number for all of them would mean a different thing at each.
void refuse_one_bound_for_several_pcls(const Step &step) {
  const auto *power = std::get_if<MeasurePower>(&step.action);
  if (!power || power->pcls.size() < 2) return;
  const LimitOverride change = step.limits_of(Quantity::kPower);
  // "none" may apply to several PCLs, since it means the same at each: "power 5 10 low=none"
  // passes, "power 5 10 low=30" does not.
  const bool numeric = (change.low && *change.low) || (change.high && *change.high);
  if (numeric) {
    throw LineError{"a low= or high= would give every PCL of '" + step.text +
                    "' the same bound: put one PCL per step, or set the limits per PCL in a limits file"};
  }
}

}  // namespace

// The first match is enough, because take_limits keeps one entry per quantity.
LimitOverride Step::limits_of(Quantity quantity) const {
  for (const auto &[q, change] : limits) {
    if (q == quantity) return change;
  }
  return {};
}

// Stops at the first bad line, so a returned Plan has passed every check the parser makes and
// holds at least one step.
std::variant<Plan, PlanError> parse_plan(std::istream &in, const std::string &file_name, Band band) {
  Plan plan;
  plan.source = file_name;
  plan.start_band = band;
  StepParser parser(band);
  int line_number = 0;
  for (std::string line; std::getline(in, line);) {
    ++line_number;
    try {
      const auto words = words_of(line);
      if (words.empty()) continue;
      // The settings are taken out of a copy; the full words are still needed for the step's text.
      auto step_words = words;
      Step step;
      // Must be read before parser.parse, which moves the parser's band on a `band` or `handover`
      // line.
      step.band = parser.band();
      step.line = line_number;
      // Timeout and limits go before the action is parsed: the parser counts words, and "imei
      // timeout=5" must reach it as "imei" alone.
      step.timeout = take_timeout(step_words);
      step.limits = take_limits(step_words);
      for (const auto &word : words) step.text += (step.text.empty() ? "" : " ") + word;
      step.action = parser.parse(step_words);
      // Needs the parsed PCLs and, for its message, the step's text, so it comes after both.
      refuse_one_bound_for_several_pcls(step);
      plan.steps.push_back(std::move(step));
    } catch (const LineError &error) {
      return PlanError{file_name + ":" + std::to_string(line_number) + ": " + error.what};
    }
  }
  // Tested before the empty plan, since a read failure can also leave no steps and should be
  // reported as what it is.
  if (in.bad()) return PlanError{file_name + ": cannot be read"};
  if (plan.steps.empty()) return PlanError{file_name + ": the plan has no steps"};
  return plan;
}

std::string default_plan_text(Band band, double reference_dbm) {
  const KvLong top = usual_top_pcl(band);
  // The middle PCL below is a whole-number division: 5 and 19 would give 12, 0 and 15 would give
  // 7.
  const KvLong bottom = lowest_power_pcl(band);
  std::ostringstream text;
  // The order satisfies the parser: `call` needs the cell, and the measuring steps need the call.
  text << "cell\n"
       << "call 3\n"
       << "power " << top << ' ' << (top + bottom) / 2 << ' ' << bottom << '\n'
       << "modulation\n"
       << "rxlevel\n"
       << "errors " << reference_dbm << '\n'
       << "imei\n"
       << "release\n"
       << "switchoff\n";
  return text.str();
}

Plan default_plan(Band band, double reference_dbm) {
  std::istringstream in(default_plan_text(band, reference_dbm));
  // std::get throws if the text does not parse, so a change to the default text must stay valid on
  // each band.
  Plan plan = std::get<Plan>(parse_plan(in, "default plan", band));
  // Clears the line numbers parse_plan gave, 1 to 9, as they point into no file.
  for (Step &step : plan.steps) step.line = 0;
  return plan;
}

std::string check_step_limits(const Plan &plan, const LimitSet &limits) {
  for (const Step &step : plan.steps) {
    for (const auto &[quantity, change] : step.limits) {
      // One empty PCL makes the loop below run once for steps that have none; a power step
      // replaces it with its own PCLs, as the limits may differ at each.
      std::vector<std::optional<KvLong>> pcls{std::nullopt};
      if (const auto *power = std::get_if<MeasurePower>(&step.action)) pcls.assign(power->pcls.begin(), power->pcls.end());
      for (const std::optional<KvLong> &pcl : pcls) {
        // rx_level limits are offsets around the level sent: taken at a level
        // the handset reports as it is, and shown as offsets.
        constexpr double kReportedLevel = -70.0;
        const bool offsets = quantity == Quantity::kRxLevel;
        Limits in_force = limits.limits(quantity, Measured(step.band, pcl, kReportedLevel), change);
        // A missing bound cannot clash, and equal bounds are allowed.
        if (!in_force.low || !in_force.high || *in_force.low <= *in_force.high) continue;
        // In-force bounds of -60 and -75 are shown as 10 and -5, the offsets the plan's writer
        // works with.
        if (offsets) {
          *in_force.low -= kReportedLevel;
          *in_force.high -= kReportedLevel;
        }
        std::string place = std::string(quantity_key(quantity)) + " on " + band_label(step.band);
        if (pcl) place += " PCL " + std::to_string(*pcl);
        return plan.source + ":" + std::to_string(step.line) + ": low " + general(*in_force.low) + " is above high " +
               general(*in_force.high) + " for " + place;
      }
    }
  }
  return "";
}

std::vector<Band> bands_used(const Plan &plan) {
  std::vector<Band> bands;
  auto use = [&bands](Band band) {
    if (std::find(bands.begin(), bands.end(), band) == bands.end()) bands.push_back(band);
  };
  for (const Step &step : plan.steps) {
    // Selecting a band does not use it: "band dcs1800" followed directly by "band gsm900" adds
    // nothing for DCS1800.
    if (std::holds_alternative<SelectBand>(step.action)) continue;
    use(step.band);
    // The step's own band is the one the call leaves, so the target is added separately, after it.
    if (const auto *handover = std::get_if<Handover>(&step.action)) use(handover->target);
  }
  return bands;
}

// The pointers lead into plan.steps: they hold as long as the plan lives and its steps are not
// added to or moved.
std::vector<const Step *> prompts_of(const Plan &plan) {
  std::vector<const Step *> prompts;
  for (const Step &step : plan.steps) {
    if (std::holds_alternative<OperatorPrompt>(step.action)) prompts.push_back(&step);
  }
  return prompts;
}

}  // namespace korvane::plan
