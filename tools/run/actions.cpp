/*
 * Carries out one plan step on the tester and returns what it read. take_action visits the step's
 * action with a short-lived Actions object, whose overload for that kind of step makes the library
 * calls through the tester and gathers their results. What must outlast a step lives in the shared
 * TesterState: the cell of a band, the band that has the call, and the times by which the handset
 * will have settled. Cell, channel, power and handover steps push those times forward and
 * measuring steps wait for them, so steps must run in plan order on one state.
 */
#include "run/actions.h"

#include <algorithm>
#include <string>

#include "bands/settling.h"
#include "plan/step_kinds.h"
#include "run/judge.h"

namespace korvane::run {

using bands::default_cell;
using bands::kChannelChangeSeconds;
using bands::kReportSettlingSeconds;
using bands::power_settling_seconds;
using plan::CallMobile;
using plan::ChangeChannel;
using plan::ConfigureCell;
using plan::Handover;
using plan::MeasureErrorRatios;
using plan::MeasureModulation;
using plan::MeasurePower;
using plan::MeasureRxLevel;
using plan::OperatorPrompt;
using plan::ReadImei;
using plan::ReleaseCall;
using plan::SearchSensitivity;
using plan::SelectBand;
using plan::SwitchOff;
using plan::kPowerRetrySeconds;
using plan::kRxLevelDelaySeconds;

namespace {

// Statistics mode of the modulation reading, passed through to the driver.
constexpr KvLong kModulationStatMode = 0;

// Cell and mobile codes the test does not vary: the tester's own defaults,
// except BS_PA_MFRMS 2, the shortest paging cycle, so that calls set up fast.
constexpr KvLong kControlChannelMode = 0;
constexpr double kFrequencyOffsetHz = 0.0;
constexpr KvLong kTrafficMode = 0;
constexpr KvLong kBitStream = 0;
constexpr KvLong kBsPaMfrms = 2;
constexpr KvLong kSingleSlotMode = 0;
constexpr KvLong kDtxOff = 0;
constexpr KvLong kTimingAdvance = 0;
constexpr KvLong kTestLoop = 0;
constexpr KvInt kShortMnc = 1;  // preset 0: the two-digit MNC

// Joins the channels with single spaces, so 1, 5 and 10 give "1 5 10"; an empty list gives an
// empty text.
std::string channel_text(const std::vector<KvLong> &channels) {
  std::string text;
  for (KvLong channel : channels) text += (text.empty() ? "" : " ") + std::to_string(channel);
  return text;
}

std::string arg(KvLong value) { return std::to_string(value); }
std::string arg(KvULong value) { return std::to_string(value); }
std::string arg(double value) { return log_number(value); }
// The arrow marks a value that the library call hands back, as against one passed in.
std::string out(KvLong value) { return "->" + std::to_string(value); }
std::string out(double value) { return "->" + log_number(value); }

// std::visit needs an overload for every kind of action, so a new kind of step does not compile
// until it has one here.
class Actions {
 public:
  Actions(const Step &step, ActionContext &context)
      : step_(step), band_(step.band), tester_(context.tester), state_(context.state), context_(context) {}

  // Nothing is sent: a step carries its own band, and the constructor has already taken it.
  Readings operator()(const SelectBand &) { return BandSelected{}; }

