#include "cli/options.h"

#include <algorithm>
#include <map>

#include "output/output_file.h"
#include "plan/step_kinds.h"
#include "station/serial.h"
#include "util/text.h"

namespace korvane::run {

namespace {


constexpr const char *kUsage =
    "usage: korvane-run [--resource SIM::...] [--band gsm850|gsm900|dcs1800|pcs1900]\n"
    "                   [--plan FILE] [--limits FILE] [--json FILE] [--junit FILE]\n"
    "                   [--log FILE] [--trace FILE]\n"
    "                   [--station NAME] [--step-timeout S] [--run-timeout S] [--dry-run]\n"
    "                   [--handset-class N] [--db TARGET] [--outbox DIR] [--loop [N]]\n"
    "                   [--losses FILE [--no-golden-check]]\n"
    "       korvane-run --calibrate GOLDEN --losses FILE\n"
    "       korvane-run --golden-check GOLDEN --losses FILE\n"
    "                   [--ui [HOST:]PORT [--ui-token-file FILE]] [--serial S] [--retest-limit N]\n"
    "       korvane-run --db TARGET [--outbox DIR] --flush-outbox\n"
    "       korvane-run --db TARGET --import DIR\n"
    "       korvane-run --db TARGET --collect DIR\n"
    "       korvane-run --help | --version\n";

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
    "  --handset-class N the handset's power class on the starting band, for the\n"
    "                    reference sensitivity level (over the limits file's)\n"
    "  --db TARGET       store every run in the results database: an SQLite file, or\n"
    "                    postgresql://... (docs/results.md)\n"
    "  --outbox DIR      where records wait when the database cannot take them\n"
    "                    (default korvane-outbox); without --db, every record goes there\n"
    "  --loop [N]        handset after handset: asks for the next one after each run\n"
    "                    (Enter to test, q to stop), or runs N times without asking;\n"
    "                    ends with the station summary\n"
    "  --ui [HOST:]PORT  serve the operator's page (docs/station.md); HOST defaults to\n"
    "                    127.0.0.1; with --loop, a start comes from the page or the prompt\n"
    "  --ui-token-file F the token that Start and Stop on the page need (default: a new one)\n"
    "  --serial S        the handset's serial, for a single run (or the first of --loop N)\n"
    "  --retest-limit N  with --db: a serial with N failed runs on the line is not tested\n"
    "                    but sent to rework (default 3; 0: no limit)\n"
    "  --flush-outbox    send what waits in the outbox to --db, and run nothing\n"
    "  --import DIR      store the records (*.json) of DIR in --db, and run nothing\n"
    "  --losses FILE     the station's losses (docs/calibration.md), sent as the tester's\n"
    "                    external attenuations; refused while the last golden check\n"
    "                    failed or is too old\n"
    "  --calibrate GOLDEN\n"
    "                    measure the golden handset of the file GOLDEN and write the\n"
    "                    losses to --losses FILE\n"
    "  --golden-check GOLDEN\n"
    "                    check the station's losses with the golden handset\n"
    "  --no-golden-check run with --losses whatever the golden check says (recorded)\n"
    "  --collect DIR     store each record that arrives in DIR (the stations' outbox)\n"
    "                    in --db, until stopped (SIGINT, SIGTERM)\n"
    "\n"
    "Plan steps (docs/plan-format.md), each may end with timeout=SECONDS:\n";

constexpr const char *kHelpAfterSteps =
    "\n"
    // The simulator's built-in scenarios (docs/simulator.md, "Scenarios").
    "Simulated tester: --resource 'SIM::scenario=NAME' with a built-in scenario\n"
    "(default, absent, no-answer, poor-receiver, drops-call, calls-in) or a scenario file\n"
    "(docs/simulator.md).\n"
    "\n"
    "Exit status: 0 pass, 1 fail, 2 error, 3 aborted (a stop request, or a deadline).\n";

double to_seconds(const std::string &option, const std::string &value) {
  const std::optional<double> seconds = parse_real(value);
  if (!seconds || *seconds <= 0.0) {
    throw UsageError{option + " takes a number of seconds above 0, not '" + shown_word(value) + "'"};
  }
  return *seconds;
}

// A whole number from `lowest` up, or why not.
int to_count(const std::string &option, const std::string &value, long lowest, const std::string &what) {
  const std::optional<long long> count = parse_integer(value);
  if (!count || *count < lowest || *count > 1000000000L) {
    throw UsageError{option + " takes " + what + ", not '" + shown_word(value) + "'"};
  }
  return static_cast<int>(*count);
}

}  // namespace

const char *usage_text() { return kUsage; }

std::string help_text() { return std::string(kHelp) + step_usage() + kHelpAfterSteps; }

Options parse_options(const std::vector<std::string> &arguments) {
  Options options;
  std::map<std::string, bool> seen;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string &argument = arguments[i];
    if (argument.rfind("--", 0) != 0 && argument != "-h") {
      throw UsageError{"unexpected '" + shown_word(argument) + "'"};
    }
    const auto equals = argument.find('=');
    const std::string option = argument == "-h" ? "--help" : argument.substr(0, equals);
    if (seen[option]) throw UsageError{option + " is given twice"};
    seen[option] = true;

    if (option == "--help" || option == "--version" || option == "--dry-run" || option == "--flush-outbox") {
      if (equals != std::string::npos) throw UsageError{option + " takes no value"};
      (option == "--help"      ? options.help
       : option == "--version" ? options.version
       : option == "--dry-run" ? options.dry_run
                               : options.flush_outbox) = true;
      continue;
    }
    if (option == "--no-golden-check") {
      if (equals != std::string::npos) throw UsageError{option + " takes no value"};
      options.calibration.no_golden_check = true;
      continue;
    }
    if (option == "--loop") {
      // The number is optional: --loop=N, or --loop followed by a word that is no option.
      options.loop = true;
      const bool next_is_count = equals == std::string::npos && i + 1 < arguments.size() &&
                                 arguments[i + 1].rfind("-", 0) != 0;
      if (equals != std::string::npos || next_is_count) {
        const std::string value = equals != std::string::npos ? argument.substr(equals + 1) : arguments[++i];
        options.loop_runs = to_count(option, value, 1, "a number of runs of 1 or more");
      }
      continue;
    }
    static const char *const kValueOptions[] = {
        "--resource", "--band",         "--plan",        "--limits",        "--json", "--junit",  "--log",
        "--trace",    "--station",      "--step-timeout", "--run-timeout", "--db",   "--outbox", "--import",
        "--handset-class", "--losses", "--calibrate", "--golden-check", "--ui", "--ui-token-file", "--serial",
        "--retest-limit", "--collect"};
    if (std::find(std::begin(kValueOptions), std::end(kValueOptions), option) == std::end(kValueOptions)) {
      throw UsageError{"unknown option '" + shown_word(option) + "'"};
    }
    std::string value;
    if (equals != std::string::npos) {
      value = argument.substr(equals + 1);
    } else if (i + 1 < arguments.size() && arguments[i + 1].rfind("--", 0) != 0) {
      // The next word is the value unless it is an option itself: a value
      // that starts with "--" is written --option=--value.
      value = arguments[++i];
    }
    if (value.empty()) throw UsageError{option + " needs a value"};
    if (option == "--resource") {
      options.resource = value;
    } else if (option == "--band") {
      const auto band = band_from_name(value);
      if (!band) throw UsageError{"unknown band '" + shown_word(value) + "'"};
      options.band = *band;
      options.band_given = true;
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
    } else if (option == "--run-timeout") {
      options.timeouts.run = to_seconds(option, value);
    } else if (option == "--db") {
      options.db = value;
    } else if (option == "--outbox") {
      options.outbox = value;
    } else if (option == "--import") {
      options.import_dir = value;
    } else if (calibration::take_option(options.calibration, option, value)) {
    } else if (option == "--ui") {
      options.ui = value;
    } else if (option == "--ui-token-file") {
      options.ui_token_file = value;
    } else if (option == "--retest-limit") {
      options.retest_limit = to_count(option, value, 0, "a number of failed runs (0: no limit)");
    } else if (option == "--serial") {
      std::string error;
      options.serial = ui::clean_serial(value, error);
      if (!error.empty()) throw UsageError{"--serial: " + error};
    } else if (option == "--collect") {
      options.collect_dir = value;
    } else {
      options.handset_class = to_count(option, value, 0, "a handset power class (a number)");
    }
  }
  const bool stores_only = options.flush_outbox || options.import_dir;
  if (options.flush_outbox && options.import_dir) throw UsageError{"--flush-outbox and --import go one at a time"};
  if (stores_only && !options.db) {
    throw UsageError{std::string(options.flush_outbox ? "--flush-outbox" : "--import") + " needs --db TARGET"};
  }
  if (stores_only && options.loop) throw UsageError{"--loop runs the plan; --flush-outbox and --import do not"};
  if (const std::string error = calibration::check_options(options.calibration, options.plan.has_value(), options.loop);
      !error.empty()) {
    throw UsageError{error};
  }
  if (stores_only && options.ui) throw UsageError{"--ui shows runs; --flush-outbox and --import run nothing"};
  if (options.ui_token_file && !options.ui) throw UsageError{"--ui-token-file goes with --ui"};
  if (options.collect_dir) {
    if (!options.db) throw UsageError{"--collect needs --db TARGET"};
    if (stores_only || options.loop) throw UsageError{"--collect runs alone: no --import, --flush-outbox or --loop"};
  }
  return options;
}

