#include "cli/command_line.h"
#include "cli/options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

#include <korvane/version.h>

#include "calibration/station_run.h"
#include "limits/limits.h"
#include "plan/plan.h"
#include "result/report.h"
#include "run/run_clock.h"
#include "run/executor.h"
#include "station/operator_prompts.h"
#include "station/change_control.h"
#include "station/serial.h"
#include "station/session.h"
#include "station/sinks.h"
#include "station/station.h"
#include "sys/stop_requests.h"
#include "util/input_file.h"
#include "util/sha256.h"
#include "util/text.h"
#include "util/utc_time.h"
#include "cli/collect.h"
#include "store/outbox.h"
#include "store/store.h"
#include "ui/page_server.h"
#include "ui/station_page.h"

#ifndef KORVANE_RUN_VERSION
#error "KORVANE_RUN_VERSION: the build defines the program's version"
#endif
// The version of the library the program is built against.
#define KORVANE_LIBRARY_VERSION KORVANE_VERSION_STRING

namespace korvane::cli {

using bands::Band;
using limits::LimitSet;
using limits::reference_sensitivity_dbm;
using plan::Plan;
using plan::PlanError;
using plan::bands_used;
using plan::check_step_limits;
using plan::default_plan;
using plan::default_plan_text;
using plan::parse_plan;
using run::unix_now;
using station::Alarm;
using station::ChangeControl;
using station::ControlledFile;
using station::Session;
using station::SessionSettings;
using station::SessionStreams;
using station::Start;
using station::StationOptions;
using station::StepKey;
using station::output_failed;
using station::tell;
using sys::end_at_once;
using sys::kExitAborted;
using sys::kExitError;
using sys::kExitPass;
using sys::kExitRestart;
using sys::stop_request;
using util::InputFile;
using util::read_input_file;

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

namespace st = korvane::store;

// What the station says when it must end for a restart, in the operator's words.
constexpr const char *kMustRestart =
    "the station must restart: the tester's driver did not return from a call after the run was stopped. "
    "The tester is switched off and the run's record is kept. The station's service starts it again "
    "(without one, start korvane-run again); until then no handset can be tested here.";

// What the session keeps from the options.
SessionSettings session_settings(const Options &options, const std::string &resource,
                                 std::optional<long long> seed) {
  SessionSettings settings;
  settings.seed = seed;
  settings.station = options.station.value_or(host_name());
  settings.resource = resource;
  settings.dry_run = options.dry_run;
  settings.timeouts = options.timeouts;
  settings.limits_file = options.limits;
  settings.json = options.json;
  settings.junit = options.junit;
  settings.db = options.db;
  settings.outbox = options.outbox;
  settings.retest_limit = options.retest_limit;
  settings.shift_starts = options.shift_starts;
  settings.operator_name = options.operator_name;
  return settings;
}

bool input_is_terminal() {
#ifdef _WIN32
  return _isatty(_fileno(stdin)) != 0;
#else
  return isatty(STDIN_FILENO) == 1;
#endif
}

// A line of `in` with the terminal's echo off, when it is a terminal: the
// engineer's secret is not shown as it is typed.
std::string read_secret(std::istream &in) {
  std::string line;
#ifdef _WIN32
  const HANDLE console = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  const bool echo_off = input_is_terminal() && GetConsoleMode(console, &mode) &&
                        SetConsoleMode(console, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
  std::getline(in, line);
  if (echo_off) SetConsoleMode(console, mode);
#else
  termios saved{};
  const bool echo_off = input_is_terminal() && tcgetattr(STDIN_FILENO, &saved) == 0;
  if (echo_off) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  std::getline(in, line);
  if (echo_off) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
#endif
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

// At the start of an interactive session without --operator: who tests,
// asked at the terminal until a name is given; "" when the input ends or
// "q" is typed.
std::string operator_from_prompt(std::istream &in, std::ostream &out) {
  for (;;) {
    out << "Operator: scan your badge or type your name (q to stop): " << std::flush;
    std::string line;
    if (!std::getline(in, line)) return "";
    std::string error;
    const std::string name = station::clean_operator(line, error);
    if (name == "q" || name == "Q") return "";
    if (!name.empty()) return name;
    out << "korvane-run: not an operator's name, " << util::quoted_word(line) << ": "
        << (error.empty() ? "a name is needed" : error) << '\n';
  }
}

// A plan that selects its bands before any step (a plan file's `band`
// lines, a calibration of GSM850 and DCS1800) starts on the first of them:
// the record and the progress name the band the run began on.
void start_on_first_band(Plan &plan) {
  const std::vector<Band> used = bands_used(plan);
  if (!used.empty() && std::find(used.begin(), used.end(), plan.start_band) == used.end()) {
    plan.start_band = used.front();
  }
}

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
  std::optional<long long> seed;
  try {
    options = parse_options(arguments);
    if (options.dry_run && !console.clock.is_virtual()) {
      throw UsageError{"--dry-run needs the dry-run program korvane-run-dry next to this one"};
    }
    // A dry run always runs against the simulated tester.
    if (options.dry_run && !is_simulator(options.resource)) options.resource = kSimulator;
    resource = resource_with_trace(options);
    seed = session_seed(options, console.clock.is_virtual());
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
  if (options.db_wait) {
    st::set_busy_timeout(std::chrono::milliseconds(std::max(1LL, std::llround(*options.db_wait * 1000.0))));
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
  if (options.collect_dir) {
    CollectTiming timing;
    timing.settle_s = options.collect_settle.value_or(timing.settle_s);
    return collect(*options.collect_dir, *options.db, console.err, timing);
  }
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
  std::optional<std::string> limits_sha256;
  if (options.limits) {
    const std::string limits_text = read_input(*options.limits);
    limits_sha256 = util::sha256_hex(limits_text);
    std::istringstream in(limits_text);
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
    start_on_first_band(plan);
  }
  const std::string plan_sha256 = util::sha256_hex(plan_text);
  // The station's losses, and the plan of a calibration or golden check (calibration/station_run.h).
  std::unique_ptr<calibration::StationRun> station;
  if (options.calibration.losses) {
    const calibration::StationPlace here{options.station.value_or(host_name()), options.resource, options.dry_run};
    auto prepared = calibration::StationRun::prepare(options.calibration, here, unix_now(), console.err);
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
      start_on_first_band(plan);
    }
    if (const std::string refused = station->uncorrected_band(plan); !refused.empty()) {
      console.err << refused << '\n';
      return kExitError;
    }
  }
  if (const std::string error = check_step_limits(plan, limits); !error.empty()) {
    console.err << error << '\n';
    return kExitError;
  }
  // A prompt needs someone to answer it: the page, or the terminal. A dry
  // run answers its prompts itself.
  const bool terminal = console.in && console.interactive;
  if (const std::vector<const plan::Step *> prompts = plan::prompts_of(plan);
      !prompts.empty() && !options.dry_run && !options.ui && !terminal) {
    const plan::Step &prompt = *prompts.front();
    console.err << plan.source << ":" << prompt.line << ": " << prompt.text
                << " asks the operator, and this station has neither the operator's page (--ui) nor a terminal "
                   "at its standard input to ask at: run it with --ui, or from a terminal\n";
    return kExitError;
  }
  // With the engineer's secret, the station runs with the files an engineer approved.
  std::unique_ptr<ChangeControl> change_control;
  if (options.engineer_token_file) {
    std::string error;
    const std::string secret = ui::read_token_file(*options.engineer_token_file, error);
    if (secret.empty()) {
      console.err << "korvane-run: --engineer-token-file: " << error << '\n';
      return kExitError;
    }
    std::optional<std::string> losses_sha256;
    if (station) {
      result::RunInfo described;
      station->describe(described, plan);
      losses_sha256 = described.loss_file_sha256;
    }
    std::vector<ControlledFile> files{
        {"plan", options.plan.value_or("default plan"), plan_sha256},
        {"limits", options.limits.value_or(""), limits_sha256},
        {"losses", options.calibration.losses.value_or(""), losses_sha256}};
    try {
      change_control = std::make_unique<ChangeControl>(options.approvals.value_or(station::kDefaultApprovals),
                                                       options.station.value_or(host_name()), std::move(files),
                                                       secret);
    } catch (const st::ApprovalsError &e) {
      console.err << "korvane-run: " << e.what() << '\n';
      return kExitError;
    }
    if (options.approve_changes) {
      console.err << "korvane-run: the engineer's secret of " << *options.approve_changes << ": " << std::flush;
      const std::string given = console.in ? read_secret(*console.in) : "";
      console.err << '\n';
      ChangeControl::Outcome approval;
      try {
        approval = change_control->approve(*options.approve_changes, given, util::utc_iso8601(unix_now()));
      } catch (const st::ApprovalsError &e) {
        approval.refused = e.what();
      }
      if (!approval.refused.empty()) {
        console.err << "korvane-run: --approve-changes: " << approval.refused << '\n';
        return kExitError;
      }
      const std::vector<station::Approval> &made = approval.made;
      if (made.empty()) console.err << "korvane-run: nothing to approve: the station runs with the files approved\n";
      for (const station::Approval &a : made) {
        console.err << "korvane-run: approved by " << a.engineer << ": " << station::file_words(a.kind) << " "
                    << (a.sha256 ? a.path + ", sha256 " + *a.sha256 : "none") << " (before: "
                    << (a.sha256_before ? "sha256 " + *a.sha256_before : "none") << ")\n";
      }
      // Stored at once when the database can take them, else with the next run.
      if (options.db && !made.empty()) {
        try {
          const std::unique_ptr<st::Store> store = st::open_store(*options.db);
          for (const station::Approval &a : made) store->save_approval(a);
          change_control->sent(made);
        } catch (const st::StoreError &e) {
          console.err << "korvane-run: the approvals wait in " << change_control->file()
                      << " for the results database: " << e.what() << '\n';
        }
      }
      return kExitPass;
    }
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
  const bool output_on_stdout = options.json == "-" || options.junit == "-";
  const SessionStreams streams{console.out, console.err, output_on_stdout ? console.err : console.out};
  Session session(session_settings(options, resource, seed), console.run_plan, console.clock, streams, plan, plan_text,
                  limits, options.log ? &log : nullptr);
  session.set_station(station.get());
  session.set_change_control(change_control.get());
  if (!session.prepare_outputs()) return kExitError;

  std::unique_ptr<ui::StationPage> page;
  if (options.ui) {
    std::string error;
    page = ui::open_station_page(*options.ui, options.ui_hostnames, options.ui_token_file,
                                 options.station.value_or(host_name()), options.serial_format, console.err, error);
    if (page) page->sign_in_first(options.operator_name, change_control.get());
    if (!page) {
      console.err << "korvane-run: " << error << '\n';
      return kExitError;
    }
    session.show_on(*page);
  }
  // An operator at the terminal of a station without a page signs in there.
  if (options.loop && !options.loop_runs && !page && options.operator_name.empty() && console.in &&
      input_is_terminal()) {
    const std::string name = operator_from_prompt(*console.in, session.progress());
    if (name.empty()) {
      console.err << "korvane-run: no operator signed in: no handset tested\n";
      return kExitPass;
    }
    session.set_operator(name);
  }
  // The prompts are answered on the page (and at the terminal while the page
  // reads it for the next handset), else at the terminal.
  const bool page_reads_terminal = page && options.loop && !options.loop_runs && console.in;
  std::optional<station::TerminalPrompter> terminal_prompter;
  if (terminal && !page_reads_terminal) terminal_prompter.emplace(*console.in);
  std::vector<run::OperatorPrompter *> prompters;
  if (page) prompters.push_back(&page->prompter());
  if (terminal_prompter) prompters.push_back(&*terminal_prompter);
  station::FirstAnswer prompter(prompters);
  session.set_prompter(&prompter);
  int status = kExitPass;
  const Start first{true, options.serial};
  auto stop_requested = [] { return stop_request() != nullptr; };
  if (options.loop) {
    StationOptions station;
    station.runs = options.loop_runs;
    station.stop_requested = stop_requested;
    station.first = first;
    station.serial_format = options.serial_format;
    // A station counts by shifts: the shift's runs so far, from the database.
    session.begin_shift(unix_now());
    station.shift = [&session] {
      const int before = session.runs_before_start();
      return "since " + station::shift_start_text(session.shift_began()) + " local time" +
             (before > 0 ? ", " + std::to_string(before) + " runs of it before this start (from the results database)"
                         : "");
    };
    if (options.db) station.line_figures = [&session](const std::vector<StepKey> &steps) {
      return session.line_figures(steps);
    };
    std::istringstream no_answers;
    if (page && !options.loop_runs) {
      // A station with a page waits for a start, from the page or the terminal.
      if (console.in) page->read_terminal(*console.in);
      station.start_first = true;
      station.next_start = [&page, &session, stop_requested] {
        const Start start = page->wait_for_start(session.progress(), stop_requested);
        session.set_operator(page->signed_in());
        return start;
      };
    }
    if (page) station.alarms_changed = [&page](const std::vector<Alarm> &alarms) { page->set_alarms(alarms); };
    status = run_station(station, session.tally(), [&session](const Start &start) { return session.run_once(start); },
                         console.in ? *console.in : no_answers, session.progress())
                 .exit_status;
  } else {
    status = session.run_once(first).exit_status;
  }
  // An export left running: no other run may follow it in this process.
  // Unless a stop request ended the station, it ends for a restart (its
  // service starts it again), and says so where the operator looks.
  const bool must_restart = session.export_left_running() && stop_request() == nullptr;
  if (must_restart) {
    status = kExitRestart;
    console.err << "korvane-run: " << kMustRestart << '\n' << std::flush;
  }
  // Closed here, not at the return: the process may end without it below,
  // and closing is what lets every browser get the session's end first. A
  // station that is to end at once waits for no browser: it ends below
  // without closing the page.
  const bool at_once = end_at_once() && console.end_process;
  if (page) {
    page->finish(must_restart ? kMustRestart : "");
    if (!at_once) page.reset();
  }
  if (log.is_open()) {
    log.close();
    if (!log) {
      console.err << *options.log << ": writing failed\n";
      if (status != kExitAborted && status != kExitRestart) status = kExitError;
    }
  }
  errno = 0;
  if (!console.out.flush()) {
    if (!session.output_failure_told()) console.err << output_failed() << '\n';
    if (status != kExitAborted && status != kExitRestart) status = kExitError;
  }
  if ((session.export_left_running() || at_once) && console.end_process) console.end_process(status);
  return status;
}

}  // namespace korvane::cli