  // The four exports build one cell: once one has failed, the later ones
  // would set up a cell the tester holds only in part, so the step ends
  // there, and its row names the one that failed.
  Readings operator()(const ConfigureCell &configure) {
    // A copy, so that the attenuations worked out below go to the tester and into the state while
    // the plan's step stays as written.
    CellSettings c = configure.cell;
    const AppliedAttenuation attenuation = attenuation_for(c, band_, context_.correction);
    c.input_attenuation_db = attenuation.input_db;
    c.output_attenuation_db = attenuation.output_db;
    const KvULong h = session();
    const std::string hopping = channel_text(c.hopping_channels);
    const std::string ba_list = channel_text(c.ba_list);
    // Buffers of their own, because the export is given plain char pointers. A vector adds no
    // terminator, hence the zeros appended; an empty list still yields a valid, empty C string.
    std::vector<char> hopping_text(hopping.begin(), hopping.end()), ba_text(ba_list.begin(), ba_list.end());
    hopping_text.push_back('\0');
    ba_text.push_back('\0');
    KvLong state = KV_STATE_OFF;
    // The calls are only described here; the loop below makes them in this order. The lambdas hold
    // c, h, state and the texts by reference, so all of these must stay in scope until the loop is
    // done.
    const std::vector<std::pair<const char *, std::function<KvLong()>>> exports{
        {"ConfigCmuGSM",
         [&] {
           return call("ConfigCmuGSM", h, [&] {
             return ConfigCmuGSM(h, c.random_lac ? 1 : 0, c.lac, c.input_connector, c.output_connector,
                                 c.input_attenuation_db, c.output_attenuation_db, c.bcch_level_dbm, c.bcch_channel,
                                 c.unused_tch_level_dbm);
           }, [&] {
             return arg(h) + ", " + (c.random_lac ? "1" : "0") + ", " + arg(c.lac) + ", " + arg(c.input_connector) +
                    ", " + arg(c.output_connector) + ", " + arg(c.input_attenuation_db) + ", " +
                    arg(c.output_attenuation_db) + ", " + arg(c.bcch_level_dbm) + ", " + arg(c.bcch_channel) + ", " +
                    arg(c.unused_tch_level_dbm);
           });
         }},
        {"AdvanceConfigCmuGSM",
         [&] {
           return call("AdvanceConfigCmuGSM", h, [&] {
             return AdvanceConfigCmuGSM(h, kControlChannelMode, kFrequencyOffsetHz, c.timeslot, kTrafficMode,
                                        kBitStream, kBsPaMfrms, kSingleSlotMode, kDtxOff, kTimingAdvance, kTestLoop,
                                        c.operator_preset, kShortMnc, hopping_text.data(), ba_text.data());
           }, [&] {
             return arg(h) + ", timeslot " + arg(c.timeslot) + ", operator " + std::to_string(c.operator_preset) +
                    ", hopping \"" + hopping + "\", BA list \"" + ba_list + "\"";
           });
         }},
        {"SetTchNumberGSM",
         [&] {
           return call("SetTchNumberGSM", h, [&] { return SetTchNumberGSM(h, &state, c.tch_channel); },
                       [&] { return arg(h) + ", " + out(state) + ", " + arg(c.tch_channel); }, &state);
         }},
        {"SetTchLevelGSM",
         [&] {
           return call("SetTchLevelGSM", h, [&] { return SetTchLevelGSM(h, &state, c.tch_level_dbm); },
                       [&] { return arg(h) + ", " + out(state) + ", " + arg(c.tch_level_dbm); }, &state);
         }},
    };
    // Must be a copy taken before the assignment: cell() returns a reference to the very entry
    // that the next line overwrites, and changed_in_call would then see no difference.
    const CellSettings before = state_.cell(band_);
    state_.cells[band_] = c;
    CellReadings readings;
    readings.attenuation = attenuation;
    for (const auto &[name, send] : exports) {
      // The status is stored before it is tested, so a failed export is the last entry of sent.
      readings.sent.emplace_back(name, status(send()));
      if (!readings.sent.back().second.ok()) break;
    }
    changed_in_call(before, c);
    readings.ended = tester_.elapsed();
    return readings;
  }

