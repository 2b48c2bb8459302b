/*
 * Turns the events of a test run and the station's own notices into one record, and that record
 * into the JSON the operator's page draws. A setter or run event takes mutex_, edits the fields
 * and ends in changed(), which raises the version and wakes whoever sleeps in wait_for_change. For
 * a run the order is set_handset, run_started, the unit events, perhaps stopping, then run_ended,
 * which settles the steps left open, and counted. Readers go the other way: snapshot_json copies
 * the record under the lock, and PageFacts::json works on that copy alone.
 */
#include "ui/page_state.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include <nlohmann/json.hpp>

#include "util/utc_time.h"
#include "util/utf8.h"

namespace korvane::ui {

namespace {

// counted() pushes the new run at the front and drops one from the back, so the 21st run pushes
// out the oldest.
constexpr size_t kLastRuns = 20;

using nlohmann::ordered_json;

// dump() throws on a string that is not valid UTF-8, so text that comes from outside, such as a
// serial, a plan's step or a note, passes through here first.
ordered_json text(const std::string &value) { return util::valid_utf8(value); }
ordered_json text_or_null(const std::string &value) { return value.empty() ? ordered_json(nullptr) : text(value); }
// JSON has no NaN or infinity. A missing value and a non-finite one both come out as null.
ordered_json number(std::optional<double> value) {
  return value && std::isfinite(*value) ? ordered_json(*value) : ordered_json(nullptr);
}
// Milliseconds are enough for the page: 1.23456 s becomes 1235 / 1000 = 1.235.
double rounded(double seconds) { return std::round(seconds * 1000.0) / 1000.0; }

// The worst verdict of a step's rows, as the console's progress line says it.
std::string worst_of(const std::vector<Row> &rows) {
  // Relies on the numeric order of result::Verdict, where a higher value counts as worse;
  // reordering that enum changes what the page shows. Among equals the first row is kept, and a
  // step without rows counts as a pass.
  const Row *worst = nullptr;
  for (const Row &row : rows) {
    if (!worst || static_cast<int>(row.verdict) > static_cast<int>(worst->verdict)) worst = &row;
  }
  return result::verdict_name(worst ? worst->verdict : result::Verdict::kPass);
}

// A yield in per cent to a tenth, as the summary prints it.
double yield(double percent) { return std::round(10.0 * percent) / 10.0; }

}  // namespace

// station_ belongs to the base PageFacts, so it cannot be named in the initialiser list and is
// assigned here. The version stays at its initial 1, so a reader that has seen 0 gets the first
// state without waiting.
PageState::PageState(std::string station) { station_ = std::move(station); }

// The caller must already hold mutex_: it is not recursive, so locking it again here would not
// work. Call it last, after the fields are set. It wakes all waiters, since several may be waiting
// for the same version.
void PageState::changed() {
  ++version_;
  changed_unix_ms_ = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  change_.notify_all();
}

void PageState::set_waiting(bool waiting) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The end of the session wins: once set_finished has run, a late set_waiting(true) still stores
  // false.
  waiting_ = waiting && !finished_;
  changed();
}

bool PageState::waiting() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return waiting_;
}

// Clears what belonged to the handset before. run_started leaves serial, attempt and IMEI alone,
// so this has to come first. The steps and verdict of the last run stay on show until run_started
// replaces them.
void PageState::set_handset(const std::string &serial, int attempt) {
  std::lock_guard<std::mutex> lock(mutex_);
  serial_ = serial;
  attempt_ = attempt;
  imei_.clear();
  earlier_imeis_.clear();
  message_.clear();
  changed();
}

void PageState::counted(const station::RunSummary &run, const station::TallyFigures &figures) {
  std::lock_guard<std::mutex> lock(mutex_);
  tally_ = figures;
  // The attempt of a handset known by its IMEI is known once the run ended.
  if (run.attempt) attempt_ = static_cast<int>(*run.attempt);
  earlier_imeis_ = run.earlier_imeis;
  RunView view;
  // An empty serial or IMEI and an attempt of 0 stand for "not known" here; json() writes them as
  // null.
  view.serial = run.serial.value_or("");
  view.attempt = static_cast<int>(run.attempt.value_or(0));
  view.imei = run.imei.value_or("");
  view.verdict = result::verdict_name(run.outcome);
  view.started = util::utc_iso8601(run.started_unix);
  view.duration_s = run.duration_s;
  last_runs_.push_front(view);
  if (last_runs_.size() > kLastRuns) last_runs_.pop_back();
  changed();
}

