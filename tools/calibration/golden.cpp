/*
 * Reads a golden handset's TOML text into a GoldenHandset and checks it on the way, so that a
 * result holds an IMEI of full length and at least one band with power values. read_golden_file
 * loads the text and hands it to parse_golden, which also hashes it. Faults found inside the parse
 * travel as TomlError and leave as the message in the variant's string; the two checks at its end
 * return their message directly.
 */
#include "calibration/golden.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "calibration/toml_reader.h"
#include "util/sha256.h"
#include "util/utc_time.h"
#include "util/utf8.h"
#include "util/text.h"

namespace korvane::calibration {

// The pointer goes into the power vector, so it holds only until that vector grows or goes away;
// nullptr means the channel was not measured.
const GoldenPower *GoldenBand::at(KvLong channel) const {
  const auto it = std::find_if(power.begin(), power.end(), [&](const GoldenPower &p) { return p.channel == channel; });
  return it == power.end() ? nullptr : &*it;
}

std::string imei_digits(const std::string &text) {
  std::string digits;
  for (const char c : text) {
    // The cast matters: isdigit is undefined for a negative char, which a byte of UTF-8 text can
    // be.
    if (std::isdigit(static_cast<unsigned char>(c))) {
      digits += c;
    } else if (c != ' ') {
      return "";
    }
  }
  return digits;
}

std::variant<GoldenHandset, std::string> parse_golden(const std::string &text, const std::string &path) {
  try {
    const TomlDocument document(text, path);
    const TomlTable root = document.root();
    GoldenHandset golden;
    golden.path = path;
    golden.sha256 = util::sha256_hex(text);
    // Declared outside the handset block because the bands need it later: with -0.5 under
    // [handset], a band without its own rx_level_offset_db gets -0.5, and one that gives a value
    // keeps that value.
    double offset = 0.0;
    // Refuses a key such as gsm901, which the band loop below would otherwise pass over without a
    // word.
    for (const std::string &key : root.keys()) {
      if (key != "handset" && !bands::band_from_name(key)) {
        root.fail(key, "is not known (handset, gsm850, gsm900, dcs1800, pcs1900)");
      }
    }
    if (const auto h = root.table("handset")) {
      h->only({"imei", "measured", "bench", "rx_level_offset_db"});
      if (h->has("imei")) {
        const std::string imei = h->text("imei");
        golden.imei = imei_digits(imei);
        // Also catches a text with a foreign character, since imei_digits returns an empty string
        // for it.
        if (golden.imei.size() != kImeiDigits) {
          h->fail("imei", "must be the handset's " + std::to_string(kImeiDigits) +
                              " digits as the tester reads them (groups of 6, 2, 6 and 2, blanks allowed), not '" +
                              util::shown_word(imei) + "'");
        }
      }
      golden.measured = h->time_or("measured", "");
      golden.bench = h->text_or("bench", "");
      offset = h->number_or("rx_level_offset_db", 0.0);
    }
    for (const Band band : {Band::kGsm850, Band::kGsm900, Band::kDcs1800, Band::kPcs1900}) {
      const auto b = root.table(bands::band_name(band));
      if (!b) continue;
      b->only({"power", "rx_level_offset_db"});
      // This creates the map entry, so golden.bands stays empty exactly when the file has no band
      // table, which the check after the loop relies on.
      GoldenBand &g = golden.bands[band];
      g.rx_level_offset_db = b->number_or("rx_level_offset_db", offset);
      for (const TomlTable &p : b->tables("power")) {
        p.only({"channel", "pcl", "dbm"});
        GoldenPower power;
        const long long channel = p.integer("channel");
        // The range is tested on the long long before the cast, so a huge number cannot be
        // narrowed into a valid channel.
        if (channel < 0 || channel > 1023 || !bands::is_channel(band, static_cast<KvLong>(channel))) {
          p.fail("channel", std::to_string(channel) + " is not a " + bands::band_label(band) + " channel (" +
                                bands::channel_ranges(band) + ")");
        }
        power.channel = static_cast<KvLong>(channel);
        // Looked up before the push_back below; at returns the first match, so a second entry for
        // the channel would stay hidden.
        if (g.at(power.channel)) p.fail("channel", std::to_string(channel) + " is given twice");
        for (const long long pcl : p.integers("pcl")) {
          if (!bands::is_pcl(band, static_cast<KvLong>(pcl))) {
            p.fail("pcl", "holds " + std::to_string(pcl) + ", outside " + bands::band_label(band) + "'s " +
                              bands::pcl_ranges(band));
          }
          power.pcls.push_back(static_cast<KvLong>(pcl));
        }
        power.dbm = p.numbers("dbm");
        if (power.pcls.empty()) p.fail("pcl", "is empty");
        // pcls and dbm are matched by index, dbm[i] being the power at pcls[i], so their lengths
        // must agree.
        if (power.dbm.size() != power.pcls.size()) {
          p.fail("dbm", "has " + std::to_string(power.dbm.size()) + " values for " +
                            std::to_string(power.pcls.size()) + " PCLs");
        }
        g.power.push_back(std::move(power));
      }
      if (g.power.empty()) b->fail("power", "is missing: the handset's power at the band's channels ([[" +
                                                std::string(bands::band_name(band)) + ".power]])");
    }
    if (golden.bands.empty()) return path + ": no band (a [[gsm900.power]] table with channel, pcl, dbm)";
    if (golden.imei.empty()) return path + ": [handset] imei: is missing: the golden handset is known by it";
    return golden;
  } catch (const TomlError &error) {
    return std::string(error.what());
  }
}

std::variant<GoldenHandset, std::string> read_golden_file(const std::string &path) {
  std::string text;
  if (const std::string error = read_text_file(path, text); !error.empty()) return error;
  return parse_golden(text, path);
}

}  // namespace korvane::calibration
