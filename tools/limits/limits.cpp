/*
 * Supplies the low and high bounds that a handset's measurements are judged against and the text
 * that shows them. Free functions compute the built-in bounds from band, power control level,
 * power class and alpha, and LimitSet layers overrides on top of them. A lookup starts from the
 * built-in bounds, applies the matching file lines from the least to the most specific, then the
 * step's own change. Reading a file fills a copy of the set, sorts its lines and checks them
 * through that same lookup before the copy replaces the set. The lookup relies on that sorting and
 * does none itself.
 */
#include "limits/limits.h"

#include "util/text.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace korvane::limits {

using bands::band_from_name;
using bands::band_label;
using bands::is_pcl;
using bands::nominal_power_dbm;
using bands::pcl_ranges;
using bands::pcls_by_power;
using bands::power_tolerance_db;
using bands::usual_top_pcl;
using util::fixed;
using util::general;
using util::lower;
using util::parse_integer;
using util::parse_real;
using util::quoted_word;

namespace {

std::string number(double value, int decimals) { return fixed(value, decimals); }

// The low side stays empty, so the text reads "<= ..." and within() tests only the high bound.
Limits at_most(double high, const char *unit, int decimals) { return {std::nullopt, high, unit, decimals}; }

Limits around(double centre, double tolerance, const char *unit, int decimals) {
  return {centre - tolerance, centre + tolerance, unit, decimals};
}

// TS 45.008 8.1.2: the reported level is accurate to +-4 dB from -110 to
// -70 dBm under normal conditions, and to +-6 dB over the whole range.
constexpr double kRxLevelAccuracyDb = 4.0;
constexpr double kRxLevelWideAccuracyDb = 6.0;
constexpr double kHighestAccurateDbm = -70.0;
constexpr double kLowestReportedDbm = -110.0;
constexpr double kHighestReportedDbm = -48.0;

// TS 45.005 4.1.1: a handset's maximum power is held to +-2 dB.
constexpr double kMaxPowerToleranceDb = 2.0;

// A level outside the reporting range is clamped, not refused: for a channel at -115 dBm the
// handset is expected to report -110.
double expected_rx_level(double level_dbm) { return std::clamp(level_dbm, kLowestReportedDbm, kHighestReportedDbm); }

}  // namespace

// Both bounds are inclusive and an absent one is not tested. The comparisons are negated so that a
// NaN value fails against a bound that is present. The value is compared unrounded; `decimals`
// affects the texts only.
bool within(const Limits &limits, double value) {
  if (limits.low && !(value >= *limits.low)) return false;
  if (limits.high && !(value <= *limits.high)) return false;
  return true;
}

// A range shows its unit once, after the high number. With neither bound the text is empty,
// whatever the unit.
std::string limits_text(const Limits &l) {
  const std::string unit = l.unit.empty() ? "" : " " + l.unit;
  if (l.low && l.high) return number(*l.low, l.decimals) + " to " + number(*l.high, l.decimals) + unit;
  if (l.high) return "<= " + number(*l.high, l.decimals) + unit;
  if (l.low) return ">= " + number(*l.low, l.decimals) + unit;
  return "";
}

std::string value_text(const Limits &l, double value) {
  return number(value, l.decimals) + (l.unit.empty() ? "" : " " + l.unit);
}

// Repeats the tests of within(), negated comparisons included, so the two agree on when a value is
// outside. The low bound is tested first, so a NaN is reported as below it when there is one.
std::string outside_text(const Limits &l, double value) {
  const std::string unit = l.unit.empty() ? "" : " " + l.unit;
  if (l.low && !(value >= *l.low)) return value_text(l, value) + " is below " + number(*l.low, l.decimals) + unit;
  if (l.high && !(value <= *l.high)) return value_text(l, value) + " is above " + number(*l.high, l.decimals) + unit;
  return "";
}

Limits power_limits(Band band, KvLong pcl, int handset_class) {
  const double most = max_power_dbm(band, handset_class);
  // The class maximum caps the level. For a maximum of 33 dBm, a level with a nominal 39 dBm is
  // judged as 31 to 35 dBm; one below 33 keeps its own nominal power and tolerance.
  if (nominal_power_dbm(band, pcl) >= most) return around(most, kMaxPowerToleranceDb, "dBm", 1);
  return around(nominal_power_dbm(band, pcl), power_tolerance_db(band, pcl), "dBm", 1);
}

