/*
 * Keeps a station's cable losses: parse_losses turns the file's text into a checked LossTable,
 * LossTable::at interpolates in it, and loss_file_text writes it back in the same layout. The
 * parser makes sure that a band's points rise strictly in frequency, and the interpolation depends
 * on that order. read_loss_file adds the path and a hash of the text to the table. Errors come
 * back as text, either as the string in a variant or, from write_loss_file, as the returned
 * string.
 */
#include "calibration/losses.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "calibration/toml_reader.h"
#include "output/output_file.h"
#include "util/sha256.h"
#include "util/utc_time.h"
#include "util/utf8.h"
#include "util/text.h"

namespace korvane::calibration {

// The order is by frequency, as parse_losses demands, and not by number: 975, 62, 124 lie at
// 880.2, 902.4 and 914.8 MHz.
std::vector<KvLong> calibration_channels(Band band, bool extended_gsm900) {
  switch (band) {
    case Band::kGsm850: return {128, 190, 251};
    case Band::kGsm900: return {extended_gsm900 ? kExtendedGsm900Low : 1, 62, 124};
    case Band::kDcs1800: return {512, 698, 885};
    case Band::kPcs1900: return {512, 661, 810};
  }
  return {};
}

std::optional<run::ChannelLosses> LossTable::at(Band band, KvLong channel) const {
  const auto it = bands.find(band);
  if (it == bands.end() || it->second.empty()) return std::nullopt;
  const std::vector<LossPoint> &points = it->second;
  const double f = bands::uplink_mhz(band, channel);
  const auto losses = [](const LossPoint &p) { return run::ChannelLosses{p.uplink_db, p.downlink_db}; };
  // These two returns also settle a band with a single point, since any frequency is at or below
  // it or at or above it; the loop then has at least two points to work with.
  if (f <= bands::uplink_mhz(band, points.front().channel)) return losses(points.front());
  if (f >= bands::uplink_mhz(band, points.back().channel)) return losses(points.back());
  for (std::size_t i = 1; i < points.size(); ++i) {
    const double f1 = bands::uplink_mhz(band, points[i].channel);
    // Stops at the first point not below f, which makes i - 1 and i its neighbours. Their
    // frequencies differ because the points rise strictly, so the division below is by a positive
    // number.
    if (f > f1) continue;
    const double f0 = bands::uplink_mhz(band, points[i - 1].channel);
    const double t = (f - f0) / (f1 - f0);
    const LossPoint &a = points[i - 1], &b = points[i];
    return run::ChannelLosses{a.uplink_db + t * (b.uplink_db - a.uplink_db),
                              a.downlink_db + t * (b.downlink_db - a.downlink_db)};
  }
  // With points in order the loop has already returned, as f lies below the last point here; this
  // gives the function a value on its closing path.
  return losses(points.back());
}

namespace {

// The external attenuations the tester takes.
constexpr double kLowestLoss = -50.0;
constexpr double kHighestLoss = 90.0;

// Reads one direction's losses and makes sure there is one per channel, because parse_losses pairs
// the lists by index.
std::vector<double> numbers(const TomlTable &table, const std::string &key, std::size_t count) {
  std::vector<double> values = table.numbers(key);
  if (values.size() != count) {
    table.fail(key, "has " + std::to_string(values.size()) + " values for " + std::to_string(count) + " channels");
  }
  for (const double v : values) {
    // The isfinite test is needed for NaN, which compares false with both limits and would pass
    // them. Negative values down to the lower limit are accepted, so a path may have gain.
    if (!std::isfinite(v) || v < kLowestLoss || v > kHighestLoss) {
      table.fail(key, "holds " + util::general(v) + " dB, outside the tester's " + util::general(kLowestLoss) + " to " +
                          util::general(kHighestLoss) + " dB");
    }
  }
  return values;
}

}  // namespace

// The calibration and golden_check tables may be missing: the strings then stay empty and the
// settings keep the defaults from LossTable. At least one band is required. A TomlError from any
// step is caught here and returned as its message.
std::variant<LossTable, std::string> parse_losses(const std::string &text, const std::string &path) {
  try {
    const TomlDocument document(text, path);
    const TomlTable root = document.root();
    LossTable table;
    for (const std::string &key : root.keys()) {
      if (key == "calibration" || key == "golden_check" || bands::band_from_name(key)) continue;
      root.fail(key, "is not known (calibration, golden_check, gsm850, gsm900, dcs1800, pcs1900)");
    }
    if (const auto c = root.table("calibration")) {
      c->only({"calibrated", "method", "station"});
      table.calibrated = c->time_or("calibrated", "");
      table.method = c->text_or("method", "");
      table.station = c->text_or("station", "");
    }
    if (const auto g = root.table("golden_check")) {
      g->only({"tolerance_db", "max_age_h", "reference_max_age_d"});
      table.golden_tolerance_db = g->number_or("tolerance_db", kDefaultGoldenToleranceDb);
      table.golden_max_age_hours = g->number_or("max_age_h", kDefaultGoldenMaxAgeHours);
      table.reference_max_age_days = g->number_or("reference_max_age_d", kDefaultReferenceMaxAgeDays);
      // Written as a negated comparison so that NaN is refused as well; a plain <= 0.0 would let
      // it through.
      if (!(table.golden_tolerance_db > 0.0)) g->fail("tolerance_db", "must be above 0");
      if (!(table.golden_max_age_hours > 0.0)) g->fail("max_age_h", "must be above 0");
      if (!(table.reference_max_age_days > 0.0)) g->fail("reference_max_age_d", "must be above 0");
    }
    for (const Band band : {Band::kGsm850, Band::kGsm900, Band::kDcs1800, Band::kPcs1900}) {
      const auto b = root.table(bands::band_name(band));
      if (!b) continue;
      b->only({"channels", "uplink_db", "downlink_db"});
      const std::vector<long long> channels = b->integers("channels");
      if (channels.empty()) b->fail("channels", "is empty");
      // Both lists are checked against the channel count before the loop below indexes them.
      const std::vector<double> up = numbers(*b, "uplink_db", channels.size());
      const std::vector<double> down = numbers(*b, "downlink_db", channels.size());
      std::vector<LossPoint> &points = table.bands[band];
      for (std::size_t i = 0; i < channels.size(); ++i) {
        const long long ch = channels[i];
        // Tested as long long before the cast, so that an oversized number cannot be narrowed into
        // a valid channel.
        if (ch < 0 || ch > 1023 || !bands::is_channel(band, static_cast<KvLong>(ch))) {
          b->fail("channels", "holds " + std::to_string(ch) + ", not a " + bands::band_label(band) + " channel (" +
                                  bands::channel_ranges(band) + ")");
        }
        // Compares frequencies, not numbers: GSM900 975 followed by 1 is accepted (880.2, then
        // 890.2 MHz), while 1 followed by 975 is refused. Equality is refused too, which rules out
        // a repeated channel and a zero divisor in LossTable::at.
        if (!points.empty() && bands::uplink_mhz(band, static_cast<KvLong>(ch)) <= bands::uplink_mhz(band, points.back().channel)) {
          b->fail("channels", "must go up in frequency (" + std::to_string(ch) + " after " +
                                  std::to_string(points.back().channel) + ")");
        }
        points.push_back(LossPoint{static_cast<KvLong>(ch), up[i], down[i]});
      }
    }
    if (table.bands.empty()) return path + ": no band's losses (a [gsm900] table with channels, uplink_db, downlink_db)";
    return table;
  } catch (const TomlError &error) {
    return std::string(error.what());
  }
}

std::variant<LossFile, std::string> read_loss_file(const std::string &path) {
  std::string text;
  if (const std::string error = read_text_file(path, text); !error.empty()) return error;
  auto parsed = parse_losses(text, path);
  if (const auto *error = std::get_if<std::string>(&parsed)) return *error;
  // The hash covers the text as read, not the parsed values, so even an edited comment in the file
  // changes it.
  return LossFile{std::get<LossTable>(std::move(parsed)), path, util::sha256_hex(text)};
}

namespace {

// The member pointer picks the direction, so one function writes both lists in the order of the
// points. Values are rounded to two decimals: a loss of 1.234 dB is written as 1.23 and reads back
// as that.
std::string db_list(const std::vector<LossPoint> &points, double LossPoint::*member) {
  std::string text;
  for (const LossPoint &p : points) text += (text.empty() ? "" : ", ") + util::fixed(p.*member, 2);
  return "[" + text + "]";
}

}  // namespace

std::string loss_file_text(const LossTable &table) {
  std::ostringstream out;
  out << "# The losses of a station's cabling, dB, per band: uplink from the handset to the\n"
         "# tester's input, downlink from the tester's output to the handset, at the channels\n"
         "# listed; linear in frequency between them, flat beyond (docs/calibration.md).\n"
         "\n[calibration]\n";
  // Left out when empty, because the time is written bare, without quotes, and a key with no value
  // is not valid TOML.
  if (!table.calibrated.empty()) out << "calibrated = " << table.calibrated << "\n";
  out << "method = " << toml_string(table.method) << "\n"
      << "station = " << toml_string(table.station) << "\n"
      << "\n[golden_check]\n"
      << "tolerance_db = " << util::general(table.golden_tolerance_db) << "\n"
      << "max_age_h = " << util::general(table.golden_max_age_hours) << "\n"
      << "reference_max_age_d = " << util::general(table.reference_max_age_days) << "\n";
  // The map is ordered by the Band enumerators, so GSM850 comes first whatever the order of
  // insertion. The three lists run over the same points, which keeps their entries matched by
  // index when parse_losses reads them.
  for (const auto &[band, points] : table.bands) {
    std::string channels;
    for (const LossPoint &p : points) channels += (channels.empty() ? "" : ", ") + std::to_string(p.channel);
    out << "\n[" << bands::band_name(band) << "]\n"
        << "channels = [" << channels << "]\n"
        << "uplink_db = " << db_list(points, &LossPoint::uplink_db) << "\n"
        << "downlink_db = " << db_list(points, &LossPoint::downlink_db) << "\n";
  }
  return out.str();
}

std::string write_loss_file(const LossTable &table, const std::string &path) {
  return write_text_file(path, loss_file_text(table));
}

}  // namespace korvane::calibration
