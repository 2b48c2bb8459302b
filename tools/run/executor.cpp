#include "run/executor.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

#include <korvane/korvane.h>
#include <rscmu/host.h>
#include <rscmu/operations.h>

#include "plan/step_kinds.h"
#include "run/actions.h"
#include "run/judge.h"
#include "run/run_shared.h"
#include "run/simulator_seed.h"
#include "run/tester.h"
#include "run/watchdog.h"
#include "sys/stop_requests.h"

namespace korvane::run {

using bands::Band;
using bands::band_label;
using bands::band_name;
using plan::ConfigureCell;
using plan::Handover;
using plan::Step;
using plan::StepKind;
using plan::kind_of;
using result::Row;
using result::Verdict;

namespace {

// How often a dry run's worker looks whether the handset check has its
// answer: the check (the retest rule's lookup in the results database) does
// not tell when it has one. Everything else the worker waits for wakes it.
constexpr std::chrono::milliseconds kCheckPoll{1};

bool signalling_on(KvLong state) { return state >= KV_STATE_ON && state <= KV_STATE_CALL_SETTING_UP; }

// The worker: everything it holds is its own but `shared_`. It owns copies
// of what it uses, since a worker that is given up may still run after
// run_plan returns.
class Executor {
 public:
  Executor(const Plan &plan, const RunContext &context)
      : plan_(plan),
        context_(context),
        limits_(context.limits ? *context.limits : LimitSet()),
        start_(context.clock.now()),
        run_deadline_(context.timeouts.run ? start_ + *context.timeouts.run
                                           : std::numeric_limits<double>::infinity()),
        progress_(context.progress),
        log_(context.log ? std::optional<ExportLog>(std::in_place, *context.log) : std::nullopt),
        observers_(observers_of(context)),
        tester_(context.clock, start_, observers_) {
    shared_.report.resource = context.resource;
    shared_.report.band = band_name(plan.start_band);
    shared_.report.plan = plan.source;
  }

  void work() {
    observers_.tell([this](RunObserver &o) { o.run_started(plan_); });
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
    clean_up();
    {
      std::lock_guard<std::mutex> lock(shared_.mutex);
      shared_.finished.store(true);
    }
    shared_.wake();
  }

  // The watchdog is woken when a wait of the run's clock stops at its mark.
  void wake_watchdog() { shared_.wake_unlocked(); }

  RunResult watch() {
    Watchdog watchdog(plan_, shared_, context_.clock, start_, observers_, context_.handset_check);
    const bool given_up = watchdog.watch();
    RunResult result;
    {
      std::lock_guard<std::mutex> lock(shared_.mutex);
      shared_.report.elapsed = tester_.elapsed();
      result = RunResult{shared_.report, given_up};
    }
    observers_.tell_last([&](RunObserver &o) { o.run_ended(result.report); });
    return result;
  }

 private:
  std::vector<RunObserver *> observers_of(const RunContext &context) {
    std::vector<RunObserver *> observers{&progress_};
    if (log_) observers.push_back(&*log_);
    observers.insert(observers.end(), context.observers.begin(), context.observers.end());
    return observers;
  }

  Unit unit_of(const Step *step) const;
  bool begin(const Step *step);
  bool end_unit();
  void stamp_channels();
  void wait_for_check();
  bool open_sessions();
  void take(const Step &step);
  std::string cell_missing(const Step &step) const;
  bool call_gone_before(const Step &step);
  void find_call_lost_during(const Step &step);
  void follow_cell(const Step &step);
  Row skipped(const Step &step, const std::string &note);
  Row call_lost(const Step &step, KvLong state, const char *when);
  KvLong read_state(Band band);
  void clean_up();

  // A row of the program's own (open, clean-up, close).
  Row own_row(std::string name, std::string quantity, std::string band) {
    Row row;
    row.name = std::move(name);
    row.quantity = std::move(quantity);
    row.band = std::move(band);
    row.started = row_start_;
    row.elapsed = row_start_ = tester_.elapsed();
    return row;
  }
  void failed(Row &row, const char *export_name, const Status &status) {
    row.verdict = Verdict::kError;
    row.status = status.code;
    row.note = std::string(export_name) + " failed" + status.detail;
  }

