// GSM rules the tester enforces and the handset follows: channel ranges,
// power control levels and carrier frequencies per band.
#ifndef SIM_MODEL_GSM_H
#define SIM_MODEL_GSM_H

#include <string>

#include "sim_readback.h"

namespace sim::gsm {

constexpr int kBandCount = 4;
// One TDMA frame: 120 ms / 26.
constexpr double kFrameSeconds = 0.120 / 26.0;
// Bits per speech frame (full rate): class Ib and class II.
constexpr int kClassIbBits = 132;
constexpr int kClassIIBits = 78;

bool is_band_number(RsLong number);
int band_index(Band band);  // 0..3
const char *band_name(Band band);

bool is_arfcn(Band band, RsLong channel);
std::string arfcn_ranges(Band band);  // e.g. "0-124, 975-1023"

RsLong min_pcl(Band band);
RsLong max_pcl(Band band);
bool is_pcl(Band band, RsLong pcl);
// The levels the tester accepts: GSM850/900 0 to 19, DCS/PCS 0 to 31.
RsLong highest_settable_pcl(Band band);
// Nominal transmit power of a power control level, in dBm.
double nominal_power(Band band, RsLong pcl);

// Carrier frequency the mobile transmits on (uplink), in MHz.
double uplink_mhz(Band band, RsLong channel);

// The low, middle and high channel of the band, where a bench calibrates its
// cabling: GSM900 1, 62, 124; DCS1800 512, 698, 885; PCS1900 512, 661, 810;
// GSM850 128, 190, 251.
RsLong low_channel(Band band);
RsLong middle_channel(Band band);
RsLong high_channel(Band band);

RsLong default_bcch_channel(Band band);
RsLong default_tch_channel(Band band);

}  // namespace sim::gsm

#endif
