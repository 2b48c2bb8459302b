// The golden handset: its reference file (TOML, docs/calibration.md), from a
// reference bench: its true output power per band, PCL and channel, and how
// the receive level it reports sits against the level at its connector.
#ifndef KORVANE_TOOLS_CALIBRATION_GOLDEN_H
#define KORVANE_TOOLS_CALIBRATION_GOLDEN_H

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <korvane/korvane.h>

#include "bands/bands.h"

namespace korvane::calibration {

using bands::Band;

struct GoldenPower {
  KvLong channel = 0;
  std::vector<KvLong> pcls;
  std::vector<double> dbm;  // its true output power at each PCL
};

struct GoldenBand {
  std::vector<GoldenPower> power;  // one per channel
  // The mean of its receive-level reports minus the level at its connector,
  // dB (a report is the level's whole dBm below it: about -0.5 for a handset
  // that reports to the rules).
  double rx_level_offset_db = 0.0;

  const GoldenPower *at(KvLong channel) const;
};

// The IMEI as the tester reads it, 16 digits in groups of 6, 2, 6 and 2.
constexpr std::size_t kImeiDigits = 16;
// The digits of an IMEI written with or without its groups' blanks
// ("351234 05 012345 01"); "" for a text with anything else in it.
std::string imei_digits(const std::string &text);

struct GoldenHandset {
  std::string path;
  std::string sha256;
  std::string imei;      // its 16 digits: the station measures no other handset
  std::string measured;  // when the reference bench measured it (UTC), "" when the file does not say
  std::string bench;
  std::map<Band, GoldenBand> bands;
};

// "FILE: what is wrong" when the file does not read or holds no band.
std::variant<GoldenHandset, std::string> read_golden_file(const std::string &path);
std::variant<GoldenHandset, std::string> parse_golden(const std::string &text, const std::string &path);

}  // namespace korvane::calibration

#endif
