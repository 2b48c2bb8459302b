/*
 * Carries out a plan through the library's exports and turns what they return into report rows
 * with verdicts. Runner::run opens the session, hands each step to take(), which dispatches it by
 * type to a handler, and closes the session at the end. Handlers append rows with add() and mostly
 * settle them through judge, no_value or tester_failed. Two fields link the steps: band_, the band
 * being worked on, and call_band_, the band that holds the call; a measuring step is skipped
 * unless they match. A failed step does not stop the plan.
 */
#include "runner.h"

#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <tuple>
#include <optional>
#include <sstream>
#include <vector>

#include <korvane/korvane.h>
#include <rscmu/host.h>

#include "limits.h"

namespace korvane::run {

namespace {

// Seconds ReadPowerGSM waits before its second try when the first has no result.
constexpr double kPowerRetryDelay = 1.0;
// Seconds ReadRxLevelGSM waits before reading, so that a fresh report is in.
constexpr double kRxLevelDelay = 0.5;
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

// The sentinels the library writes when a reading has no result.
constexpr double kNoPower = 0.0;
constexpr KvLong kNoRxLevel = -200;
// What the tester writes for a reading without a result.
constexpr double kNoResult = 9.91e37;

// NaN needs its own test because it compares unequal to everything, itself included.
bool no_result(double value) { return std::isnan(value) || value == kNoResult; }
// Used to decide whether an existing call still stands. Setting up a call is judged more strictly,
// by state 3 alone.
bool call_up(KvLong state) { return state == 3 || state == 5; }

// The library's result codes of the error-ratio readings.
constexpr KvLong kRatioNoCall = -1;
// These two codes are put down to the handset and give failed rows; other nonzero codes count as
// tester errors.
constexpr KvLong kRatioNoResult = -2;

std::string one_decimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// Joins with single spaces and no trailing one: channels 1, 62 and 124 give "1 62 124". An empty
// list gives an empty string.
std::string channel_text(const std::vector<KvLong> &channels) {
  std::string text;
  for (KvLong channel : channels) text += (text.empty() ? "" : " ") + std::to_string(channel);
  return text;
}

// A 6-2-6-2 group IMEI as ReadImeiGSM writes it.
bool is_imei(const std::string &text) {
  // Each d stands for a digit and the rest must be spaces, 19 characters in all.
  static const std::string kShape = "dddddd dd dddddd dd";
  if (text.size() != kShape.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The cast matters: isdigit is undefined for a negative char.
    const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
    if (digit != (kShape[i] == 'd') || (!digit && text[i] != ' ')) return false;
  }
  return true;
}

// Words the note for a call that did not reach state 3; states without a text of their own share
// the general one.
std::string call_failure(KvLong state) {
  switch (state) {
    case 0:
    case 1: return "the handset did not synchronise";
    case 2:  // paged, and back to synchronised
    case 6: return "the handset did not answer";
    default: return "the call did not come up";
  }
}

// The three readings of one ReadFERGSM.
struct ErrorRatios {
  KvLong result = 0;
  KvLong state = 0;
  double class_ib = 0.0;
  double class_ii = 0.0;
  double fer = 0.0;

  // All three readings must be there; one missing value makes the whole set incomplete.
  bool present() const { return result == 0 && !no_result(class_ib) && !no_result(class_ii) && !no_result(fer); }
  // Also false when a reading is missing or the export failed, so a caller that gets false must
  // still find out which case it has.
  bool within_limits() const {
    return present() && within(class_ib_ber_limits(), class_ib) && within(class_ii_ber_limits(), class_ii) &&
           within(fer_limits(), fer);
  }
};

// Serves one run and keeps references to the plan and the context, so both must outlive it. The
// run's time zero is the moment of construction.
class Runner {
 public:
  Runner(const Plan &plan, const RunContext &context)
      : plan_(plan), context_(context), band_(plan.start_band), start_(context.clock()) {
    report_.resource = context.resource;
    report_.band = band_name(plan.start_band);
    report_.plan = plan.source;
  }

