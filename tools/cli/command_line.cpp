#include "cli/command_line.h"
#include "cli/options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <korvane/version.h>

#include "calibration/station_run.h"
#include "output/junit.h"
#include "limits/limits.h"
#include "output/output_file.h"
#include "plan/plan.h"
#include "output/record_writer.h"
#include "util/sha256.h"
#include "util/utc_time.h"
#include "output/table.h"
#include "result/report.h"
#include "run/run_clock.h"
#include "run/executor.h"
#include "station/station.h"
#include "sys/standard_output.h"
#include "sys/stop_requests.h"
#include "util/input_file.h"
#include "util/text.h"
#include "cli/collect.h"
#include "station/retest_rule.h"
#include "store/outbox.h"
#include "store/store.h"
#include "ui/station_page.h"

#ifndef KORVANE_RUN_VERSION
#error "KORVANE_RUN_VERSION: the build defines the program's version"
#endif
// The version of the library the program is built against.
#define KORVANE_LIBRARY_VERSION KORVANE_VERSION_STRING

namespace korvane::run {

namespace {

std::string host_name() {
#ifdef _WIN32
  char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof name;
  if (GetComputerNameA(name, &size)) return name;
#else
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) == 0) return name;
#endif
  return "";
}

std::string system_reason() { return std::strerror(errno); }

// "writing to standard output failed: Broken pipe": the reason of the write
// that failed first, when known.
std::string output_failed() {
  std::string reason = standard_output_failure();
  if (reason.empty() && errno != 0) reason = system_reason();
  return "korvane-run: writing to standard output failed" + (reason.empty() ? "" : ": " + reason);
}

namespace st = korvane::store;

