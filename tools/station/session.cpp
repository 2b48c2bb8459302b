#include "station/session.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <sstream>

#include <korvane/version.h>
#include <rscmu/simulator_resource.h>

#include "output/junit.h"
#include "output/record_writer.h"
#include "output/table.h"
#include "store/record_reader.h"
#include "run/run_clock.h"
#include "run/simulator_seed.h"
#include "sys/standard_output.h"
#include "sys/stop_requests.h"
#include "util/sha256.h"
#include "util/utc_time.h"

#ifndef KORVANE_RUN_VERSION
#error "KORVANE_RUN_VERSION: the build defines the program's version"
#endif

namespace korvane::station {

using bands::band_label;
using bands::band_name;
using output::new_run_id;
using output::print_table;
using output::record_json;
using output::run_record;
using output::write_junit;
using output::write_record;
using result::Verdict;
using run::RunContext;
using run::RunResult;
using run::unix_now;
using sys::kExitAborted;
using sys::kExitError;
using sys::kExitFail;
using sys::kExitPass;
using sys::standard_output_failure;

namespace st = korvane::store;

std::string output_failed() {
  std::string reason = standard_output_failure();
  if (reason.empty() && errno != 0) reason = std::strerror(errno);
  return "korvane-run: writing to standard output failed" + (reason.empty() ? "" : ": " + reason);
}

Session::Session(SessionSettings settings, RunPlan run_plan, RunClock &clock, const SessionStreams &streams,
                 const Plan &plan, const std::string &plan_text, const LimitSet &limits, std::ostream *log)
    : settings_(std::move(settings)),
      run_plan_(run_plan),
      clock_(clock),
      standard_output_(streams.out),
      err_(streams.err),
      out_(streams.progress),
      plan_(plan),
      plan_sha256_(util::sha256_hex(plan_text)),
      limits_(limits),
      log_(log),
      operator_(settings_.operator_name) {
  if (settings_.db) store_.emplace(*settings_.db);
  // Every run's record goes to the outbox first, then with the outbox to
  // the database, and stays in the outbox when the database cannot take
  // it; with --outbox alone (a station without a database client), it stays
  // there.
  if (settings_.db || settings_.outbox) {
    auto outbox = std::make_unique<OutboxSink>(settings_.outbox.value_or(st::kDefaultOutbox), store_.has_value());
    outbox_ = outbox.get();
    sinks_.push_back(std::move(outbox));
  }
  if (settings_.json) {
    sinks_.push_back(std::make_unique<OutputFileSink>(
        *settings_.json, standard_output_, [](const FinishedRun &run, std::ostream &file) { file << run.record; }, false));
  }
  if (settings_.junit) {
    sinks_.push_back(std::make_unique<OutputFileSink>(
        *settings_.junit, standard_output_, [](const FinishedRun &run, std::ostream &file) { write_junit(run.report, file); },
        true));
  }
  if (store_) sinks_.push_back(std::make_unique<DatabaseSink>(*store_, *outbox_));
}

bool Session::prepare_outputs() {
  for (const std::unique_ptr<RecordSink> &sink : sinks_) {
    if (!sink->prepare(err_)) return false;
  }
  return true;
}

namespace {

Verdict verdict_of(const std::string &name) {
  for (const Verdict verdict : {Verdict::kPass, Verdict::kFail, Verdict::kError, Verdict::kSkipped, Verdict::kAborted,
                                Verdict::kRework, Verdict::kRefused}) {
    if (name == result::verdict_name(verdict)) return verdict;
  }
  throw st::RecordError("verdict: not one of the verdicts: " + name);
}

// A stored run as the tally counts it, from its record: what run_once
// makes of a run as it ends.
RunSummary summary_of(const record::RunRecord &run) {
  Report report;
  report.aborted = run.verdict == record::verdict::kAborted;
  report.elapsed = run.duration_s;
  for (const record::RecordRow &stored : run.rows) {
    Row row;
    row.step = stored.step;
    row.band = stored.band;
    row.name = stored.name;
    row.quantity = stored.quantity;
    row.value = stored.value;
    row.unit = stored.unit;
    row.low = stored.low;
    row.high = stored.high;
    row.verdict = verdict_of(stored.result);
    row.elapsed = stored.duration_s;
    if (stored.arfcn) row.arfcn = static_cast<KvLong>(*stored.arfcn);
    report.rows.push_back(std::move(row));
  }
  RunSummary summary;
  summary.outcome = verdict_of(run.verdict);
  summary.exit_status = static_cast<int>(run.exit_status);
  summary.imei = run.imei;
  summary.serial = run.serial;
  summary.attempt = run.attempt;
  summary.rework = summary.outcome == Verdict::kRework;
  summary.failed_steps = failed_steps(report.rows);
  summary.measured = measured_values(report.rows);
  summary.step_times = step_times(report);
  summary.started_unix = util::unix_seconds(run.started).value_or(0.0);
  summary.duration_s = run.duration_s;
  return summary;
}

}  // namespace

void Session::begin_shift(double now) {
  shift_began_ = station::shift_began(now, settings_.shift_starts);
  tally_ = Tally{};
  started_.reset();
  runs_before_start_ = 0;
  if (display_) display_->shift_began(shift_began_, tally_.figures());
  if (!store_) return;
  std::vector<std::string> records;
  try {
    records = store_->store().station_records(settings_.station, util::utc_iso8601(shift_began_), run_kind());
    database_answered();
  } catch (const st::StoreError &e) {
    database_failed(e);
    err_ << "korvane-run: the shift's runs before this start are not counted, the results database cannot be asked: "
         << e.what() << '\n';
    return;
  }
  for (const std::string &text : records) {
    try {
      const RunSummary summary = summary_of(st::parse_record(text));
      if (!started_) started_ = summary.started_unix;
      count(summary);
      ++runs_before_start_;
    } catch (const st::RecordError &e) {
      err_ << "korvane-run: a stored record of the shift is not counted: " << e.what() << '\n';
    }
  }
  if (runs_before_start_ > 0) {
    err_ << "korvane-run: the shift since " << shift_start_text(shift_began_) << ": " << runs_before_start_
         << " runs of this station before this start counted, from the results database\n";
  }
}

st::Store::RunKind Session::run_kind() const {
  return settings_.dry_run                                     ? st::Store::RunKind::kDry
         : rscmu_simulator_options(settings_.resource.c_str()) ? st::Store::RunKind::kSimulated
                                                               : st::Store::RunKind::kBench;
}

RunSummary Session::run_once(const Start &start) {
  int status = kExitPass;
  auto failed = [&status] {
    if (status != kExitAborted) status = kExitError;
  };
  if (!prepare_outputs()) failed();
  sys::clear_run_stop();  // a Stop of the last run is no stop of this one

  RunInfo info;
  info.id = new_run_id();
  info.plan_sha256 = plan_sha256_;
  info.limits_file = settings_.limits_file;
  info.tool_version = KORVANE_RUN_VERSION;
  info.library_version = KORVANE_VERSION_STRING;
  info.station = settings_.station;
  info.dry_run = settings_.dry_run;
  info.started_unix = unix_now();
  // A shift that began since the last run starts its counts anew.
  if (shift_began_ != 0.0 && station::shift_began(info.started_unix, settings_.shift_starts) > shift_began_) {
    begin_shift(info.started_unix);
  }
  if (!started_) started_ = info.started_unix;
  if (station_) station_->describe(info, plan_);
  if (!start.serial.empty()) info.serial = start.serial;
  if (!operator_.empty()) info.operator_name = operator_;
  // A plan, limits or loss file that no engineer approved: no handset is
  // tested with it. The station's own runs (a calibration, a golden check)
  // test no handset.
  const bool production = !station_ || station_->kind() == calibration::RunKind::kProduction;
  if (change_control_ && production) {
    store_approvals();
    if (const std::string refused = change_control_->refusal(); !refused.empty()) {
      return not_tested(info, Verdict::kRefused, "not tested: " + refused);
    }
  }
  // A golden check that failed or got too old meanwhile: the handset is not
  // tested, and the record says why.
  if (const std::string refused = station_ ? station_->refused(info.started_unix) : ""; !refused.empty()) {
    const std::string why = refused.substr(refused.find(": ") + 2);  // without the program's name
    info.golden_check = "refused: " + why;
    return not_tested(info, Verdict::kRefused, "not tested: " + why);
  }
  std::vector<std::string> line_imeis;  // of the serial, as the database knows them
  if (!start.serial.empty()) {
    // The attempt is reserved among the serial's runs on the whole line
    // when the database can say, else counted among those of this session.
    const std::optional<st::Store::Reservation> reservation = reserve_attempt(info);
    if (reservation) line_imeis = reservation->history.imeis;
    info.attempt = reservation ? reservation->attempt : ++attempts_[start.serial];
    if (reservation && at_retest_limit(reservation->history, settings_.retest_limit)) {
      return not_tested(info, Verdict::kRework,
                        rework_message(start.serial, reservation->history, settings_.retest_limit) + ": not tested");
    }
  }
  // Without a serial the handset is known by the IMEI its plan reads: the
  // database is asked about it while the run goes on. A calibration or
  // golden check measures the golden handset, which no retest rule applies
  // to: the station checks that it is the golden one instead.
  run::HandsetCheck *golden_handset = station_ ? station_->handset_check() : nullptr;
  std::optional<ImeiRetestCheck> imei_check;
  if (!golden_handset && start.serial.empty() && store_ && settings_.retest_limit > 0) {
    imei_check.emplace(*store_, settings_.retest_limit);
  }
  std::vector<RunObserver *> observers;
  if (display_) {
    display_->set_handset(start.serial, static_cast<int>(info.attempt.value_or(0)));
    observers.push_back(&display_->observer());
  }

  // The log holds every run of a session: each begins with a heading line.
  if (log_) *log_ << "# run " << info.id << " started " << util::utc_iso8601(info.started_unix) << '\n' << std::flush;
  out_ << "korvane-run: " << plan_.source << " on " << settings_.resource << ", starting on "
       << band_label(plan_.start_band) << (settings_.dry_run ? " (dry run: simulated tester, virtual clock)" : "")
       << '\n';
  ++runs_tested_;
  if (settings_.seed) info.seed = run::run_seed(*settings_.seed, runs_tested_);
  RunResult result = run_plan_(plan_, RunContext{settings_.resource, out_, clock_, settings_.timeouts, log_, &limits_,
                                                 observers, station_ ? station_->correction() : nullptr,
                                                 imei_check ? &*imei_check : golden_handset, info.seed,
                                                 settings_.dry_run ? nullptr : prompter_});
  Report &report = result.report;
  info.imei = report.info.imei;
  if (info.serial && info.imei) {
    // Flagged, not failed: the verdict is what the handset measured; the
    // operator checks that the label is on the handset it belongs to.
    info.earlier_imeis = earlier_imeis(*info.serial, *info.imei, line_imeis);
    if (!info.earlier_imeis.empty()) {
      out_ << "korvane-run: check the handset: " << *info.serial << " read IMEI " << *info.imei
           << ", its earlier runs";
      for (size_t i = 0; i < info.earlier_imeis.size(); ++i) out_ << (i ? ", " : " ") << info.earlier_imeis[i];
      out_ << ": is the serial's label on another handset?\n";
    }
  }
  if (imei_check) by_imei(*imei_check, report, info);
  if (settings_.dry_run) info.bench_estimate_s = report.elapsed;
  report.info = info;
  if (station_) station_->finish(report, out_, unix_now());
  print_table(report, out_);
  if (settings_.dry_run) {
    // The operator's time is no part of the estimate: the prompts answered themselves.
    const std::size_t prompts = plan::prompts_of(plan_).size();
    out_ << "On a bench this plan " << (report.aborted ? "is stopped after" : "takes") << " about "
         << std::lround(report.elapsed) << " s"
         << (prompts == 0 ? std::string()
                          : ", besides the operator's answers to " + std::to_string(prompts) +
                                (prompts == 1 ? " prompt" : " prompts"))
         << ".\n";
  }
  status = std::max(status, report.exit_status());  // aborted over error over fail
  export_left_running_ = export_left_running_ || result.export_left_running;

  std::ostringstream record;
  write_record(report, record);
  if (!keep(report, record.str(), true)) failed();
  if (!flush_output()) failed();

  RunSummary summary;
  summary.outcome = status == kExitAborted ? RunSummary::Outcome::kAborted
                    : status == kExitError ? RunSummary::Outcome::kError
                                           : report.verdict();
  summary.exit_status = status;
  summary.imei = report.info.imei;
  summary.serial = report.info.serial;
  summary.attempt = report.info.attempt;
  summary.earlier_imeis = report.info.earlier_imeis;
  summary.rework = report.verdict() == Verdict::kRework;
  summary.stopped_alone = report.aborted && sys::stop_request() == nullptr && sys::run_stop_request() != nullptr;
  summary.export_left_behind = result.export_left_running;
  summary.failed_steps = failed_steps(report.rows);
  summary.measured = measured_values(report.rows);
  summary.step_times = step_times(report);
  summary.started_unix = info.started_unix;
  summary.duration_s = report.elapsed;
  if (outbox_) summary.waiting_in_outbox = waiting_in_outbox();
  count(summary);
  return summary;
}

bool Session::keep(const Report &report, const std::string &record, bool tested) {
  bool kept = true;
  for (const std::unique_ptr<RecordSink> &sink : sinks_) {
    kept = sink->take(FinishedRun{report, record, tested}, err_) && kept;
  }
  return kept;
}

void Session::count(const RunSummary &summary) {
  tally_.add(summary);
  if (summary.waiting_in_outbox) {
    waiting_in_outbox_ = summary.waiting_in_outbox;
    // What the database sink left waiting, it could not send.
    if (store_) {
      database_reachable_ = *summary.waiting_in_outbox == 0;
      if (*database_reachable_) database_error_.clear();
      else if (database_error_.empty()) database_error_ = "records wait in the outbox";
    }
  }
  if (display_) {
    display_->counted(summary, tally_.figures());
    display_->set_health(health());
  }
}

void Session::show_on(SessionDisplay &display) {
  display_ = &display;
  display_->set_health(health());
}

StationHealth Session::health() const {
  StationHealth health;
  if (station_) {
    RunInfo info;
    station_->describe(info, plan_);
    health.golden_check = info.golden_check.value_or("");
    if (const auto age = station_->golden_check_age()) {
      health.golden_check = (age->passed ? "passed " : "failed ") + age->checked;
      health.golden_checked = age->checked;
      if (!age->expires.empty()) health.golden_expires = age->expires;
    }
    health.golden_refused = !station_->refused(unix_now()).empty();
  }
  health.database = store_.has_value();
  health.database_reachable = database_reachable_;
  health.database_error = database_error_;
  health.retest_rule = store_ && settings_.retest_limit > 0 && database_reachable_.value_or(true);
  health.waiting_in_outbox = waiting_in_outbox_;
  if (outbox_ && !waiting_in_outbox_) health.waiting_in_outbox = waiting_in_outbox();
  return health;
}

std::optional<int> Session::waiting_in_outbox() const {
  try {
    return outbox_->waiting();
  } catch (const std::exception &e) {
    err_ << "korvane-run: the outbox " << outbox_->folder() << " cannot be read: " << e.what() << '\n';
    return std::nullopt;
  }
}

bool Session::flush_output() {
  errno = 0;
  if (standard_output_.flush()) return true;
  if (!output_failure_told_) err_ << output_failed() << '\n';
  output_failure_told_ = true;
  return false;
}

// The retest rule by the IMEI: the run's attempt number among the IMEI's
// runs on the line, and what the rule said when its answer came too late
// to stop the run (the plan read the IMEI at its end).
void Session::by_imei(ImeiRetestCheck &check, Report &report, RunInfo &info) {
  // A stopped run's record goes to the outbox before anything slow.
  if (sys::stop_request() != nullptr && !check.settled()) {
    err_ << "korvane-run: the run was stopped before the results database said how often its IMEI was tested: "
            "its attempt is left out\n";
    return;
  }
  std::string error;
  const std::optional<st::Store::History> history = check.history(error);
  if (!error.empty()) {
    err_ << "korvane-run: the retest rule cannot be applied, the results database cannot be asked: " << error
         << '\n';
    database_reachable_ = false;
    database_error_ = error;
  }
  if (!history) return;
  database_reachable_ = true;
  info.attempt = history->runs + 1;
  if (const std::string refusal = check.refusal(); !refusal.empty() && report.rework.empty()) {
    out_ << "korvane-run: " << refusal << ", known only once the run had ended: its result stands\n";
  }
}

// A handset not tested: the retest rule sent it to rework (REWORK, exit
// status 1: the handset is at fault), or the station may not test handsets
// (REFUSED, exit status 2: the station is). Either is stored as a run of its
// own, without rows, which counts in no yield.
RunSummary Session::not_tested(const RunInfo &info, Verdict verdict, const std::string &message) {
  // A refusal of the station's is said on standard error, as what stops a run is.
  (verdict == Verdict::kRefused ? err_ : out_) << "korvane-run: " << message << '\n' << std::flush;
  if (display_) display_->not_tested(info.serial.value_or(""), verdict, message);
  Report report;
  report.resource = settings_.resource;
  report.band = band_name(plan_.start_band);
  report.plan = plan_.source;
  report.info = info;
  (verdict == Verdict::kRework ? report.rework : report.refused) = message;
  RunSummary summary;
  summary.outcome = verdict;
  summary.exit_status = keep(report, record_json(run_record(report)), false) ? report.exit_status() : kExitError;
  summary.rework = verdict == Verdict::kRework;
  summary.serial = info.serial;
  summary.attempt = info.attempt;
  summary.started_unix = info.started_unix;
  if (outbox_) summary.waiting_in_outbox = waiting_in_outbox();
  count(summary);
  return summary;
}

void Session::store_approvals() {
  if (!store_) return;
  const std::vector<Approval> waiting = change_control_->unsent();
  if (waiting.empty()) return;
  try {
    for (const Approval &approval : waiting) store_->store().save_approval(approval);
    change_control_->sent(waiting);
    database_answered();
  } catch (const st::StoreError &e) {
    // They stay in the approvals file, and are stored with a later run.
    database_failed(e);
    err_ << "korvane-run: the approvals of " << change_control_->file()
         << " wait for the results database, which cannot take them: " << e.what() << '\n';
  }
}

// The run's attempt, reserved in the database with the serial's runs
// there; nullopt without --db, or when it cannot be asked (said on standard
// error: the run goes ahead). The reservation lapses once the run is over
// at the latest.
std::optional<st::Store::Reservation> Session::reserve_attempt(const RunInfo &info) {
  if (!store_) return std::nullopt;
  const double lapses = info.started_unix + run::longest_run_seconds(plan_, settings_.timeouts) + kKeepingSeconds;
  try {
    std::optional<st::Store::Reservation> reservation = store_->store().reserve_attempt(
        {*info.serial, info.id, info.station, util::utc_iso8601(info.started_unix), util::utc_iso8601(lapses)});
    database_answered();
    return reservation;
  } catch (const st::StoreError &e) {
    database_failed(e);
    err_ << "korvane-run: the retest rule cannot be applied, the results database cannot be asked: " << e.what()
         << '\n';
    return std::nullopt;
  }
}

std::vector<std::string> Session::earlier_imeis(const std::string &serial, const std::string &imei,
                                                std::vector<std::string> line) {
  std::vector<std::string> &session = imeis_[serial];
  for (const std::string &seen : session) {
    if (std::find(line.begin(), line.end(), seen) == line.end()) line.push_back(seen);
  }
  if (std::find(session.begin(), session.end(), imei) == session.end()) session.push_back(imei);
  line.erase(std::remove(line.begin(), line.end(), imei), line.end());
  return line;
}

LineFigures Session::line_figures(const std::vector<StepKey> &steps) {
  const st::Store::LineSpan span{util::utc_iso8601(started_.value_or(unix_now())), util::utc_iso8601(unix_now()),
                                 run_kind()};
  st::Store &store = store_->store();
  LineFigures line;
  line.station = settings_.station;
  const st::Store::FirstPass first = store.line_first_pass(span);
  line.first_attempts = first.handsets;
  line.first_pass = first.passed;
  for (const StepKey &step : steps) {
    const std::string name = step.name == kWholeRun ? "" : step.name;
    if (auto median = store.line_median_duration(span, step.band, name)) line.median_s[step] = *median;
  }
  return line;
}

void Session::database_answered() {
  database_reachable_ = true;
  database_error_.clear();
}

// The link is dropped (it opens again at its next use) and the page's
// health says why.
void Session::database_failed(const st::StoreError &error) {
  store_->drop();
  database_reachable_ = false;
  database_error_ = error.what();
}

}  // namespace korvane::station
