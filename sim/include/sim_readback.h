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

#include <rscmu/types.h>

namespace sim {

// Band numbers as RSCMU_Init_GSM_Sig takes them.
enum class Band : RsLong { kGsm900 = 1, kDcs1800 = 2, kPcs1900 = 3, kGsm850 = 4 };

// The sensitivity (error-ratio) measurement set-up of a band.
struct SensitivitySetup {
  std::array<RsLong, 2> level_keys{1, 1};  // the two leading arguments of ConfSensContLevUtim
  double level = -104.0;                   // traffic level during the measurement
  RsLong selector = 0;                     // 0 bit error ratio, 1 RBER/FER
  RsLong frames = 100;                     // frames to measure
  std::array<RsLong, 4> repetition{};      // ConfSensContRep arguments
};

struct BandSettings {
  Band band = Band::kGsm900;
  RsLong signalling_state = 0;
  bool check_status = true;  // RSCMU_setCheckStatus

  // Connectors and external attenuations (per connector, index 0 = RF1).
  RsLong input_connector = 2;
  RsLong output_connector = 2;
  std::array<double, 4> input_attenuation{};
  std::array<double, 4> output_attenuation{};

  // Broadcast and traffic channels.
  RsLong bcch_channel = 0;
  double bcch_level = -60.0;
  RsLong cch_mode = 0;
  double frequency_offset = 0.0;
  RsLong tch_channel = 0;
  double tch_level = -70.0;
  double tch_unused_level = -70.0;
  RsLong timeslot = 3;
  RsLong pcl = 0;  // power control level of the mobile (raw command or in call)

  // Frequency hopping and neighbour list.
  RsLong hopping_list_sequence = 0;        // sequence the channel list belongs to
  std::vector<RsLong> hopping_channels;    // ConfBssTchFhopChan
  RsLong hopping_sequence = 0;             // ProcBssTchFhopSeq: 0 off
  std::vector<RsLong> ba_list;             // ConfNetwBal

  // Network.
  RsLong lac = 1;
  RsLong mcc = 1;
  RsLong mnc = 1;
  RsLong mnc_three_digits = 0;  // ConfNetwIdenMncDig: 0 two digits, 1 three
  RsLong traffic_mode = 0;
  RsLong bit_stream = 0;
  RsLong bs_pa_mfrms = 2;
  std::array<RsLong, 2> mtc_timer{0, 0};     // ConfNetwTimMtc: enable, seconds
  std::array<RsLong, 5> network_timers{};    // ConfNetwTim arguments

  // Mobile signalling.
  RsLong slot_mode = 0;
  RsLong dtx = 0;
  RsLong timing_advance = 0;
  RsLong single_slot_loop = 0;
  RsLong multislot_loop = 0;
  RsLong measured_slot = 3;

  // Measurements, triggers and paths.
  SensitivitySetup sensitivity;
  std::array<RsLong, 2> modulation_control{0, 1};  // NSig_ConfModCont: (selector, burst number)
  RsLong iq_path = 0;
  std::array<RsLong, 4> trigger_signal{};          // ExtTrigOutSignal per driver pin 0..3
  std::array<RsLong, 4> trigger_delay_enabled{};   // ExtTrigOutDelayEnable per pin
  RsLong trigger_delay = 0;
  RsLong handover_target = 0;  // ConfHandTarg: 0 none selected
};

struct HandsetView {
  bool present = true;
  std::optional<Band> serving;  // the band it is synchronised or in a call on
  bool in_call = false;
  RsLong pcl = 0;               // power control level it transmits at in a call
};

namespace inspect {

// The settings of an open band session; nullopt for any other handle.
std::optional<BandSettings> band(RsULong band_session);

// The signalling state, as RSCMU_GSM_Sig_SensSignStat would report it.
std::optional<RsLong> state(RsULong band_session);

// The handset of the tester that `session` (base or band) belongs to.
std::optional<HandsetView> handset(RsULong session);

// True while `session` (base or band) is open.
bool is_open(RsULong session);

// Text of the trace line the last driver call on this tester produced ("" when
// none), whether or not tracing is enabled.
std::string last_trace_line(RsULong session);

// True when the tester of `session` writes its trace somewhere (a file or stderr).
bool is_tracing(RsULong session);

}  // namespace inspect

}  // namespace sim

#endif