void PageState::shift_began(double began, const station::TallyFigures &figures) {
  std::lock_guard<std::mutex> lock(mutex_);
  shift_began_ = began;
  tally_ = figures;
  last_runs_.clear();
  changed();
}

void PageState::set_operator(const std::string &name) {
  std::lock_guard<std::mutex> lock(mutex_);
  operator_ = name;
  changed();
}

void PageState::set_changes(bool controlled, const std::string &refusal) {
  std::lock_guard<std::mutex> lock(mutex_);
  change_control_ = controlled;
  changes_ = refusal;
  changed();
}

void PageState::set_health(const station::StationHealth &health) {
  std::lock_guard<std::mutex> lock(mutex_);
  health_ = health;
  changed();
}

// Wipes the previous run's steps, times and stop reason, so that the refusal is not shown above
// another handset's results. current_ goes back to -1 together with steps_, because an index into
// the emptied list would point at nothing. elapsed_at_end_ is set to 0 because json() shows it
// whenever no run is under way.
void PageState::not_tested(const std::string &serial, result::Verdict verdict, const std::string &message) {
  std::lock_guard<std::mutex> lock(mutex_);
  serial_ = serial;
  attempt_ = 0;
  imei_.clear();
  earlier_imeis_.clear();
  message_ = message;
  verdict_ = result::verdict_name(verdict);
  stop_reason_.clear();
  elapsed_at_end_ = 0.0;
  steps_.clear();
  current_ = -1;
  changed();
}

void PageState::set_alarms(const std::vector<station::Alarm> &alarms) {
  std::lock_guard<std::mutex> lock(mutex_);
  alarms_ = alarms;
  changed();
}

void PageState::set_finished(const std::string &must_restart) {
  std::lock_guard<std::mutex> lock(mutex_);
  finished_ = true;
  waiting_ = false;
  // An empty reason leaves the message that is already shown in place.
  if (!must_restart.empty()) {
    must_restart_ = true;
    message_ = must_restart;
  }
  changed();
}

bool PageState::running() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return running_;
}

// Keeps a pointer to the plan, not a copy. The plan and its list of steps must stay where they are
// as long as unit events arrive, since step_index compares addresses within that list.
void PageState::run_started(const Plan &plan) {
  std::lock_guard<std::mutex> lock(mutex_);
  plan_ = &plan;
  plan_name_ = plan.source;
  band_ = bands::band_label(plan.start_band);
  steps_.clear();
  for (const plan::Step &step : plan.steps) {
    StepView view;
    view.text = step.text;
    view.line = step.line;
    // A band step is shown with the band it selects, not the one before it.
    const auto *select = std::get_if<plan::SelectBand>(&step.action);
    view.band = bands::band_label(select ? select->band : step.band);
    steps_.push_back(std::move(view));
  }
  running_ = true;
  // Stays true until the first step starts, or a unit that is no step of the plan ends, or the run
  // itself ends.
  opening_ = true;
  waiting_ = false;
  current_ = -1;
  stopped_step_ = -1;
  verdict_.clear();
  stop_reason_.clear();
  message_.clear();
  run_began_ = std::chrono::steady_clock::now();
  changed();
}

// Finds the step by its address in the plan's array: a unit pointing at the third element gives 2.
// Units that carry no step give -1. The bound is steps_, not the plan, because not_tested empties
// steps_ while plan_ remains set.
int PageState::step_index(const Unit &unit) const {
  if (!plan_ || !unit.step || plan_->steps.empty()) return -1;
  const std::ptrdiff_t index = unit.step - plan_->steps.data();
  return index >= 0 && index < static_cast<std::ptrdiff_t>(steps_.size()) ? static_cast<int>(index) : -1;
}

void PageState::unit_started(const Unit &unit) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int index = step_index(unit);
  // A unit outside the plan changes nothing on the page, so the version is not raised and no
  // reader is woken.
  if (index < 0) return;
  opening_ = false;
  current_ = index;
  StepView &step = steps_[index];
  step.state = "running";
  // Two clocks are kept: started is on the run's clock and is what the page shows, while began is
  // real time and lets json() count on while the step runs.
  step.started = unit.started;
  step.deadline = unit.bound;
  step.began = std::chrono::steady_clock::now();
  changed();
}

