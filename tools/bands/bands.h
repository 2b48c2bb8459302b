// The four GSM bands as a handset test sees them: channel numbers, power
// control levels with their nominal power and tolerance, and the cell the
// default test sets up.
#ifndef KORVANE_TOOLS_BANDS_BANDS_H
#define KORVANE_TOOLS_BANDS_BANDS_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <korvane/korvane.h>

namespace korvane::bands {

enum class Band { kGsm850, kGsm900, kDcs1800, kPcs1900 };

// "gsm850", "gsm900", "dcs1800", "pcs1900" (any case); nullopt for others.
std::optional<Band> band_from_name(std::string_view name);
// The lower-case name used on the command line and in plan files.
const char *band_name(Band band);
// The name as a test report shows it: "GSM900".
const char *band_label(Band band);

// The uplink carrier of a channel in MHz (3GPP TS 45.005, 2: 200 kHz apart):
// what the station's losses are interpolated over.
double uplink_mhz(Band band, KvLong channel);

// Channel numbers (ARFCN) of the band, and their ranges as text ("0-124, 975-1023").
bool is_channel(Band band, KvLong channel);
std::string channel_ranges(Band band);

// Power control levels (3GPP TS 45.005 4.1.1): GSM850/GSM900 0 to 19,
// DCS1800 29 to 31 and 0 to 15, PCS1900 30, 31 and 0 to 15; each band's
// levels from the highest power down, and as text ("29-31, 0-15").
const std::vector<KvLong> &pcls_by_power(Band band);
bool is_pcl(Band band, KvLong pcl);
std::string pcl_ranges(Band band);
// The highest level of the usual handset (class 4 on GSM850/GSM900, class 1
// on DCS1800/PCS1900): PCL 5 or 0; and the band's lowest-power level, 19 or 15.
KvLong usual_top_pcl(Band band);
KvLong lowest_power_pcl(Band band);

// Nominal transmit power of a PCL in dBm (TS 45.005 4.1.1): GSM850/GSM900
// 39 dBm at PCL 0 to 2, then 2 dB less per level down to 5 dBm at PCL 19;
// DCS1800 36, 34, 32 dBm at PCL 29, 30, 31 and 30 dBm at PCL 0 down to 0 dBm
// at PCL 15; PCS1900 33, 32 dBm at PCL 30, 31, then as DCS1800.
double nominal_power_dbm(Band band, KvLong pcl);
// Tolerance of that power in dB for normal test conditions, as the PCL table
// of TS 45.005 4.1.1 gives it; a handset's highest level is held to +-2 dB
// instead (limits::power_limits).
double power_tolerance_db(Band band, KvLong pcl);

// The cell a test sets up when the plan asks for nothing else.
struct CellSettings {
  KvLong bcch_channel = 0;
  KvLong tch_channel = 0;
  double bcch_level_dbm = -60.0;
  double tch_level_dbm = -70.0;
  double unused_tch_level_dbm = -70.0;
  KvLong timeslot = 3;
  KvLong input_connector = 2;   // RF2, the usual bidirectional port
  KvLong output_connector = 2;
  double input_attenuation_db = 0.0;
  double output_attenuation_db = 0.0;
  // The plan gave attn-in= / attn-out=: they win over the station's losses.
  bool input_attenuation_given = false;
  bool output_attenuation_given = false;
  bool random_lac = false;
  KvLong lac = 1;
  KvInt operator_preset = 3;  // MCC 1, MNC 1: the test network
  std::vector<KvLong> hopping_channels;  // the list hopping would use (not switched on)
  std::vector<KvLong> ba_list;           // neighbour broadcast channels
};
CellSettings default_cell(Band band);

}  // namespace korvane::bands

#endif
