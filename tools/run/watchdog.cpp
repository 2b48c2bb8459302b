#include "run/watchdog.h"

#include <rscmu/host.h>
#include <rscmu/operations.h>

#include "plan/step_kinds.h"
#include "sys/stop_requests.h"
#include "sys/threads.h"
#include "util/text.h"

namespace korvane::run {

namespace {

// How often the watchdog looks at the run, in real seconds.
constexpr double kWatchPollSeconds = 0.005;

}  // namespace

bool Watchdog::watch() {
  const std::optional<Stop> stopped = wait_for_stop();
  if (stopped) {
    stop(*stopped);
    switch_off(false);
    // The export under way ends at its next state read, and the worker then
    // leaves the tester safe; the tester is already safe if it does not.
    const double grace_end =
        clock_.now() + (!stopped->deadline && stop_request_is_final() ? kFinalGraceSeconds : kGraceSeconds);
    clock_.hold_at(grace_end);
    while (!shared_.finished.load() && clock_.now() < grace_end) sleep_real(kWatchPollSeconds);
  }
  if (shared_.finished.load()) return false;
  give_up();
  return true;
}

std::optional<Stop> Watchdog::wait_for_stop() {
  while (!shared_.finished.load()) {
    sleep_real(kWatchPollSeconds);
    MutexLock lock(shared_.mutex);
    if (shared_.cleaning_up) continue;  // the way out that a stop would take
    if (const char *request = stop_request()) return Stop{false, std::string("stopped by ") + request};
    if (clock_.now() >= shared_.deadline) {
      const Unit &unit = shared_.unit;
      return Stop{true, "not done within " + general(unit.bound) + " s (" + unit.bound_source + ")"};
    }
  }
  return std::nullopt;
}

void Watchdog::stop(const Stop &stop) {
  MutexLock lock(shared_.mutex);
  shared_.stopping = true;
  Report &report = shared_.report;
  const Unit &unit = shared_.unit;
  const double now = tester_.elapsed();
  report.aborted = true;
  report.stopped_at = unit.name;
  report.stop_reason = stop.note;
  if (!unit.name.empty()) {
    Row row;
    row.line = unit.step ? unit.step->line : 0;
    row.step = unit.step ? unit.step->text : "";
    row.band = unit.band;
    row.name = unit.name;
    row.quantity = unit.quantity;
    row.verdict = stop.deadline ? Verdict::kError : Verdict::kAborted;
    row.note = stop.note;
    row.started = unit.started;
    row.elapsed = now;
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
    row.verdict = Verdict::kAborted;
    row.note = "not run: the run was stopped";
    row.started = row.elapsed = now;
    report.rows.push_back(std::move(row));
  }
  const Unit *under_way = unit.name.empty() ? nullptr : &unit;
  observers_.tell([&](RunObserver &o) { o.stopping(under_way, stop, now); });
}

void Watchdog::switch_off(bool again) {
  std::vector<std::pair<Band, KvULong>> bands;
  {
    MutexLock lock(shared_.mutex);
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
    char buffer[512] = {};
    const KvLong status = tester_.call(
        "RSCMU_GSM_Sig_ProcSignAct", session, [&] { return RSCMU_GSM_Sig_ProcSignAct(session, KV_STATE_OFF, buffer); },
        [&] { return std::to_string(session) + ", 0"; });
    KvLong state = -1;
    RSCMU_GSM_Sig_SensSignStat(session, &state, read_buffer);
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
      MutexLock lock(shared_.mutex);
      shared_.switched_off = true;
    }
    observers_.tell([&](RunObserver &o) { o.switched_off(tester_.elapsed()); });
  }
}

// The worker is still inside the library and will not be waited for: its
// rows are no longer taken, and what it switched on is switched off again.
void Watchdog::give_up() {
  {
    MutexLock lock(shared_.mutex);
    shared_.given_up = true;
  }
  switch_off(true);
  if (const KvULong base = shared_.take_base(); base != 0) {
    const KvLong status = tester_.call("RSCMU_close", 0, [&] { return RSCMU_close(base); },
                                       [&] { return std::to_string(base); });
    if (status != KV_OK) {
      Row row;
      row.name = "close session";
      row.quantity = "close";
      row.verdict = Verdict::kError;
      row.status = status;
      row.note = "RSCMU_close failed" + tester_.status(status).detail;
      row.started = row.elapsed = tester_.elapsed();
      shared_.add_rows({row});
    }
  }
  observers_.silence();
}

}  // namespace korvane::run