std::optional<KvLong> pcl_above(Band band, KvLong pcl) {
  const std::vector<KvLong> &pcls = pcls_by_power(band);
  const auto at = std::find(pcls.begin(), pcls.end(), pcl);
  // A PCL that is not on the band and the band's highest level both have no level above them.
  // Testing for begin() also keeps `at - 1` inside the vector.
  if (at == pcls.end() || at == pcls.begin()) return std::nullopt;
  return *(at - 1);
}

std::optional<double> nominal_power_step_db(Band band, KvLong from, KvLong to, int handset_class) {
  // An empty pcl_above() compares unequal to `from`, so this also turns away an unknown level and
  // the top one.
  if (pcl_above(band, to) != from) return std::nullopt;
  const double most = max_power_dbm(band, handset_class);
  // Both powers are capped before subtracting. With a maximum of 33 dBm, nominal powers of 35 and
  // 33 both count as 33, so the step is 0 and there is nothing to judge; 33 to 31 gives 2 dB.
  const double step = std::min(nominal_power_dbm(band, from), most) - std::min(nominal_power_dbm(band, to), most);
  if (step <= 0.0) return std::nullopt;
  return step;
}

// 2 +-1.5 dB, and 1 +-1 dB for the 1 dB step of PCS1900 PCL 30 to 31.
Limits power_step_limits(double nominal_db) {
  // A nominal 2 dB step gives 0.5 to 3.5 dB, a nominal 1 dB step 0 to 2 dB. The low bound does not
  // go below zero for either, so a step that raises the power fails.
  return around(nominal_db, nominal_db < 2.0 ? 1.0 : 1.5, "dB", 1);
}

// The class is not validated here: a number without a case of its own gets the value of the band's
// default class. LimitSet passes in classes that set_handset_class() has accepted or the defaults.
double max_power_dbm(Band band, int handset_class) {
  switch (band) {
    case Band::kGsm850:
    case Band::kGsm900:
      switch (handset_class) {
        case 2: return 39.0;
        case 3: return 37.0;
        case 5: return 29.0;
        default: return 33.0;
      }
    case Band::kDcs1800:
      return handset_class == 2 ? 24.0 : handset_class == 3 ? 36.0 : 30.0;
    case Band::kPcs1900:
      return handset_class == 2 ? 24.0 : handset_class == 3 ? 33.0 : 30.0;
  }
  return 33.0;
}

Limits phase_error_rms_limits() { return at_most(5.0, "deg", 1); }
Limits phase_error_peak_limits() { return at_most(20.0, "deg", 1); }
// Three decimals, because the bound itself is 0.1 ppm and the usual one decimal would hide how
// near a value is to it.
Limits frequency_error_limits() { return around(0.0, 0.1, "ppm", 3); }

// The accuracy follows the clamped level, not the one sent: -115 dBm counts as -110 and gets 4 dB.
// Exactly -70 dBm still gets 4 dB, and -60 dBm gets 6.
double rx_level_accuracy_db(double level_dbm) {
  return expected_rx_level(level_dbm) <= kHighestAccurateDbm ? kRxLevelAccuracyDb : kRxLevelWideAccuracyDb;
}

// A channel at -60 dBm gives -66 to -54 dBm; one at -115 dBm is centred on -110 and gives -114 to
// -106 dBm.
Limits rx_level_limits(double level_dbm) {
  return around(expected_rx_level(level_dbm), rx_level_accuracy_db(level_dbm), "dBm", 0);
}

// Alpha divides here and multiplies in fer_limits(), so raising it tightens this limit while it
// loosens the FER one: at 1.6 they are 0.25 % and 0.16 %. It must not be zero, which set_alpha()
// ensures for a LimitSet.
Limits class_ib_ber_limits(double alpha) { return at_most(0.4 / alpha, "%", 3); }
Limits class_ii_ber_limits() { return at_most(2.0, "%", 3); }
Limits fer_limits(double alpha) { return at_most(0.1 * alpha, "%", 3); }
Limits sensitivity_limits() { return at_most(kReferenceSensitivityDbm, "dBm", 1); }

