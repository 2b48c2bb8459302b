// Read-back of the simulated tester for tests: every setting a band session
// holds, its signalling state, and the virtual handset. Values are copies
// taken at the moment of the call, after the model has caught up with
// sim::now() (so a camping delay that has run out shows as state 2).
//
// Units: levels in dBm, attenuations in dB, frequency offset in Hz, times in
// seconds. Connectors are numbered 1 (RF1) to 4 (RF4). A setting that was
// never sent holds the tester's default (see docs/simulator.md).
#ifndef SIM_READBACK_H
#define SIM_READBACK_H

#include <array>
#include <optional>
#include <string>
#include <vector>

#include <korvane/korvane.h>

namespace sim {

// Band numbers as RSCMU_Init_GSM_Sig takes them.
enum class Band : KvLong { kGsm900 = 1, kDcs1800 = 2, kPcs1900 = 3, kGsm850 = 4 };

// The sensitivity (error-ratio) measurement set-up of a band.
struct SensitivitySetup {
  std::array<KvLong, 2> level_keys{1, 1};  // the two leading arguments of ConfSensContLevUtim
  double level = -104.0;                   // traffic level during the measurement
  KvLong selector = 0;                     // 0 bit error ratio, 1 RBER/FER
  KvLong frames = 100;                     // frames to measure
  std::array<KvLong, 4> repetition{};      // ConfSensContRep arguments
};

struct BandSettings {
  Band band = Band::kGsm900;
  KvLong signalling_state = 0;
  bool check_status = true;  // RSCMU_setCheckStatus

  // Connectors and external attenuations (per connector, index 0 = RF1).
  KvLong input_connector = 2;
  KvLong output_connector = 2;
  std::array<double, 4> input_attenuation{};
  std::array<double, 4> output_attenuation{};

  // Broadcast and traffic channels.
  KvLong bcch_channel = 0;
  double bcch_level = -60.0;
  KvLong cch_mode = 0;
  double frequency_offset = 0.0;
  KvLong tch_channel = 0;
  double tch_level = -70.0;
  double tch_unused_level = -70.0;
  KvLong timeslot = 3;
  KvLong pcl = 0;  // power control level of the mobile (raw command or in call)

  // Frequency hopping and neighbour list.
  KvLong hopping_list_sequence = 0;        // sequence the channel list belongs to
  std::vector<KvLong> hopping_channels;    // ConfBssTchFhopChan
  KvLong hopping_sequence = 0;             // ProcBssTchFhopSeq: 0 off
  std::vector<KvLong> ba_list;             // ConfNetwBal

  // Network.
  KvLong lac = 1;
  KvLong mcc = 1;
  KvLong mnc = 1;
  KvLong mnc_three_digits = 0;  // ConfNetwIdenMncDig: 0 two digits, 1 three
  KvLong traffic_mode = 0;
  KvLong bit_stream = 0;
  KvLong bs_pa_mfrms = 2;
  std::array<KvLong, 2> mtc_timer{0, 0};     // ConfNetwTimMtc: enable, seconds
  std::array<KvLong, 5> network_timers{};    // ConfNetwTim arguments

  // Mobile signalling.
  KvLong slot_mode = 0;
  KvLong dtx = 0;
  KvLong timing_advance = 0;
  KvLong single_slot_loop = 0;
  KvLong multislot_loop = 0;
  KvLong measured_slot = 3;

  // Measurements, triggers and paths.
  SensitivitySetup sensitivity;
  std::array<KvLong, 2> modulation_control{0, 1};  // NSig_ConfModCont: (selector, burst number)
  KvLong iq_path = 0;
  std::array<KvLong, 4> trigger_signal{};          // ExtTrigOutSignal per driver pin 0..3
  std::array<KvLong, 4> trigger_delay_enabled{};   // ExtTrigOutDelayEnable per pin
  KvLong trigger_delay = 0;
  KvLong handover_target = 0;  // ConfHandTarg: 0 none selected
};

struct HandsetView {
  bool present = true;
  std::optional<Band> serving;  // the band it is synchronised or in a call on
  bool in_call = false;
  KvLong pcl = 0;               // power control level it transmits at in a call
};

namespace inspect {

// The settings of an open band session; nullopt for any other handle.
std::optional<BandSettings> band(KvULong band_session);

// The signalling state, as RSCMU_GSM_Sig_SensSignStat would report it.
std::optional<KvLong> state(KvULong band_session);

// The handset of the tester that `session` (base or band) belongs to.
std::optional<HandsetView> handset(KvULong session);

// True while `session` (base or band) is open.
bool is_open(KvULong session);

// Text of the trace line the last driver call on this tester produced ("" when
// none), whether or not tracing is enabled.
std::string last_trace_line(KvULong session);

}  // namespace inspect

}  // namespace sim

#endif