void PageState::unit_ended(const Unit &unit, const std::vector<Row> &rows) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Done before the step is looked up, so an IMEI read by a unit outside the plan is taken too.
  // Only a row that passed counts, and the last such row wins.
  for (const Row &row : rows) {
    if (row.quantity == "imei" && row.verdict == result::Verdict::kPass && !row.value_text.empty()) imei_ = row.value_text;
  }
  const int index = step_index(unit);
  if (index < 0) {
    opening_ = false;
    changed();
    return;
  }
  StepView &step = steps_[index];
  step.state = worst_of(rows);
  step.rows = rows;
  // The end is the last row's time on the run's clock, the same clock as started. Without rows the
  // step shows a duration of 0.
  step.ended = rows.empty() ? step.started : rows.back().elapsed;
  changed();
}

void PageState::stopping(const Unit *unit, const run::Stop &stop, double) {
  std::lock_guard<std::mutex> lock(mutex_);
  stop_reason_ = stop.note;
  // The stop may come between units, and then no step is marked. A unit outside the plan gives
  // index -1, which matches no step in run_ended.
  if (unit) {
    const int index = step_index(*unit);
    if (index >= 0) steps_[index].state = result::verdict_name(stop.verdict());
    stopped_step_ = index;
  }
  changed();
}

void PageState::run_ended(const Report &report) {
  std::lock_guard<std::mutex> lock(mutex_);
  running_ = false;
  opening_ = false;
  verdict_ = result::verdict_name(report.verdict());
  if (report.info.imei) imei_ = *report.info.imei;
  // The note taken in stopping() stays when the report brings no reason of its own.
  if (!report.stop_reason.empty()) stop_reason_ = report.stop_reason;
  elapsed_at_end_ = report.elapsed;
  // The steps the run did not reach take the verdict of their rows (ABORTED
  // when a stop left them unrun, SKIPPED when a call was not up), and so does
  // the step a stop cut short: an export that did not return makes its row
  // an ERROR after the stop.
  for (size_t i = 0; i < steps_.size(); ++i) {
    StepView &step = steps_[i];
    const bool stopped = static_cast<int>(i) == stopped_step_;
    const bool begun = stopped || step.state == "running";
    // Steps that ended in the ordinary way keep the state and rows unit_ended gave them. Only
    // those still waiting, still running or cut short by a stop are settled below.
    if (step.state != "waiting" && !begun) continue;
    std::vector<Row> rows;
    for (const Row &row : report.rows) {
      // Both text and line are compared, so that the same command written on two lines of the plan
      // does not share its rows.
      if (row.step == step.text && row.line == step.line) rows.push_back(row);
    }
    // A step the run began and did not see to its end took its time up to
    // the stop: its last row's end, or the run's.
    if (begun) step.ended = std::max(step.started, rows.empty() ? report.elapsed : rows.back().elapsed);
    if (!rows.empty()) {
      step.state = worst_of(rows);
      // Rows already delivered by unit_ended are kept; the state above still follows the report.
      if (step.rows.empty()) step.rows = rows;
    } else if (report.aborted) {
      step.state = result::verdict_name(result::Verdict::kAborted);
    }
  }

  // Refused by its IMEI part-way: the page says why, as for one refused
  // before its run.
  if (report.verdict() == result::Verdict::kRework) message_ = report.rework;
  changed();
}

// Replaces any prompt still held, answered or not, and starts its waiting time afresh.
void PageState::ask_operator(const std::string &text, double timeout_s) {
  std::lock_guard<std::mutex> lock(mutex_);
  prompt_ = Prompt{text, timeout_s, std::chrono::steady_clock::now(), false};
  changed();
}

// The check and the mark happen under one lock, so of two clicks on Continue only one gets true.
// The prompt itself stays, so that prompt_answered() can report it until withdraw_prompt() or the
// next ask_operator().
bool PageState::continue_prompt() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!prompt_ || prompt_->answered) return false;
  prompt_->answered = true;
  changed();
  return true;
}

bool PageState::prompt_answered() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return prompt_ && prompt_->answered;
}

void PageState::withdraw_prompt() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!prompt_) return;
  prompt_.reset();
  changed();
}