Limits sensitivity_limits(Band band, int handset_class) {
  return at_most(reference_sensitivity_dbm(band, handset_class), "dBm", 1);
}

namespace {

// The bands that the constructor initialises and that a file's lines are checked on. A band left
// out here would have no default class set.
constexpr std::array<Band, 4> kBands{Band::kGsm850, Band::kGsm900, Band::kDcs1800, Band::kPcs1900};

bool is_low_band(Band band) { return band == Band::kGsm850 || band == Band::kGsm900; }

// A word of the file as a message shows it: quoted, cut when long, with
// bytes that are not printable escaped.
std::string shown(std::string_view word) { return quoted_word(word); }

std::string quantity_list() {
  std::string list;
  for (const Quantity q : kQuantities) list += (list.empty() ? "" : ", ") + std::string(quantity_key(q));
  return list;
}

// "power on GSM900 PCL 5", "fer on every band".
std::string place(Quantity quantity, std::optional<Band> band, std::optional<KvLong> pcl) {
  std::string text = std::string(quantity_key(quantity)) + " on " + (band ? band_label(*band) : "every band");
  if (pcl) text += " PCL " + std::to_string(*pcl);
  return text;
}

// The outer optional says whether the bound is given, the inner one what it becomes. Copying an
// inner nullopt removes the bound, which is how "none" works.
void apply(Limits &limits, const LimitOverride &change) {
  if (change.low) limits.low = *change.low;
  if (change.high) limits.high = *change.high;
}

}  // namespace

bool is_handset_class(Band band, int handset_class) {
  return is_low_band(band) ? handset_class >= 2 && handset_class <= 5 : handset_class >= 1 && handset_class <= 3;
}

int default_handset_class(Band band) { return is_low_band(band) ? 4 : 1; }

// 3GPP TS 45.005 6.2, the reference sensitivity level of a traffic channel
// (TCH/FS): GSM850/GSM900 small MS (classes 4 and 5) -102 dBm, other MS
// -104 dBm; DCS1800 class 1 or class 2 -100 dBm, class 3 -102 dBm; PCS1900
// class 1 or class 2 -102 dBm, other PCS1900 MS (class 3) -104 dBm.
double reference_sensitivity_dbm(Band band, int handset_class) {
  switch (band) {
    case Band::kGsm850:
    case Band::kGsm900: return handset_class >= 4 ? -102.0 : -104.0;
    case Band::kDcs1800: return handset_class == 3 ? -102.0 : -100.0;
    case Band::kPcs1900: return handset_class == 3 ? -104.0 : -102.0;
  }
  return kReferenceSensitivityDbm;
}

const char *quantity_key(Quantity quantity) {
  switch (quantity) {
    case Quantity::kPower: return "power";
    case Quantity::kPowerStep: return "power_step";
    case Quantity::kPhaseErrorRms: return "phase_error_rms";
    case Quantity::kPhaseErrorPeak: return "phase_error_peak";
    case Quantity::kFrequencyError: return "frequency_error";
    case Quantity::kRxLevel: return "rx_level";
    case Quantity::kClassIbBer: return "class_ib_ber";
    case Quantity::kClassIiBer: return "class_ii_ber";
    case Quantity::kFer: return "fer";
    case Quantity::kSensitivity: return "sensitivity";
  }
  return "?";
}

// Compares exactly, so the caller lowers the case first, as read() does.
std::optional<Quantity> quantity_from_key(std::string_view key) {
  for (const Quantity q : kQuantities) {
    if (key == quantity_key(q)) return q;
  }
  return std::nullopt;
}

// Three outcomes share the nested optional: an empty outer value is a syntax error, an inner empty
// one means "none", and otherwise it holds the number.
std::optional<BoundOverride> parse_bound(std::string_view text) {
  // BoundOverride{} gives a filled outer optional holding an empty inner one. Returning
  // std::nullopt here would make "none" look like a syntax error.
  if (lower(text) == "none") return BoundOverride{};
  const std::optional<double> value = parse_real(text);
  if (!value) return std::nullopt;
  return BoundOverride{*value};
}

