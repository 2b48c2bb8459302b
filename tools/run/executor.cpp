#include "run/executor.h"

#include <array>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <tuple>
#include <optional>
#include <sstream>
#include <vector>

#include <korvane/korvane.h>
#include <rscmu/host.h>
#include <rscmu/operations.h>

#include "limits/limits.h"
#include "sys/stop_requests.h"
#include "sys/threads.h"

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

bool no_result(double value) { return std::isnan(value) || value == kNoResult; }
bool call_up(KvLong state) { return state == 3 || state == 5; }

// The phase and frequency error reading's result when the peak or the
// frequency error has no result.
constexpr KvLong kModulationMissing = -1;
// The library's result codes of the error-ratio readings.
constexpr KvLong kRatioNoCall = -1;
constexpr KvLong kRatioNoResult = -2;

std::string one_decimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// A real number in the log.
std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

std::string channel_text(const std::vector<KvLong> &channels) {
  std::string text;
  for (KvLong channel : channels) text += (text.empty() ? "" : " ") + std::to_string(channel);
  return text;
}

// A 6-2-6-2 group IMEI as ReadImeiGSM writes it.
bool is_imei(const std::string &text) {
  static const std::string kShape = "dddddd dd dddddd dd";
  if (text.size() != kShape.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
    if (digit != (kShape[i] == 'd') || (!digit && text[i] != ' ')) return false;
  }
  return true;
}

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

  bool present() const { return result == 0 && !no_result(class_ib) && !no_result(class_ii) && !no_result(fer); }
  bool within_limits(const Limits &ib, const Limits &ii, const Limits &frames) const {
    return present() && within(ib, class_ib) && within(ii, class_ii) && within(frames, fer);
  }
};

// Signalling states in the logs and the clean-up.
constexpr KvLong kStateOff = 0;
bool signalling_on(KvLong state) { return state >= 1 && state <= 6; }

// How often the watchdog looks at the run, in real seconds.
constexpr double kWatchPollSeconds = 0.005;
// Seconds per frame of an error-ratio measurement on the tester.
constexpr double kFrameSeconds = 0.004615;

std::string seconds_text(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

// The part of the run that is under the watchdog's eye: opening the tester,
// or one step.
struct Unit {
  const Step *step = nullptr;  // nullptr while opening
  std::string name;            // how a row of it is named when it is stopped
  std::string quantity;
  std::string band;
  double started = 0.0;        // seconds since the run began
  double bound = 0.0;          // seconds it may take
  std::string bound_source;    // what set the bound, for the note
  double deadline = std::numeric_limits<double>::infinity();
};

// Why the watchdog stopped the run.
struct Stop {
  bool deadline = false;  // else a stop request
  std::string note;
};

// The key of what a step's rows judge, for a row that stands for the step.
std::string step_quantity(const Action &action) {
  struct Key {
    std::string operator()(const SelectBand &) const { return ""; }
    std::string operator()(const ConfigureCell &) const { return "configure"; }
    std::string operator()(const CallMobile &) const { return "call"; }
    std::string operator()(const MeasurePower &) const { return "power"; }
    std::string operator()(const MeasureModulation &) const { return "phase_error_rms"; }
    std::string operator()(const MeasureRxLevel &) const { return "rx_level"; }
    std::string operator()(const MeasureErrorRatios &) const { return "class_ib_ber"; }
    std::string operator()(const SearchSensitivity &) const { return "sensitivity"; }
    std::string operator()(const ReadImei &) const { return "imei"; }
    std::string operator()(const Handover &) const { return "handover"; }
    std::string operator()(const ReleaseCall &) const { return "release"; }
    std::string operator()(const SwitchOff &) const { return "switch_off"; }
  };
  return std::visit(Key{}, action);
}

}  // namespace

double default_step_seconds(const Step &step) {
  struct Waits {
    double operator()(const SelectBand &) const { return 0.0; }
    double operator()(const ConfigureCell &c) const { return c.cell.random_lac ? 1.0 : 0.0; }
    // The attempt rule: N counted passes and one more, for the
    // synchronisation and again for the call.
    double operator()(const CallMobile &c) const {
      if (c.attempts == 0) return kUnboundedCallSeconds - kStepMarginSeconds;
      return 2.0 * (c.attempts + 1) * 5.0;
    }
    double operator()(const MeasurePower &p) const { return p.pcls.size() * kPowerRetryDelay; }
    double operator()(const MeasureModulation &) const { return 0.0; }
    double operator()(const MeasureRxLevel &) const { return 2 * kRxLevelDelay; }
    double operator()(const MeasureErrorRatios &e) const { return e.frames * kFrameSeconds; }
    double operator()(const SearchSensitivity &s) const {
      const double levels = std::floor((s.from_dbm - s.to_dbm) / s.step_db + 1e-9) + 1.0;
      return levels * s.frames * kFrameSeconds;
    }
    double operator()(const ReadImei &) const { return 0.0; }
    double operator()(const Handover &) const { return 0.0; }
    double operator()(const ReleaseCall &) const { return 0.0; }
    double operator()(const SwitchOff &) const { return 0.0; }
  };
  return std::ceil(std::visit(Waits{}, step.action)) + kStepMarginSeconds;
}