bool is_simulator(const std::string &resource) {
  return resource == kSimulator || resource.rfind(std::string(kSimulator) + "::", 0) == 0;
}

// The simulator takes its trace as a resource option; a real driver has none.
std::string resource_with_trace(const Options &options) {
  if (!options.trace) return options.resource;
  const std::string &resource = options.resource;
  // A ';' would start another resource option (--trace 'x;scenario=absent').
  if (options.trace->find(';') != std::string::npos) {
    throw UsageError{"--trace FILE cannot hold ';', which separates the simulated tester's resource options"};
  }
  if (resource == kSimulator) return resource + "::trace=" + *options.trace;
  if (is_simulator(resource)) return resource + ";trace=" + *options.trace;
  throw UsageError{"--trace works only with the simulated tester (resource SIM)"};
}

// Two outputs written to one file would leave one of them (or a mix), and
// an output over the plan or the limits file would overwrite it: what they
// name is compared as the system resolves it (links, "./", hard links).
void check_distinct_outputs(const Options &options) {
  constexpr std::size_t kInputs = 2;  // the first ones: read, not written
  const std::pair<const char *, const std::optional<std::string> *> files[] = {
      {"--plan", &options.plan}, {"--limits", &options.limits}, {"--json", &options.json},
      {"--junit", &options.junit}, {"--log", &options.log}, {"--trace", &options.trace}};
  auto is_file = [](const char *option, const std::string &path) {
    return path != "-" && !(std::string(option) == "--trace" && path == "stderr");
  };
  for (std::size_t i = 0; i < std::size(files); ++i) {
    for (std::size_t j = std::max(i + 1, kInputs); j < std::size(files); ++j) {
      const auto &[first, a] = files[i];
      const auto &[second, b] = files[j];
      if (!*a || !*b || !is_file(first, **a) || !is_file(second, **b)) continue;
      if (same_output_file(**a, **b)) {
        throw UsageError{std::string(first) + " and " + second + " name the same file (" +
                         shown_word(resolved_output_path(**a), 200) + ")"};
      }
    }
  }
  if (options.json == "-" && options.junit == "-") throw UsageError{"--json and --junit both name standard output"};
}

// Options that the plan file leaves without effect are said (the run still
// runs): a starting band no step runs on, a handset class for a band
// without a sensitivity step.
void warn_unused_options(const Options &options, const Plan &plan, std::ostream &err) {
  const std::vector<Band> used = bands_used(plan);
  const std::string band = band_label(options.band);
  if (options.band_given && std::find(used.begin(), used.end(), options.band) == used.end()) {
    std::string bands;
    for (const Band b : used) bands += (bands.empty() ? "" : ", ") + std::string(band_label(b));
    err << "korvane-run: warning: --band " << band_name(options.band) << " is not used: no step of " << plan.source
        << " runs on " << band << " (its steps run on " << bands << ", bands the plan selects itself)\n";
  }
  if (options.handset_class) {
    const bool measured = std::any_of(plan.steps.begin(), plan.steps.end(), [&](const Step &step) {
      return std::holds_alternative<SearchSensitivity>(step.action) && step.band == options.band;
    });
    if (!measured) {
      err << "korvane-run: warning: --handset-class " << *options.handset_class << " is not used: " << plan.source
          << " has no sensitivity step on " << band << " (the class sets its reference sensitivity level)\n";
    }
  }
}

}  // namespace korvane::run