// Sees only the bounds of this one change, and equal bounds are accepted. A single bound that
// crosses one already in force is found by check_lines().
std::string override_error(const LimitOverride &change) {
  if (change.low && change.high && *change.low && *change.high && **change.low > **change.high) {
    return "low " + general(**change.low) + " is above high " + general(**change.high);
  }
  return "";
}

// Both arrays are indexed by the numeric value of Band, so its enumerators must stay within 0 to
// 3.
LimitSet::LimitSet() {
  for (const Band band : kBands) handset_class_[static_cast<std::size_t>(band)] = default_handset_class(band);
  alpha_.fill(kLeastAlpha);
}

std::string LimitSet::set_handset_class(Band band, int handset_class) {
  if (!is_handset_class(band, handset_class)) {
    return "handset class " + std::to_string(handset_class) + " is not one of " + band_label(band) + "'s (" +
           (is_low_band(band) ? "2 to 5" : "1 to 3") + ")";
  }
  handset_class_[static_cast<std::size_t>(band)] = handset_class;
  return "";
}

int LimitSet::handset_class(Band band) const { return handset_class_[static_cast<std::size_t>(band)]; }

std::string LimitSet::set_alpha(Band band, double alpha) {
  // Written as a negated range test so that NaN is refused too.
  if (!(alpha >= kLeastAlpha && alpha <= kMostAlpha)) {
    return "alpha " + general(alpha) + " is outside " + general(kLeastAlpha) + " to " + general(kMostAlpha);
  }
  alpha_[static_cast<std::size_t>(band)] = alpha;
  return "";
}

double LimitSet::alpha(Band band) const { return alpha_[static_cast<std::size_t>(band)]; }

// Low and high are overridden independently, so the result can take its low bound from one line
// and its high bound from another or from the built-in limits.
Limits LimitSet::limits(Quantity quantity, const Measured &where, const LimitOverride &step) const {
  Limits limits;
  switch (quantity) {
    case Quantity::kPower:  // a power row always has its PCL
      limits = power_limits(where.band, where.pcl.value_or(usual_top_pcl(where.band)), handset_class(where.band));
      break;
    case Quantity::kPowerStep: {
      // Without a PCL, or without a usable step to it, the nominal step falls back to 2 dB, which
      // gives 0.5 to 3.5 dB.
      const std::optional<KvLong> from = where.pcl ? pcl_above(where.band, *where.pcl) : std::nullopt;
      const std::optional<double> nominal =
          from ? nominal_power_step_db(where.band, *from, *where.pcl, handset_class(where.band)) : std::nullopt;
      limits = power_step_limits(nominal.value_or(2.0));
      break;
    }
    case Quantity::kPhaseErrorRms: limits = phase_error_rms_limits(); break;
    case Quantity::kPhaseErrorPeak: limits = phase_error_peak_limits(); break;
    case Quantity::kFrequencyError: limits = frequency_error_limits(); break;
    case Quantity::kRxLevel:  // shifted below
      // Starts as offsets around 0 because overrides of this quantity are offsets as well. They
      // have to be applied before the expected level is added.
      limits = around(0.0, rx_level_accuracy_db(where.level_dbm), "dBm", 0);
      break;
    case Quantity::kClassIbBer: limits = class_ib_ber_limits(alpha(where.band)); break;
    case Quantity::kClassIiBer: limits = class_ii_ber_limits(); break;
    case Quantity::kFer: limits = fer_limits(alpha(where.band)); break;
    case Quantity::kSensitivity: limits = sensitivity_limits(where.band, handset_class(where.band)); break;
  }
  // The lines are in the order of their specificity (read): the most
  // specific line that sets a bound sets it last.
  for (const Line &line : lines_) {
    // A line without a band or PCL matches any. A line with a PCL does not match a row that has
    // none, since a filled optional differs from an empty one.
    const bool matches = line.quantity == quantity && (!line.band || *line.band == where.band) &&
                         (!line.pcl || line.pcl == where.pcl);
    if (matches) apply(limits, line.change);
  }
  // Comes after the file's lines, so the step's bounds win over even the most specific of them.
  apply(limits, step);
  if (quantity == Quantity::kRxLevel) {
    // The offsets are around the level the handset should report.
    const double expected = expected_rx_level(where.level_dbm);
    // For a channel at -60 dBm the built-in offsets are -6 and 6. A line with low=-8 makes them -8
    // and 6, and the row is judged against -68 to -54 dBm. A bound removed by "none" stays absent.
    if (limits.low) *limits.low += expected;
    if (limits.high) *limits.high += expected;
  }
  return limits;
}