  // The channel moves first, then the attenuations follow it: the station's
  // losses at the new channel, unless the band's cell step gave its own.
  Readings operator()(const ChangeChannel &change) {
    // A reference into the state, so the new channel, level and attenuations remain in force for
    // later steps. A band without a cell step so far starts from its default cell.
    CellSettings &c = state_.cells.try_emplace(band_, default_cell(band_)).first->second;
    const CellSettings before = c;
    c.tch_channel = change.tch_channel;
    // Without a level in the step the cell keeps its present one, and SetTchLevelGSM is left out
    // below.
    if (change.tch_level_dbm) c.tch_level_dbm = *change.tch_level_dbm;
    ChannelReadings r;
    // Has to follow the assignment of the channel, since the losses are looked up for the cell as
    // it now stands.
    r.attenuation = attenuation_for(c, band_, context_.correction);
    c.input_attenuation_db = r.attenuation.input_db;
    c.output_attenuation_db = r.attenuation.output_db;
    const KvULong h = session();
    std::vector<std::pair<const char *, std::function<KvLong()>>> exports{
        {"SetTchNumberGSM",
         [&] {
           return call("SetTchNumberGSM", h, [&] { return SetTchNumberGSM(h, &r.state, c.tch_channel); },
                       [&] { return arg(h) + ", " + out(r.state) + ", " + arg(c.tch_channel); }, &r.state);
         }}};
    if (change.tch_level_dbm) {
      exports.emplace_back("SetTchLevelGSM", [&] {
        return call("SetTchLevelGSM", h, [&] { return SetTchLevelGSM(h, &r.state, c.tch_level_dbm); },
                    [&] { return arg(h) + ", " + out(r.state) + ", " + arg(c.tch_level_dbm); }, &r.state);
      });
    }
    exports.emplace_back("SetAttnGSM", [&] {
      return call("SetAttnGSM", h, [&] {
        return SetAttnGSM(h, c.input_connector, c.output_connector, c.input_attenuation_db, c.output_attenuation_db);
      }, [&] {
        return arg(h) + ", " + arg(c.input_connector) + ", " + arg(c.output_connector) + ", " +
               arg(c.input_attenuation_db) + ", " + arg(c.output_attenuation_db);
      });
    });
    for (const auto &[name, send] : exports) {
      r.sent.emplace_back(name, status(send()));
      if (!r.sent.back().second.ok()) break;
    }
    // SetAttnGSM reports no state, so this is the one left by the SetTch calls. It comes before
    // changed_in_call: if the call turns out to be gone, there is no handset left to wait for and
    // no settling time is set.
    state_.follow(band_, r.state);
    changed_in_call(before, c);
    r.ended = tester_.elapsed();
    return r;
  }

  Readings operator()(const CallMobile &mobile) {
    CallReadings r;
    const KvULong h = session();
    r.result = status(call("CallToMobileGSM", h, [&] { return CallToMobileGSM(h, &r.state, mobile.attempts); },
                           [&] { return arg(h) + ", " + out(r.state) + ", " + std::to_string(mobile.attempts); },
                           &r.state));
    // The state reached decides, not the result code. Any other state leaves no band with a call,
    // and the measuring steps that follow return NoCall without touching the tester.
    if (r.state == KV_STATE_CALL_ESTABLISHED) {
      state_.call_band = band_;
      state_.call_lost.clear();
    } else {
      state_.call_band.reset();
    }
    r.ended = tester_.elapsed();
    return r;
  }

  Readings operator()(const MeasurePower &power) {
    if (!have_call()) return NoCall{};
    PowerReadings readings;
    const KvULong h = session();
    Settling &settling = state_.settling[band_];
    for (const KvLong pcl : power.pcls) {
      // A stop is noticed between levels, so the readings may hold fewer levels than the step
      // lists.
      if (context_.stopping()) break;
      PowerReading r;
      r.pcl = pcl;
      r.set = status(call("SetPclGSM", h, [&] { return SetPclGSM(h, &r.state, pcl); },
                          [&] { return arg(h) + ", " + out(r.state) + ", " + arg(pcl); }, &r.state));
      if (r.set.ok()) {
        state_.follow(band_, r.state);
        // Worked out from the level ordered before, so settling.pcl may be replaced only after
        // this line. The later of the two times wins: if the power would settle at 10.5 s but a
        // channel change holds the transmitter until 10.8 s, the reading waits until 10.8 s.
        const double ordered = tester_.elapsed() + power_settling_seconds(band_, settling.pcl, pcl);
        settling.transmitter = std::max(settling.transmitter, ordered);
        settling.pcl = pcl;
        settle_until(settling.transmitter, "the handset's power at PCL " + std::to_string(pcl) + " (TS 45.008 4.7)");
        r.read = status(call("ReadPowerGSM", h, [&] { return ReadPowerGSM(h, &r.dbm, kPowerRetrySeconds); },
                             [&] { return arg(h) + ", " + out(r.dbm) + ", " + arg(kPowerRetrySeconds); }));
      } else {
        settling.pcl.reset();  // what the tester holds now is not known
      }
      r.ended = tester_.elapsed();
      readings.levels.push_back(std::move(r));
    }
    return readings;
  }