  const Plan plan_;
  const RunContext context_;
  const LimitSet limits_;
  const double start_;
  double run_deadline_;  // on the run's clock; later by every prompt's wait
  ConsoleProgress progress_;
  std::optional<ExportLog> log_;
  Observers observers_;
  Tester tester_;
  TesterState state_;
  std::vector<Row> rows_;  // of the unit under way
  double row_start_ = 0.0;
  double held_before_unit_ = 0.0;  // Ctrl-Z's time when the unit began
  std::optional<std::string> imei_;
  bool imei_checked_ = false;  // the handset check was told the IMEI
  RunShared shared_;
};

// Each row of the unit carries the traffic channel its band's cell was on
// when the step ended: one plan measures the same PCL on several channels.
void Executor::stamp_channels() {
  for (Row &row : rows_) {
    const std::optional<Band> band = bands::band_from_name(row.band);
    if (!band) continue;
    if (const auto cell = state_.cells.find(*band); cell != state_.cells.end()) row.arfcn = cell->second.tch_channel;
  }
}

Unit Executor::unit_of(const Step *step) const {
  Unit unit;
  unit.step = step;
  if (step) {
    const StepKind &kind = kind_of(step->action);
    unit.name = step->text;
    unit.quantity = std::string(kind.row_quantity);
    unit.band = band_label(step->band);
  } else {
    unit.name = "open " + context_.resource;
    unit.quantity = "open";
  }
  const Bound bound = bound_of(step, context_.timeouts);
  unit.bound = bound.seconds;
  unit.bound_source = bound.source;
  return unit;
}

bool Executor::begin(const Step *step) {
  // On a bench a refusal already given is waited for too: no step after it starts.
  if (context_.handset_check && (context_.clock.is_virtual() || !context_.handset_check->refusal().empty())) {
    wait_for_check();
  }
  Unit unit = unit_of(step);
  const double now = context_.clock.now();
  unit.started = now - start_;
  double deadline = now + unit.bound;
  // The operator's time is theirs alone: the run's deadline does not cut it.
  const bool waits_on_operator = step && kind_of(step->action).waits_on_operator;
  if (run_deadline_ < deadline && !waits_on_operator) {
    deadline = run_deadline_;
    unit.bound = run_deadline_ - now;
    unit.bound_source = kRunTimeoutSource;
  }
  unit.description = step ? kind_of(step->action).describe(*step, unit.bound) : "opening " + context_.resource;
  {
    std::lock_guard<std::mutex> lock(shared_.mutex);
    if (shared_.stopping) return false;
    if (step) ++shared_.steps_begun;
    shared_.unit = unit;
    shared_.deadline = deadline;
    context_.clock.hold_at(deadline);
  }
  shared_.wake();  // the watchdog's next deadline
  tester_.set_step(step);
  rows_.clear();
  row_start_ = unit.started;
  held_before_unit_ = sys::held_seconds();
  observers_.tell([&](RunObserver &o) { o.unit_started(unit); });
  return true;
}

bool Executor::end_unit() {
  {
    std::unique_lock<std::mutex> lock(shared_.mutex);
    // Held by Ctrl-Z past the unit's deadline: the time held counts against
    // it. This thread and the watchdog resume together; the watchdog stops
    // the unit as it would have without the hold.
    if (!shared_.stopping && sys::held_seconds() > held_before_unit_ && context_.clock.now() >= shared_.deadline) {
      shared_.wake();
      shared_.changed.wait(lock, [this] { return shared_.stopping; });
    }
    if (shared_.stopping) return false;  // the watchdog has written the unit's row
    // The operator's wait is not the run's: its deadline moves on by it.
    if (shared_.unit.step && kind_of(shared_.unit.step->action).waits_on_operator) {
      run_deadline_ += context_.clock.now() - start_ - shared_.unit.started;
    }
    stamp_channels();
    for (const Row &row : rows_) shared_.report.rows.push_back(row);
    if (imei_) shared_.report.info.imei = imei_;
    const Unit unit = shared_.unit;
    observers_.tell([&](RunObserver &o) { o.unit_ended(unit, rows_); });
    rows_.clear();
    shared_.unit = Unit{};
    shared_.deadline = std::numeric_limits<double>::infinity();
    context_.clock.hold_at(std::numeric_limits<double>::infinity());
    // Told under the run's lock, while the run is not stopped: the station
    // then waits for the check before the run is over.
    if (imei_ && context_.handset_check && !imei_checked_) {
      imei_checked_ = true;
      context_.handset_check->imei_read(*imei_);
    }
  }
  shared_.wake();
  return true;
}

// Until the check of the handset has its answer, and, when that is a
// refusal, until the watchdog has stopped the run for it.
void Executor::wait_for_check() {
  const HandsetCheck &check = *context_.handset_check;
  std::unique_lock<std::mutex> lock(shared_.mutex);
  while (!shared_.stopping && !check.settled()) shared_.changed.wait_for(lock, kCheckPoll);
  if (shared_.stopping || check.refusal().empty()) return;
  // A refusal: the watchdog, told that the check has settled, stops the run.
  lock.unlock();
  shared_.wake();
  lock.lock();
  shared_.changed.wait(lock, [this] { return shared_.stopping; });
}

// One step: its action reads the tester, the judge makes its rows, and what
// the rows show of the call and the cells is kept for the steps after it.
void Executor::take(const Step &step) {
  if (const std::string missing = cell_missing(step); !missing.empty()) {
    rows_ = {skipped(step, "not run: " + missing)};
    return;
  }
  const bool had_call = kind_of(step.action).needs_call && state_.call_band == step.band;
  if (had_call && call_gone_before(step)) return;
  double bound = 0.0;
  {
    std::lock_guard<std::mutex> lock(shared_.mutex);
    bound = shared_.unit.bound;
  }
  ActionContext context{tester_, state_, limits_, [this] {
                          std::lock_guard<std::mutex> lock(shared_.mutex);
                          return shared_.stopping;
                        }, context_.correction, context_.prompter, bound};
  const Readings readings = take_action(step, context);
  if (const auto *imei = std::get_if<ImeiReadings>(&readings); imei && imei->result.ok() && is_imei(imei->text)) {
    imei_ = imei->text;
  }
  rows_ = judge(step, readings, limits_, row_start_);
  if (std::holds_alternative<NoCall>(readings) && !state_.call_lost.empty() && state_.call_lost_band == step.band) {
    rows_.front().note = "not run: " + state_.call_lost;
  }
  if (had_call && !std::holds_alternative<Handover>(step.action)) find_call_lost_during(step);
  if (std::holds_alternative<ConfigureCell>(step.action)) follow_cell(step);
}

// A call that has gone is found before the step that needs it, and after a
// reading without a result: the handset lost it, not the receiver.
bool Executor::call_gone_before(const Step &step) {
  const KvLong state = read_state(step.band);
  state_.follow(step.band, state);
  if (call_up(state)) return false;
  rows_ = {call_lost(step, state, "before")};
  return true;
}

void Executor::find_call_lost_during(const Step &step) {
  const auto without_result = [](const Row &row) { return row.verdict == Verdict::kFail && !row.value; };
  const bool any_without_result = std::any_of(rows_.begin(), rows_.end(), without_result);
  if (any_without_result && state_.call_band == step.band) state_.follow(step.band, read_state(step.band));
  if (state_.call_band == step.band) return;
  rows_.erase(std::remove_if(rows_.begin(), rows_.end(), without_result), rows_.end());
  rows_.push_back(call_lost(step, state_.call_lost_in.value_or(KV_STATE_OFF), "during"));
}

// A cell step that failed leaves its band without a cell to test on.
void Executor::follow_cell(const Step &step) {
  if (!rows_.empty() && rows_.front().verdict == Verdict::kError) {
    state_.cells_not_set_up[step.band] =
        std::string("the ") + band_label(step.band) + " cell was not set up (" + rows_.front().note + ")";
  } else {
    state_.cells_not_set_up.erase(step.band);
  }
}

// Why a step cannot run on the cells set up so far: the cell of its band
// (or, for a handover, of its target) failed; "" when it can.
std::string Executor::cell_missing(const Step &step) const {
  const StepKind &kind = kind_of(step.action);
  if (!kind.waits_on_handset) return "";
  std::vector<Band> bands{step.band};
  if (const auto *handover = std::get_if<Handover>(&step.action)) bands.push_back(handover->target);
  for (const Band band : bands) {
    const auto it = state_.cells_not_set_up.find(band);
    if (it != state_.cells_not_set_up.end()) return it->second;
  }
  return "";
}

Row Executor::skipped(const Step &step, const std::string &note) {
  const StepKind &kind = kind_of(step.action);
  Row row = own_row(std::string(kind.keyword), std::string(kind.row_quantity), band_label(step.band));
  row.line = step.line;
  row.step = step.text;
  row.verdict = Verdict::kSkipped;
  row.note = note;
  return row;
}

// The FAIL row of a call found gone, `when` ("before", "during") the step.
Row Executor::call_lost(const Step &step, KvLong state, const char *when) {
  state_.call_lost = "call lost (state " + std::to_string(state) + ") " + when + " " + step.text;
  state_.call_lost_band = step.band;
  Row row = own_row("call lost", "call", band_label(step.band));
  row.line = step.line;
  row.step = step.text;
  row.value_text = "state " + std::to_string(state);
  row.limits = "state 3";
  row.verdict = Verdict::kFail;
  row.note = state_.call_lost;
  return row;
}

KvLong Executor::read_state(Band band) {
  const KvULong session = tester_.session(band);
  KvLong state = KV_STATE_OFF;
  tester_.call("ReadDeviceStateGSM", session, [&] { return ReadDeviceStateGSM(session, &state); },
               [&] { return std::to_string(session) + ", ->" + std::to_string(state); }, &state);
  return state;
}

bool Executor::open_sessions() {
  const std::string opened = context_.seed ? with_seed(context_.resource, *context_.seed) : context_.resource;
  std::vector<char> resource(opened.begin(), opened.end());
  resource.push_back('\0');
  // Identity query and reset: the test starts from the tester's defaults.
  KvULong base = 0;
  const KvLong code = tester_.call("RSCMU_init", 0, [&] { return RSCMU_init(resource.data(), 1, 1, &base); },
                                   [&] { return "\"" + opened + "\", 1, 1, ->" + std::to_string(base); });
  Row open = own_row("open " + context_.resource, "open", "");
  if (code != KV_OK) {
    open.verdict = Verdict::kError;
    open.status = code;
    open.note = "the tester session did not open" + tester_.status(code).detail;
    rows_.push_back(open);
    return false;
  }
  open.status = code;
  tester_.base = base;
  KvULong gsm850 = 0, gsm900 = 0, dcs1800 = 0, pcs1900 = 0;
  tester_.call("InitGSM", 0, [&] {
    InitGSM(base, &gsm850, &gsm900, &dcs1800, &pcs1900);
    return KvLong{KV_OK};
  }, [&] {
    return std::to_string(base) + ", ->" + std::to_string(gsm850) + ", ->" + std::to_string(gsm900) + ", ->" +
           std::to_string(dcs1800) + ", ->" + std::to_string(pcs1900);
  });
  tester_.bands = {{Band::kGsm850, gsm850}, {Band::kGsm900, gsm900}, {Band::kDcs1800, dcs1800}, {Band::kPcs1900, pcs1900}};
  std::string missing;
  std::vector<std::pair<Band, KvULong>> open_bands;
  for (Band band : bands_used(plan_)) {
    open.value_text += (open.value_text.empty() ? "" : ", ") + std::string(band_label(band));
    if (tester_.session(band) == 0) missing += (missing.empty() ? "" : ", ") + std::string(band_label(band));
    else open_bands.emplace_back(band, tester_.session(band));
  }
  {
    std::lock_guard<std::mutex> lock(shared_.mutex);
    shared_.base = base;
    shared_.open_bands = open_bands;
  }
  if (!missing.empty()) {
    open.verdict = Verdict::kError;
    open.note = "InitGSM opened no session for " + missing;
  }
  open.elapsed = row_start_ = tester_.elapsed();
  rows_.push_back(open);
  return open.verdict == Verdict::kPass;
}

// The one way out of every run: the call released and signalling off on
// every band the run used, then the base session closed. After a stop the
// watchdog has switched signalling off first; a worker it has given up
// leaves all of this to it.
void Executor::clean_up() {
  {
    std::unique_lock<std::mutex> lock(shared_.mutex);
    shared_.changed.wait(lock, [this] { return shared_.given_up || !shared_.stopping || shared_.switched_off; });
    if (shared_.given_up) return;
    shared_.cleaning_up = true;
  }
  tester_.set_step(nullptr);
  row_start_ = tester_.elapsed();
  std::vector<Row> rows;
  if (tester_.base != 0) {
    if (state_.call_band) {
      const KvULong h = tester_.session(*state_.call_band);
      KvLong state = KV_STATE_OFF;
      const KvLong code = tester_.call("ReleaseCallGSM", h, [&] { return ReleaseCallGSM(h, &state); },
                                       [&] { return std::to_string(h) + ", ->" + std::to_string(state); }, &state);
      if (call_up(state) || code != KV_OK) {
        Row row = own_row("release", "release", band_label(*state_.call_band));
        row.status = code;
        row.note = "the call was still up at the end";
        if (code != KV_OK) failed(row, "ReleaseCallGSM", tester_.status(code));
        rows.push_back(row);
      }
    }
    for (const Band band : bands_used(plan_)) {
      const KvULong h = tester_.session(band);
      if (h == 0) continue;
      KvLong state = KV_STATE_OFF;
      const KvLong code = tester_.call("SwitchOffCMU", h, [&] { return SwitchOffCMU(h, &state); },
                                       [&] { return std::to_string(h) + ", ->" + std::to_string(state); }, &state);
      if (state == KV_STATE_OFF && code == KV_OK) continue;
      Row row = own_row(std::string("switch off ") + band_label(band), "switch_off", band_label(band));
      row.status = code;
      row.note = "signalling was still on at the end";
      if (code != KV_OK) {
        failed(row, "SwitchOffCMU", tester_.status(code));
      } else if (!signalling_on(state)) {
        // A state SwitchOffCMU does not know as on (7, -1, ...), which it
        // leaves alone: the tester is switched off through the driver, as
        // the watchdog does, and read back.
        const Tester::SwitchedOff switched = tester_.switch_off_through_driver(h);
        const KvLong off = switched.status, after = switched.state;
        row.elapsed = row_start_ = tester_.elapsed();
        row.status = off;
        row.value_text = "state " + std::to_string(after);
        row.limits = "state 0";
        row.note = "signalling was in state " + std::to_string(state) +
                   " at the end, which SwitchOffCMU leaves as it is: switched off through the driver";
        if (off != KV_OK || after != KV_STATE_OFF) {
          row.verdict = Verdict::kError;
          row.note = "signalling in state " + std::to_string(state) + " at the end is still on after switching it off" +
                     tester_.status(off).detail;
        }
      }
      rows.push_back(row);
    }
  }
  if (const KvULong base = shared_.take_base(); base != 0) {
    if (const Status closed = tester_.close_base(base); !closed.ok()) {
      Row row = own_row("close session", "close", "");
      failed(row, "RSCMU_close", closed);
      rows.push_back(row);
    }
  }
  std::lock_guard<std::mutex> lock(shared_.mutex);
  if (shared_.given_up) return;
  for (Row &row : rows) shared_.report.rows.push_back(std::move(row));
}

}  // namespace

RunResult run_plan(const Plan &plan, const RunContext &context) {
  auto executor = std::make_shared<Executor>(plan, context);
  // The clock's waiting thread holds the executor while it wakes the
  // watchdog: a worker left behind may still be inside a wait.
  context.clock.wake_when_held([executor] { executor->wake_watchdog(); });
  struct Unhook {
    RunClock &clock;
    ~Unhook() { clock.wake_when_held(nullptr); }
  } unhook{context.clock};
  // Joined however watch() ends, unless it is left behind.
  struct Worker {
    std::thread thread;
    ~Worker() {
      if (thread.joinable()) thread.join();
    }
  } worker{std::thread([executor] { executor->work(); })};
  RunResult result = executor->watch();
  if (result.export_left_running) worker.thread.detach();  // the thread owns the executor from here
  return result;
}

}  // namespace korvane::run
