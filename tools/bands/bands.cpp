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
  const char *name;
  const char *label;
};

constexpr BandNames kNames[] = {{Band::kGsm850, "gsm850", "GSM850"},
                                {Band::kGsm900, "gsm900", "GSM900"},
                                {Band::kDcs1800, "dcs1800", "DCS1800"},
                                {Band::kPcs1900, "pcs1900", "PCS1900"}};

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

KvLong lowest_pcl_number(Band band) { return is_low_band(band) ? 5 : 0; }
KvLong highest_pcl_number(Band band) { return is_low_band(band) ? 19 : 15; }

bool is_pcl(Band band, KvLong pcl) {
  return pcl >= lowest_pcl_number(band) && pcl <= highest_pcl_number(band);
}

double nominal_power_dbm(Band band, KvLong pcl) {
  const double top = is_low_band(band) ? 33.0 : 30.0;
  return top - 2.0 * static_cast<double>(pcl - lowest_pcl_number(band));
}

// The highest level of the handset's power class is held to +-2 dB; the
// tolerance widens towards the lowest levels.
double power_tolerance_db(Band band, KvLong pcl) {
  if (pcl == lowest_pcl_number(band)) return 2.0;
  if (is_low_band(band)) return pcl <= 15 ? 3.0 : 5.0;
  if (pcl <= 8) return 3.0;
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
  cell.hopping_channels = {cell.tch_channel};
  cell.ba_list = {cell.bcch_channel};
  return cell;
}

}  // namespace korvane::bands