  Readings operator()(const MeasureModulation &) {
    if (!have_call()) return NoCall{};
    // Phase and frequency error are taken from what the handset transmits, so the transmitter's
    // time counts here and not that of its reports.
    settle_until(state_.settling[band_].transmitter, "the handset's channel and power (TS 45.008 4.7)");
    ModulationReadings r;
    const KvULong h = session();
    r.result = status(call("ReadPhaseFreqErrorGSM", h,
                           [&] { return ReadPhaseFreqErrorGSM(h, kModulationStatMode, &r.peak, &r.rms, &r.frequency); },
                           [&] {
                             return arg(h) + ", " + arg(kModulationStatMode) + ", " + out(r.peak) + ", " + out(r.rms) +
                                    ", " + out(r.frequency);
                           }));
    r.ended = tester_.elapsed();
    return r;
  }

  Readings operator()(const MeasureRxLevel &) {
    if (!have_call()) return NoCall{};
    // The library waits kRxLevelDelaySeconds itself before it reads.
    settle_until(state_.settling[band_].reports - kRxLevelDelaySeconds,
                 "the handset's report of the level it receives (TS 45.008 8.4)");
    // Thanks to the subtraction above the two waits overlap instead of adding up: with reports due
    // at 20 s and a library delay of 2 s, the wait here ends at 18 s and the library reads at 20
    // s.
    RxLevelReadings r;
    const KvULong h = session();
    r.result = status(call("ReadRxLevelGSM", h, [&] { return ReadRxLevelGSM(h, &r.level, kRxLevelDelaySeconds); },
                           [&] { return arg(h) + ", " + out(r.level) + ", " + arg(kRxLevelDelaySeconds); }));
    // Read from the state, because a channel step may have changed the level since the cell was
    // set up.
    r.tch_level_dbm = state_.cell(band_).tch_level_dbm;
    r.ended = tester_.elapsed();
    return r;
  }

  Readings operator()(const MeasureErrorRatios &errors) {
    if (!have_call()) return NoCall{};
    // Only the arrival on the channel is awaited: the ratios need neither a settled power nor a
    // fresh level report.
    settle_on_channel();
    return measure_error_ratios(errors.level_dbm, errors.frames);
  }

  Readings operator()(const SearchSensitivity &search) {
    if (!have_call()) return NoCall{};
    const SensitivityLimits limits = sensitivity_limits_of(step_, context_.limits);
    settle_on_channel();
    SensitivityReadings readings;
    for (int i = 0; !context_.stopping(); ++i) {
      // Counted from the start on each pass, so that rounding does not pile up. From -100 to -102
      // in steps of 1 this measures -100, -101 and -102; the next, -103, lies below the end and
      // sets end_reached. The 1e-9 keeps a last level that rounding puts a hair under to_dbm.
      // step_db must be above zero, or the end is never reached.
      const double level = search.from_dbm - i * search.step_db;
      if (level < search.to_dbm - 1e-9) {
        readings.end_reached = true;
        break;
      }
      readings.levels.push_back(measure_error_ratios(level, search.frames));
      // The level that misses the limits is kept as the last one. end_reached then stays false, as
      // it does when the run is stopped.
      if (!meets(readings.levels.back(), limits)) break;
    }
    readings.ended = tester_.elapsed();
    return readings;
  }

  Readings operator()(const ReadImei &) {
    if (!have_call()) return NoCall{};
    char imei[32] = {};  // the library writes at most 19 characters and a terminator
    const KvULong h = session();
    ImeiReadings r;
    r.result = status(call("ReadImeiGSM", h, [&] { return ReadImeiGSM(h, imei); },
                           [&] { return arg(h) + ", ->\"" + std::string(imei) + "\""; }));
    // Copies up to the terminator; as the buffer starts zeroed, a call that writes nothing leaves
    // an empty text.
    r.text = imei;
    r.ended = tester_.elapsed();
    return r;
  }

