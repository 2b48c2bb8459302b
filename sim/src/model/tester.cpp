/*
 * Drives one simulated tester through time and answers its readings. advance() takes the earliest
 * due transition and hands it to an apply() overload, which moves a band through synchronise(),
 * establish(), leave() or set_state(). The first three go through set_state() too, which drops the
 * band's pending event and keeps its radio link and sensitivity run in step with the state, so a
 * follow-up event has to be scheduled after it. serving_ and camped_ tie the one handset to at
 * most one band. Readings are worked out at now_ from the band's settings, its link, the scenario
 * and seeded noise, so time must be advanced before they are taken.
 */
#include "tester.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "gsm.h"
#include "status.h"

namespace sim {

namespace {

constexpr double kDefaultPageTimeout = 10.0;  // s, unless ConfNetwTimMtc sets one
constexpr int kBurstsPerReading = 10;  // a power or modulation reading's, one a frame

// Wider than call_is_up(), which accepts only 3 and 5: a call still being set up (6) can be
// released or taken down, but has no link to measure on.
bool carries_call(RsLong s) { return s >= state::kCall && s <= state::kCallSetUp; }  // 3 to 6

BandSettings default_settings(Band band) {
  BandSettings s;
  s.band = band;
  s.bcch_channel = gsm::default_bcch_channel(band);
  s.tch_channel = gsm::default_tch_channel(band);
  s.pcl = gsm::min_pcl(band);  // the mobile's highest power
  return s;
}

std::string state_text(RsLong s) { return "state " + std::to_string(s); }

// The time `period` after `at`, never `at` itself: a call that comes in and
// drops again repeats for as long as the cell is on, and where `at` is so
// large that the period is lost in rounding it must still move time on, or
// advance() would apply the same instant for ever.
double after_period(double at, double period) {
  const double t = at + period;
  return t > at ? t : std::nextafter(at, std::numeric_limits<double>::infinity());
}

}  // namespace

Tester::Tester(Scenario scenario, Trace trace, std::uint64_t seed, double opened_at)
    : scenario_(std::move(scenario)),
      trace_(std::move(trace)),
      noise_(seed),
      opened_at_(opened_at),
      now_(opened_at) {
  // Band values start at 1 while units_ is indexed from 0, hence the i + 1.
  for (int i = 0; i < gsm::kBandCount; ++i) units_[i].settings = default_settings(static_cast<Band>(i + 1));
  // advance() walks this list once with next_forced_, so it has to be in time order. The stable
  // sort lets entries with equal times apply in the order the scenario gives them, the last one
  // deciding the state.
  std::stable_sort(scenario_.forced_states.begin(), scenario_.forced_states.end(),
                   [](const ForcedState &a, const ForcedState &b) { return a.at < b.at; });
}

BandUnit &Tester::unit(Band band) { return units_[gsm::band_index(band)]; }

// Session 0 marks a band with no open session, so it is refused here; otherwise it would match the
// first unopened band.
BandUnit *Tester::unit_of_session(RsULong session) {
  for (BandUnit &u : units_) {
    if (session != 0 && u.session == session) return &u;
  }
  return nullptr;
}

RsLong Tester::reject(RsLong status, std::string detail) {
  last_status_ = status;
  last_detail_ = std::move(detail);
  return status;
}

// Gives the text only when `status` is the one last recorded by reject(). A later successful call
// does not clear that record, while a later rejection replaces it.
std::optional<std::string> Tester::detail_of(RsLong status) const {
  if (status == 0 || status != last_status_) return std::nullopt;
  return last_detail_;
}

bool Tester::call_is_up(const BandUnit &u) const {
  return u.state() == state::kCall || u.state() == state::kCallFive;
}

// While the handset is still camping (serving_ set, camped_ false) no serving band is reported,
// just as when it has none.
HandsetView Tester::handset_view() const {
  HandsetView v;
  v.present = scenario_.handset.present;
  if (serving_ >= 0 && camped_) {
    const BandUnit &u = units_[serving_];
    v.serving = u.band();
    v.in_call = call_is_up(u);
    v.pcl = u.settings.pcl;
  }
  return v;
}

// ---- time ----------------------------------------------------------------

void Tester::advance(double t) {
  // Events applied here can schedule further ones that are also due by t, so the search starts
  // again after each. With call_in_after 5 and drop_after 3, a handset synchronised at 100 and
  // advanced to 120 is called at 105, drops at 108, is called at 113, drops at 116 and is left
  // with a call pending for 121.
  const auto &forced = scenario_.forced_states;
  for (;;) {
    double due = std::numeric_limits<double>::infinity();
    BandUnit *next = nullptr;
    if (next_forced_ < forced.size() && opened_at_ + forced[next_forced_].at <= t) {
      due = opened_at_ + forced[next_forced_].at;
    }
    for (BandUnit &u : units_) {
      // The strict comparison settles ties: a forced state goes before an event due at the same
      // instant, and among bands the lower index goes first.
      if (u.pending && u.pending->at <= t && u.pending->at < due) {
        due = u.pending->at;
        next = &u;
      }
    }
    if (std::isinf(due)) break;
    if (next) {
      // Copied and cleared before it is applied, because apply() may store the band's next event
      // in the same slot; clearing afterwards would lose it.
      const Event e = *next->pending;
      next->pending.reset();
      apply(*next, e);
    } else {
      apply(forced[next_forced_++]);
    }
  }
  // Moved only after the loop, so now_ is still the old time while transitions are applied. Code
  // reached from apply() must use the `at` it is given.
  now_ = t;
}

void Tester::apply(BandUnit &u, const Event &e) {
  switch (e.kind) {
    case Event::Kind::kCamp:
      if (u.state() == state::kOn && suits(u)) {
        synchronise(u, e.at);
      } else {  // the cell went away or changed while the handset was camping
        // seek_cell() returns at once while serving_ names a band, so the failed one has to be
        // forgotten first.
        serving_ = -1;
        seek_cell(e.at);
      }
      break;
    case Event::Kind::kAnswer:
      if (u.state() == state::kCallSetUp) establish(u, e.at, e.at);
      break;
    case Event::Kind::kPageTimeout:
      if (u.state() == state::kCallSetUp) synchronise(u, e.at);
      break;
    case Event::Kind::kDrop:  // the call is lost; the handset stays on the cell
      if (call_is_up(u)) synchronise(u, e.at);
      break;
    case Event::Kind::kMobileCall:
      if (u.state() == state::kSynchronised) establish(u, e.at, e.at);
      break;
  }
}

// Forced times count from the opening of the tester. Values 2 to 6 put the handset on this band,
// taking it from another if need be; a value outside that range takes it off this band, and it
// then looks for a cell again.
void Tester::apply(const ForcedState &f) {
  const double at = opened_at_ + f.at;
  BandUnit &u = unit(f.band);
  const int index = gsm::band_index(f.band);
  if (f.value < state::kSynchronised || f.value > state::kCallSetUp) {
    if (serving_ == index) {
      leave(u, f.value, at);
    } else {
      set_state(u, f.value, at);
      seek_cell(at);
    }
    return;
  }
  // The handset is on this band now; a band it was on before loses it.
  if (serving_ >= 0 && serving_ != index) {
    BandUnit &before = units_[serving_];
    if (before.state() >= state::kSynchronised) set_state(before, state::kOn, at);
    // A band the handset was only camping on is in state 1 and skips the change above, so its camp
    // event is still there. Left pending, it would later synchronise that band and pull the
    // handset back.
    before.pending.reset();
  }
  if (f.value == state::kSynchronised) {
    synchronise(u, at);
  } else if (f.value == state::kCall) {
    establish(u, at, at);
  } else {
    // States 4, 5 and 6 forced this way get no follow-up event: a forced set-up is neither
    // answered nor timed out, and stays until something else changes it.
    set_state(u, f.value, at);
    serving_ = index;
    camped_ = true;
  }
}

// Keeps the rule that u.link exists exactly while call_is_up(u), which lets readings use it after
// that one check. A change between states 3 and 5 keeps the link already there.
void Tester::set_state(BandUnit &u, RsLong value, double at) {
  // Taken before the state is overwritten, since the abort check below needs to know whether this
  // change is what ends the call.
  const bool had_call = call_is_up(u);
  u.settings.signalling_state = value;
  u.pending.reset();
  if (!call_is_up(u)) {
    u.link.reset();
  } else if (!u.link) {
    start_link(u, at, false);
  }
  SensitivityRun &run = u.run;
  // A call ending exactly at run.end leaves the run finished. An earlier end cuts run.end short,
  // so sensitivity_status() stops counting frames at the moment the call was lost.
  if (had_call && !call_is_up(u) && run.started && !run.aborted && at < run.end) {
    run.aborted = true;
    run.end = at;
  }
}

void Tester::synchronise(BandUnit &u, double at) {
  set_state(u, state::kSynchronised, at);
  serving_ = gsm::band_index(u.band());
  camped_ = true;
  if (const auto &after = scenario_.handset.call_in_after) {
    u.pending = Event{Event::Kind::kMobileCall, after_period(at, *after)};
  }
}

// The drop is timed from call_since, not from `at`, so a handover does not extend the call: with
// drop_after 30, a call up since 100 and handed over at 120 still drops at 130.
void Tester::establish(BandUnit &u, double at, double call_since, bool handed_over) {
  set_state(u, state::kCall, at);
  // Replaces the link set_state() has just made or kept, so that it starts as a handed-over one.
  if (handed_over) start_link(u, at, true);
  serving_ = gsm::band_index(u.band());
  camped_ = true;
  call_since_ = call_since;
  if (const auto &after = scenario_.handset.drop_after) {
    u.pending = Event{Event::Kind::kDrop, after_period(call_since, *after)};
  }
}

void Tester::start_link(BandUnit &u, double at, bool handed_over) {
  const BandSettings &s = u.settings;
  u.link.emplace(opened_at_, at, s.tch_channel, gsm::nominal_power(s.band, s.pcl), level_at_handset(u, s.tch_level),
                 handed_over, scenario_.handset.settles);
}

// The state changes before the search, so seek_cell() judges this band by its new value: one
// switched off is passed over, one set to 1 can be camped on again.
void Tester::leave(BandUnit &u, RsLong value, double at) {
  set_state(u, value, at);
  if (serving_ == gsm::band_index(u.band())) {
    serving_ = -1;
    camped_ = false;
  }
  seek_cell(at);
}

// Takes the first band in index order that is on and strong enough, not the strongest. The handset
// is tied to it at once through serving_, but counts as camped only when the kCamp event fires and
// still finds the cell suitable.
void Tester::seek_cell(double at) {
  if (!scenario_.handset.present || serving_ >= 0) return;
  for (int i = 0; i < gsm::kBandCount; ++i) {
    BandUnit &u = units_[i];
    if (u.state() == state::kOn && suits(u)) {
      serving_ = i;
      camped_ = false;
      u.pending = Event{Event::Kind::kCamp, at + scenario_.handset.camp_delay};
      return;
    }
  }
}

// ---- the radio path --------------------------------------------------------

bool Tester::suits(const BandUnit &u) const {
  return level_at_handset(u, u.settings.bcch_level) >= scenario_.handset.min_bcch_level;
}

// The loss of the bench's cabling at `channel`: the scenario's fixture for
// the band and direction, else the handset's path loss, else the attenuation
// configured (a bench set up correctly).
double Tester::cabling_loss(const BandUnit &u, bool uplink, RsLong channel, double configured) const {
  // The first entry matching band and direction wins. slope_db is the change in loss over the
  // whole band: with 10 dB at the middle and a slope of 2, a channel half the span above the
  // middle loses 11 dB and one half the span below loses 9.
  for (const FixtureLoss &f : scenario_.fixture) {
    if (f.band != u.band() || f.uplink != uplink) continue;
    const Band b = u.band();
    const double span = gsm::uplink_mhz(b, gsm::high_channel(b)) - gsm::uplink_mhz(b, gsm::low_channel(b));
    const double from_middle = gsm::uplink_mhz(b, channel) - gsm::uplink_mhz(b, gsm::middle_channel(b));
    return f.at_middle_db + f.slope_db * from_middle / span;
  }
  return scenario_.handset.path_loss.value_or(configured);
}

// The tester raises its output by the configured external attenuation; the
// real cabling takes its loss away again.
double Tester::level_at_handset(const BandUnit &u, double level) const {
  // Connectors are numbered from 1. Sending -85 dBm with 10 dB configured and 12 dB really lost
  // gives -87 dBm at the handset; with no fixture entry and no path loss, the two cancel and the
  // level arrives unchanged.
  const double configured = u.settings.output_attenuation[u.settings.output_connector - 1];
  return level + configured - cabling_loss(u, false, u.settings.tch_channel, configured);
}

// The same idea for the uplink, as a correction to add to a reading: 10 dB configured against 12
// dB lost makes the tester read 2 dB too low.
double Tester::input_correction(const BandUnit &u) const {
  const double configured = u.settings.input_attenuation[u.settings.input_connector - 1];
  return configured - cabling_loss(u, true, u.settings.tch_channel, configured);
}

// Passes changed settings on to a running link, stamped with now_. Each value is compared with
// what the link already holds, so a repeated call with the same settings reports no change.
// Without a link there is nothing to do, as start_link() reads the settings when a call comes up.
void Tester::follow_settings(BandUnit &u) {
  if (!u.link) return;
  Link &link = *u.link;
  const BandSettings &s = u.settings;
  if (s.tch_channel != link.channel()) link.change_channel(now_, s.tch_channel);
  // The PCL's nominal power, at most the handset's maximum (its power class).
  const double power = std::min(gsm::nominal_power(s.band, s.pcl), scenario_.handset.max_power[gsm::band_index(s.band)]);
  if (power != link.ordered_power()) link.order_power(now_, power);
  const double level = level_at_handset(u, s.tch_level);
  if (level != link.level()) link.receive_level(now_, level);
}

double Tester::page_timeout(const BandUnit &u) const {
  const auto &mtc = u.settings.mtc_timer;
  return mtc[0] == 1 ? static_cast<double>(mtc[1]) : kDefaultPageTimeout;
}

// ---- signalling ------------------------------------------------------------

RsLong Tester::signalling_action(BandUnit &u, RsLong action) {
  switch (action) {
    case 0:
      if (u.state() != state::kOff) leave(u, state::kOff, now_);
      return status::kOk;
    case 1:
      if (u.state() == state::kOff) {
        set_state(u, state::kOn, now_);
        seek_cell(now_);
      }
      return status::kOk;
    case 2:
      return call_to_mobile(u);
    case 4:
      if (!carries_call(u.state())) {
        return reject(status::kWrongState, "no call to take down (" + state_text(u.state()) + ")");
      }
      synchronise(u, now_);
      return status::kOk;
    default:
      return reject(status::kOutOfRange, "unknown signalling action " + std::to_string(action) +
                                             " (0 off, 1 on, 2 call the mobile, 4 call down)");
  }
}

RsLong Tester::call_to_mobile(BandUnit &u) {
  if (u.state() != state::kSynchronised) {
    return reject(status::kWrongState, std::string("no synchronised mobile to call on ") +
                                           gsm::band_name(u.band()) + " (" + state_text(u.state()) + ")");
  }
  // Clears any mobile-originated call still pending for this band before the answer or page
  // timeout takes its slot; both of those lead out of set-up when they fall due.
  set_state(u, state::kCallSetUp, now_);
  u.pending = scenario_.handset.answers
                  ? Event{Event::Kind::kAnswer, now_ + scenario_.handset.answer_delay}
                  : Event{Event::Kind::kPageTimeout, now_ + page_timeout(u)};
  return status::kOk;
}

RsLong Tester::release_call(BandUnit &u) {
  if (!carries_call(u.state())) {
    return reject(status::kWrongState, "no call to release (" + state_text(u.state()) + ")");
  }
  synchronise(u, now_);
  return status::kOk;
}

RsLong Tester::handover(BandUnit &from, RsULong target_session) {
  if (!call_is_up(from)) {
    return reject(status::kWrongState, "no call to hand over (" + state_text(from.state()) + ")");
  }
  if (from.settings.handover_target == 0) {
    return reject(status::kWrongState, "no handover target selected");
  }
  BandUnit *to = unit_of_session(target_session);
  if (!to) return reject(status::kInvalidSession, "handover target is not a band session of this tester");
  if (to == &from) return reject(status::kOutOfRange, "handover target is the band carrying the call");
  // The call moves on; the cell it left goes off the air.
  set_state(from, state::kOff, now_);
  establish(*to, now_, call_since_, true);
  return status::kOk;
}

// ---- readings --------------------------------------------------------------

// A power or modulation reading averages this many bursts, one per TDMA
// frame; an error-ratio measurement in one result call measures its frames.
// Without a call there is nothing to measure, and the reading answers at once.
double Tester::measuring_seconds(const BandUnit &u, std::string_view op, const Args &args) const {
  // transmitted_power() and mode 5 of error_ratios() look back from now_ over this span, so it has
  // to have passed before they are called. Fetching a finished run (mode 6) takes no time.
  constexpr RsLong kMeasureMode = 5;
  if (!call_is_up(u)) return 0.0;
  if (op == "Sig_ReadPow" || op == "NSig_ReadMod") return kBurstsPerReading * gsm::kFrameSeconds;
  if ((op == "Sig_Res_Rfer" || op == "Sig_Res_BER") && args.integer(0) == kMeasureMode) {
    return static_cast<double>(u.settings.sensitivity.frames) * gsm::kFrameSeconds;
  }
  return 0.0;
}

// The reading ends now, at its last burst; the bursts' powers are averaged
// as the tester averages them, in milliwatts.
std::optional<double> Tester::transmitted_power(const BandUnit &u) const {
  // Needs u.link, so callers check call_is_up() first. One missing burst voids the whole reading.
  // Averaging in milliwatts weights strong bursts: five at 30 dBm and five at 20 dBm average 550
  // mW, about 27.4 dBm, not 25.
  double lowest = std::numeric_limits<double>::infinity(), highest = -lowest, milliwatts = 0.0;
  for (int burst = 0; burst < kBurstsPerReading; ++burst) {
    const std::optional<double> dbm = u.link->burst_power(now_ - burst * gsm::kFrameSeconds);
    if (!dbm) return std::nullopt;
    lowest = std::min(lowest, *dbm);
    highest = std::max(highest, *dbm);
    milliwatts += std::pow(10.0, *dbm / 10.0);
  }
  // Equal bursts are returned as they are, without the rounding a trip through milliwatts and back
  // would add.
  if (lowest == highest) return lowest;
  return 10.0 * std::log10(milliwatts / kBurstsPerReading);
}

RsLong Tester::read_power(BandUnit &u, const Args &a) {
  if (!call_is_up(u)) {
    // Without a call the outputs are filled by their kind, not their position, with the no-result
    // value for each.
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a[i].kind == SIM_ARG_REAL_OUT) *a.real_out(i) = kNoResult;
      if (a[i].kind == SIM_ARG_LONG_OUT) *a.long_out(i) = kNoRxLevel;
    }
    return status::kOk;
  }
  const BandSettings &s = u.settings;
  const double nominal = gsm::nominal_power(s.band, s.pcl);
  // Drawn before the burst check, so a reading during a call uses up one noise value whether or
  // not a power results.
  const double noise = noise_.symmetric(0.2);
  const std::optional<double> sent = transmitted_power(u);
  *a.real_out(0) = sent ? *sent + scenario_.handset.power_offset + noise + input_correction(u) : kNoResult;
  *a.real_out(1) = nominal;
  *a.long_out(2) = s.pcl;
  *a.real_out(3) = gsm::uplink_mhz(s.band, s.tch_channel);
  *a.real_out(4) = level_at_handset(u, s.tch_level);
  *a.long_out(5) = s.timing_advance;
  *a.real_out(6) = s.frequency_offset;
  return status::kOk;
}