namespace {

class Runner {
 public:
  Runner(const Plan &plan, const RunContext &context)
      : plan_(plan),
        context_(context),
        limit_set_(context.limits ? *context.limits : LimitSet()),
        band_(plan.start_band),
        start_(context.clock.now()),
        run_deadline_(context.timeouts.run ? start_ + *context.timeouts.run
                                           : std::numeric_limits<double>::infinity()) {
    report_.resource = context.resource;
    report_.band = band_name(plan.start_band);
    report_.plan = plan.source;
  }

  // The worker thread: opens the tester and takes the steps until the end
  // or a stop.
  void work() {
    if (begin(nullptr)) {
      const bool opened = open_sessions();
      if (end_unit() && opened) {
        for (const Step &step : plan_.steps) {
          if (!begin(&step)) break;
          take(step);
          if (!end_unit()) break;
        }
      }
    }
    finished_.store(true);
  }

  // The watchdog, on the calling thread: returns once the worker has ended,
  // or once it has been given up after a stop.
  RunResult watch();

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
  double elapsed() const { return context_.clock.now() - start_; }
  // The limits in force: built in, the limits file's, the step's own.
  Limits limits_for(Quantity quantity, const Measured &where) const {
    return limit_set_.limits(quantity, where, step_ ? step_->limits_of(quantity) : LimitOverride{});
  }
  KvULong handle(Band band) const { return handles_.at(band); }
  const CellSettings &cell() {
    return cells_.try_emplace(band_, default_cell(band_)).first->second;
  }

  bool begin(const Step *step);
  bool end_unit();
  bool open_sessions();
  void take(const Step &step);
  std::string describe(const Step &step);
  std::optional<Stop> wait_for_stop();
  void stop(const Stop &stop);
  void switch_off_now();
  void clean_up(bool worker_returned);

  // The watchdog has stopped the run: a step's own loop ends early.
  bool stopping() {
    MutexLock lock(mutex_);
    return stopping_;
  }
  // Progress and log lines, from either thread; nothing once the worker is
  // given up.
  void progress(const std::string &text) {
    MutexLock lock(mutex_);
    if (!given_up_) context_.progress << text << std::flush;
  }
  // Runs one export or driver call on `session`, and logs it with the
  // arguments `arguments()` gives after it (outputs included).
  template <typename Call, typename Arguments>
  KvLong logged(const char *name, KvULong session, Call call, Arguments arguments) {
    const double started = elapsed();
    const KvLong result = call();
    if (context_.log) log_call(name, session, arguments(), std::to_string(result), started);
    return result;
  }
  void log_call(const char *name, KvULong session, const std::string &arguments, const std::string &result,
                double started);

  Row &add(std::string name, std::string quantity) {
    Row row;
    row.line = step_ ? step_->line : 0;
    row.step = step_ ? step_->text : "";
    row.band = band_label(band_);
    row.name = std::move(name);
    row.quantity = std::move(quantity);
    row.started = row_start_;
    rows_.push_back(std::move(row));
    return rows_.back();
  }
  void finish(Row &row) {
    row.elapsed = elapsed();
    row_start_ = row.elapsed;
  }

  void judge(Row &row, const Limits &limits, double value) {
    row.value = value;
    row.value_text = value_text(limits, value);
    set_limits(row, limits);
    row.verdict = within(limits, value) ? Verdict::kPass : Verdict::kFail;
    finish(row);
  }
  void no_value(Row &row, const Limits &limits, const std::string &note) {
    row.value_text = "none";
    set_limits(row, limits);
    row.verdict = Verdict::kFail;
    row.note = note;
    finish(row);
  }
  static void set_limits(Row &row, const Limits &limits) {
    row.limits = limits_text(limits);
    row.low = limits.low;
    row.high = limits.high;
    row.unit = limits.unit;
  }
  // A status that says the tester failed: nothing can be judged.
  void tester_failed(Row &row, const char *export_name, KvLong status) {
    row.verdict = Verdict::kError;
    row.status = status;
    row.note = std::string(export_name) + " failed" + driver_detail(status);
    finish(row);
  }
  std::string driver_detail(KvLong status) const { return driver_detail(base_, status); }
  static std::string driver_detail(KvULong base, KvLong status) {
    char message[256] = {};
    if (RSCMU_error_message(base, status, message) != 0 || message[0] == '\0') return "";
    return ": " + std::string(message);
  }

  // A step that needs a call gets one skipped row when none is up.
  bool have_call(const char *name, const char *quantity) {
    if (call_band_ == band_) return true;
    Row &row = add(name, quantity);
    row.verdict = Verdict::kSkipped;
    row.note = std::string("no call on ") + band_label(band_);
    finish(row);
    return false;
  }
  void follow_state(KvLong state) {
    if (call_band_ == band_ && !call_up(state)) call_band_.reset();
  }
  KvLong read_state(KvULong session) {
    KvLong state = 0;
    logged("ReadDeviceStateGSM", session, [&] { return ReadDeviceStateGSM(session, &state); },
           [&] { return std::to_string(session) + ", ->" + std::to_string(state); });
    return state;
  }