  Readings operator()(const Handover &handover) {
    if (!have_call()) return NoCall{};
    // The handover order, never the re-call form: that one waits without
    // bound for the handset on the other band.
    const KvInt selector = handover.target == Band::kPcs1900 ? 3 : 2;
    HandoverReadings r;
    // Two sessions take part: the order goes out on the present band's, and the target band's is
    // asked afterwards whether the call arrived.
    const KvULong from = session(), to = tester_.session(handover.target);
    r.result = status(call("HandoverGSM", from, [&] { return HandoverGSM(from, to, selector, &r.state); },
                           [&] { return arg(from) + ", " + arg(to) + ", " + std::to_string(selector) + ", " + out(r.state); },
                           &r.state));
    // The old band loses the call whatever the result. The target gets it only if the order
    // succeeded and its own session then reports the call up; otherwise later measuring steps find
    // no call on either band.
    state_.call_band.reset();
    if (r.result.ok()) {
      r.state = read_state(to);
      if (call_up(r.state)) {
        state_.call_band = handover.target;
        // Arriving on the other band counts as a channel change there, so the target's settling
        // times move, not those of band_.
        moved_channel(state_.settling[handover.target]);
      }
    }
    state_.call_lost.clear();  // the handover's own row says whether the call arrived
    r.ended = tester_.elapsed();
    return r;
  }

  Readings operator()(const ReleaseCall &) {
    ReleaseReadings r;
    const KvULong h = session();
    r.result = status(call("ReleaseCallGSM", h, [&] { return ReleaseCallGSM(h, &r.state); },
                           [&] { return arg(h) + ", " + out(r.state); }, &r.state));
    // Cleared whatever the status, but only for this band, as StepParser::bare_ending_call does
    // when it checks the plan. It bypasses follow(), so a call ended on purpose is not noted as
    // lost.
    if (state_.call_band == band_) state_.call_band.reset();
    r.ended = tester_.elapsed();
    return r;
  }

  Readings operator()(const SwitchOff &) {
    SwitchOffReadings r;
    KvLong state = KV_STATE_OFF;
    const KvULong h = session();
    r.result = status(call("SwitchOffCMU", h, [&] { return SwitchOffCMU(h, &state); },
                           [&] { return arg(h) + ", " + out(state); }, &state));
    // As after a release: the band's call is over by order, and a call on another band is left
    // alone.
    if (state_.call_band == band_) state_.call_band.reset();
    r.ended = tester_.elapsed();
    return r;
  }

  // Nothing is sent to the tester: the operator is asked, and the run's
  // clock goes on in short waits until they continue or the watchdog stops
  // the step (its deadline, a stop request).
  Readings operator()(const OperatorPrompt &prompt) {
    PromptReadings r;
    // Without a prompter nobody can be asked, so the step returns at once with answered_at empty.
    if (OperatorPrompter *prompter = context_.prompter) {
      const double started = tester_.elapsed();
      prompter->ask(prompt.text, context_.bound);
      // The stop is checked before each look for an answer, so once the run is stopping an answer
      // is no longer picked up and answered_at stays empty.
      while (!context_.stopping()) {
        if (const std::optional<std::string> at = prompter->answer()) {
          r.answered_at = *at;
          break;
        }
        tester_.clock().wait(kOperatorLookSeconds);
      }
      // Taken back after an answer and after a stop alike, so that no question outlives its step.
      prompter->withdraw();
      if (!r.answered_at.empty()) tester_.waited("the operator, at " + r.answered_at, started);
    }
    r.ended = tester_.elapsed();
    return r;
  }

 private:
  KvULong session() const { return tester_.session(band_); }
  Status status(KvLong code) const { return tester_.status(code); }
  // The arguments come as a callable and not as text because they include values that exist only
  // once the library call has filled them in. state points at the device state the call reports,
  // and is null for exports that report none.
  template <typename Call, typename Arguments>
  KvLong call(const char *name, KvULong session, Call &&call, Arguments &&arguments, const KvLong *state = nullptr) {
    return tester_.call(name, session, call, arguments, state);
  }

  // An empty call_band equals no band, so this is also false when there is no call at all. It
  // relies on the state kept here and asks the tester nothing.
  bool have_call() const { return state_.call_band == band_; }