RsLong Tester::read_rx_level(BandUnit &u, RsLong *level) {
  *level = kNoRxLevel;
  if (!call_is_up(u)) return status::kOk;
  const double noise = noise_.symmetric(0.5);
  if (const std::optional<double> reported = u.link->reported_level(now_)) *level = reported_rx_level(*reported + noise);
  return status::kOk;
}

RsLong Tester::read_modulation(BandUnit &u, const Args &a) {
  if (!call_is_up(u)) {
    // Starts at 1 because argument 0 is not one of the outputs.
    for (std::size_t i = 1; i < a.size(); ++i) *a.real_out(i) = kNoResult;
    return status::kOk;
  }
  const HandsetProfile &h = scenario_.handset;
  const BandSettings &s = u.settings;
  const double ppm = h.frequency_error + noise_.symmetric(0.004);
  // Clamped because noise could push a small figure below zero: an RMS of 0.1 with noise of -0.2
  // reads 0.
  const double peak = std::max(0.0, h.phase_peak + noise_.symmetric(0.5));
  const double rms = std::max(0.0, h.phase_rms + noise_.symmetric(0.2));
  const std::optional<double> sent = transmitted_power(u);
  if (!sent) {  // no burst of the handset to measure on
    for (std::size_t i = 1; i < a.size(); ++i) *a.real_out(i) = kNoResult;
    return status::kOk;
  }
  *a.real_out(1) = peak;
  *a.real_out(2) = rms;
  *a.real_out(3) = ppm;
  *a.real_out(4) = ppm * gsm::uplink_mhz(s.band, s.tch_channel);  // ppm of MHz is Hz
  *a.real_out(5) = *sent + h.power_offset + input_correction(u);
  return status::kOk;
}

