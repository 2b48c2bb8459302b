// One simulated tester: four band units with their settings and signalling
// state machines, the virtual handset that camps on them, and the running
// measurements. Time moves only when the dispatcher calls advance() with the
// clock's present time at each driver call; every transition happens at the
// time it was due, whenever it is looked at, so polling does not change
// what happens.
#ifndef SIM_MODEL_TESTER_H
#define SIM_MODEL_TESTER_H

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "args.h"
#include "measurement.h"
#include "noise.h"
#include "scenario.h"
#include "sim_readback.h"
#include "trace.h"

namespace sim {

// Signalling states as the tester reports them.
namespace state {
constexpr RsLong kOff = 0;
constexpr RsLong kOn = 1;
constexpr RsLong kSynchronised = 2;
constexpr RsLong kCall = 3;
constexpr RsLong kCallFive = 5;  // counts as a call for in-call changes and error ratios
constexpr RsLong kCallSetUp = 6;
}  // namespace state

// A timed transition of one band, at most one pending at a time.
struct Event {
  enum class Kind { kCamp, kAnswer, kPageTimeout, kDrop, kMobileCall } kind;
  double at;
};

// The split sensitivity measurement (started by InitSens, fetched with mode 6).
struct SensitivityRun {
  bool started = false;
  bool aborted = false;  // the call ended before the last frame
  double start = 0.0;
  double end = 0.0;
  double margin = 0.0;  // dB above the handset's sensitivity
  RsLong frames = 0;
  std::optional<ErrorRatios> result;  // drawn when first fetched
};

struct BandUnit {
  BandSettings settings;
  RsULong session = 0;  // 0 while no session is open on it
  std::optional<Event> pending;
  SensitivityRun run;
  Band band() const { return settings.band; }
  RsLong state() const { return settings.signalling_state; }
};

// Codes of FetcSensStat.
namespace measurement_status {
constexpr RsLong kIdle = 0;
constexpr RsLong kRunning = 1;
constexpr RsLong kFinished = 2;
constexpr RsLong kAborted = 3;
}  // namespace measurement_status

class Tester {
 public:
  Tester(Scenario scenario, Trace trace, std::uint64_t seed, double opened_at);

  BandUnit &unit(Band band);
  BandUnit *unit_of_session(RsULong session);
  const Scenario &scenario() const { return scenario_; }
  Trace &trace() { return trace_; }
  double opened_at() const { return opened_at_; }
  double now() const { return now_; }
  HandsetView handset_view() const;

  // Applies every transition due up to time t, in time order.
  void advance(double t);
  // Starts camping if the handset is free and a cell suits it.
  void seek_cell(double at);

  // Records why a call failed, for RSCMU_error_message; returns `status`.
  RsLong reject(RsLong status, std::string detail);
  std::optional<std::string> detail_of(RsLong status) const;

  // Counts a call of `operation`; returns its number (from 1).
  RsLong count_call(const std::string &operation) { return ++calls_[operation]; }
  std::string last_trace_line;

  // Signalling.
  RsLong signalling_action(BandUnit &u, RsLong action);
  RsLong call_to_mobile(BandUnit &u);
  RsLong release_call(BandUnit &u);
  RsLong handover(BandUnit &from, RsULong target_session);
  bool call_is_up(const BandUnit &u) const;
  // Seconds the tester measures for operation `op` on `u` before it can
  // answer; 0 for an operation that answers at once.
  double measuring_seconds(const BandUnit &u, std::string_view op, const Args &args) const;
  // A level the tester sends, as it arrives at the handset.
  double level_at_handset(const BandUnit &u, double level) const;

  // Readings: the no-result values outside a call.
  RsLong read_power(BandUnit &u, const Args &a);
  RsLong read_rx_level(BandUnit &u, RsLong *level);
  RsLong read_modulation(BandUnit &u, const Args &a);
  RsLong read_imei(BandUnit &u, const Args &a);
  RsLong start_sensitivity(BandUnit &u);
  RsLong sensitivity_status(BandUnit &u, const Args &a);
  // Res_BER / Res_Rfer: mode 5 measures now, mode 6 fetches the started run.
  RsLong error_ratios(BandUnit &u, RsLong mode, ErrorRatios &out, bool &present);

 private:
  void set_state(BandUnit &u, RsLong value, double at);
  void synchronise(BandUnit &u, double at);
  void establish(BandUnit &u, double at, double call_since);
  void leave(BandUnit &u, RsLong value, double at);  // the handset is gone from u
  void apply(BandUnit &u, const Event &e);
  void apply(const ForcedState &f);
  bool suits(const BandUnit &u) const;
  double page_timeout(const BandUnit &u) const;
  double input_correction(const BandUnit &u) const;
  // What the handset transmits at the band's PCL: its nominal power, at
  // most the handset's maximum, and the handset's offset.
  double transmitted_power(const BandSettings &s) const;
  double cabling_loss(const BandUnit &u, bool uplink, RsLong channel, double configured) const;

  Scenario scenario_;
  Trace trace_;
  Noise noise_;
  double opened_at_;
  double now_;
  std::array<BandUnit, 4> units_;
  std::size_t next_forced_ = 0;  // forced states are sorted by time

  // The handset: the band it is on (camping or synchronised), -1 for none.
  int serving_ = -1;
  bool camped_ = false;  // false while still camping on serving_
  double call_since_ = 0.0;

  std::map<std::string, RsLong> calls_;
  RsLong last_status_ = 0;
  std::string last_detail_;
};

}  // namespace sim

#endif
