/*
 * Turns a Band into its names, its channel numbers and uplink frequencies, its power control
 * levels with their nominal power and tolerance, and a default cell. Nothing here keeps state
 * beyond constant tables, so the functions can be called in any order. The tests of a channel or
 * level stand apart from the calculations: uplink_mhz, nominal_power_dbm and power_tolerance_db
 * compute with whatever number they get, so a caller checks it first with is_channel or is_pcl.
 */
#include "bands/bands.h"

#include "util/text.h"

#include <algorithm>
#include <cctype>

namespace korvane::bands {

using util::lower;

namespace {

bool is_low_band(Band band) { return band == Band::kGsm850 || band == Band::kGsm900; }

struct BandNames {
  Band band;
  // Must be in lower case: band_from_name lowers its input but compares this text as it stands.
  const char *name;
  const char *label;
};

constexpr BandNames kNames[] = {{Band::kGsm850, "gsm850", "GSM850"},
                                {Band::kGsm900, "gsm900", "GSM900"},
                                {Band::kDcs1800, "dcs1800", "DCS1800"},
                                {Band::kPcs1900, "pcs1900", "PCS1900"}};

// The search result is dereferenced without a look at the end, so kNames must hold a row for every
// Band; a new enumerator needs its row first.
const BandNames &names_of(Band band) {
  return *std::find_if(std::begin(kNames), std::end(kNames),
                       [band](const BandNames &n) { return n.band == band; });
}

}  // namespace

std::optional<Band> band_from_name(std::string_view name) {
  const std::string lowered = lower(name);
  for (const BandNames &n : kNames) {
    if (lowered == n.name) return n.band;
  }
  return std::nullopt;
}

const char *band_name(Band band) { return names_of(band).name; }
const char *band_label(Band band) { return names_of(band).label; }

double uplink_mhz(Band band, KvLong channel) {
  const double n = static_cast<double>(channel);
  switch (band) {
    // The upper numbers run on below channel 0: 975 gives 890 + 0.2 * (975 - 1024) = 880.2 MHz,
    // while 124 gives 914.8 MHz. Channel order is therefore not frequency order in this band.
    case Band::kGsm900: return channel >= 975 ? 890.0 + 0.2 * (n - 1024) : 890.0 + 0.2 * n;
    case Band::kDcs1800: return 1710.2 + 0.2 * (n - 512);
    case Band::kPcs1900: return 1850.2 + 0.2 * (n - 512);
    case Band::kGsm850: return 824.2 + 0.2 * (n - 128);
  }
  return 0.0;
}

bool is_channel(Band band, KvLong channel) {
  switch (band) {
    case Band::kGsm850: return channel >= 128 && channel <= 251;
    case Band::kGsm900: return (channel >= 0 && channel <= 124) || (channel >= 975 && channel <= 1023);
    case Band::kDcs1800: return channel >= 512 && channel <= 885;
    case Band::kPcs1900: return channel >= 512 && channel <= 810;
  }
  return false;
}

std::string channel_ranges(Band band) {
  switch (band) {
    case Band::kGsm850: return "128-251";
    case Band::kGsm900: return "0-124, 975-1023";
    case Band::kDcs1800: return "512-885";
    case Band::kPcs1900: return "512-810";
  }
  return "";
}

// The order carries meaning: power_settling_seconds takes the front and back as the band's highest
// and lowest power. DCS1800 and PCS1900 therefore start at 29 and 30, before 0.
const std::vector<KvLong> &pcls_by_power(Band band) {
  static const std::vector<KvLong> kLow{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
  static const std::vector<KvLong> kDcs{29, 30, 31, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  static const std::vector<KvLong> kPcs{30, 31, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  switch (band) {
    case Band::kDcs1800: return kDcs;
    case Band::kPcs1900: return kPcs;
    case Band::kGsm850:
    case Band::kGsm900: break;
  }
  return kLow;
}

bool is_pcl(Band band, KvLong pcl) {
  const std::vector<KvLong> &pcls = pcls_by_power(band);
  return std::find(pcls.begin(), pcls.end(), pcl) != pcls.end();
}

std::string pcl_ranges(Band band) {
  switch (band) {
    case Band::kDcs1800: return "29-31, 0-15";
    case Band::kPcs1900: return "30-31, 0-15";
    case Band::kGsm850:
    case Band::kGsm900: break;
  }
  return "0-19";
}

KvLong usual_top_pcl(Band band) { return is_low_band(band) ? 5 : 0; }
KvLong lowest_power_pcl(Band band) { return is_low_band(band) ? 19 : 15; }

double nominal_power_dbm(Band band, KvLong pcl) {
  const double level = static_cast<double>(pcl);
  // The formula starts at PCL 3 with 37 dBm; at PCL 0 it would give 43 dBm, so the first three
  // levels are held at 39.
  if (is_low_band(band)) return pcl <= 2 ? 39.0 : 43.0 - 2.0 * level;
  if (pcl <= 15) return 30.0 - 2.0 * level;
  // DCS1800 29 to 31: 36, 34, 32 dBm; PCS1900 30 and 31: 33 and 32 dBm.
  if (band == Band::kPcs1900) return pcl == 30 ? 33.0 : 32.0;
  return 36.0 - 2.0 * (level - 29.0);
}

double power_tolerance_db(Band band, KvLong pcl) {
  if (is_low_band(band)) {
    if (pcl <= 2) return 2.0;
    return pcl <= 15 ? 3.0 : 5.0;
  }
  if (band == Band::kDcs1800 && pcl == 29) return 2.0;
  if (band == Band::kPcs1900 && pcl >= 30) return 2.0;
  // The highest-power levels with 2 dB have returned above; without those tests first, DCS1800 29
  // and PCS1900 30 would fall under pcl > 15 and get 3 dB.
  if (pcl > 15 || pcl <= 8) return 3.0;  // DCS1800 30 and 31
  return pcl <= 13 ? 4.0 : 5.0;
}

// Channels in the middle of each band, the traffic channel apart from the
// broadcast channel so that a wrong channel setting shows.
CellSettings default_cell(Band band) {
  CellSettings cell;
  switch (band) {
    case Band::kGsm850: cell.bcch_channel = 190; cell.tch_channel = 189; break;
    case Band::kGsm900: cell.bcch_channel = 30; cell.tch_channel = 62; break;
    case Band::kDcs1800: cell.bcch_channel = 700; cell.tch_channel = 698; break;
    case Band::kPcs1900: cell.bcch_channel = 661; cell.tch_channel = 660; break;
  }
  // Filled after the switch because both lists repeat the channels chosen there: GSM900 gets {62}
  // and {30}.
  cell.hopping_channels = {cell.tch_channel};
  cell.ba_list = {cell.bcch_channel};
  return cell;
}

}  // namespace korvane::bands