RsLong Tester::read_imei(BandUnit &u, const Args &a) {
  // The identity is known once the handset has registered on this band.
  const bool registered = serving_ == gsm::band_index(u.band()) && camped_;
  const std::string &imei = scenario_.handset.imei;
  // Splits the identity into groups of 6, 2, 6 and up to 2 digits; substr() shortens the last, so
  // a 15-digit identity ends in a single digit. With fewer than 14 characters, substr() would
  // throw for the last group.
  const std::size_t offsets[4] = {0, 6, 8, 14};
  const std::size_t widths[4] = {6, 2, 6, 2};
  for (std::size_t i = 0; i < 4; ++i) {
    std::string group;
    if (registered) {
      // Written as a number: the host fills leading zeros back in.
      group = imei.substr(offsets[i], widths[i]);
      // Keeps at least one digit: "000123" becomes "123", but "00" becomes "0" rather than empty
      // text.
      group.erase(0, std::min(group.find_first_not_of('0'), group.size() - 1));
    } else if (i == 0) {
      group = "NAN";
    }
    write_text(a.text_out(i), a.capacity(i), group);
  }
  return status::kOk;
}

RsLong Tester::start_sensitivity(BandUnit &u) {
  if (!call_is_up(u)) {
    return reject(status::kWrongState, "a sensitivity measurement needs a call (" + state_text(u.state()) + ")");
  }
  const SensitivitySetup &setup = u.settings.sensitivity;
  // A fresh run replaces the previous one together with its stored result. Margin and frame count
  // are fixed here, so changing the level or setup later does not affect a run already started.
  SensitivityRun run;
  run.started = true;
  run.start = now_;
  run.end = now_ + static_cast<double>(setup.frames) * gsm::kFrameSeconds;
  run.margin = level_at_handset(u, setup.level) - scenario_.handset.sensitivity;
  run.frames = setup.frames;
  u.run = run;
  return status::kOk;
}

