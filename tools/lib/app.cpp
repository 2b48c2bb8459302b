/*
 * Turns a list of arguments into one complete run and its exit status. Options are checked first,
 * then the plan and limits are read and the output files opened; run_plan is reached only when all
 * of that has worked, so a bad path or plan ends with kExitError before the tester is used.
 * Afterwards the report gets the run's identity, is printed, and is written to the files asked
 * for. From then on a failed write can turn a pass or a fail into an error, but it never hides an
 * aborted run.
 */
#include "app.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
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

#include "junit.h"
#include "limits.h"
#include "output_file.h"
#include "plan.h"
#include "record.h"
#include "report.h"
#include "run_clock.h"
#include "runner.h"

#ifndef KORVANE_RUN_VERSION
#error "KORVANE_RUN_VERSION: the build defines the program's version"
#endif
// The version of the library the program is built against.
#define KORVANE_LIBRARY_VERSION KORVANE_VERSION_STRING

namespace korvane::run {

namespace {

constexpr const char *kUsage =
    "usage: korvane-run [--resource SIM::...] [--band gsm850|gsm900|dcs1800|pcs1900]\n"
    "                   [--plan FILE] [--limits FILE] [--json FILE] [--junit FILE]\n"
    "                   [--log FILE] [--trace FILE]\n"
    "                   [--station NAME] [--step-timeout S] [--run-timeout S] [--dry-run]\n"
    "       korvane-run --help | --version\n";

// Printed after kUsage by --help. The option list, the exit statuses and the step summary are
// plain text, so a change in parse_options or in the kExit constants has to be carried over by
// hand.
constexpr const char *kHelp =
    "Runs a handset test (the default plan, or the plan FILE) against the tester and\n"
    "prints a results table. Options take their value as --option VALUE or --option=VALUE.\n"
    "\n"
    "  --resource R      the tester's driver resource (default SIM, the simulated tester)\n"
    "  --band B          the band the plan starts on (default gsm900)\n"
    "  --plan FILE       the plan to run (default: the typical handset test)\n"
    "  --limits FILE     limits in force instead of the built-in ones (docs/results.md)\n"
    "  --json FILE       also write the run record as JSON (- for standard output)\n"
    "  --junit FILE      also write the results as JUnit XML (- for standard output)\n"
    "  --log FILE        one line per export call: plan line, arguments, result,\n"
    "                    signalling state after it, duration\n"
    "  --trace FILE      the simulated tester's trace of every driver call\n"
    "  --station NAME    the station named in the record (default: the host name)\n"
    "  --step-timeout S  the deadline of every step without its own timeout=\n"
    "  --run-timeout S   the deadline of the whole run\n"
    "  --dry-run         run against the simulated tester on a virtual clock and say\n"
    "                    how long the plan takes on a bench\n"
    "\n"
    "Plan steps (docs/plan-format.md), each may end with timeout=SECONDS:\n"
    "  band B | cell [key=value ...] | call [N] | power PCL ... | modulation | rxlevel\n"
    "  errors LEVEL [frames=N] | sensitivity FROM TO [step=DB] [frames=N] | imei\n"
    "  handover B | release | switchoff\n"
    "\n"
    // The simulator's built-in scenarios (docs/simulator.md, "Scenarios").
    "Simulated tester: --resource 'SIM::scenario=NAME' with a built-in scenario\n"
    "(default, absent, no-answer, poor-receiver, drops-call, calls-in) or a scenario file\n"
    "(docs/simulator.md).\n"
    "\n"
    "Exit status: 0 pass, 1 fail, 2 error, 3 aborted (a stop request, or a deadline).\n";

// Both the default resource and the prefix that is_simulator looks for in front of "::".
constexpr const char *kSimulator = "SIM";

// What parse_options found. An empty optional means that the option was not given; one that is set
// never holds an empty string, because empty values are refused.
struct Options {
  std::string resource = kSimulator;
  Band band = Band::kGsm900;
  std::optional<std::string> plan;
  std::optional<std::string> limits;
  std::optional<std::string> json;
  std::optional<std::string> junit;
  std::optional<std::string> log;
  std::optional<std::string> trace;
  std::optional<std::string> station;
  Timeouts timeouts;
  bool dry_run = false;
  bool help = false;
  bool version = false;
};

// Thrown while the options are worked out and caught in run_command_line, which prints the message
// and the usage text and returns kExitError.
struct UsageError {
  std::string message;
};

// Accepts a value only when strtod consumes all of it: "1.5" gives 1.5, while "2s" stops at the s
// and is refused. Zero, negative numbers, "inf" and "nan" are refused too.
double to_seconds(const std::string &option, const std::string &value) {
  char *end = nullptr;
  // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
  // otherwise reject a good value.
  errno = 0;
  const double seconds = std::strtod(value.c_str(), &end);
  if (value.empty() || *end != '\0' || errno == ERANGE || !std::isfinite(seconds) || seconds <= 0.0) {
    throw UsageError{option + " takes a number of seconds above 0, not '" + shown_word(value) + "'"};
  }
  return seconds;
}

// Walks the arguments once from left to right and throws UsageError at the first one it cannot
// accept. A value in an argument of its own is consumed by moving i on, so the loop does not see
// it as an option.
Options parse_options(const std::vector<std::string> &arguments) {
  Options options;
  std::map<std::string, bool> seen;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string &argument = arguments[i];
    if (argument.rfind("--", 0) != 0 && argument != "-h") {
      throw UsageError{"unexpected '" + shown_word(argument) + "'"};
    }
    // Splits at the first '=' only, so the value may contain more of them:
    // "--resource=SIM::scenario=absent" gives "--resource" and "SIM::scenario=absent". Without
    // '=', substr takes the whole argument.
    const auto equals = argument.find('=');
    const std::string option = argument == "-h" ? "--help" : argument.substr(0, equals);
    // Checked on the normalised name, so -h with --help, or "--json a" with "--json=b", also
    // counts as given twice.
    if (seen[option]) throw UsageError{option + " is given twice"};
    seen[option] = true;

    if (option == "--help" || option == "--version" || option == "--dry-run") {
      if (equals != std::string::npos) throw UsageError{option + " takes no value"};
      (option == "--help" ? options.help : option == "--version" ? options.version : options.dry_run) = true;
      continue;
    }
    static const char *const kValueOptions[] = {"--resource", "--band",    "--plan",    "--limits",
                                                "--json",     "--junit",   "--log",     "--trace",
                                                "--station",  "--step-timeout", "--run-timeout"};
    // The name is checked before a value is fetched, so an unknown option at the end of the line
    // is reported as unknown and not as lacking a value.
    if (std::find(std::begin(kValueOptions), std::end(kValueOptions), option) == std::end(kValueOptions)) {
      throw UsageError{"unknown option '" + shown_word(option) + "'"};
    }
    std::string value;
    if (equals != std::string::npos) {
      value = argument.substr(equals + 1);
    } else if (i + 1 < arguments.size()) {
      // The next argument is taken as it stands, even when it starts with dashes.
      value = arguments[++i];
    }
    // Catches both "--plan=" and a "--plan" that ends the command line.
    if (value.empty()) throw UsageError{option + " needs a value"};
    if (option == "--resource") {
      options.resource = value;
    } else if (option == "--band") {
      const auto band = band_from_name(value);
      if (!band) throw UsageError{"unknown band '" + shown_word(value) + "'"};
      options.band = *band;
    } else if (option == "--plan") {
      options.plan = value;
    } else if (option == "--limits") {
      options.limits = value;
    } else if (option == "--json") {
      options.json = value;
    } else if (option == "--junit") {
      options.junit = value;
    } else if (option == "--log") {
      options.log = value;
    } else if (option == "--trace") {
      options.trace = value;
    } else if (option == "--station") {
      options.station = value;
    } else if (option == "--step-timeout") {
      options.timeouts.step = to_seconds(option, value);
    } else {
      // Reached only by --run-timeout, the one name in kValueOptions without a branch above. A
      // name added to that list needs its own branch, or its value would set the run timeout.
      options.timeouts.run = to_seconds(option, value);
    }
  }
  return options;
}

// Matches "SIM" alone or followed by "::", so a resource that merely begins with those letters is
// not taken for the simulator.
bool is_simulator(const std::string &resource) {
  return resource == kSimulator || resource.rfind(std::string(kSimulator) + "::", 0) == 0;
}

// The simulator takes its trace as a resource option; a real driver has none.
std::string resource_with_trace(const Options &options) {
  // The first resource option follows "::" and further ones follow ";". With --trace t.txt, "SIM"
  // becomes "SIM::trace=t.txt" and "SIM::scenario=absent" becomes
  // "SIM::scenario=absent;trace=t.txt".
  if (!options.trace) return options.resource;
  const std::string &resource = options.resource;
  if (resource == kSimulator) return resource + "::trace=" + *options.trace;
  if (is_simulator(resource)) return resource + ";trace=" + *options.trace;
  throw UsageError{"--trace works only with the simulated tester (resource SIM)"};
}

// Gives an empty string when the system cannot supply a name; the run goes on without one.
std::string host_name() {
#ifdef _WIN32
  char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof name;
  if (GetComputerNameA(name, &size)) return name;
#else
  char name[256] = {};
  // One byte is held back, so the zero from the initialiser still ends the name if the system cuts
  // it short.
  if (gethostname(name, sizeof name - 1) == 0) return name;
#endif
  return "";
}

// Call it right after the failure, before another library call can change errno. The callers set
// errno to 0 beforehand, so that a stale reason is not reported.
std::string system_reason() { return std::strerror(errno); }

}  // namespace

