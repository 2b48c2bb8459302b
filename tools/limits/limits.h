// The limits a handset is judged against: the built-in ones for normal test
// conditions (3GPP TS 45.005 for the transmitter and receiver, TS 45.008 for
// the reported receive level), and the limit set in force on a bench, which
// a limits file and the plan's steps override (docs/results.md, "Limits").
#ifndef KORVANE_TOOLS_LIMITS_H
#define KORVANE_TOOLS_LIMITS_H

#include <array>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <korvane/korvane.h>

#include "bands/bands.h"

namespace korvane::limits {

using bands::Band;

struct Limits {
  std::optional<double> low;
  std::optional<double> high;
  std::string unit;  // "dBm", "deg", "ppm", "%"
  int decimals = 1;  // how values and limits are shown
};

bool within(const Limits &limits, double value);
// "31.0 to 35.0 dBm", "<= 5.0 deg".
std::string limits_text(const Limits &limits);
// "32.3 dBm".
std::string value_text(const Limits &limits, double value);
// Why `value` is not within `limits`: "23.3 dBm is above 22.0 dBm"; "" when it is.
std::string outside_text(const Limits &limits, double value);

// The reference sensitivity level of a GSM900 small MS (power class 4 or 5).
// LimitSet has the level for every band and handset class.
constexpr double kReferenceSensitivityDbm = -102.0;

// The transmit power at a PCL of a handset of `handset_class` (TS 45.005
// 4.1.1): the PCL's nominal power and tolerance, or, at a level at or above
// the class's maximum power, that maximum +-2 dB (the handset can give no
// more).
Limits power_limits(Band band, KvLong pcl, int handset_class);
// The step between adjacent levels (TS 45.005 4.1.1: the powers form a
// monotonic sequence, 2 +-1.5 dB apart; PCS1900 PCL 30 to 31 1 +-1 dB): the
// nominal step in dB from `from` to `to` for a handset of `handset_class`,
// or nullopt when `to` does not follow `from` in the band's levels or the
// class gives both its maximum power.
std::optional<double> nominal_power_step_db(Band band, KvLong from, KvLong to, int handset_class);
// The level before `pcl` in the band's levels from the highest power down.
std::optional<KvLong> pcl_above(Band band, KvLong pcl);
Limits power_step_limits(double nominal_db);
// The handset's maximum power in dBm (TS 45.005 4.1.1): GSM850/GSM900 class
// 2 39, 3 37, 4 33, 5 29; DCS1800 class 1 30, 2 24, 3 36; PCS1900 class 1
// 30, 2 24, 3 33.
double max_power_dbm(Band band, int handset_class);
Limits phase_error_rms_limits();
Limits phase_error_peak_limits();
Limits frequency_error_limits();
// The receive level the handset reports for a traffic channel sent at
// `level_dbm`, within the reporting range -110 to -48 dBm: TS 45.008 8.1.2,
// +-4 dB from -110 to -70 dBm, +-6 dB over the rest of the range.
Limits rx_level_limits(double level_dbm);
double rx_level_accuracy_db(double level_dbm);
// Speech full rate (TCH/FS) at the reference sensitivity level, TS 45.005
// 6.2: FER <= 0.1 alpha %, class Ib RBER <= 0.4 / alpha %, class II RBER
// <= 2 %, where 1 <= alpha <= 1.6 is the handset's (one value for both).
constexpr double kLeastAlpha = 1.0;
constexpr double kMostAlpha = 1.6;
Limits class_ib_ber_limits(double alpha = kLeastAlpha);
Limits class_ii_ber_limits();
Limits fer_limits(double alpha = kLeastAlpha);
// The sensitivity row: the lowest level at which the error-ratio limits are
// met must be at or below the reference sensitivity level, without a band
// the level of a GSM900 small MS.
Limits sensitivity_limits();
Limits sensitivity_limits(Band band, int handset_class);

// The handset's power class on a band: GSM850/GSM900 2 to 5, DCS1800 and
// PCS1900 1 to 3.
bool is_handset_class(Band band, int handset_class);
// 4 on GSM850/GSM900 (2 W), 1 on DCS1800 and PCS1900 (1 W): the usual handset.
int default_handset_class(Band band);
// TS 45.005: GSM850/GSM900 small MS (class 4, 5) -102 dBm, other MS -104 dBm;
// DCS1800 class 1 and 2 -100 dBm, class 3 -102 dBm; PCS1900 -102 dBm.
double reference_sensitivity_dbm(Band band, int handset_class);

// What a row with numeric limits judges. The keys are the row's quantity in
// the record and the first word of a limits file's line.
enum class Quantity {
  kPower,
  kPowerStep,
  kPhaseErrorRms,
  kPhaseErrorPeak,
  kFrequencyError,
  kRxLevel,
  kClassIbBer,
  kClassIiBer,
  kFer,
  kSensitivity,
};
constexpr std::array<Quantity, 10> kQuantities{
    Quantity::kPower,           Quantity::kPowerStep,     Quantity::kPhaseErrorRms, Quantity::kPhaseErrorPeak,
    Quantity::kFrequencyError,  Quantity::kRxLevel,       Quantity::kClassIbBer,
    Quantity::kClassIiBer,      Quantity::kFer,           Quantity::kSensitivity};
// "power", "power_step", "phase_error_rms", "phase_error_peak", "frequency_error",
// "rx_level", "class_ib_ber", "class_ii_ber", "fer", "sensitivity".
const char *quantity_key(Quantity quantity);
std::optional<Quantity> quantity_from_key(std::string_view key);

// A change to one bound: a number, or nullopt for no bound at all ("none").
using BoundOverride = std::optional<double>;
// "-102.5" or "none"; nullopt for anything else (not a finite number).
std::optional<BoundOverride> parse_bound(std::string_view text);

// Changes to the low and high limit; a bound that is not given stays as it is.
// rx_level bounds are offsets in dB from the level the handset should report.
struct LimitOverride {
  std::optional<BoundOverride> low;
  std::optional<BoundOverride> high;
};
// "low 3 is above high 2" when both bounds are numbers the wrong way round, else "".
std::string override_error(const LimitOverride &change);

// Where a row was measured, as far as its limits depend on it.
struct Measured {
  Measured(Band band = Band::kGsm900, std::optional<KvLong> pcl = std::nullopt, double level_dbm = 0.0)
      : band(band), pcl(pcl), level_dbm(level_dbm) {}
  Band band;
  std::optional<KvLong> pcl;  // power rows; power_step rows: the level stepped to
  double level_dbm;           // rx_level rows: the traffic channel's level
};

// The limits in force: the built-in ones, then the overrides of a limits
// file, then those of the plan's step. A file line for a band and a PCL
// comes before one for the band, which comes before one for every band.
class LimitSet {
 public:
  // The built-in limits, for the default handset class on every band.
  LimitSet();

  // Reads a limits file (`name` is its path, for the messages). Returns
  // "NAME:LINE: what is wrong" for the first bad line, and then keeps none
  // of the file; "" when it was read.
  std::string read(std::istream &in, const std::string &name);
  // The same for the file at `path`; "PATH: cannot be opened: the system's
  // reason" when it cannot be read.
  std::string read_file(const std::string &path);

  // "" or why the class is not one of the band's (is_handset_class). The
  // last setting wins, from a file or from here.
  std::string set_handset_class(Band band, int handset_class);
  int handset_class(Band band) const;
  // The handset's alpha of TS 45.005 6.2 on a band (1 unless set), which
  // trades the FER limit against the class Ib one.
  std::string set_alpha(Band band, double alpha);
  double alpha(Band band) const;

  Limits limits(Quantity quantity, const Measured &where, const LimitOverride &step = {}) const;

 private:
  struct Line {
    int number;
    Quantity quantity;
    std::optional<Band> band;
    std::optional<KvLong> pcl;
    LimitOverride change;
  };
  std::string check_lines() const;

  std::array<int, 4> handset_class_;  // by Band
  std::array<double, 4> alpha_;       // by Band
  std::vector<Line> lines_;
};

}  // namespace korvane::limits

#endif