  // The session is closed on both paths, since opening can fail after the base session is up, when
  // a band is missing. Closing can add a row, so the report is returned only afterwards, and its
  // elapsed time includes the close.
  Report run() {
    if (open_sessions()) {
      for (const Step &step : plan_.steps) take(step);
    }
    close_session();
    report_.elapsed = elapsed();
    return report_;
  }

  // One handler per kind of step.
  void operator()(const SelectBand &select) { band_ = select.band; }
  void operator()(const ConfigureCell &configure);
  void operator()(const CallMobile &call);
  void operator()(const MeasurePower &power);
  void operator()(const MeasureModulation &);
  void operator()(const MeasureRxLevel &);
  void operator()(const MeasureErrorRatios &errors);
  void operator()(const SearchSensitivity &search);
  void operator()(const ReadImei &);
  void operator()(const Handover &handover);
  void operator()(const ReleaseCall &);
  void operator()(const SwitchOff &);

 private:
  double elapsed() const { return context_.clock() - start_; }
  // at() throws if the map is empty, so this is usable only once open_sessions has filled it. A
  // handle of 0 means that the band has no session.
  KvULong handle(Band band) const { return handles_.at(band); }
  // Settings of the current band. If no cell step has set them, the defaults are entered on first
  // use; they are only noted here, not sent to the tester.
  const CellSettings &cell() {
    return cells_.try_emplace(band_, default_cell(band_)).first->second;
  }

  bool open_sessions();
  void close_session();
  void take(const Step &step);
  std::string describe(const Step &step);

  Row &add(std::string name) {
    Row row;
    row.line = step_ ? step_->line : 0;
    row.step = step_ ? step_->text : "";
    row.name = std::move(name);
    report_.rows.push_back(std::move(row));
    return report_.rows.back();
  }
  void finish(Row &row) { row.elapsed = elapsed(); }

  // Fills in value, limits and verdict together but leaves the note alone, so a caller may set one
  // before or after.
  void judge(Row &row, const Limits &limits, double value) {
    row.value = value;
    row.value_text = value_text(limits, value);
    row.limits = limits_text(limits);
    row.low = limits.low;
    row.high = limits.high;
    row.verdict = within(limits, value) ? Verdict::kPass : Verdict::kFail;
    finish(row);
  }
  // Counts against the handset, not the tester: the export worked but there was nothing to judge.
  // row.value stays empty, which tells this apart from a measured number.
  void no_value(Row &row, const Limits &limits, const std::string &note) {
    row.value_text = "none";
    row.limits = limits_text(limits);
    row.low = limits.low;
    row.high = limits.high;
    row.verdict = Verdict::kFail;
    row.note = note;
    finish(row);
  }
  // A status that says the tester failed: nothing can be judged.
  void tester_failed(Row &row, const char *export_name, KvLong status) {
    row.verdict = Verdict::kError;
    row.status = status;
    row.note = std::string(export_name) + " failed" + driver_detail(status);
    finish(row);
  }
  // Returns ": text" ready to append to a note, or an empty string when the driver has no text for
  // the status.
  std::string driver_detail(KvLong status) const {
    char message[256] = {};
    if (RSCMU_error_message(base_, status, message) != 0 || message[0] == '\0') return "";
    return ": " + std::string(message);
  }

  // A step that needs a call gets one skipped row when none is up.
  bool have_call(const char *name) {
    // An empty call_band_ equals no band, and a call on another band does not count. After a call
    // on one band, switching to a second skips its measurements, and switching back finds the call
    // again.
    if (call_band_ == band_) return true;
    Row &row = add(name);
    row.verdict = Verdict::kSkipped;
    row.note = std::string("no call on ") + band_label(band_);
    finish(row);
    return false;
  }
  // Forgets the call once the tester's state shows that it is gone, so later measuring steps are
  // skipped. It never marks a call as up.
  void follow_state(KvLong state) {
    if (call_band_ == band_ && !call_up(state)) call_band_.reset();
  }

