/*
 * Turns scenario text into a Scenario, or into one error string naming the file and line.
 * parse_scenario strips comments, splits each line into words and hands them to a short-lived
 * LineParser, which writes straight into the shared Scenario. Lines take effect in file order, so
 * a later one can override or replace what an earlier one set. Helpers return an empty optional
 * for a bad token; the parser's own converters turn that into a LineError, and the first one ends
 * the parse. load_scenario tries the built-in handset names before it opens a file.
 */
#include "scenario.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <sstream>

#include "gsm.h"
#include "operations.h"

namespace sim {

namespace {

// A finite number. A value too small for a normal double (1e-320) reads as
// what strtod makes of it, so that the range checks of its key judge it.
std::optional<double> to_real(const std::string &token) {
  if (token.empty()) return std::nullopt;
  char *end = nullptr;
  errno = 0;
  const double v = std::strtod(token.c_str(), &end);
  // strtod sets ERANGE for overflow and underflow alike. An overflow returns a huge value and an
  // underflow one near zero, so the size tells them apart: "1e999" is refused, "1e-320" goes on.
  const bool overflow = errno == ERANGE && std::fabs(v) > 1.0;
  // The end pointer must reach the terminator, or "12abc" would read as 12. The finite check is
  // needed because strtod also accepts "inf" and "nan".
  if (*end != '\0' || overflow || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<RsLong> to_long(const std::string &token) {
  if (token.empty()) return std::nullopt;
  char *end = nullptr;
  errno = 0;
  const long long v = std::strtoll(token.c_str(), &end, 10);
  // strtoll works in long long, so a value such as 3000000000 parses without ERANGE and has to be
  // compared with the limits of RsLong before the cast below, which would otherwise change it.
  if (*end != '\0' || errno == ERANGE || v < std::numeric_limits<RsLong>::min() ||
      v > std::numeric_limits<RsLong>::max()) {
    return std::nullopt;
  }
  return static_cast<RsLong>(v);
}

std::string lower(std::string s) {
  for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Accepts a band by name in any case or by its driver number, so "GSM900" and "1" give the same
// band. The number is checked before the cast, which keeps values outside the enumeration out of
// the scenario.
std::optional<Band> to_band(const std::string &token) {
  static const std::map<std::string, Band> names{{"gsm900", Band::kGsm900},
                                                  {"dcs1800", Band::kDcs1800},
                                                  {"pcs1900", Band::kPcs1900},
                                                  {"gsm850", Band::kGsm850}};
  if (auto it = names.find(lower(token)); it != names.end()) return it->second;
  if (auto n = to_long(token); n && gsm::is_band_number(*n)) return static_cast<Band>(*n);
  return std::nullopt;
}

// A parse failure of one line; the caller adds FILE:LINE.
struct LineError {
  std::string what;
};

// Interprets the words of one line; words_[0] is the directive, and the caller guarantees that it
// exists. Results go into a Scenario owned by the caller, so the parser must not outlive it.
class LineParser {
 public:
  LineParser(std::vector<std::string> words, Scenario &scenario)
      : words_(std::move(words)), scenario_(scenario) {}

  void run() {
    const std::string &directive = words_[0];
    if (directive == "handset") return handset();
    if (directive == "set") return set();
    if (directive == "fail") return fail();
    if (directive == "noresult") return reading(false);
    if (directive == "nan") return reading(true);
    if (directive == "state") return state();
    if (directive == "loss") return loss();
    throw LineError{"unknown directive '" + directive + "'"};
  }

 private:
  // Counts the words after the directive, hence the -1. Handlers call this before they index
  // words_, since a short line would otherwise be read past its end.
  void arguments(std::size_t min, std::size_t max, const char *usage) {
    if (words_.size() - 1 < min || words_.size() - 1 > max) {
      throw LineError{std::string("expected: ") + usage};
    }
  }

  double real(const std::string &token) {
    if (auto v = to_real(token)) return *v;
    throw LineError{"not a number: '" + token + "'"};
  }
  double seconds(const std::string &token) {
    const double v = real(token);
    // The sign bit is tested instead of v < 0 because -0.0 compares equal to zero.
    if (std::signbit(v)) throw LineError{"negative time: '" + token + "'"};  // -0 too
    return v;
  }
  // A time that repeats while the cell is on; "never" for none.
  std::optional<double> period(const std::string &token) {
    if (token == "never") return std::nullopt;
    const double v = seconds(token);
    if (v < kShortestPeriod) {
      char shortest[32];
      std::snprintf(shortest, sizeof shortest, "%g", kShortestPeriod);
      throw LineError{"'" + token + "' is shorter than " + shortest + " s (or never)"};
    }
    return v;
  }
  RsLong integer(const std::string &token) {
    if (auto v = to_long(token)) return *v;
    throw LineError{"not a 32-bit integer: '" + token + "'"};
  }
  bool yes_no(const std::string &token) {
    if (token == "yes") return true;
    if (token == "no") return false;
    throw LineError{"expected yes or no: '" + token + "'"};
  }
  // "n" (1 or more) or "*" for every call.
  RsLong nth(const std::string &token) {
    // 0 stands for every call in the fault records. That is why a written "0" is refused below: it
    // would silently mean the same as "*".
    if (token == "*") return 0;
    const auto n = to_long(token);
    if (!n || *n < 1) throw LineError{"expected a call number from 1, or *: '" + token + "'"};
    return *n;
  }
  const Operation &operation(const std::string &name) {
    if (const Operation *op = find_operation(name)) return *op;
    throw LineError{"unknown operation '" + name + "'"};
  }

  void handset() {
    arguments(1, 1, "handset NAME");
    // The whole profile is replaced, so any "set" line above this one loses its effect. A file
    // that adjusts a handset has to name it first. Faults, losses and forced states are kept.
    auto profile = builtin_handset(words_[1]);
    if (!profile) throw LineError{"unknown handset '" + words_[1] + "'"};
    scenario_.handset = *profile;
  }

  void set() {
    arguments(2, 2, "set KEY VALUE");
    HandsetProfile &h = scenario_.handset;
    const std::string &key = words_[1];
    const std::string &value = words_[2];
    // The table is rebuilt on each call because its lambdas capture this line's value and profile
    // by reference. Building it converts nothing; the value is parsed when the chosen setter runs,
    // so each key applies its own type and range. A conversion that throws does so before the
    // assignment.
    const std::map<std::string, std::function<void()>> setters{
        {"present", [&] { h.present = yes_no(value); }},
        {"answers", [&] { h.answers = yes_no(value); }},
        {"camp_delay", [&] { h.camp_delay = seconds(value); }},
        {"answer_delay", [&] { h.answer_delay = seconds(value); }},
        {"min_bcch_level", [&] { h.min_bcch_level = real(value); }},
        {"sensitivity", [&] { h.sensitivity = real(value); }},
        {"power_offset", [&] { h.power_offset = real(value); }},
        {"max_power_gsm900", [&] { h.max_power[gsm::band_index(Band::kGsm900)] = real(value); }},
        {"max_power_dcs1800", [&] { h.max_power[gsm::band_index(Band::kDcs1800)] = real(value); }},
        {"max_power_pcs1900", [&] { h.max_power[gsm::band_index(Band::kPcs1900)] = real(value); }},
        {"max_power_gsm850", [&] { h.max_power[gsm::band_index(Band::kGsm850)] = real(value); }},
        {"path_loss",
         [&] { h.path_loss = value == "configured" ? std::nullopt : std::optional(real(value)); }},
        {"phase_rms", [&] { h.phase_rms = real(value); }},
        {"phase_peak", [&] { h.phase_peak = real(value); }},
        {"frequency_error", [&] { h.frequency_error = real(value); }},
        {"drop_after", [&] { h.drop_after = period(value); }},
        {"call_in_after", [&] { h.call_in_after = period(value); }},
        {"settles", [&] { h.settles = yes_no(value); }},
        {"imei", [&] {
           // Both tests are needed: the length alone would let letters through, and the digit
           // search alone would accept any length. The value stays text, which keeps leading
           // zeros.
           if (value.size() != 16 || value.find_first_not_of("0123456789") != std::string::npos) {
             throw LineError{"an IMEI is 16 digits: '" + value + "'"};
           }
           h.imei = value;
         }}};
    auto it = setters.find(key);
    if (it == setters.end()) throw LineError{"unknown handset setting '" + key + "'"};
    it->second();
  }

  void fail() {
    arguments(3, 3, "fail OPERATION N|* STATUS");
    // The table's own name is stored, not the word from the file. Faults are later matched against
    // that name, so a line written with "RSCMU_GSM_Sig_ReadPow" still applies to "Sig_ReadPow".
    StatusFault f{operation(words_[1]).name, nth(words_[2]), integer(words_[3])};
    if (f.status == 0) throw LineError{"a failure status is not 0"};
    scenario_.status_faults.push_back(f);
  }

  void reading(bool nan) {
    arguments(1, 2, nan ? "nan OPERATION[.OUTPUT] [N|*]" : "noresult OPERATION[.OUTPUT] [N|*]");
    const std::string &target = words_[1];
    const auto dot = target.find('.');
    const Operation &op = operation(target.substr(0, dot));
    // Without a dot the output stays empty, which selects all readings of the operation; without a
    // call number the fault applies to every call. "noresult Sig_ReadPow" therefore covers both.
    ReadingFault f{op.name, dot == std::string::npos ? "" : target.substr(dot + 1),
                   words_.size() > 2 ? nth(words_[2]) : 0, nan};
    bool known = false, any = false;
    // shape and readings are indexed by the same argument position. The loop separates two
    // mistakes: an operation with no readings at all (any stays false) and an output name that it
    // lacks (known stays false).
    for (std::size_t i = 0; op.shape[i] != '\0'; ++i) {
      const char *name = op.readings[i];
      if (!name) continue;
      any = true;
      const bool named = f.output.empty() || f.output == name;
      known = known || named;
      // With no output named, every reading counts as named, so "nan" on an operation that mixes
      // real and other readings is refused until the line picks a real one.
      if (named && nan && op.shape[i] != 'd') {
        throw LineError{std::string("nan needs a real output; '") + name + "' is not one"};
      }
    }
    if (!any) throw LineError{"'" + std::string(op.name) + "' is not a reading"};
    if (!known) throw LineError{"'" + std::string(op.name) + "' has no output '" + f.output + "'"};
    scenario_.reading_faults.push_back(f);
  }

  void state() {
    arguments(4, 4, "state BAND VALUE at SECONDS");
    const auto band = to_band(words_[1]);
    if (!band) throw LineError{"unknown band '" + words_[1] + "'"};
    if (words_[3] != "at") throw LineError{"expected: state BAND VALUE at SECONDS"};
    // The words are not in field order: in "state gsm900 3 at 12.5" the time is words_[4] and the
    // state words_[2]. The state is checked only for being an integer.
    scenario_.forced_states.push_back(ForcedState{seconds(words_[4]), *band, integer(words_[2])});
  }

  // loss BAND uplink|downlink DB [slope DB]
  void loss() {
    const char *usage = "loss BAND uplink|downlink DB [slope DB]";
    // The slope part is two words or none, so five words are wrong. A minimum and maximum, as
    // arguments() takes, could not express that.
    if (words_.size() != 4 && words_.size() != 6) throw LineError{std::string("expected: ") + usage};
    const auto band = to_band(words_[1]);
    if (!band) throw LineError{"unknown band '" + words_[1] + "'"};
    if (words_[2] != "uplink" && words_[2] != "downlink") throw LineError{std::string("expected: ") + usage};
    FixtureLoss f{*band, words_[2] == "uplink", real(words_[3]), 0.0};
    if (words_.size() == 6) {
      if (words_[4] != "slope") throw LineError{std::string("expected: ") + usage};
      f.slope_db = real(words_[5]);
    }
    auto &fixture = scenario_.fixture;
    // A band and direction holds one loss at most: a later line replaces the earlier one, where
    // fault lines accumulate. This runs after all words have parsed.
    fixture.erase(std::remove_if(fixture.begin(), fixture.end(),
                                 [&](const FixtureLoss &o) { return o.band == f.band && o.uplink == f.uplink; }),
                  fixture.end());
    fixture.push_back(f);
  }

  std::vector<std::string> words_;
  Scenario &scenario_;
};

}  // namespace

std::variant<Scenario, std::string> parse_scenario(std::istream &in, const std::string &file_name) {
  Scenario scenario;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    // A '#' starts a comment anywhere, even inside a word, so no name or value can contain one.
    // The line number still counts blank and comment lines, which keeps errors in step with an
    // editor.
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream split(line);
    std::vector<std::string> words;
    for (std::string w; split >> w;) words.push_back(w);
    if (words.empty()) continue;
    try {
      LineParser(std::move(words), scenario).run();
    } catch (const LineError &e) {
      // Returning the message drops the partly filled scenario, so a caller gets a complete one or
      // none.
      return file_name + ":" + std::to_string(number) + ": " + e.what;
    }
  }
  return scenario;
}

std::variant<Scenario, std::string> load_scenario(const std::string &name_or_file) {
  // A built-in name wins over a file of the same name. The scenario then holds just that handset,
  // with no faults, losses or forced states.
  if (auto profile = builtin_handset(name_or_file)) {
    Scenario scenario;
    scenario.handset = *profile;
    return scenario;
  }
  std::ifstream file(name_or_file);
  if (!file) return "cannot open scenario '" + name_or_file + "' (not a built-in name either)";
  return parse_scenario(file, name_or_file);
}

}  // namespace sim