RsLong Tester::sensitivity_status(BandUnit &u, const Args &a) {
  const SensitivityRun &run = u.run;
  RsLong code = measurement_status::kIdle;
  RsLong done = 0;
  if (run.started) {
    if (run.aborted) {
      code = measurement_status::kAborted;
    } else {
      code = now_ < run.end ? measurement_status::kRunning : measurement_status::kFinished;
    }
    const double elapsed = std::min(now_, run.end) - run.start;
    // The small addition stops rounding from hiding a completed frame, as when three frames' time
    // divides to 2.9999999999 and would be floored to 2.
    done = std::min<RsLong>(run.frames, static_cast<RsLong>(std::floor(elapsed / gsm::kFrameSeconds + 1e-9)));
  }
  *a.long_out(1) = code;
  *a.long_out(2) = done;
  *a.long_out(3) = run.frames;
  return status::kOk;
}

// A status of kOk does not by itself mean there are figures: `present` stays false, and `out`
// untouched, without a call in mode 5 or after an aborted run in mode 6.
RsLong Tester::error_ratios(BandUnit &u, RsLong mode, ErrorRatios &out, bool &present) {
  present = false;
  if (mode == 5) {
    if (!call_is_up(u)) return status::kOk;
    const SensitivitySetup &setup = u.settings.sensitivity;
    const double margin = level_at_handset(u, setup.level) - scenario_.handset.sensitivity;
    // Mode 5 uses the present settings and the frames just past, and leaves u.run alone, so it
    // does not disturb a started run.
    const double start = now_ - static_cast<double>(setup.frames) * gsm::kFrameSeconds;  // measured until now
    out = measure_error_ratios(margin, setup.frames, noise_, u.link->frames_missed(start, now_));
    present = true;
    return status::kOk;
  }
  if (mode != 6) {
    return reject(status::kOutOfRange,
                  "unknown result mode " + std::to_string(mode) + " (5 measure, 6 fetch)");
  }
  SensitivityRun &run = u.run;
  if (!run.started) return reject(status::kNoMeasurement, "no sensitivity measurement started");
  if (run.aborted) return status::kOk;  // the call ended during the measurement: no result
  if (now_ < run.end) return reject(status::kNoMeasurement, "the sensitivity measurement is still running");
  // Drawn once and kept, so repeated fetches return the same figures and take no further noise.
  if (!run.result) {
    // The call may have ended since the run finished; its link with it.
    const RsLong lost = u.link ? u.link->frames_missed(run.start, run.end) : 0;
    run.result = measure_error_ratios(run.margin, run.frames, noise_, lost);
  }
  out = *run.result;
  present = true;
  return status::kOk;
}

}  // namespace sim
