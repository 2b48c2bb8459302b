#include "run/watchdog.h"

#include <rscmu/host.h>
#include <rscmu/operations.h>

#include <algorithm>
#include <atomic>
#include <chrono>

#include "plan/step_kinds.h"
#include "run/judge.h"
#include "sys/stop_requests.h"
#include "util/text.h"

namespace korvane::run {

using bands::Band;
using bands::band_label;
using plan::CallMobile;
using plan::SelectBand;
using plan::Step;
using plan::kind_of;
using result::Row;
using result::Verdict;
using result::kNotRunNote;
using sys::held_seconds;
using sys::stop_is_urgent;
using sys::stop_request;
using sys::stop_request_is_final;
using util::seconds_shown;

namespace {

// kWatchdogLookSeconds, unless a test has set another (watchdog.h).
std::atomic<double> g_look_seconds{kWatchdogLookSeconds};

}  // namespace

void set_watchdog_look_seconds(double seconds) { g_look_seconds.store(seconds); }

// Waits until `shared_.changed` is told, the look period has passed, or, on
// real time, `until` on the run's clock (the virtual clock wakes the
// watchdog itself when a wait gets there).
void Watchdog::wait_for_change(std::unique_lock<std::mutex> &lock, double until) {
  using namespace std::chrono;
  steady_clock::duration wait = ceil<steady_clock::duration>(duration<double>(g_look_seconds.load()));
  if (!clock_.is_virtual()) {
    const duration<double> left(std::max(until - clock_.now(), 0.0));
    if (left < wait) wait = ceil<steady_clock::duration>(left);
  }
  shared_.changed.wait_for(lock, wait);
}

bool Watchdog::watch() {
  const std::optional<Stop> stopped = wait_for_stop();
  if (stopped) {
    stop(*stopped);
    switch_off(false);
    // The export under way ends at its next state read, and the worker then
    // leaves the tester safe; the tester is already safe if it does not. A
    // stop request that insists does not wait for it: it is given up.
    const double stopped_at = clock_.now();
    double grace_end = stopped_at + grace_seconds(*stopped);
    clock_.hold_at(grace_end);
    std::unique_lock<std::mutex> lock(shared_.mutex);
    while (!shared_.finished.load() && clock_.now() < grace_end && !stop_is_urgent()) {
      // A stop request after a stop of the run alone: the process ends, and
      // the export gets the time a request gives it.
      if (stop_request() != nullptr) grace_end = std::min(grace_end, stopped_at + request_grace_seconds());
      wait_for_change(lock, grace_end);
    }
  }
  if (shared_.finished.load()) return false;
  give_up();
  return true;
}

// A stop request gets the export under way one polling pass to return: the
// process may end without it.
double Watchdog::request_grace_seconds() const {
  return stop_request_is_final() ? kFinalGraceSeconds : kGraceSeconds;
}

// A step past its own deadline, and a stop of the run alone (the page's
// Stop), get as long as the library's loops can take once signalling is
// off, so that the worker returns and the station can test the next handset.
double Watchdog::grace_seconds(const Stop &stop) const {
  const bool run_alone = stop.cause == Stop::Cause::kRequest && stop_request() == nullptr;
  if (stop.cause == Stop::Cause::kRequest && !run_alone) return request_grace_seconds();
  if (!stop.of_handset() && !run_alone) return kGraceSeconds;
  std::lock_guard<std::mutex> lock(shared_.mutex);
  const Step *step = shared_.unit.step;
  return kGraceSeconds + (step ? kind_of(step->action).library_waits(step->action) : 0.0);
}

std::optional<Stop> Watchdog::wait_for_stop() {
  std::unique_lock<std::mutex> lock(shared_.mutex);
  for (;; wait_for_change(lock, shared_.deadline)) {
    if (shared_.finished.load()) return std::nullopt;
    if (shared_.cleaning_up) continue;  // the way out that a stop would take
    if (const char *request = sys::run_stop_request()) return Stop{Stop::Cause::kRequest, std::string("stopped by ") + request};
    if (handset_check_) {
      if (std::string refusal = handset_check_->refusal(); !refusal.empty()) {
        return Stop{handset_check_->sends_to_rework() ? Stop::Cause::kRework : Stop::Cause::kWrongHandset,
                    std::move(refusal)};
      }
    }
    if (clock_.now() >= shared_.deadline) {
      const Unit &unit = shared_.unit;
      const bool handset_failed =
          unit.step && unit.bound_source != kRunTimeoutSource && kind_of(unit.step->action).waits_on_handset;
      if (unit.step && kind_of(unit.step->action).waits_on_operator) {
        return Stop{Stop::Cause::kDeadline, "the operator did not continue within " + seconds_shown(unit.bound) + " s"};
      }
      return Stop{handset_failed ? Stop::Cause::kStepDeadline : Stop::Cause::kDeadline,
                  "not done within " + seconds_shown(unit.bound) + " s (" + unit.bound_source + ")"};
    }
  }
}

void Watchdog::stop(const Stop &requested) {
  Stop stop = requested;
  if (stop.cause == Stop::Cause::kStepDeadline) stop.note += why_past_deadline();
  if (stop.cause == Stop::Cause::kStepDeadline || stop.cause == Stop::Cause::kDeadline) stop.note += held();
  std::unique_lock<std::mutex> lock(shared_.mutex);
  shared_.stopping = true;
  stop_ = stop;
  Report &report = shared_.report;
  const Unit &unit = shared_.unit;
  const double now = tester_.elapsed();
  const bool for_handset = stop.of_handset();
  if (stop.cause == Stop::Cause::kRework) {
    report.rework = stop.note;
  } else if (!for_handset) {
    aborted(report);
  }
  // A handset refused between two steps (its IMEI read) gets a row of its own.
  const bool handset_row = unit.name.empty() && stop.cause == Stop::Cause::kWrongHandset;
  if (!unit.name.empty() || handset_row) {
    Row row;
    row.line = unit.step ? unit.step->line : 0;
    row.step = unit.step ? unit.step->text : "";
    row.band = unit.band;
    row.name = handset_row ? "handset" : unit.name;
    row.quantity = handset_row ? "handset" : unit.quantity;
    row.verdict = stop.verdict();
    row.note = stop.note;
    row.started = handset_row ? now : unit.started;
    row.elapsed = now;
    stopped_row_ = report.rows.size();
    report.rows.push_back(std::move(row));
  }
  // The steps after it, as they would have run.
  for (std::size_t i = shared_.steps_begun; i < plan_.steps.size(); ++i) {
    const Step &step = plan_.steps[i];
    if (std::holds_alternative<SelectBand>(step.action)) continue;
    Row row;
    row.line = step.line;
    row.step = step.text;
    row.band = band_label(step.band);
    row.name = step.text;
    row.quantity = std::string(kind_of(step.action).row_quantity);
    row.verdict = for_handset ? Verdict::kSkipped : Verdict::kAborted;
    row.note = stop.cause == Stop::Cause::kRework        ? "not run: the handset is sent to rework"
               : stop.cause == Stop::Cause::kWrongHandset ? "not run: not the handset to measure"
               : stop.cause == Stop::Cause::kStepDeadline ? "not run: " + unit.name + " was not done within its deadline"
                                                          : kNotRunNote;
    row.started = row.elapsed = now;
    not_run_rows_.push_back(report.rows.size());
    report.rows.push_back(std::move(row));
  }
  const Unit *under_way = unit.name.empty() ? nullptr : &unit;
  observers_.tell([&](RunObserver &o) { o.stopping(under_way, stop, now); });
  lock.unlock();
  shared_.wake();  // a worker waiting for the handset check's stop
}

void Watchdog::aborted(Report &report) const {
  report.aborted = true;
  report.stopped_at = shared_.unit.name;
  report.stop_reason = stop_->note;
}

// Ctrl-Z holds the whole station, the watchdog too: the time held counts
// against the deadline, and the note says so.
std::string Watchdog::held() const {
  const double held = held_seconds() - held_before_;
  if (held < 0.05) return "";
  return "; the station was held (Ctrl-Z) for " + seconds_shown(held) + " s during the run";
}

// What the handset was doing when its step ran out of time, from the state
// of its band: for a call, whether it synchronised.
std::string Watchdog::why_past_deadline() {
  const Step *step = nullptr;
  KvULong session = 0;
  {
    std::lock_guard<std::mutex> lock(shared_.mutex);
    step = shared_.unit.step;
    for (const auto &[band, open] : shared_.open_bands) {
      if (step && band == step->band) session = open;
    }
  }
  if (!step || session == 0 || !std::holds_alternative<CallMobile>(step->action)) return "";
  KvLong state = KV_STATE_OFF;
  char buffer[512] = {};
  if (RSCMU_GSM_Sig_SensSignStat(session, &state, buffer) != KV_OK) return "";
  return ": " + call_failure(state) + " (state " + std::to_string(state) + ")";
}

void Watchdog::switch_off(bool again) {
  std::vector<std::pair<Band, KvULong>> bands;
  {
    std::lock_guard<std::mutex> lock(shared_.mutex);
    bands = shared_.open_bands;
    tester_.base = shared_.base;
  }
  std::vector<Row> rows;
  for (const auto &[band, session] : bands) {
    KvLong found = KV_STATE_OFF;
    char read_buffer[512] = {};
    if (again) {
      RSCMU_GSM_Sig_SensSignStat(session, &found, read_buffer);
      if (found == KV_STATE_OFF) continue;
    }
    const Tester::SwitchedOff switched = tester_.switch_off_through_driver(session);
    const KvLong status = switched.status, state = switched.state;
    Row row;
    row.band = band_label(band);
    row.name = std::string("switch off ") + band_label(band);
    row.quantity = "switch_off";
    row.status = status;
    row.value_text = "state " + std::to_string(state);
    row.limits = "state 0";
    row.note = again ? "signalling was on again (state " + std::to_string(found) +
                           ") after the stop: switched off before closing the session"
                     : "signalling switched off to stop the run";
    if (status != KV_OK || state != KV_STATE_OFF) {
      row.verdict = Verdict::kError;
      row.note = "signalling still on after switching it off" + tester_.status(status).detail;
    }
    row.started = row.elapsed = tester_.elapsed();
    rows.push_back(std::move(row));
  }
  shared_.add_rows(std::move(rows));
  if (!again) {
    {
      std::lock_guard<std::mutex> lock(shared_.mutex);
      shared_.switched_off = true;
    }
    shared_.wake();  // the worker's clean-up waits for it
    observers_.tell([&](RunObserver &o) { o.switched_off(tester_.elapsed()); });
  }
}

// The worker is still inside the library and will not be waited for: its
// rows are no longer taken, and what it switched on is switched off again.
void Watchdog::give_up() {
  {
    std::lock_guard<std::mutex> lock(shared_.mutex);
    shared_.given_up = true;
    // A handset's stop whose export does not return even with signalling
    // off is no longer the handset's doing: the tester's side hangs.
    Report &report = shared_.report;
    if (stop_ && stop_->of_handset()) {
      stop_->note += "; the export did not return after signalling was switched off";
      if (stopped_row_ < report.rows.size()) {
        report.rows[stopped_row_].verdict = Verdict::kError;
        report.rows[stopped_row_].note = stop_->note;
      }
      for (const std::size_t i : not_run_rows_) {
        report.rows[i].verdict = Verdict::kAborted;
        report.rows[i].note = kNotRunNote;
      }
      aborted(report);
      report.stopped_at = stopped_row_ < report.rows.size() ? report.rows[stopped_row_].name : "";
    }
  }
  shared_.wake();  // the worker, should it come back, leaves the rest to this thread
  observers_.tell([&](RunObserver &o) { o.given_up(tester_.elapsed()); });
  switch_off(true);
  if (const KvULong base = shared_.take_base(); base != 0) {
    if (const Status closed = tester_.close_base(base); !closed.ok()) {
      Row row;
      row.name = "close session";
      row.quantity = "close";
      row.verdict = Verdict::kError;
      row.status = closed.code;
      row.note = "RSCMU_close failed" + closed.detail;
      row.started = row.elapsed = tester_.elapsed();
      shared_.add_rows({row});
    }
  }
  observers_.silence();
}

}  // namespace korvane::run