  ErrorRatios measure_error_ratios(double level_dbm, KvLong frames) {
    ErrorRatios r;
    // The export takes the level by pointer, so it gets a local copy.
    double level = level_dbm;
    r.result = ReadFERGSM(handle(band_), &r.state, frames, &level, &r.class_ib, &r.class_ii, &r.fer);
    follow_state(r.state);
    return r;
  }
  // The note for a failed error-ratio reading; empty when it measured.
  std::string ratio_failure(const ErrorRatios &r) const {
    // Other nonzero codes give an empty string as well, so callers test r.result next and report
    // those as tester failures.
    if (r.result == kRatioNoResult) return "no result";
    if (r.result == kRatioNoCall) return "no call up after the measurement (state " + std::to_string(r.state) + ")";
    return "";
  }

  const Plan &plan_;
  const RunContext &context_;
  Report report_;
  Band band_;
  double start_;
  // The step that new rows belong to; null while the session is opened or closed.
  const Step *step_ = nullptr;
  // Handle of the whole tester session; 0 means that there is nothing to close.
  KvULong base_ = 0;
  std::map<Band, KvULong> handles_;
  std::map<Band, CellSettings> cells_;
  // Set by a successful call or handover, and emptied as soon as the call is released, lost or in
  // doubt.
  std::optional<Band> call_band_;
};

// Returns true only when the base session is open and each band the plan uses has a handle.
// Otherwise no step runs, and the row added here carries the error.
bool Runner::open_sessions() {
  context_.progress << "[" << one_decimal(elapsed()) << " s] opening " << context_.resource << " ... "
                    << std::flush;
  Row &open = add("open " + context_.resource);
  // RSCMU_init takes a writable C string, so the resource is copied and terminated by hand.
  std::vector<char> resource(context_.resource.begin(), context_.resource.end());
  resource.push_back('\0');
  // Identity query and reset: the test starts from the tester's defaults.
  const KvLong status = RSCMU_init(resource.data(), 1, 1, &base_);
  if (status != 0) {
    // Makes close_session do nothing, whatever the failed call left in the handle.
    base_ = 0;
    open.verdict = Verdict::kError;
    open.status = status;
    open.note = "the tester session did not open" + driver_detail(status);
    finish(open);
    context_.progress << "ERROR: " << open.note << '\n';
    return false;
  }
  open.status = status;
  KvULong gsm850 = 0, gsm900 = 0, dcs1800 = 0, pcs1900 = 0;
  // Success is judged from the handles: a band whose handle is still 0 has no session.
  InitGSM(base_, &gsm850, &gsm900, &dcs1800, &pcs1900);
  handles_ = {{Band::kGsm850, gsm850}, {Band::kGsm900, gsm900}, {Band::kDcs1800, dcs1800}, {Band::kPcs1900, pcs1900}};
  std::string missing;
  // Only bands the plan uses are required, so a tester without PCS1900 can still run a plan that
  // stays on GSM900.
  for (Band band : bands_used(plan_)) {
    open.value_text += (open.value_text.empty() ? "" : ", ") + std::string(band_label(band));
    if (handle(band) == 0) missing += (missing.empty() ? "" : ", ") + std::string(band_label(band));
  }
  if (!missing.empty()) {
    open.verdict = Verdict::kError;
    open.note = "InitGSM opened no session for " + missing;
  }
  finish(open);
  context_.progress << verdict_name(open.verdict) << (open.note.empty() ? "" : ": " + open.note) << '\n';
  return open.verdict == Verdict::kPass;
}

void Runner::close_session() {
  if (base_ == 0) return;
  // Keeps a failed close from being booked on the last step of the plan.
  step_ = nullptr;
  const KvLong status = RSCMU_close(base_);
  if (status != 0) {
    Row &row = add("close session");
    tester_failed(row, "RSCMU_close", status);
  }
  // Cleared only now, because tester_failed still needs the handle to look up the driver's text.
  base_ = 0;
}

// Progress is written in two parts: the description is flushed before the step so that the
// operator sees what is being waited for, and the outcome completes the line.
void Runner::take(const Step &step) {
  step_ = &step;
  // An index, not a pointer, because the handler's new rows may move the vector.
  const std::size_t first_row = report_.rows.size();
  context_.progress << "[" << one_decimal(elapsed()) << " s] " << step.text << ": " << describe(step) << " ... "
                    << std::flush;
  std::visit(*this, step.action);

  // The step's outcome is its worst row.
  const Row *worst = nullptr;
  for (std::size_t i = first_row; i < report_.rows.size(); ++i) {
    const Row &row = report_.rows[i];
    // Relies on the order of the Verdict enumerators: pass, fail, error, skipped. The strict
    // comparison keeps the first of equally bad rows, so that one is named. A skipped row is alone
    // in its step, so it cannot mask an error.
    if (!worst || static_cast<int>(row.verdict) > static_cast<int>(worst->verdict)) worst = &row;
  }
  // A band step adds no row and ends here.
  if (!worst) {
    context_.progress << "done\n";
    return;
  }
  context_.progress << verdict_name(worst->verdict);
  if (worst->verdict != Verdict::kPass) context_.progress << ": " << worst->name << (worst->note.empty() ? "" : ", " + worst->note);
  context_.progress << '\n';
}

// Runs before the handler, so band_ is still the band the step starts on.
std::string Runner::describe(const Step &step) {
  struct Describe {
    Runner &runner;
    std::string operator()(const SelectBand &s) const { return std::string("working on ") + band_label(s.band); }
    std::string operator()(const ConfigureCell &c) const {
      return std::string("setting up the ") + band_label(runner.band_) + " cell" +
             (c.cell.random_lac ? " (waits 1 s after drawing the LAC)" : "");
    }
    std::string operator()(const CallMobile &c) const {
      // Polls are 5 s apart and there is one more than the attempts: 2 attempts make 3 polls, so
      // up to 15 s for each of the two waits.
      const int polls = c.attempts + 1;
      return "calling the mobile: waits up to " + std::to_string(polls * 5) + " s for it to synchronise, then up to " +
             std::to_string(polls * 5) + " s for it to answer";
    }
    std::string operator()(const MeasurePower &) const { return "measuring the transmit power at each PCL"; }
    std::string operator()(const MeasureModulation &) const { return "measuring the phase and frequency error"; }
    std::string operator()(const MeasureRxLevel &) const {
      return "reading the receive level the handset reports (waits " + one_decimal(kRxLevelDelay) + " s first)";
    }
    std::string operator()(const MeasureErrorRatios &e) const {
      return "measuring error ratios over " + std::to_string(e.frames) + " frames at " + one_decimal(e.level_dbm) + " dBm";
    }
    std::string operator()(const SearchSensitivity &s) const {
      return "lowering the level from " + one_decimal(s.from_dbm) + " to " + one_decimal(s.to_dbm) + " dBm in " +
             one_decimal(s.step_db) + " dB steps, " + std::to_string(s.frames) + " frames each";
    }
    std::string operator()(const ReadImei &) const { return "reading the IMEI"; }
    std::string operator()(const Handover &h) const { return std::string("handing the call over to ") + band_label(h.target); }
    std::string operator()(const ReleaseCall &) const { return "releasing the call"; }
    std::string operator()(const SwitchOff &) const { return "switching the cell off"; }
  };
  return std::visit(Describe{*this}, step.action);
}

void Runner::operator()(const ConfigureCell &configure) {
  const CellSettings &c = configure.cell;
  const KvULong h = handle(band_);
  Row &row = add(std::string("cell ") + band_label(band_));
  row.value_text = "BCCH " + std::to_string(c.bcch_channel) + " at " + one_decimal(c.bcch_level_dbm) + " dBm, TCH " +
                   std::to_string(c.tch_channel) + " at " + one_decimal(c.tch_level_dbm) + " dBm, timeslot " +
                   std::to_string(c.timeslot);
  // Non-const strings, because the export takes these lists as writable C strings.
  std::string hopping = channel_text(c.hopping_channels);
  std::string ba_list = channel_text(c.ba_list);
  KvLong state = 0;
  // The braces fix the order of evaluation from left to right, so the four exports run as listed.
  // All four run even if an early one fails; the loop below then reports the first failure.
  const std::array<std::pair<const char *, KvLong>, 4> statuses{{
      {"ConfigCmuGSM", ConfigCmuGSM(h, c.random_lac ? 1 : 0, c.lac, c.input_connector, c.output_connector,
                                    c.input_attenuation_db, c.output_attenuation_db, c.bcch_level_dbm,
                                    c.bcch_channel, c.unused_tch_level_dbm)},
      {"AdvanceConfigCmuGSM",
       AdvanceConfigCmuGSM(h, kControlChannelMode, kFrequencyOffsetHz, c.timeslot, kTrafficMode, kBitStream,
                           kBsPaMfrms, kSingleSlotMode, kDtxOff, kTimingAdvance, kTestLoop, c.operator_preset,
                           kShortMnc, hopping.data(), ba_list.data())},
      {"SetTchNumberGSM", SetTchNumberGSM(h, &state, c.tch_channel)},
      {"SetTchLevelGSM", SetTchLevelGSM(h, &state, c.tch_level_dbm)},
  }};
  // Remembered for later steps: the receive level is judged against the TCH level stored here.
  cells_[band_] = c;
  row.status = 0;
  for (const auto &[name, status] : statuses) {
    if (status != 0) return tester_failed(row, name, status);
  }
  finish(row);
}

void Runner::operator()(const CallMobile &call) {
  KvLong state = 0;
  const KvLong result = CallToMobileGSM(handle(band_), &state, call.attempts);
  Row &row = add("call");
  row.status = result;
  row.limits = "state 3";
  // Only state 3 is an established call: the result is also 0 when the
  // attempts ran out after the tester accepted the last call request.
  if (state == 3) {
    row.value_text = "established";
    call_band_ = band_;
  } else {
    row.value_text = "not established (state " + std::to_string(state) + ")";
    row.verdict = Verdict::kFail;
    row.note = call_failure(state) + (result != 0 ? driver_detail(result) : "");
    // Drops the call noted for any band, not just this one.
    call_band_.reset();
  }
  finish(row);
}

// Gives one row per PCL. A level that cannot be set or read becomes an error row, and the loop
// goes on with the next one.
void Runner::operator()(const MeasurePower &power) {
  if (!have_call("power")) return;
  const KvULong h = handle(band_);
  for (const KvLong pcl : power.pcls) {
    Row &row = add("power PCL " + std::to_string(pcl));
    const Limits limits = power_limits(band_, pcl);
    KvLong state = 0;
    if (const KvLong set = SetPclGSM(h, &state, pcl); set != 0) {
      tester_failed(row, "SetPclGSM", set);
      continue;
    }
    // A lost call is noted for later steps, but the remaining PCLs of this step are still tried.
    follow_state(state);
    double dbm = 0.0;
    const KvLong read = ReadPowerGSM(h, &dbm, kPowerRetryDelay);
    row.status = read;
    if (read != 0) {
      tester_failed(row, "ReadPowerGSM", read);
    } else if (dbm == kNoPower) {
      // The note tells a missing reading on a live call from a lost call. The state is the one
      // SetPclGSM returned, before the power was read.
      no_value(row, limits, call_up(state) ? "no result" : "no call (state " + std::to_string(state) + ")");
    } else {
      judge(row, limits, dbm);
    }
  }
}

void Runner::operator()(const MeasureModulation &) {
  if (!have_call("modulation")) return;
  double peak = 0.0, rms = 0.0, frequency = 0.0;
  const KvLong result = ReadPhaseFreqErrorGSM(handle(band_), kModulationStatMode, &peak, &rms, &frequency);
  // One export call supplies all three rows. The table shows RMS first although the export returns
  // the peak first, so keep each name paired with its value.
  const std::array<std::tuple<const char *, Limits, double>, 3> readings{{
      {"phase error RMS", phase_error_rms_limits(), rms},
      {"phase error peak", phase_error_peak_limits(), peak},
      {"frequency error", frequency_error_limits(), frequency},
  }};
  for (const auto &[name, limits, value] : readings) {
    Row &row = add(name);
    row.status = result;
    // This code marks all three rows as having no result, even if one of the values was filled in.
    if (result == -1) {  // the library's code for a missing peak or frequency error
      no_value(row, limits, "no result");
    } else if (result != 0) {
      tester_failed(row, "ReadPhaseFreqErrorGSM", result);
    } else if (no_result(value)) {
      no_value(row, limits, "no result");
    } else {
      judge(row, limits, value);
    }
  }
}

void Runner::operator()(const MeasureRxLevel &) {
  if (!have_call("rxlevel")) return;
  KvLong level = 0;
  const KvLong result = ReadRxLevelGSM(handle(band_), &level, kRxLevelDelay);
  Row &row = add("receive level");
  row.status = result;
  // Expects the level of the traffic channel, not of the BCCH. A TCH at -85 dBm must be reported
  // between -89 and -81 dBm.
  const Limits limits = rx_level_limits(cell().tch_level_dbm);
  if (result != 0) {
    tester_failed(row, "ReadRxLevelGSM", result);
  } else if (level == kNoRxLevel) {
    no_value(row, limits, "no report from the handset");
  } else {
    judge(row, limits, static_cast<double>(level));
  }
}

// One measurement gives three rows, so a failure of the export shows up in each of them.
void Runner::operator()(const MeasureErrorRatios &errors) {
  if (!have_call("errors")) return;
  const ErrorRatios r = measure_error_ratios(errors.level_dbm, errors.frames);
  const std::string at = " at " + one_decimal(errors.level_dbm) + " dBm";
  const std::array<std::tuple<std::string, Limits, double>, 3> readings{{
      {"class Ib RBER" + at, class_ib_ber_limits(), r.class_ib},
      {"class II RBER" + at, class_ii_ber_limits(), r.class_ii},
      {"FER" + at, fer_limits(), r.fer},
  }};
  for (const auto &[name, limits, value] : readings) {
    Row &row = add(name);
    row.status = r.result;
    // The order matters: the two known codes are failures of the handset, any other nonzero code
    // is a tester error, and only with result 0 can a single value be missing on its own.
    if (const std::string failure = ratio_failure(r); !failure.empty()) {
      no_value(row, limits, failure);
    } else if (r.result != 0) {
      tester_failed(row, "ReadFERGSM", r.result);
    } else if (no_result(value)) {
      no_value(row, limits, "no result");
    } else {
      judge(row, limits, value);
    }
  }
}

// Lowers the level until the limits are exceeded or the end is passed, and judges the lowest level
// that met them. From -100 to -104 dBm in 2 dB steps it tries -100, -102 and -104; if -104 exceeds
// the limits, the result is -102, which just passes. The step must be above 0 for the search to
// reach its end.
void Runner::operator()(const SearchSensitivity &search) {
  if (!have_call("sensitivity")) return;
  Row &row = add("sensitivity");
  const Limits limits = sensitivity_limits();
  std::optional<double> lowest_met;
  std::string stop;
  for (int i = 0;; ++i) {
    // Computed from the start each time, so rounding errors do not add up over many steps. The
    // small margin below keeps the last level from being dropped when it comes out a hair under
    // to_dbm.
    const double level = search.from_dbm - i * search.step_db;
    if (level < search.to_dbm - 1e-9) {
      stop = "limits still met at the end of the search";
      break;
    }
    const ErrorRatios r = measure_error_ratios(level, search.frames);
    row.status = r.result;
    if (r.within_limits()) {
      lowest_met = level;
      continue;
    }
    const std::string at = " at " + one_decimal(level) + " dBm";
    // A missing reading ends the search without a value, even if higher levels have already met
    // the limits.
    if (const std::string failure = ratio_failure(r); !failure.empty()) return no_value(row, limits, failure + at);
    if (r.result != 0) return tester_failed(row, "ReadFERGSM", r.result);
    if (!r.present()) return no_value(row, limits, "no result" + at);
    stop = "limits exceeded" + at;
    break;
  }
  // The very first level exceeded the limits, so there is no sensitivity to give.
  if (!lowest_met) return no_value(row, limits, stop);
  judge(row, limits, *lowest_met);
  // Set on a pass too: it tells whether the handset reached its limit or the search range ended
  // first.
  row.note = stop;
}

void Runner::operator()(const ReadImei &) {
  if (!have_call("imei")) return;
  char imei[32] = {};  // the library writes at most 19 characters and a terminator
  const KvLong result = ReadImeiGSM(handle(band_), imei);
  Row &row = add("IMEI");
  row.status = result;
  const std::string text = imei;
  if (result != 0) return tester_failed(row, "ReadImeiGSM", result);
  row.value_text = text;
  // Tested before the shape, so that a handset without an IMEI gets its own note instead of one
  // about digit groups.
  if (text == "NAN") {
    row.verdict = Verdict::kFail;
    row.note = "the handset reported no IMEI";
  } else if (!is_imei(text)) {
    row.verdict = Verdict::kFail;
    row.note = "not four digit groups of 6, 2, 6 and 2";
  }
  finish(row);
}

// Moves the call and the working band together. The order of the checks matters: have_call looks
// at the old band, so a skipped row names the band that lacks the call.
void Runner::operator()(const Handover &handover) {
  const Band from = band_;
  if (!have_call("handover")) {
    // The band changes even when the handover is skipped, so the following steps work on the band
    // the plan expects.
    band_ = handover.target;
    return;
  }
  // The handover order, never the re-call form: that one waits without
  // bound for the handset on the other band.
  const KvInt selector = handover.target == Band::kPcs1900 ? 3 : 2;
  KvLong state = 0;
  const KvLong result = HandoverGSM(handle(from), handle(handover.target), selector, &state);
  band_ = handover.target;
  // Cleared before the outcome is known; after a failed handover no call is assumed on either
  // band.
  call_band_.reset();
  Row &row = add(std::string("handover to ") + band_label(handover.target));
  row.status = result;
  row.limits = "state 3";
  if (result != 0) return tester_failed(row, "HandoverGSM", result);
  // The state is read afresh through the target band's handle, so the verdict rests on where the
  // call should now be.
  ReadDeviceStateGSM(handle(band_), &state);
  if (call_up(state)) {
    row.value_text = std::string("call on ") + band_label(band_);
    call_band_ = band_;
  } else {
    row.value_text = "no call (state " + std::to_string(state) + ")";
    row.verdict = Verdict::kFail;
    row.note = std::string("the call did not arrive on ") + band_label(band_);
  }
  finish(row);
}

// Does not ask for a call first: releasing without one passes, with a note.
void Runner::operator()(const ReleaseCall &) {
  KvLong state = 0;
  const KvLong result = ReleaseCallGSM(handle(band_), &state);
  Row &row = add("release");
  row.status = result;
  // Done before the result is checked, so measurements after a failed release are skipped too. A
  // call noted on another band is kept.
  if (call_band_ == band_) call_band_.reset();
  if (result != 0) return tester_failed(row, "ReleaseCallGSM", result);
  if (!call_up(state)) row.note = "no call was up (state " + std::to_string(state) + ")";
  finish(row);
}

// Works without a call, and forgets one on this band even if the export fails.
void Runner::operator()(const SwitchOff &) {
  KvLong state = 0;
  const KvLong result = SwitchOffCMU(handle(band_), &state);
  Row &row = add(std::string("switch off ") + band_label(band_));
  row.status = result;
  if (call_band_ == band_) call_band_.reset();
  if (result != 0) return tester_failed(row, "SwitchOffCMU", result);
  finish(row);
}

}  // namespace

Report run_plan(const Plan &plan, const RunContext &context) { return Runner(plan, context).run(); }

}  // namespace korvane::run