  ErrorRatios measure_error_ratios(double level_dbm, KvLong frames);
  // The note for a failed error-ratio reading; empty when it measured.
  std::string ratio_failure(const ErrorRatios &r) const {
    if (r.result == kRatioNoResult) return "no result";
    if (r.result == kRatioNoCall) return "no call up after the measurement (state " + std::to_string(r.state) + ")";
    return "";
  }

  // Copies: a worker that is given up may still run after run_plan returns.
  const Plan plan_;
  const RunContext context_;
  const LimitSet limit_set_;
  Band band_;
  const double start_;
  const double run_deadline_;
  const Step *step_ = nullptr;
  KvULong base_ = 0;
  std::map<Band, KvULong> handles_;
  std::map<Band, CellSettings> cells_;
  std::optional<Band> call_band_;
  std::vector<Row> rows_;  // of the unit under way, on the worker thread
  double row_start_ = 0.0;
  std::string outcome_;    // the end of the unit's progress line
  std::optional<std::string> imei_;  // a valid IMEI the plan read

  // Shared by the worker and the watchdog, under mutex_.
  Mutex mutex_;
  Report report_;
  Unit unit_;
  std::vector<std::pair<Band, KvULong>> open_bands_;  // the used bands' sessions, once open
  std::size_t steps_begun_ = 0;
  bool stopping_ = false;
  bool given_up_ = false;
  std::atomic<bool> finished_{false};
};

bool Runner::begin(const Step *step) {
  Unit unit;
  unit.step = step;
  if (step) {
    unit.name = step->text;
    unit.quantity = step_quantity(step->action);
    unit.band = band_label(band_);
    if (step->timeout) {
      unit.bound = *step->timeout;
      unit.bound_source = "its timeout=";
    } else if (context_.timeouts.step) {
      unit.bound = *context_.timeouts.step;
      unit.bound_source = "--step-timeout";
    } else {
      unit.bound = default_step_seconds(*step);
      unit.bound_source = "its default deadline";
    }
  } else {
    unit.name = "open " + context_.resource;
    unit.quantity = "open";
    unit.bound = context_.timeouts.step.value_or(kOpenSeconds);
    unit.bound_source = context_.timeouts.step ? "--step-timeout" : "its default deadline";
  }
  const double now = context_.clock.now();
  unit.started = now - start_;
  unit.deadline = now + unit.bound;
  if (run_deadline_ < unit.deadline) {
    unit.deadline = run_deadline_;
    unit.bound = run_deadline_ - now;
    unit.bound_source = "--run-timeout";
  }
  MutexLock lock(mutex_);
  if (stopping_) return false;
  if (step) ++steps_begun_;
  step_ = step;
  rows_.clear();
  row_start_ = now - start_;
  unit_ = unit;
  context_.clock.hold_at(unit.deadline);
  return true;
}

bool Runner::end_unit() {
  MutexLock lock(mutex_);
  if (stopping_) return false;  // the watchdog has written the unit's row
  for (Row &row : rows_) report_.rows.push_back(std::move(row));
  rows_.clear();
  if (imei_) report_.info.imei = imei_;
  if (!given_up_) context_.progress << outcome_ << std::flush;
  outcome_.clear();
  unit_ = Unit{};
  context_.clock.hold_at(std::numeric_limits<double>::infinity());
  return true;
}

RunResult Runner::watch() {
  const std::optional<Stop> stopped = wait_for_stop();
  if (stopped) {
    stop(*stopped);
    // The export under way ends at its next state read; the tester is
    // already safe if it does not.
    const double grace_end =
        context_.clock.now() + (!stopped->deadline && stop_request_is_final() ? kFinalGraceSeconds : kGraceSeconds);
    context_.clock.hold_at(grace_end);
    while (!finished_.load() && context_.clock.now() < grace_end) sleep_real(kWatchPollSeconds);
  }
  const bool returned = finished_.load();
  clean_up(returned);
  MutexLock lock(mutex_);
  if (!returned) given_up_ = true;
  report_.elapsed = elapsed();
  return RunResult{report_, !returned};
}

std::optional<Stop> Runner::wait_for_stop() {
  while (!finished_.load()) {
    sleep_real(kWatchPollSeconds);
    if (const char *request = stop_request()) return Stop{false, std::string("stopped by ") + request};
    MutexLock lock(mutex_);
    if (context_.clock.now() >= unit_.deadline) {
      return Stop{true, "not done within " + seconds_text(unit_.bound) + " s (" + unit_.bound_source + ")"};
    }
  }
  return std::nullopt;
}

void Runner::stop(const Stop &stop) {
  {
    MutexLock lock(mutex_);
    stopping_ = true;
    report_.aborted = true;
    report_.stopped_at = unit_.name;
    report_.stop_reason = stop.note;
    if (!unit_.name.empty()) {
      Row row;
      row.line = unit_.step ? unit_.step->line : 0;
      row.step = unit_.step ? unit_.step->text : "";
      row.band = unit_.band;
      row.name = unit_.name;
      row.quantity = unit_.quantity;
      row.verdict = stop.deadline ? Verdict::kError : Verdict::kAborted;
      row.note = stop.note;
      row.started = unit_.started;
      row.elapsed = elapsed();
      report_.rows.push_back(std::move(row));
      context_.progress << verdict_name(stop.deadline ? Verdict::kError : Verdict::kAborted) << ": " << stop.note
                        << '\n';
    } else {
      context_.progress << "[" << one_decimal(elapsed()) << " s] " << stop.note << '\n';
    }
    // The steps after it, as they would have run.
    Band band = plan_.start_band;
    for (std::size_t i = 0; i < plan_.steps.size(); ++i) {
      const Step &step = plan_.steps[i];
      if (const auto *select = std::get_if<SelectBand>(&step.action)) band = select->band;
      if (i >= steps_begun_ && !std::holds_alternative<SelectBand>(step.action)) {
        Row row;
        row.line = step.line;
        row.step = step.text;
        row.band = band_label(band);
        row.name = step.text;
        row.quantity = step_quantity(step.action);
        row.verdict = Verdict::kAborted;
        row.note = "not run: the run was stopped";
        row.started = row.elapsed = elapsed();
        report_.rows.push_back(std::move(row));
      }
      if (const auto *handover = std::get_if<Handover>(&step.action)) band = handover->target;
    }
    context_.progress << "[" << one_decimal(elapsed()) << " s] stopping: switching signalling off on every band"
                      << std::flush;
  }
  switch_off_now();
  progress("\n");
}

// Signalling off through the driver, from the watchdog's thread, while the
// worker may be inside an export: the driver serialises the calls.
void Runner::switch_off_now() {
  std::vector<std::pair<Band, KvULong>> bands;
  KvULong base = 0;
  {
    MutexLock lock(mutex_);
    bands = open_bands_;
    base = base_;
  }
  for (const auto &[band, session] : bands) {
    char buffer[512] = {};
    const KvLong status = logged("RSCMU_GSM_Sig_ProcSignAct", session,
                                 [&] { return RSCMU_GSM_Sig_ProcSignAct(session, kStateOff, buffer); },
                                 [&] { return std::to_string(session) + ", 0"; });
    KvLong state = -1;
    char read_buffer[512] = {};
    RSCMU_GSM_Sig_SensSignStat(session, &state, read_buffer);
    Row row;
    row.band = band_label(band);
    row.name = std::string("switch off ") + band_label(band);
    row.quantity = "switch_off";
    row.status = status;
    row.value_text = "state " + std::to_string(state);
    row.limits = "state 0";
    row.note = "signalling switched off to stop the run";
    if (status != 0 || state != kStateOff) {
      row.verdict = Verdict::kError;
      row.note = "signalling still on after switching it off" + driver_detail(base, status);
    }
    row.started = row.elapsed = elapsed();
    MutexLock lock(mutex_);
    report_.rows.push_back(std::move(row));
  }
}

// The one way out of every run: the call released and signalling off on
// every band the run used (with the exports when the worker has returned;
// the watchdog has switched off through the driver when it has not), then
// the base session closed.
void Runner::clean_up(bool worker_returned) {
  std::vector<Row> rows;
  if (worker_returned && base_ != 0) {
    step_ = nullptr;
    row_start_ = elapsed();
    if (call_band_) {
      band_ = *call_band_;
      KvLong state = 0;
      const KvULong h = handle(band_);
      const KvLong result = logged("ReleaseCallGSM", h, [&] { return ReleaseCallGSM(h, &state); },
                                   [&] { return std::to_string(h) + ", ->" + std::to_string(state); });
      if (call_up(state) || result != 0) {
        Row &row = add("release", "release");
        row.status = result;
        row.note = "the call was still up at the end";
        result != 0 ? tester_failed(row, "ReleaseCallGSM", result) : finish(row);
      }
    }
    for (const Band band : bands_used(plan_)) {
      band_ = band;
      const KvULong h = handle(band);
      if (h == 0) continue;
      KvLong state = 0;
      const KvLong result = logged("SwitchOffCMU", h, [&] { return SwitchOffCMU(h, &state); },
                                   [&] { return std::to_string(h) + ", ->" + std::to_string(state); });
      if (!signalling_on(state) && result == 0) continue;
      Row &row = add(std::string("switch off ") + band_label(band), "switch_off");
      row.status = result;
      row.note = "signalling was still on at the end";
      result != 0 ? tester_failed(row, "SwitchOffCMU", result) : finish(row);
    }
    rows = std::move(rows_);
    rows_.clear();
  }
  KvULong base = 0;
  {
    MutexLock lock(mutex_);
    base = base_;
  }
  if (base != 0) {
    const KvLong status = logged("RSCMU_close", 0, [&] { return RSCMU_close(base); },
                                 [&] { return std::to_string(base); });
    if (status != 0) {
      step_ = nullptr;
      Row &row = add("close session", "close");
      row.band.clear();
      tester_failed(row, "RSCMU_close", status);
      rows.push_back(rows_.back());
    }
  }
  MutexLock lock(mutex_);
  base_ = 0;
  for (Row &row : rows) report_.rows.push_back(std::move(row));
}

void Runner::log_call(const char *name, KvULong session, const std::string &arguments, const std::string &result,
                      double started) {
  const double ended = elapsed();
  std::string state = "-";
  if (session != 0) {
    KvLong value = 0;
    char buffer[512] = {};
    if (RSCMU_GSM_Sig_SensSignStat(session, &value, buffer) == 0) state = std::to_string(value);
  }
  char times[64];
  std::snprintf(times, sizeof times, "%.3f", started);
  char duration[32];
  std::snprintf(duration, sizeof duration, "%.3f", ended - started);
  MutexLock lock(mutex_);
  if (given_up_) return;
  *context_.log << times << " line " << (step_ ? step_->line : 0) << " [" << (step_ ? step_->text : "") << "] "
                << name << "(" << arguments << ") -> " << result << " state " << state << " " << duration
                << " s\n"
                << std::flush;
}

bool Runner::open_sessions() {
  progress("[" + one_decimal(elapsed()) + " s] opening " + context_.resource + " ... ");
  Row &open = add("open " + context_.resource, "open");
  open.band.clear();
  std::vector<char> resource(context_.resource.begin(), context_.resource.end());
  resource.push_back('\0');
  // Identity query and reset: the test starts from the tester's defaults.
  KvULong base = 0;
  const KvLong status = logged("RSCMU_init", 0, [&] { return RSCMU_init(resource.data(), 1, 1, &base); },
                               [&] { return "\"" + context_.resource + "\", 1, 1, ->" + std::to_string(base); });
  if (status != 0) {
    open.verdict = Verdict::kError;
    open.status = status;
    open.note = "the tester session did not open" + driver_detail(status);
    finish(open);
    outcome_ = "ERROR: " + open.note + "\n";
    return false;
  }
  {
    MutexLock lock(mutex_);
    base_ = base;
  }
  open.status = status;
  KvULong gsm850 = 0, gsm900 = 0, dcs1800 = 0, pcs1900 = 0;
  logged("InitGSM", 0, [&] {
    InitGSM(base, &gsm850, &gsm900, &dcs1800, &pcs1900);
    return 0;
  }, [&] {
    return std::to_string(base) + ", ->" + std::to_string(gsm850) + ", ->" + std::to_string(gsm900) + ", ->" +
           std::to_string(dcs1800) + ", ->" + std::to_string(pcs1900);
  });
  handles_ = {{Band::kGsm850, gsm850}, {Band::kGsm900, gsm900}, {Band::kDcs1800, dcs1800}, {Band::kPcs1900, pcs1900}};
  std::string missing;
  std::vector<std::pair<Band, KvULong>> open_bands;
  for (Band band : bands_used(plan_)) {
    open.value_text += (open.value_text.empty() ? "" : ", ") + std::string(band_label(band));
    if (handle(band) == 0) missing += (missing.empty() ? "" : ", ") + std::string(band_label(band));
    else open_bands.emplace_back(band, handle(band));
  }
  {
    MutexLock lock(mutex_);
    open_bands_ = open_bands;
  }
  if (!missing.empty()) {
    open.verdict = Verdict::kError;
    open.note = "InitGSM opened no session for " + missing;
  }
  finish(open);
  outcome_ = std::string(verdict_name(open.verdict)) + (open.note.empty() ? "" : ": " + open.note) + "\n";
  return open.verdict == Verdict::kPass;
}

void Runner::take(const Step &step) {
  progress("[" + one_decimal(elapsed()) + " s] " + step.text + ": " + describe(step) + " ... ");
  std::visit(*this, step.action);

  // The step's outcome is its worst row.
  const Row *worst = nullptr;
  for (const Row &row : rows_) {
    if (!worst || static_cast<int>(row.verdict) > static_cast<int>(worst->verdict)) worst = &row;
  }
  if (!worst) {
    outcome_ = "done\n";
    return;
  }
  outcome_ = verdict_name(worst->verdict);
  if (worst->verdict != Verdict::kPass) outcome_ += ": " + worst->name + (worst->note.empty() ? "" : ", " + worst->note);
  outcome_ += '\n';
}

std::string Runner::describe(const Step &step) {
  struct Describe {
    Runner &runner;
    std::string operator()(const SelectBand &s) const { return std::string("working on ") + band_label(s.band); }
    std::string operator()(const ConfigureCell &c) const {
      return std::string("setting up the ") + band_label(runner.band_) + " cell" +
             (c.cell.random_lac ? " (waits 1 s after drawing the LAC)" : "");
    }
    // The library polls every 5 s until the handset has synchronised and
    // answered; what bounds the step is its deadline.
    std::string operator()(const CallMobile &) const {
      return "calling the mobile: up to " + seconds_text(runner.unit_.bound) + " s for it to synchronise and answer";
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

ErrorRatios Runner::measure_error_ratios(double level_dbm, KvLong frames) {
  ErrorRatios r;
  double level = level_dbm;
  const KvULong h = handle(band_);
  r.result = logged("ReadFERGSM", h,
                    [&] { return ReadFERGSM(h, &r.state, frames, &level, &r.class_ib, &r.class_ii, &r.fer); },
                    [&] {
                      return std::to_string(h) + ", ->" + std::to_string(r.state) + ", " + std::to_string(frames) +
                             ", " + number(level_dbm) + ", ->" + number(r.class_ib) + ", ->" + number(r.class_ii) +
                             ", ->" + number(r.fer);
                    });
  follow_state(r.state);
  return r;
}

void Runner::operator()(const ConfigureCell &configure) {
  const CellSettings &c = configure.cell;
  const KvULong h = handle(band_);
  Row &row = add(std::string("cell ") + band_label(band_), "configure");
  row.value_text = "BCCH " + std::to_string(c.bcch_channel) + " at " + one_decimal(c.bcch_level_dbm) + " dBm, TCH " +
                   std::to_string(c.tch_channel) + " at " + one_decimal(c.tch_level_dbm) + " dBm, timeslot " +
                   std::to_string(c.timeslot);
  std::string hopping = channel_text(c.hopping_channels);
  std::string ba_list = channel_text(c.ba_list);
  KvLong state = 0;
  const std::array<std::pair<const char *, KvLong>, 4> statuses{{
      {"ConfigCmuGSM", logged("ConfigCmuGSM", h, [&] {
         return ConfigCmuGSM(h, c.random_lac ? 1 : 0, c.lac, c.input_connector, c.output_connector,
                             c.input_attenuation_db, c.output_attenuation_db, c.bcch_level_dbm, c.bcch_channel,
                             c.unused_tch_level_dbm);
       }, [&] {
         return std::to_string(h) + ", " + (c.random_lac ? "1" : "0") + ", " + std::to_string(c.lac) + ", " +
                std::to_string(c.input_connector) + ", " + std::to_string(c.output_connector) + ", " +
                number(c.input_attenuation_db) + ", " + number(c.output_attenuation_db) + ", " +
                number(c.bcch_level_dbm) + ", " + std::to_string(c.bcch_channel) + ", " +
                number(c.unused_tch_level_dbm);
       })},
      {"AdvanceConfigCmuGSM", logged("AdvanceConfigCmuGSM", h, [&] {
         return AdvanceConfigCmuGSM(h, kControlChannelMode, kFrequencyOffsetHz, c.timeslot, kTrafficMode, kBitStream,
                                    kBsPaMfrms, kSingleSlotMode, kDtxOff, kTimingAdvance, kTestLoop,
                                    c.operator_preset, kShortMnc, hopping.data(), ba_list.data());
       }, [&] {
         return std::to_string(h) + ", timeslot " + std::to_string(c.timeslot) + ", operator " +
                std::to_string(c.operator_preset) + ", hopping \"" + hopping + "\", BA list \"" + ba_list + "\"";
       })},
      {"SetTchNumberGSM", logged("SetTchNumberGSM", h, [&] { return SetTchNumberGSM(h, &state, c.tch_channel); },
                                 [&] {
                                   return std::to_string(h) + ", ->" + std::to_string(state) + ", " +
                                          std::to_string(c.tch_channel);
                                 })},
      {"SetTchLevelGSM", logged("SetTchLevelGSM", h, [&] { return SetTchLevelGSM(h, &state, c.tch_level_dbm); },
                                [&] {
                                  return std::to_string(h) + ", ->" + std::to_string(state) + ", " +
                                         number(c.tch_level_dbm);
                                })},
  }};
  cells_[band_] = c;
  row.status = 0;
  for (const auto &[name, status] : statuses) {
    if (status != 0) return tester_failed(row, name, status);
  }
  finish(row);
}

void Runner::operator()(const CallMobile &call) {
  KvLong state = 0;
  const KvULong h = handle(band_);
  const KvLong result = logged("CallToMobileGSM", h, [&] { return CallToMobileGSM(h, &state, call.attempts); },
                               [&] {
                                 return std::to_string(h) + ", ->" + std::to_string(state) + ", " +
                                        std::to_string(call.attempts);
                               });
  Row &row = add("call", "call");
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
    call_band_.reset();
  }
  finish(row);
}

void Runner::operator()(const MeasurePower &power) {
  if (!have_call("power", "power")) return;
  const KvULong h = handle(band_);
  for (const KvLong pcl : power.pcls) {
    if (stopping()) return;
    Row &row = add("power PCL " + std::to_string(pcl), "power");
    row.pcl = pcl;
    const Limits limits = limits_for(Quantity::kPower, Measured(band_, pcl));
    KvLong state = 0;
    const KvLong set = logged("SetPclGSM", h, [&] { return SetPclGSM(h, &state, pcl); }, [&] {
      return std::to_string(h) + ", ->" + std::to_string(state) + ", " + std::to_string(pcl);
    });
    if (set != 0) {
      tester_failed(row, "SetPclGSM", set);
      continue;
    }
    follow_state(state);
    double dbm = 0.0;
    const KvLong read = logged("ReadPowerGSM", h, [&] { return ReadPowerGSM(h, &dbm, kPowerRetryDelay); }, [&] {
      return std::to_string(h) + ", ->" + number(dbm) + ", " + number(kPowerRetryDelay);
    });
    row.status = read;
    if (read != 0) {
      tester_failed(row, "ReadPowerGSM", read);
    } else if (dbm == kNoPower) {
      no_value(row, limits, call_up(state) ? "no result" : "no call (state " + std::to_string(state) + ")");
    } else {
      judge(row, limits, dbm);
    }
  }
}

void Runner::operator()(const MeasureModulation &) {
  if (!have_call("modulation", "phase_error_rms")) return;
  double peak = 0.0, rms = 0.0, frequency = 0.0;
  const KvULong h = handle(band_);
  const KvLong result = logged("ReadPhaseFreqErrorGSM", h,
                               [&] { return ReadPhaseFreqErrorGSM(h, kModulationStatMode, &peak, &rms, &frequency); },
                               [&] {
                                 return std::to_string(h) + ", " + std::to_string(kModulationStatMode) + ", ->" +
                                        number(peak) + ", ->" + number(rms) + ", ->" + number(frequency);
                               });
  const std::array<std::tuple<const char *, const char *, Limits, double>, 3> readings{{
      {"phase error RMS", "phase_error_rms", limits_for(Quantity::kPhaseErrorRms, Measured(band_)), rms},
      {"phase error peak", "phase_error_peak", limits_for(Quantity::kPhaseErrorPeak, Measured(band_)), peak},
      {"frequency error", "frequency_error", limits_for(Quantity::kFrequencyError, Measured(band_)), frequency},
  }};
  for (const auto &[name, quantity, limits, value] : readings) {
    Row &row = add(name, quantity);
    row.status = result;
    // The library's -1 says that the peak or the frequency error is
    // missing: the values the tester did give are judged all the same.
    if (result != 0 && result != kModulationMissing) {
      tester_failed(row, "ReadPhaseFreqErrorGSM", result);
    } else if (no_result(value)) {
      no_value(row, limits, "no result");
    } else {
      judge(row, limits, value);
    }
  }
}

void Runner::operator()(const MeasureRxLevel &) {
  if (!have_call("rxlevel", "rx_level")) return;
  KvLong level = 0;
  const KvULong h = handle(band_);
  const KvLong result = logged("ReadRxLevelGSM", h, [&] { return ReadRxLevelGSM(h, &level, kRxLevelDelay); }, [&] {
    return std::to_string(h) + ", ->" + std::to_string(level) + ", " + number(kRxLevelDelay);
  });
  Row &row = add("receive level", "rx_level");
  row.status = result;
  const Limits limits = limits_for(Quantity::kRxLevel, Measured(band_, std::nullopt, cell().tch_level_dbm));
  if (result != 0) {
    tester_failed(row, "ReadRxLevelGSM", result);
  } else if (level == kNoRxLevel) {
    no_value(row, limits, "no report from the handset");
  } else {
    judge(row, limits, static_cast<double>(level));
  }
}

void Runner::operator()(const MeasureErrorRatios &errors) {
  if (!have_call("errors", "class_ib_ber")) return;
  const ErrorRatios r = measure_error_ratios(errors.level_dbm, errors.frames);
  const std::string at = " at " + one_decimal(errors.level_dbm) + " dBm";
  const std::array<std::tuple<std::string, const char *, Limits, double>, 3> readings{{
      {"class Ib RBER" + at, "class_ib_ber", limits_for(Quantity::kClassIbBer, Measured(band_)), r.class_ib},
      {"class II RBER" + at, "class_ii_ber", limits_for(Quantity::kClassIiBer, Measured(band_)), r.class_ii},
      {"FER" + at, "fer", limits_for(Quantity::kFer, Measured(band_)), r.fer},
  }};
  for (const auto &[name, quantity, limits, value] : readings) {
    Row &row = add(name, quantity);
    row.level_dbm = errors.level_dbm;
    row.status = r.result;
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

void Runner::operator()(const SearchSensitivity &search) {
  if (!have_call("sensitivity", "sensitivity")) return;
  Row &row = add("sensitivity", "sensitivity");
  const Limits class_ib = limits_for(Quantity::kClassIbBer, Measured(band_));
  const Limits class_ii = limits_for(Quantity::kClassIiBer, Measured(band_));
  const Limits fer = limits_for(Quantity::kFer, Measured(band_));
  row.point_class_ib_high = class_ib.high;
  row.point_class_ii_high = class_ii.high;
  row.point_fer_high = fer.high;
  const Limits limits = limits_for(Quantity::kSensitivity, Measured(band_));
  std::optional<double> lowest_met;
  std::string stop;
  auto present = [](double value) { return no_result(value) ? std::nullopt : std::optional<double>(value); };
  for (int i = 0; !stopping(); ++i) {
    const double level = search.from_dbm - i * search.step_db;
    if (level < search.to_dbm - 1e-9) {
      stop = "limits still met at the end of the search";
      break;
    }
    const ErrorRatios r = measure_error_ratios(level, search.frames);
    row.status = r.result;
    if (r.result == 0 || r.result == kRatioNoResult) {
      row.points.push_back({level, present(r.class_ib), r.result == 0 ? present(r.class_ii) : std::nullopt,
                            present(r.fer)});
    }
    if (r.within_limits(class_ib, class_ii, fer)) {
      lowest_met = level;
      continue;
    }
    const std::string at = " at " + one_decimal(level) + " dBm";
    if (const std::string failure = ratio_failure(r); !failure.empty()) return no_value(row, limits, failure + at);
    if (r.result != 0) return tester_failed(row, "ReadFERGSM", r.result);
    if (!r.present()) return no_value(row, limits, "no result" + at);
    stop = "limits exceeded" + at;
    break;
  }
  if (!lowest_met) return no_value(row, limits, stop);
  judge(row, limits, *lowest_met);
  row.note = stop;
}

void Runner::operator()(const ReadImei &) {
  if (!have_call("imei", "imei")) return;
  char imei[32] = {};  // the library writes at most 19 characters and a terminator
  const KvULong h = handle(band_);
  const KvLong result = logged("ReadImeiGSM", h, [&] { return ReadImeiGSM(h, imei); },
                               [&] { return std::to_string(h) + ", ->\"" + std::string(imei) + "\""; });
  Row &row = add("IMEI", "imei");
  row.status = result;
  const std::string text = imei;
  if (result != 0) return tester_failed(row, "ReadImeiGSM", result);
  row.value_text = text;
  if (text == "NAN") {
    row.verdict = Verdict::kFail;
    row.note = "the handset reported no IMEI";
  } else if (!is_imei(text)) {
    row.verdict = Verdict::kFail;
    row.note = "not four digit groups of 6, 2, 6 and 2";
  } else {
    imei_ = text;
  }
  finish(row);
}

void Runner::operator()(const Handover &handover) {
  const Band from = band_;
  if (!have_call("handover", "handover")) {
    band_ = handover.target;
    return;
  }
  // The handover order, never the re-call form: that one waits without
  // bound for the handset on the other band.
  const KvInt selector = handover.target == Band::kPcs1900 ? 3 : 2;
  KvLong state = 0;
  const KvULong h_from = handle(from), h_to = handle(handover.target);
  const KvLong result = logged("HandoverGSM", h_from, [&] { return HandoverGSM(h_from, h_to, selector, &state); },
                               [&] {
                                 return std::to_string(h_from) + ", " + std::to_string(h_to) + ", " +
                                        std::to_string(selector) + ", ->" + std::to_string(state);
                               });
  band_ = handover.target;
  call_band_.reset();
  Row &row = add(std::string("handover to ") + band_label(handover.target), "handover");
  row.status = result;
  row.limits = "state 3";
  if (result != 0) return tester_failed(row, "HandoverGSM", result);
  state = read_state(handle(band_));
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

void Runner::operator()(const ReleaseCall &) {
  KvLong state = 0;
  const KvULong h = handle(band_);
  const KvLong result = logged("ReleaseCallGSM", h, [&] { return ReleaseCallGSM(h, &state); },
                               [&] { return std::to_string(h) + ", ->" + std::to_string(state); });
  Row &row = add("release", "release");
  row.status = result;
  if (call_band_ == band_) call_band_.reset();
  if (result != 0) return tester_failed(row, "ReleaseCallGSM", result);
  if (!call_up(state)) row.note = "no call was up (state " + std::to_string(state) + ")";
  finish(row);
}

void Runner::operator()(const SwitchOff &) {
  KvLong state = 0;
  const KvULong h = handle(band_);
  const KvLong result = logged("SwitchOffCMU", h, [&] { return SwitchOffCMU(h, &state); },
                               [&] { return std::to_string(h) + ", ->" + std::to_string(state); });
  Row &row = add(std::string("switch off ") + band_label(band_), "switch_off");
  row.status = result;
  if (call_band_ == band_) call_band_.reset();
  if (result != 0) return tester_failed(row, "SwitchOffCMU", result);
  finish(row);
}

}  // namespace

RunResult run_plan(const Plan &plan, const RunContext &context) {
  auto runner = std::make_shared<Runner>(plan, context);
  Thread worker([runner] { runner->work(); });
  RunResult result = runner->watch();
  if (result.export_left_running) {
    worker.detach();  // the thread owns the runner from here
  } else {
    worker.join();
  }
  return result;
}

}  // namespace korvane::run