// Looks for the bare word and checks nothing else, so it gives an answer without throwing even for
// arguments that parse_options would reject.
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
    // The clock belongs to the console that the caller passed in. On a real clock the plan would
    // take its full time, so the option is refused.
    if (options.dry_run && !console.clock.is_virtual()) {
      throw UsageError{"--dry-run needs the dry-run program korvane-run-dry next to this one"};
    }
    // A dry run always runs against the simulated tester.
    if (options.dry_run && !is_simulator(options.resource)) options.resource = kSimulator;
    // Comes after the switch to the simulator, so --trace is accepted in a dry run even when a
    // real resource was named. It stays inside the try because it can throw UsageError.
    resource = resource_with_trace(options);
  } catch (const UsageError &error) {
    console.err << "korvane-run: " << error.message << '\n' << kUsage;
    return kExitError;
  }
  if (options.help) {
    console.out << kUsage << '\n' << kHelp;
    // The flush brings a write error to light here, so help that could not be written does not
    // count as a pass.
    return console.out.flush() ? kExitPass : kExitError;
  }
  if (options.version) {
    console.out << "korvane-run " << KORVANE_RUN_VERSION << " (Korvane library " << KORVANE_LIBRARY_VERSION
                << ")\n";
    return console.out.flush() ? kExitPass : kExitError;
  }

  // The whole plan and the limits are read before anything is sent to the tester.
  Plan plan = default_plan(options.band);
  // Kept beside the parsed plan because its hash goes into the record; a plan file replaces both.
  std::string plan_text = default_plan_text(options.band);
  if (options.plan) {
    errno = 0;
    // Binary mode keeps line endings as they are on disk, so the hash is that of the file's own
    // bytes.
    std::ifstream file(*options.plan, std::ios::binary);
    std::ostringstream bytes;
    if (!file || !(bytes << file.rdbuf())) {
      console.err << *options.plan << ": cannot be opened: " << system_reason() << '\n';
      return kExitError;
    }
    plan_text = bytes.str();
    // Parses the bytes already in memory instead of reading the file again, so the plan that runs
    // and the hash in the record agree.
    std::istringstream in(plan_text);
    auto parsed = parse_plan(in, *options.plan, options.band);
    if (const auto *error = std::get_if<PlanError>(&parsed)) {
      console.err << error->message << '\n';
      return kExitError;
    }
    plan = std::get<Plan>(std::move(parsed));
  }
  LimitSet limits;
  if (options.limits) {
    // An empty string from read_file means success.
    if (const std::string error = limits.read_file(*options.limits); !error.empty()) {
      console.err << error << '\n';
      return kExitError;
    }
  }
  // The record and the JUnit file are opened now, under a temporary name, and
  // put in place at the end; either may be standard output, which then holds
  // nothing else: the progress and the table go to standard error.
  const bool stdout_taken = options.json == "-" || options.junit == "-";
  // The first test is needed because two empty optionals compare equal. The comparison also
  // refuses "-" for both, which would mix two documents on standard output.
  if (options.json && options.json == options.junit) {
    console.err << "korvane-run: --json and --junit name the same file\n";
    return kExitError;
  }
  std::ostream &out = stdout_taken ? console.err : console.out;
  std::optional<OutputFile> json, junit;
  // Pointers let one loop body serve both files and build each OutputFile inside its own optional.
  // *path tells whether the option was given, and **path is the name.
  for (auto [path, file] : {std::pair{&options.json, &json}, std::pair{&options.junit, &junit}}) {
    if (!*path) continue;
    file->emplace(**path, console.out);
    if (!(*file)->ok()) {
      console.err << (*file)->error() << '\n';
      return kExitError;
    }
  }
  std::ofstream log;
  if (options.log) {
    errno = 0;
    // Unlike the record, the log is opened under its final name, so an existing file is emptied
    // now, before the run.
    log.open(*options.log);
    if (!log) {
      console.err << *options.log << ": cannot be written: " << system_reason() << '\n';
      return kExitError;
    }
  }

  RunInfo info;
  info.id = new_run_id();
  info.plan_sha256 = sha256_hex(plan_text);
  info.limits_file = options.limits;
  info.tool_version = KORVANE_RUN_VERSION;
  info.library_version = KORVANE_LIBRARY_VERSION;
  info.station = options.station.value_or(host_name());
  info.dry_run = options.dry_run;
  info.started_unix = unix_now();

  out << "korvane-run: " << plan.source << " on " << resource << ", starting on " << band_label(plan.start_band)
      << (options.dry_run ? " (dry run: simulated tester, virtual clock)" : "") << '\n';
  // The log and the limits are lent by pointer and outlive the call; a null log means that none
  // was asked for.
  RunResult result = run_plan(plan, RunContext{resource, out, console.clock, options.timeouts,
                                               options.log ? &log : nullptr, &limits});
  Report &report = result.report;
  // Saved before report.info is replaced below; otherwise the IMEI found during the run would be
  // lost.
  info.imei = report.info.imei;
  // On the virtual clock the elapsed time is the simulated duration of the plan, which is why it
  // can stand as the bench estimate.
  if (options.dry_run) info.bench_estimate_s = report.elapsed;
  report.info = info;
  print_table(report, out);
  if (options.dry_run) {
    out << "On a bench this plan " << (report.aborted ? "is stopped after" : "takes") << " about "
        << std::lround(report.elapsed) << " s.\n";
  }
  int status = report.exit_status();
  // Pass and fail both become kExitError when output is lost, since the caller then lacks results
  // it asked for. An aborted run keeps its status of 3.
  auto failed = [&status] {
    if (status != kExitAborted) status = kExitError;
  };

  if (json) write_record(report, json->stream());
  if (junit) write_junit(report, junit->stream());
  // Both files are tried even if the first cannot be put in place, so one bad path does not cost
  // the other file.
  for (std::optional<OutputFile> *file : {&json, &junit}) {
    if (*file && !(*file)->commit()) {
      console.err << (*file)->error() << '\n';
      failed();
    }
  }
  if (log.is_open()) {
    // Closing writes out what is still buffered, so the stream is tested only after it. Errors
    // from earlier writes are still set on the stream and are caught by the same test.
    log.close();
    if (!log) {
      console.err << *options.log << ": writing failed\n";
      failed();
    }
  }
  // Flushed after the commits, because a record sent to "-" also goes through console.out.
  errno = 0;
  if (!console.out.flush()) {
    console.err << "korvane-run: writing to standard output failed: " << system_reason() << '\n';
    failed();
  }
  // Stays last: by now the files are in place and the output is flushed, so nothing is lost if
  // end_process does not return. Without such a function the status simply goes back to the
  // caller.
  if (result.export_left_running && console.end_process) console.end_process(status);
  return status;
}

}  // namespace korvane::run