// The records waiting in an outbox folder: its *.json files but hidden ones
// (a write under way), as the outbox sends them.
int waiting_records(const std::string &outbox) {
  namespace fs = std::filesystem;
  std::error_code ec;
  int count = 0;
  for (fs::directory_iterator it(outbox, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path &file = it->path();
    std::error_code type_error;
    if (it->is_regular_file(type_error) && file.extension() == ".json" && file.filename().string()[0] != '.') {
      ++count;
    }
  }
  return count;
}

// Prints what happened to the records; false when one is neither stored nor
// waiting in the outbox.
bool tell(const st::Delivery &delivery, std::ostream &err) {
  for (const std::string &message : delivery.messages) err << message << '\n';
  return delivery.ok();
}

// Everything a run needs that stays the same from handset to handset.
class Session {
 public:
  Session(const Options &options, const Console &console, const Plan &plan, const std::string &plan_text,
          const std::string &resource, const LimitSet &limits, std::ostream *log)
      : options_(options),
        console_(console),
        plan_(plan),
        plan_sha256_(util::sha256_hex(plan_text)),
        resource_(resource),
        limits_(limits),
        log_(log),
        out_(options.json == "-" || options.junit == "-" ? console.err : console.out) {}

  // The record and the JUnit file are opened under a temporary name before
  // the run and put in place at its end; either may be standard output,
  // which then holds nothing else: the progress and the table go to
  // standard error. False, said on standard error, when one cannot be opened.
  bool open_outputs() {
    for (auto [path, file] : {std::pair{&options_.json, &json_}, std::pair{&options_.junit, &junit_}}) {
      if (!*path) continue;
      file->emplace(**path, console_.out);
      if (!(*file)->ok()) {
        console_.err << (*file)->error() << '\n';
        file->reset();
        return false;
      }
    }
    return true;
  }

  // One run with a record of its own, written to the outputs and stored.
  RunSummary run_once(const Start &start) {
    int status = kExitPass;
    auto failed = [&status] {
      if (status != kExitAborted) status = kExitError;
    };
    // The first run's outputs are opened before the session starts.
    if (!json_ && !junit_ && !open_outputs()) failed();
    if (const std::string refused = station_ ? station_->refused(unix_now()) : ""; !refused.empty()) {
      console_.err << refused << '\n';
      RunSummary summary;
      summary.outcome = RunSummary::Outcome::kError;
      summary.exit_status = kExitError;
      return summary;
    }

    RunInfo info;
    info.id = new_run_id();
    info.plan_sha256 = plan_sha256_;
    info.limits_file = options_.limits;
    info.tool_version = KORVANE_RUN_VERSION;
    info.library_version = KORVANE_LIBRARY_VERSION;
    info.station = options_.station.value_or(host_name());
    info.dry_run = options_.dry_run;
    info.started_unix = unix_now();
    if (!session_started_) session_started_ = info.started_unix;
    if (station_) station_->describe(info, plan_);
    if (!start.serial.empty()) {
      info.serial = start.serial;
      // The attempt counts the serial's runs on the whole line when the
      // database can say, else those of this session.
      const std::optional<st::Store::History> history = line_history(start.serial);
      info.attempt = history ? history->runs + 1 : ++attempts_[start.serial];
      if (history && at_retest_limit(*history, options_.retest_limit)) {
        return send_to_rework(info, rework_message(start.serial, *history, options_.retest_limit) + ": not tested");
      }
    }
    // Without a serial the handset is known by the IMEI its plan reads: the
    // database is asked about it while the run goes on.
    std::optional<ImeiRetestCheck> imei_check;
    if (start.serial.empty() && options_.db && options_.retest_limit > 0) {
      imei_check.emplace(*options_.db, options_.retest_limit);
    }
    std::vector<RunObserver *> observers;
    if (page_) {
      page_->set_handset(start.serial, static_cast<int>(info.attempt.value_or(0)));
      observers.push_back(&page_->observer());
    }

    // The log holds every run of a session: each begins with a heading line.
    if (log_) *log_ << "# run " << info.id << " started " << util::utc_iso8601(info.started_unix) << '\n' << std::flush;
    out_ << "korvane-run: " << plan_.source << " on " << resource_ << ", starting on " << band_label(plan_.start_band)
         << (options_.dry_run ? " (dry run: simulated tester, virtual clock)" : "") << '\n';
    RunResult result =
        console_.run_plan(plan_, RunContext{resource_, out_, console_.clock, options_.timeouts, log_, &limits_, observers,
                                            station_ ? station_->correction() : nullptr,
                                            imei_check ? &*imei_check : nullptr});
    Report &report = result.report;
    info.imei = report.info.imei;
    if (imei_check) by_imei(*imei_check, report, info);
    if (options_.dry_run) info.bench_estimate_s = report.elapsed;
    report.info = info;
    if (station_) station_->finish(report, out_, unix_now());
    print_table(report, out_);
    if (options_.dry_run) {
      out_ << "On a bench this plan " << (report.aborted ? "is stopped after" : "takes") << " about "
           << std::lround(report.elapsed) << " s.\n";
    }
    status = std::max(status, report.exit_status());  // aborted over error over fail

    std::ostringstream record;
    write_record(report, record);
    // The record is in the outbox before the --json file is in place: a run
    // whose record file exists is stored or waits.
    const std::optional<st::Delivery> kept = keep(record.str());
    if (json_) json_->stream() << record.str();
    if (junit_) write_junit(report, junit_->stream());
    for (std::optional<OutputFile> *file : {&json_, &junit_}) {
      if (*file && !(*file)->commit()) {
        console_.err << (*file)->error() << '\n';
        failed();
      }
      file->reset();
    }
    if (kept && !store(record.str(), *kept)) failed();
    errno = 0;
    if (!console_.out.flush()) {
      if (!output_failure_told_) console_.err << output_failed() << '\n';
      output_failure_told_ = true;
      failed();
    }
    export_left_running_ = export_left_running_ || result.export_left_running;

    RunSummary summary;
    summary.outcome = status == kExitAborted ? RunSummary::Outcome::kAborted
                      : status == kExitError ? RunSummary::Outcome::kError
                                             : report.verdict();
    summary.exit_status = status;
    summary.imei = report.info.imei;
    summary.serial = report.info.serial;
    summary.attempt = report.info.attempt;
    summary.rework = report.verdict() == Verdict::kRework;
    summary.failed_steps = failed_steps(report.rows);
    summary.measured = measured_values(report.rows);
    summary.step_times = step_times(report);
    if (kept) summary.waiting_in_outbox = waiting_records(options_.outbox.value_or(st::kDefaultOutbox));
    return summary;
  }

  // The retest rule by the IMEI: the run's attempt number among the IMEI's
  // runs on the line, and what the rule said when its answer came too late
  // to stop the run (the plan read the IMEI at its end).
  void by_imei(ImeiRetestCheck &check, Report &report, RunInfo &info) const {
    std::string error;
    const std::optional<st::Store::History> history = check.history(error);
    if (!error.empty()) {
      console_.err << "korvane-run: the retest rule cannot be applied, the results database cannot be asked: "
                   << error << '\n';
    }
    if (!history) return;
    info.attempt = history->runs + 1;
    if (const std::string refusal = check.refusal(); !refusal.empty() && report.rework.empty()) {
      out_ << "korvane-run: " << refusal << ", known only once the run had ended: its result stands\n";
    }
  }

  // The retest rule: a handset that failed --retest-limit runs on the line is
  // not tested again. The refusal is stored as a run of its own, verdict
  // REWORK, without rows.
  RunSummary send_to_rework(const RunInfo &info, const std::string &message) {
    out_ << "korvane-run: " << message << '\n' << std::flush;
    if (page_) page_->rework(*info.serial, message);
    Report report;
    report.resource = resource_;
    report.band = band_name(plan_.start_band);
    report.plan = plan_.source;
    report.info = info;
    report.rework = message;
    const std::string text = record_json(run_record(report));
    RunSummary summary;
    summary.outcome = RunSummary::Outcome::kRework;
    summary.exit_status = kExitFail;
    summary.rework = true;
    summary.serial = info.serial;
    const std::optional<st::Delivery> kept = keep(text);
    if (json_) json_->stream() << text;
    junit_.reset();  // a handset not tested has no test results
    if (json_ && !json_->commit()) {
      console_.err << json_->error() << '\n';
      summary.exit_status = kExitError;
    }
    json_.reset();
    if (kept && !store(text, *kept)) summary.exit_status = kExitError;
    return summary;
  }

  // The serial's runs in the database; nullopt without --db, or when it
  // cannot be asked (said on standard error: the run goes ahead).
  std::optional<st::Store::History> line_history(const std::string &serial) const {
    if (!options_.db) return std::nullopt;
    try {
      return st::open_store(*options_.db)->history(serial, false);
    } catch (const st::StoreError &e) {
      console_.err << "korvane-run: the retest rule cannot be applied, the results database cannot be asked: "
                   << e.what() << '\n';
      return std::nullopt;
    }
  }

  // The line's figures from the session's first run to now, from runs of
  // the session's kind: a dry-run session is compared with the line's dry
  // runs. Throws StoreError when the database cannot be asked.
  LineFigures line_figures(const std::vector<StepKey> &steps) const {
    std::string prefix = resource_.substr(0, 3);
    std::transform(prefix.begin(), prefix.end(), prefix.begin(), [](unsigned char c) { return std::toupper(c); });
    const st::Store::LineSpan span{util::utc_iso8601(session_started_.value_or(unix_now())),
                                   util::utc_iso8601(unix_now()),
                                   options_.dry_run  ? st::Store::RunKind::kDry
                                   : prefix == "SIM" ? st::Store::RunKind::kSimulated
                                                     : st::Store::RunKind::kBench};
    const std::unique_ptr<st::Store> store = st::open_store(*options_.db);
    LineFigures line;
    line.station = options_.station.value_or(host_name());
    const st::Store::FirstPass first = store->line_first_pass(span);
    line.first_attempts = first.handsets;
    line.first_pass = first.passed;
    for (const StepKey &step : steps) {
      const std::string name = step.name == kWholeRun ? "" : step.name;
      if (auto median = store->line_median_duration(span, step.band, name)) line.median_s[step] = *median;
    }
    return line;
  }

  // An export of a run did not return after its stop: the process must end.
  bool export_left_running() const { return export_left_running_; }
  // A failed write to standard output was said once.
  bool output_failure_told() const { return output_failure_told_; }
  std::ostream &progress() { return out_; }
  // The station's losses, and what a calibration or golden check does after its run.
  void set_station(calibration::StationRun *station) { station_ = station; }
  void show_on(ui::StationPage *page) { page_ = page; }

 private:
  // Every run's record goes to the outbox first, then with the outbox to the
  // database, and stays in the outbox when the database cannot take it; with
  // --outbox alone (a station without a database client), it stays there.
  // Nothing when neither is asked for.
  std::optional<st::Delivery> keep(const std::string &record) const {
    if (!options_.db && !options_.outbox) return std::nullopt;
    return st::keep_in_outbox(record, options_.outbox.value_or(st::kDefaultOutbox));
  }
  bool store(const std::string &record, const st::Delivery &kept) const {
    if (!options_.db) return tell(kept, console_.err);
    // A stop request that comes while the records are sent leaves the rest
    // waiting; one that stopped the run itself does not keep its record back.
    const bool stopped_before = stop_request() != nullptr;
    auto stop = [stopped_before] { return !stopped_before && stop_request() != nullptr; };
    return tell(st::send_with_outbox(*options_.db, record, options_.outbox.value_or(st::kDefaultOutbox), kept, stop),
                console_.err);
  }

  const Options &options_;
  const Console &console_;
  const Plan &plan_;
  const std::string plan_sha256_;
  const std::string resource_;
  const LimitSet &limits_;
  std::ostream *log_;
  std::ostream &out_;
  std::optional<OutputFile> json_, junit_;
  bool export_left_running_ = false;
  bool output_failure_told_ = false;
  calibration::StationRun *station_ = nullptr;
  ui::StationPage *page_ = nullptr;
  std::map<std::string, long long> attempts_;  // runs of each serial in this session
  std::optional<double> session_started_;      // the first run's start
};

}  // namespace