std::string PageState::snapshot_json(std::uint64_t *version) const {
  PageFacts facts;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Assigns only the PageFacts part of this object, leaving out the mutex and condition
    // variable, which cannot be copied.
    facts = *this;
  }
  // Taken from the copy, so it is the version of exactly this JSON. Reading it again from the live
  // state could name a newer one, and the caller would then wait past a change it never sent.
  if (version) *version = facts.version_;
  return facts.json();
}

std::string PageFacts::json() const {
  ordered_json state;
  {
    state["version"] = version_;
    state["changed_unix_ms"] = changed_unix_ms_;
    state["station"] = text(station_);
    // The order decides when several flags are set: finished comes before running, and running
    // before waiting. "busy" is what remains, for instance between a run's end and the next wait.
    state["state"] = finished_ ? "finished" : running_ ? "running" : waiting_ ? "waiting" : "busy";
    state["message"] = text_or_null(message_);
    state["prompt"] = nullptr;
    // An answered prompt is already left out here, so the page drops it at once, before it is
    // withdrawn.
    if (prompt_ && !prompt_->answered) {
      const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - prompt_->asked).count();
      state["prompt"] = {{"text", text(prompt_->text)}, {"timeout_s", prompt_->timeout_s}, {"waited_s", rounded(waited)}};
    }
    state["must_restart"] = must_restart_;
    state["operator"] = text_or_null(operator_);
    state["change_control"] = change_control_;
    state["changes"] = text_or_null(changes_);
    ordered_json run = ordered_json::object();
    run["plan"] = text_or_null(plan_name_);
    run["band"] = text_or_null(band_);
    run["serial"] = text_or_null(serial_);
    run["attempt"] = attempt_ ? ordered_json(attempt_) : ordered_json(nullptr);
    run["imei"] = text_or_null(imei_);
    run["earlier_imeis"] = ordered_json::array();
    for (const std::string &imei : earlier_imeis_) run["earlier_imeis"].push_back(text(imei));
    run["opening"] = opening_;
    // While a step runs, its time is real time since it began: the run's
    // clock may be the dry run's virtual one.
    const auto real_now = std::chrono::steady_clock::now();
    auto since = [&real_now](std::chrono::steady_clock::time_point then) {
      return std::chrono::duration<double>(real_now - then).count();
    };
    const StepView *under_way =
        running_ && current_ >= 0 && steps_[current_].state == "running" ? &steps_[current_] : nullptr;
    // With a step begun at 12.5 on the run's clock and 3.2 s of real time since, this gives 15.7.
    // Between steps, real time since the run began is used, and after the run the report's own
    // figure.
    const double now = !running_   ? elapsed_at_end_
                       : under_way ? under_way->started + since(under_way->began)
                                   : since(run_began_);
    run["elapsed_s"] = rounded(now);
    // current_ counts from 0 and the page from 1, so index 0 is shown as step 1.
    run["step"] = current_ >= 0 ? ordered_json(current_ + 1) : ordered_json(nullptr);
    run["steps_total"] = steps_.size();
    ordered_json steps = ordered_json::array();
    for (const StepView &step : steps_) {
      ordered_json s;
      s["text"] = text(step.text);
      s["line"] = step.line;
      s["band"] = text(step.band);
      s["state"] = step.state;
      const bool begun = step.state != "waiting";
      s["started_s"] = begun ? ordered_json(rounded(step.started)) : ordered_json(nullptr);
      s["deadline_s"] = begun ? ordered_json(rounded(step.deadline)) : ordered_json(nullptr);
      s["elapsed_s"] = !begun                     ? ordered_json(nullptr)
                       : step.state == "running" ? ordered_json(rounded(since(step.began)))
                                                 : ordered_json(rounded(step.ended - step.started));
      ordered_json rows = ordered_json::array();
      for (const Row &row : step.rows) {
        rows.push_back({{"name", text(row.name)},
                        {"value", number(row.value)},
                        {"value_text", text(row.value_text)},
                        {"unit", text(row.unit)},
                        {"limits", text(row.limits)},
                        {"low", number(row.low)},
                        {"high", number(row.high)},
                        {"result", result::verdict_name(row.verdict)},
                        {"note", text(row.note)}});
      }
      s["rows"] = std::move(rows);
      steps.push_back(std::move(s));
    }
    run["steps"] = std::move(steps);
    run["verdict"] = text_or_null(verdict_);
    run["stop_reason"] = text_or_null(stop_reason_);
    state["run"] = std::move(run);

    // An outcome no handset has had is absent from the map and counts as 0.
    auto handsets_with = [this](result::Verdict verdict) {
      const auto it = tally_.handsets_by_outcome.find(verdict);
      return it == tally_.handsets_by_outcome.end() ? 0 : it->second;
    };
    state["shift_began"] = shift_began_ != 0.0 ? ordered_json(util::utc_iso8601(shift_began_)) : ordered_json(nullptr);
    // A yield of no handset is none, not 0 %.
    state["counts"] = {{"runs", tally_.runs},
                       {"passed", tally_.runs_with(result::Verdict::kPass)},
                       {"failed", tally_.runs_with(result::Verdict::kFail)},
                       {"errored", tally_.runs_with(result::Verdict::kError)},
                       {"aborted", tally_.runs_with(result::Verdict::kAborted)},
                       {"handsets", tally_.handsets},
                       {"handsets_passed", handsets_with(result::Verdict::kPass)},
                       {"handsets_failed", handsets_with(result::Verdict::kFail)},
                       {"handsets_errored", handsets_with(result::Verdict::kError)},
                       {"reworked", tally_.reworked},
                       {"refused", tally_.refused},
                       {"first_pass_yield", tally_.first_attempts ? ordered_json(yield(tally_.first_pass_yield()))
                                                                  : ordered_json(nullptr)},
                       {"final_yield", tally_.handsets ? ordered_json(yield(tally_.final_yield()))
                                                       : ordered_json(nullptr)}};
    auto optional_text = [](const std::optional<std::string> &value) {
      return value ? text(*value) : ordered_json(nullptr);
    };
    // The optional values keep "not known" apart from a real answer: database_reachable is null,
    // true or false, and waiting_in_outbox may be null or 0.
    state["health"] = {
        {"golden_check", text_or_null(health_.golden_check)},
        {"golden_checked", optional_text(health_.golden_checked)},
        {"golden_expires", optional_text(health_.golden_expires)},
        {"golden_refused", health_.golden_refused},
        {"database", health_.database},
        {"database_reachable", health_.database_reachable ? ordered_json(*health_.database_reachable)
                                                          : ordered_json(nullptr)},
        {"database_error", text_or_null(health_.database_error)},
        {"retest_rule", health_.retest_rule},
        {"waiting_in_outbox", health_.waiting_in_outbox ? ordered_json(*health_.waiting_in_outbox)
                                                        : ordered_json(nullptr)}};
    ordered_json last = ordered_json::array();
    for (const RunView &view : last_runs_) {
      last.push_back({{"serial", text_or_null(view.serial)},
                      {"attempt", view.attempt ? ordered_json(view.attempt) : ordered_json(nullptr)},
                      {"imei", text_or_null(view.imei)},
                      {"verdict", view.verdict},
                      {"started", view.started},
                      {"duration_s", rounded(view.duration_s)}});
    }
    state["last_runs"] = std::move(last);
    ordered_json alarms = ordered_json::array();
    for (const station::Alarm &alarm : alarms_) {
      alarms.push_back({{"level", alarm.level_name()},
                        {"kind", alarm.kind},
                        {"subject", text(alarm.subject)},
                        {"text", text(alarm.text)},
                        {"how", text(alarm.how)}});
    }
    state["alarms"] = std::move(alarms);
  }
  return state.dump();
}

std::uint64_t PageState::wait_for_change(std::uint64_t seen, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // The condition is tested before sleeping, so a change made between the caller's snapshot and
  // this call returns at once. A reader that has seen version 7 when the state is at 9 does not
  // wait, and gets both changes in one snapshot.
  change_.wait_for(lock, timeout, [&] { return closed_ || version_ > seen; });
  return version_;
}

// Does not raise the version, so a woken waiter may get back the number it passed in, just as
// after a timeout; closed() tells the two apart. The flag is set under the lock so that a waiter
// about to sleep cannot miss it.
void PageState::close() {
  std::lock_guard<std::mutex> lock(mutex_);
  closed_ = true;
  change_.notify_all();
}

bool PageState::closed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return closed_;
}

}  // namespace korvane::ui