// Works on a copy, so an early return leaves this set as it was. The copy starts with the lines
// already held, so a further file adds to them and they take part in the duplicate check.
std::string LimitSet::read(std::istream &in, const std::string &name) {
  LimitSet read_set = *this;
  std::string text;
  for (int number = 1; std::getline(in, text); ++number) {
    const std::string where = name + ":" + std::to_string(number) + ": ";
    // Without a '#', find() returns npos and the whole line is kept. Extraction by words also
    // drops a carriage return at the end of a line, since it counts as white space.
    std::istringstream words(text.substr(0, text.find('#')));
    std::string first;
    if (!(words >> first)) continue;

    std::optional<Band> band;
    std::optional<KvLong> pcl;
    std::optional<int> handset_class;
    std::optional<double> alpha;
    LimitOverride change;
    const bool is_handset = lower(first) == "handset";
    const std::optional<Quantity> quantity = quantity_from_key(lower(first));
    if (!is_handset && !quantity) return where + "unknown quantity " + shown(first) + " (" + quantity_list() + ", handset)";

    // The allowed keys depend on the first word, so class= on a limit line or low= on a handset
    // line is refused as unknown.
    const std::vector<std::string> keys = is_handset ? std::vector<std::string>{"band", "class", "alpha"}
                                                     : std::vector<std::string>{"band", "pcl", "low", "high"};
    std::vector<std::string> given;
    for (std::string word; words >> word;) {
      const auto equals = word.find('=');
      if (equals == std::string::npos) return where + shown(word) + " is not a key=value setting";
      const std::string key = lower(word.substr(0, equals));
      const std::string value = word.substr(equals + 1);
      if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
        std::string list;
        for (const std::string &k : keys) list += (list.empty() ? "" : ", ") + k;
        return where + "unknown key " + shown(key) + " for " + lower(first) + " (" + list + ")";
      }
      if (std::find(given.begin(), given.end(), key) != given.end()) return where + key + "= is given twice";
      given.push_back(key);
      if (key == "band") {
        band = band_from_name(value);
        if (!band) return where + "unknown band " + shown(value) + " (gsm850, gsm900, dcs1800, pcs1900)";
      } else if (key == "alpha") {
        alpha = parse_real(value);
        if (!alpha) return where + "alpha " + shown(value) + " is not a number";
      } else if (key == "pcl" || key == "class") {
        const std::optional<long long> n = parse_integer(value);
        // The bound of 31 also keeps the narrowing casts below from changing the number.
        if (!n || *n < 0 || *n > 31) return where + key + " " + shown(value) + " is not a number from 0 to 31";
        if (key == "pcl") {
          pcl = static_cast<KvLong>(*n);
        } else {
          handset_class = static_cast<int>(*n);
        }
      } else {
        // Only low and high get this far: other keys were refused above or have a branch of their
        // own.
        const std::optional<BoundOverride> bound = parse_bound(value);
        if (!bound) return where + key + " " + shown(value) + " is not a number or none";
        (key == "low" ? change.low : change.high) = *bound;
      }
    }

    if (is_handset) {
      if (!band || (!handset_class && !alpha)) return where + "handset needs band= and class= or alpha=";
      if (handset_class) {
        // Takes effect on the copy at once and is not stored as a line, so a later handset line
        // for the same band replaces an earlier one instead of counting as a duplicate.
        if (const std::string error = read_set.set_handset_class(*band, *handset_class); !error.empty()) return where + error;
      }
      if (alpha) {
        if (const std::string error = read_set.set_alpha(*band, *alpha); !error.empty()) return where + error;
      }
      continue;
    }
    if (pcl && *quantity != Quantity::kPower) return where + "pcl= applies to power only";
    if (pcl && band && !is_pcl(*band, *pcl)) {
      return where + "PCL " + std::to_string(*pcl) + " is outside " + band_label(*band) + "'s " + pcl_ranges(*band);
    }
    // Reached with a PCL but no band. One that no band has would make a line that never matches a
    // row.
    if (pcl && std::none_of(kBands.begin(), kBands.end(), [&](Band b) { return is_pcl(b, *pcl); })) {
      return where + "PCL " + std::to_string(*pcl) + " is on no band";
    }
    if (!change.low && !change.high) return where + "sets neither low= nor high=";
    if (const std::string error = override_error(change); !error.empty()) return where + error;
    // Two lines for the same place may set different bounds, one low= and the other high=. Setting
    // the same bound twice is refused; otherwise the later line would silently win.
    for (const Line &earlier : read_set.lines_) {
      if (earlier.quantity != *quantity || earlier.band != band || earlier.pcl != pcl) continue;
      if ((change.low && earlier.change.low) || (change.high && earlier.change.high)) {
        return where + "a limit of " + place(*quantity, band, pcl) + " is already set on line " +
               std::to_string(earlier.number);
      }
    }
    read_set.lines_.push_back({number, *quantity, band, pcl, change});
  }
  // getline() ends the loop on a read error as well as at the end of the file, so the two are told
  // apart here, before a partly read file can be taken over.
  if (in.bad()) return name + ": reading failed";
  // Band and PCL, then PCL, then band, then neither.
  const auto specificity = [](const Line &line) { return (line.band ? 1 : 0) + (line.pcl ? 2 : 0); };
  // Ranks are 3 for band and PCL, 2 for PCL, 1 for band and 0 for neither. Ascending order puts
  // the most specific last, where limits() lets it win.
  std::stable_sort(read_set.lines_.begin(), read_set.lines_.end(),
                   [&](const Line &a, const Line &b) { return specificity(a) < specificity(b); });
  // Waits until the lines are sorted and the handset lines have been read, because both change the
  // limits in force.
  if (const std::string error = read_set.check_lines(); !error.empty()) return name + ":" + error;
  *this = std::move(read_set);
  return "";
}

