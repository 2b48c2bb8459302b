/*
 * Answers questions about GSM channels and power control levels from the band and number alone,
 * with no stored state, so calls may come in any order. The power rules split the bands into two
 * groups through is_low_band, while the channel rules treat each band separately. The return after
 * each switch serves a Band value outside the four enumerators.
 */
#include "gsm.h"

#include <algorithm>

namespace sim::gsm {

// Takes the raw number so that it can be checked before a cast to Band; 0 and 5 are refused.
bool is_band_number(RsLong number) { return number >= 1 && number <= kBandCount; }

// GSM900 (1) gives 0 and GSM850 (4) gives 3, the order of HandsetProfile::max_power. The band must
// be one of the four.
int band_index(Band band) { return static_cast<int>(band) - 1; }

const char *band_name(Band band) {
  switch (band) {
    case Band::kGsm900: return "GSM900";
    case Band::kDcs1800: return "DCS1800";
    case Band::kPcs1900: return "PCS1900";
    case Band::kGsm850: return "GSM850";
  }
  return "?";
}

bool is_arfcn(Band band, RsLong channel) {
  switch (band) {
    case Band::kGsm900: return (channel >= 0 && channel <= 124) || (channel >= 975 && channel <= 1023);
    case Band::kDcs1800: return channel >= 512 && channel <= 885;
    case Band::kPcs1900: return channel >= 512 && channel <= 810;
    case Band::kGsm850: return channel >= 128 && channel <= 251;
  }
  return false;
}

// Must be kept in step with the limits in is_arfcn.
std::string arfcn_ranges(Band band) {
  switch (band) {
    case Band::kGsm900: return "0-124, 975-1023";
    case Band::kDcs1800: return "512-885";
    case Band::kPcs1900: return "512-810";
    case Band::kGsm850: return "128-251";
  }
  return "";
}

namespace {
bool is_low_band(Band band) { return band == Band::kGsm900 || band == Band::kGsm850; }
}  // namespace

RsLong min_pcl(Band band) { return is_low_band(band) ? 5 : 0; }
RsLong max_pcl(Band band) { return is_low_band(band) ? 19 : 15; }
bool is_pcl(Band band, RsLong pcl) { return pcl >= min_pcl(band) && pcl <= max_pcl(band); }
// Wider than is_pcl: on DCS1800, 20 is settable although max_pcl is 15.
RsLong highest_settable_pcl(Band band) { return is_low_band(band) ? 19 : 31; }

// TS 45.005 4.1.1. GSM850/900: 39 dBm at PCL 0 to 2, 2 dB less per step
// to 5 dBm at PCL 19. DCS/PCS: 30 dBm at PCL 0 to 0 dBm at PCL 15, which
// the reserved levels 16 to 28 give too; DCS1800 36, 34, 32 dBm at PCL 29,
// 30, 31, PCS1900 33 and 32 dBm at 30 and 31.
double nominal_power(Band band, RsLong pcl) {
  const double level = static_cast<double>(pcl);
  if (is_low_band(band)) return std::min(39.0, 43.0 - 2.0 * level);
  if (pcl <= 15) return 30.0 - 2.0 * level;
  if (pcl <= 28) return 0.0;
  // PCS1900 gives 0 dBm at 29, like the reserved levels; 30 gives 63 - 30 = 33.
  if (band == Band::kPcs1900) return pcl == 29 ? 0.0 : 63.0 - level;
  return 94.0 - 2.0 * level;
}

double uplink_mhz(Band band, RsLong channel) {
  const double n = static_cast<double>(channel);
  switch (band) {
    // Channels from 975 continue downwards from channel 0: 1023 gives 889.8 MHz, one step below
    // 890.0, and 975 gives 880.2.
    case Band::kGsm900: return channel >= 975 ? 890.0 + 0.2 * (n - 1024) : 890.0 + 0.2 * n;
    case Band::kDcs1800: return 1710.2 + 0.2 * (n - 512);
    case Band::kPcs1900: return 1850.2 + 0.2 * (n - 512);
    case Band::kGsm850: return 824.2 + 0.2 * (n - 128);
  }
  return 0.0;
}

RsLong low_channel(Band band) {
  switch (band) {
    case Band::kGsm900: return 1;
    case Band::kDcs1800:
    case Band::kPcs1900: return 512;
    case Band::kGsm850: return 128;
  }
  return 0;
}

RsLong middle_channel(Band band) {
  switch (band) {
    case Band::kGsm900: return 62;
    case Band::kDcs1800: return 698;
    case Band::kPcs1900: return 661;
    case Band::kGsm850: return 190;
  }
  return 0;
}

RsLong high_channel(Band band) {
  switch (band) {
    case Band::kGsm900: return 124;
    case Band::kDcs1800: return 885;
    case Band::kPcs1900: return 810;
    case Band::kGsm850: return 251;
  }
  return 0;
}

RsLong default_bcch_channel(Band band) {
  switch (band) {
    case Band::kGsm900: return 30;
    case Band::kDcs1800: return 700;
    case Band::kPcs1900: return 661;
    case Band::kGsm850: return 190;
  }
  return 0;
}

// Differs from default_bcch_channel in every band, so the two defaults never share a carrier.
RsLong default_tch_channel(Band band) {
  switch (band) {
    case Band::kGsm900: return 62;
    case Band::kDcs1800: return 698;
    case Band::kPcs1900: return 660;
    case Band::kGsm850: return 189;
  }
  return 0;
}

}  // namespace sim::gsm
