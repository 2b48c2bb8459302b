// A station's losses: its own file (TOML, docs/calibration.md) with the loss
// of its cabling per band and direction at the channels where it was
// calibrated, interpolated linearly in frequency between them and held flat
// beyond; when and how it was calibrated, and the golden check's settings.
#ifndef KORVANE_TOOLS_CALIBRATION_LOSSES_H
#define KORVANE_TOOLS_CALIBRATION_LOSSES_H

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <korvane/korvane.h>

#include "bands/bands.h"
#include "run/correction.h"

namespace korvane::calibration {

using bands::Band;

// The low, middle and high channel of a band, where a station is calibrated:
// GSM850 128, 190, 251; GSM900 1, 62, 124, or 975, 62, 124 for an E-GSM
// golden handset (the extended band's bottom channel, 880.2 MHz, lies below
// channel 1); DCS1800 512, 698, 885; PCS1900 512, 661, 810: the bottom,
// middle and top ARFCNs of 3GPP TS 51.010-1, of the bands of TS 45.005 2.
std::vector<KvLong> calibration_channels(Band band, bool extended_gsm900 = false);
constexpr KvLong kExtendedGsm900Low = 975;

struct LossPoint {
  KvLong channel = 0;
  double uplink_db = 0.0;    // handset to the tester's input
  double downlink_db = 0.0;  // the tester's output to the handset
};

// The golden check's settings, kept with the losses they check.
constexpr double kDefaultGoldenToleranceDb = 0.5;
constexpr double kDefaultGoldenMaxAgeHours = 8.0;
// The golden handset's reference is measured again on the reference bench
// after this long: a handset ages (its connector, its power amplifier). The
// line's choice; no GSM standard sets it.
constexpr double kDefaultReferenceMaxAgeDays = 180.0;

struct LossTable {
  std::map<Band, std::vector<LossPoint>> bands;  // points in the order of frequency
  std::string calibrated;  // UTC time, "2026-12-25T07:40:00Z"
  std::string method;      // how: the golden handset and the measurement
  std::string station;
  double golden_tolerance_db = kDefaultGoldenToleranceDb;
  double golden_max_age_hours = kDefaultGoldenMaxAgeHours;
  double reference_max_age_days = kDefaultReferenceMaxAgeDays;

  // The losses at `channel`: linear in frequency between the two points
  // around it, those of the nearest point beyond them; nullopt for a band
  // without points.
  std::optional<run::ChannelLosses> at(Band band, KvLong channel) const;
};

// A table read from its file, with the file's name and the SHA-256 of its bytes.
struct LossFile {
  LossTable table;
  std::string path;
  std::string sha256;
};

// The error reads "FILE: what is wrong" ("FILE:LINE:COLUMN: ..." for bad TOML).
std::variant<LossFile, std::string> read_loss_file(const std::string &path);
std::variant<LossTable, std::string> parse_losses(const std::string &text, const std::string &path);
// The file's text: what write_loss_file puts in place.
std::string loss_file_text(const LossTable &table);
// Writes under a temporary name and renames into place; "" or why not.
std::string write_loss_file(const LossTable &table, const std::string &path);

// The losses of a file as a run applies them.
class LossCorrection : public run::CellCorrection {
 public:
  explicit LossCorrection(const LossFile &file) : file_(file) {}
  std::optional<run::ChannelLosses> at(Band band, KvLong channel) const override {
    return file_.table.at(band, channel);
  }
  std::string source() const override { return "loss file " + file_.path; }

 private:
  const LossFile &file_;
};

}  // namespace korvane::calibration

#endif