std::string LimitSet::read_file(const std::string &path) {
  // Cleared so that a stale error from an earlier call is not given as the reason when opening
  // fails without setting errno.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) return path + ": cannot be opened" + (errno ? std::string(": ") + std::strerror(errno) : "");
  return read(in, path);
}

// A line's bound may cross the other bound in force (a built-in one, or one
// of another line): every value would then fail. "LINE: what" or "".
std::string LimitSet::check_lines() const {
  // Judges each line with all the others applied. For example, "fer low=0.2" alone is refused,
  // because the built-in high limit is 0.1 % at alpha 1.
  for (const Line &line : lines_) {
    for (const Band band : kBands) {
      if (line.band && *line.band != band) continue;
      // One empty entry makes the loop below run once for quantities that do not depend on a PCL.
      std::vector<std::optional<KvLong>> pcls{std::nullopt};
      // Power limits differ from level to level, so a line without a PCL is tried on each level of
      // the band; it may cross the other bound on some of them only.
      if (line.quantity == Quantity::kPower) {
        pcls.clear();
        for (const KvLong p : pcls_by_power(band)) {
          if (!line.pcl || *line.pcl == p) pcls.push_back(p);
        }
      }
      // The receive level's tolerance differs below and above -70 dBm: both are checked.
      const std::vector<double> levels =
          line.quantity == Quantity::kRxLevel ? std::vector<double>{-80.0, -60.0} : std::vector<double>{0.0};
      for (const std::optional<KvLong> &pcl : pcls) {
        for (const double level : levels) {
          Limits in_force = limits(line.quantity, Measured{band, pcl, level});
          if (line.quantity == Quantity::kRxLevel) {  // shown as offsets, as the line gives them
            // Both probe levels lie inside the reporting range, so the expected level equals
            // `level` and subtracting it gives back the offsets.
            if (in_force.low) *in_force.low -= level;
            if (in_force.high) *in_force.high -= level;
          }
          if (in_force.low && in_force.high && *in_force.low > *in_force.high) {
            return std::to_string(line.number) + ": low " + general(*in_force.low) + " is above high " +
                   general(*in_force.high) + " for " + place(line.quantity, band, pcl);
          }
        }
      }
    }
  }
  return "";
}

}  // namespace korvane::limits