  // Waits until `at` (seconds since the run began), unless the run is
  // stopping or the call has gone.
  void settle_until(double at, const std::string &reason) {
    // Time already spent counts: with at = 12.0 and 11.4 s elapsed it waits 0.6 s, and at 12.5 s
    // not at all. Callers go on to their reading whether or not it waited.
    const double seconds = at - tester_.elapsed();
    if (seconds > 0.0 && have_call() && !context_.stopping()) tester_.wait(seconds, reason);
  }
  void settle_on_channel() {
    settle_until(state_.settling[band_].on_channel, "the handset on its new channel (TS 45.010 6.6)");
  }

  // The handset moves to another channel now: it transmits there at the
  // power ordered, and reports there afresh.
  void moved_channel(Settling &settling) {
    // The reports come last, as they start afresh only after the arrival: a move at 30 s that
    // takes 0.1 s, with 2 s for reports, gives 30.1 for channel and transmitter and 32.1 for
    // reports. std::max keeps a later time already set, such as that of a slow power change.
    const double arrives = tester_.elapsed() + kChannelChangeSeconds;
    settling.on_channel = std::max(settling.on_channel, arrives);
    settling.transmitter = std::max(settling.transmitter, arrives);
    settling.reports = std::max(settling.reports, arrives + kReportSettlingSeconds);
  }

  // A cell or channel step in the band's call: the handset follows a new
  // traffic channel, or a new level at its receiver.
  void changed_in_call(const CellSettings &before, const CellSettings &after) {
    if (!have_call()) return;
    Settling &settling = state_.settling[band_];
    // A channel change is tested first because it restarts the reports as well. Otherwise only
    // what alters the level at the handset matters: the traffic level, the output connector and
    // the output attenuation. The input side affects just what the tester receives, so it calls
    // for no wait.
    if (after.tch_channel != before.tch_channel) {
      moved_channel(settling);
    } else if (after.tch_level_dbm != before.tch_level_dbm || after.output_connector != before.output_connector ||
               after.output_attenuation_db != before.output_attenuation_db) {
      settling.reports = std::max(settling.reports, tester_.elapsed() + kReportSettlingSeconds);
    }
  }

  KvLong read_state(KvULong session) {
    // The starting value is what the caller gets if the call fills nothing in; the call's own
    // result code is not passed on.
    KvLong state = KV_STATE_OFF;
    call("ReadDeviceStateGSM", session, [&] { return ReadDeviceStateGSM(session, &state); },
         [&] { return arg(session) + ", " + out(state); }, &state);
    return state;
  }

  ErrorRatios measure_error_ratios(double level_dbm, KvLong frames) {
    ErrorRatios r;
    r.level_dbm = level_dbm;
    // The export takes the level by pointer, so it gets a copy: the reading and the logged
    // arguments keep the level that was asked for.
    double level = level_dbm;
    const KvULong h = session();
    r.result = status(call("ReadFERGSM", h,
                           [&] { return ReadFERGSM(h, &r.state, frames, &level, &r.class_ib, &r.class_ii, &r.fer); },
                           [&] {
                             return arg(h) + ", " + out(r.state) + ", " + arg(frames) + ", " + arg(level_dbm) + ", " +
                                    out(r.class_ib) + ", " + out(r.class_ii) + ", " + out(r.fer);
                           },
                           &r.state));
    // A call that dropped during the measurement is noticed here, so the next step that needs it
    // returns NoCall.
    state_.follow(band_, r.state);
    r.ended = tester_.elapsed();
    return r;
  }

  // References, not copies: the step and the context must outlive this object, which holds since
  // take_action keeps it only for the one visit.
  const Step &step_;
  const Band band_;
  Tester &tester_;
  TesterState &state_;
  ActionContext &context_;
};

}  // namespace

// Adds the band's default cell on first use, so it changes the map although it looks like a plain
// read. The reference shows later changes to the entry; copy it to keep the old values.
const CellSettings &TesterState::cell(Band band) {
  return cells.try_emplace(band, default_cell(band)).first->second;
}

void TesterState::follow(Band band, KvLong state) {
  // Does nothing unless this band is the one with the call and the state says it is no longer up.
  // Once the call is noted as lost, call_band is empty, so a later state cannot overwrite
  // call_lost_in.
  if (call_band != band || call_up(state)) return;
  call_band.reset();
  call_lost_in = state;
}

Readings take_action(const Step &step, ActionContext &context) {
  return std::visit(Actions(step, context), step.action);
}

}  // namespace korvane::run