bool asks_for_dry_run(const std::vector<std::string> &arguments) {
  for (const std::string &argument : arguments) {
    if (argument == "--dry-run") return true;
  }
  return false;
}

int run_command_line(const std::vector<std::string> &arguments, const Console &console) {
  Options options;
  std::string resource;
  try {
    options = parse_options(arguments);
    if (options.dry_run && !console.clock.is_virtual()) {
      throw UsageError{"--dry-run needs the dry-run program korvane-run-dry next to this one"};
    }
    // A dry run always runs against the simulated tester.
    if (options.dry_run && !is_simulator(options.resource)) options.resource = kSimulator;
    resource = resource_with_trace(options);
    check_distinct_outputs(options);
  } catch (const UsageError &error) {
    console.err << "korvane-run: " << error.message << '\n' << usage_text();
    return kExitError;
  }
  if (options.help) {
    console.out << usage_text() << '\n' << help_text();
    return console.out.flush() ? kExitPass : kExitError;
  }
  if (options.version) {
    console.out << "korvane-run " << KORVANE_RUN_VERSION << " (Korvane library " << KORVANE_LIBRARY_VERSION
                << ")\n";
    return console.out.flush() ? kExitPass : kExitError;
  }
  // A database that can never be opened is a mistake of the command line,
  // found before the tester is opened; one that is down for now is what the
  // outbox is for.
  if (options.db) {
    if (const std::string why = st::check_target(*options.db); !why.empty()) {
      console.err << "korvane-run: --db: " << why << '\n';
      return kExitError;
    }
  }
  if (options.flush_outbox) {
    const std::string outbox = options.outbox.value_or(st::kDefaultOutbox);
    std::error_code ec;
    if (!std::filesystem::is_directory(outbox, ec)) {
      console.err << "korvane-run: the outbox " << outbox
                  << (std::filesystem::exists(outbox, ec) ? " is not a folder" : " does not exist") << '\n';
      return kExitError;
    }
    const st::Delivery delivery = st::flush_outbox(*options.db, options.outbox.value_or(st::kDefaultOutbox),
                                                   [] { return stop_request() != nullptr; });
    return tell(delivery, console.err) && delivery.all_sent() ? kExitPass : kExitError;
  }
  if (options.import_dir) {
    return tell(st::import_dir(*options.db, *options.import_dir), console.err) ? kExitPass : kExitError;
  }
  if (options.collect_dir) return collect(*options.collect_dir, *options.db, console.err);
  if (!console.run_plan) {
    if (console.hand_off) return console.hand_off();
    console.err << "korvane-run: this program runs no plan\n";
    return kExitError;
  }

  // The limits and the whole plan are read before anything is sent to the tester.
  LimitSet limits;
  std::optional<int> read_status;
  auto read_input = [&](const std::string &path) {
    InputFile file = read_input_file(path, [] { return stop_request() != nullptr; });
    if (file.stopped) {
      console.err << "korvane-run: stopped by " << stop_request() << " while reading " << path << '\n';
      read_status = kExitAborted;
    } else if (!file.error.empty()) {
      console.err << file.error << '\n';
      read_status = kExitError;
    }
    return file.text;
  };
  if (options.limits) {
    std::istringstream in(read_input(*options.limits));
    if (read_status) return *read_status;
    if (const std::string error = limits.read(in, *options.limits); !error.empty()) {
      console.err << error << '\n';
      return kExitError;
    }
  }
  if (options.handset_class) {
    if (const std::string error = limits.set_handset_class(options.band, *options.handset_class);
        !error.empty()) {
      console.err << "korvane-run: --handset-class: " << error << '\n' << usage_text();
      return kExitError;
    }
  }
  // The default plan measures at the reference sensitivity level of the
  // handset's class, which the limits may set.
  const double reference_dbm = reference_sensitivity_dbm(options.band, limits.handset_class(options.band));
  Plan plan = default_plan(options.band, reference_dbm);
  std::string plan_text = default_plan_text(options.band, reference_dbm);
  if (options.plan) {
    plan_text = read_input(*options.plan);
    if (read_status) return *read_status;
    std::istringstream in(plan_text);
    auto parsed = parse_plan(in, *options.plan, options.band);
    if (const auto *error = std::get_if<PlanError>(&parsed)) {
      console.err << error->message << '\n';
      return kExitError;
    }
    plan = std::get<Plan>(std::move(parsed));
    warn_unused_options(options, plan, console.err);
    // A plan that selects its bands before any step starts on the first of
    // them: the record and the progress name the band the run began on.
    const std::vector<Band> used = bands_used(plan);
    if (!used.empty() && std::find(used.begin(), used.end(), plan.start_band) == used.end()) {
      plan.start_band = used.front();
    }
  }
  // The station's losses, and the plan of a calibration or golden check (calibration/station_run.h).
  std::unique_ptr<calibration::StationRun> station;
  if (options.calibration.losses) {
    auto prepared = calibration::StationRun::prepare(options.calibration, unix_now());
    if (const auto *error = std::get_if<std::string>(&prepared)) {
      console.err << *error << '\n';
      return kExitError;
    }
    station = std::get<std::unique_ptr<calibration::StationRun>>(std::move(prepared));
    if (const calibration::MeasurementPlan *measuring = station->plan()) {
      plan_text = measuring->text;
      std::istringstream in(plan_text);
      const std::string source = std::string(calibration::run_kind_name(station->kind())) + " plan";
      plan = std::get<Plan>(parse_plan(in, source, options.band));
    }
  }
  if (const std::string error = check_step_limits(plan, limits); !error.empty()) {
    console.err << error << '\n';
    return kExitError;
  }
  std::ofstream log;
  if (options.log) {
    errno = 0;
    log.open(*options.log);
    if (!log) {
      console.err << *options.log << ": cannot be written: " << system_reason() << '\n';
      return kExitError;
    }
  }
  Session session(options, console, plan, plan_text, resource, limits, options.log ? &log : nullptr);
  session.set_station(station.get());
  if (!session.open_outputs()) return kExitError;

  std::unique_ptr<ui::StationPage> page;
  if (options.ui) {
    std::string error;
    page = ui::open_station_page(*options.ui, options.ui_token_file, options.station.value_or(host_name()),
                                 console.err, error);
    if (!page) {
      console.err << "korvane-run: " << error << '\n';
      return kExitError;
    }
    session.show_on(page.get());
  }
  int status = kExitPass;
  const Start first{true, options.serial};
  auto stop_requested = [] { return stop_request() != nullptr; };
  if (options.loop) {
    StationOptions station;
    station.runs = options.loop_runs;
    station.stop_requested = stop_requested;
    station.first = first;
    if (options.db) station.line_figures = [&session](const std::vector<StepKey> &steps) {
      return session.line_figures(steps);
    };
    std::istringstream no_answers;
    if (page && !options.loop_runs) {
      // A station with a page waits for a start, from the page or the terminal.
      if (console.in) page->read_terminal(*console.in);
      station.start_first = true;
      station.next_start = [&page, &session, stop_requested] {
        return page->wait_for_start(session.progress(), stop_requested);
      };
    }
    if (page) station.alarms_changed = [&page](const std::vector<Alarm> &alarms) { page->set_alarms(alarms); };
    status = run_station(station, [&session](const Start &start) { return session.run_once(start); },
                         console.in ? *console.in : no_answers, session.progress())
                 .exit_status;
  } else {
    status = session.run_once(first).exit_status;
  }
  // Closed here, not at the return: the process may end without it below,
  // and closing is what lets every browser get the session's end first.
  if (page) {
    page->finish();
    page.reset();
  }
  if (log.is_open()) {
    log.close();
    if (!log) {
      console.err << *options.log << ": writing failed\n";
      if (status != kExitAborted) status = kExitError;
    }
  }
  errno = 0;
  if (!console.out.flush()) {
    if (!session.output_failure_told()) console.err << output_failed() << '\n';
    if (status != kExitAborted) status = kExitError;
  }
  if (session.export_left_running() && console.end_process) console.end_process(status);
  return status;
}

}  // namespace korvane::run
