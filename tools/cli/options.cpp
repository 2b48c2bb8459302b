/*
 * Turns the words of the command line into one Options value and refuses what cannot be run, by
 * throwing UsageError with a message for the operator. parse_options registers each option with
 * CLI11 together with a callback that checks the value and writes it into the Options; two tables
 * of rules then say which options need or exclude each other, and the remaining words and the
 * serial are checked last. The functions after it take the finished Options: they settle the
 * simulator's seed, build the resource string with its trace, and compare the file names.
 * warn_unused_options differs from them, because it also needs the loaded plan and writes warnings
 * instead of throwing.
 */
#include "cli/options.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <regex>

#include <CLI/CLI.hpp>

#include "output/output_file.h"
#include "plan/step_kinds.h"
#include "run/simulator_seed.h"
#include "station/serial.h"
#include "util/text.h"

namespace korvane::cli {

using bands::band_from_name;
using bands::band_label;
using bands::band_name;
using output::resolved_output_path;
using output::same_output_file;
using plan::MeasurePower;
using plan::SearchSensitivity;
using plan::Step;
using plan::bands_used;
using plan::step_usage;
using util::parse_integer;
using util::parse_real;
using util::shown_word;

namespace {


// Plain text that nothing ties to the options registered in parse_options, where CLI11's own help
// is switched off. An option added, renamed or removed there has to be changed by hand here and in
// kHelp too.
constexpr const char *kUsage =
    "usage: korvane-run [--resource SIM::...] [--seed N] [--band gsm850|gsm900|dcs1800|pcs1900]\n"
    "                   [--plan FILE] [--limits FILE] [--json FILE] [--junit FILE]\n"
    "                   [--log FILE] [--trace FILE]\n"
    "                   [--station NAME] [--step-timeout S] [--run-timeout S] [--dry-run]\n"
    "                   [--handset-class N] [--db TARGET [--db-wait S]] [--outbox DIR]\n"
    "                   [--loop [N]] [--losses FILE [--no-golden-check]]\n"
    "                   [--ui [HOST:]PORT [--ui-token-file FILE] [--ui-hostname NAMES]]\n"
    "                   [--serial S] [--serial-pattern REGEX] [--retest-limit N]\n"
    "                   [--shift-start HH:MM[,HH:MM...]] [--operator NAME]\n"
    "                   [--engineer-token-file FILE [--approvals FILE] [--approve-changes ENGINEER]]\n"
    "       korvane-run --calibrate GOLDEN --losses FILE\n"
    "       korvane-run --golden-check GOLDEN --losses FILE\n"
    "       korvane-run --db TARGET [--outbox DIR] --flush-outbox\n"
    "       korvane-run --db TARGET --import DIR\n"
    "       korvane-run --db TARGET --collect DIR [--settle S]\n"
    "       korvane-run --help | --version\n";

// The defaults quoted here are words, not values read from Options, so a changed default must be
// changed here as well. The text ends with the heading of the plan steps, because help_text puts
// the list of steps directly after it.
constexpr const char *kHelp =
    "Runs a handset test (the default plan, or the plan FILE) against the tester and\n"
    "prints a results table. Options take their value as --option VALUE or --option=VALUE.\n"
    "\n"
    "  --resource R      the tester's driver resource (default SIM, the simulated tester)\n"
    "  --seed N          the simulated tester's session seed (0 to 2147483647), which each\n"
    "                    run's noise seed is drawn from (default: the resource's seed=, else\n"
    "                    random; 1 for a dry run); the record holds each run's seed\n"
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
    "                    reference sensitivity level and the transmit power's limits\n"
    "                    (over the limits file's)\n"
    "  --db TARGET       store every run in the results database: an SQLite file,\n"
    "                    postgresql://..., or odbc:CONNECTION-STRING (docs/results.md)\n"
    "  --db-wait S       how long a busy database (a lock another session holds, a\n"
    "                    statement that does not end) is waited for, each time,\n"
    "                    before the record waits in the outbox (default 10)\n"
    "  --outbox DIR      where records wait when the database cannot take them\n"
    "                    (default korvane-outbox); without --db, every record goes there\n"
    "  --loop [N]        handset after handset: asks for the next one after each run\n"
    "                    (Enter to test, q to stop), or runs N times without asking;\n"
    "                    ends with the station summary\n"
    "  --ui [HOST:]PORT  serve the operator's page (docs/station.md); HOST defaults to\n"
    "                    127.0.0.1; with --loop, a start comes from the page or the prompt\n"
    "  --ui-token-file F the token that Start and Stop on the page need (default: a new one)\n"
    "  --ui-hostname NAMES\n"
    "                    further names of this machine that browsers reach the page by\n"
    "                    (comma-separated): a request must name the station in its Host\n"
    "  --serial S        the handset's serial, for a single run (or the first of --loop N)\n"
    "  --serial-pattern REGEX\n"
    "                    the line's serial format: a serial (from --serial, the page or\n"
    "                    the prompt) must match REGEX whole (ECMAScript), else it is refused\n"
    "  --retest-limit N  with --db: a serial with N failed runs on the line is not tested\n"
    "                    but sent to rework (default 3; 0: no limit)\n"
    "  --shift-start HH:MM[,HH:MM...]\n"
    "                    the local times at which the line's shifts begin (default\n"
    "                    00:00): the station's counts are the shift's, and with --db a\n"
    "                    station started again counts the shift's runs it stored\n"
    "  --operator NAME   the operator who tests (a badge scan or a name), on every record;\n"
    "                    without it the page, or the terminal's prompt, asks for one\n"
    "  --engineer-token-file FILE\n"
    "                    the engineer's secret (its first line): the plan, the limits\n"
    "                    and the loss file must be the ones an engineer approved with it\n"
    "  --approvals FILE  the station's approvals (default korvane-approvals.jsonl)\n"
    "  --approve-changes ENGINEER\n"
    "                    approve, as ENGINEER, the files that changed, with the secret\n"
    "                    read from standard input, and run nothing\n"
    "  --flush-outbox    send what waits in the outbox to --db, and run nothing\n"
    "  --import DIR      store the records (*.json) of DIR in --db, and run nothing\n"
    "  --losses FILE     the station's losses (docs/calibration.md), sent as the tester's\n"
    "                    external attenuations; refused while the last golden check of\n"
    "                    this station and tester failed or is too old, and for a band\n"
    "                    FILE has no losses for\n"
    "  --calibrate GOLDEN\n"
    "                    measure the golden handset of the file GOLDEN and write the\n"
    "                    losses to --losses FILE (a dry run writes nothing)\n"
    "  --golden-check GOLDEN\n"
    "                    check the station's losses with the golden handset\n"
    "  --no-golden-check run with --losses whatever the golden check says (recorded)\n"
    "  --collect DIR     store each record that arrives in DIR (the stations' outbox)\n"
    "                    in --db, until stopped (SIGINT, SIGTERM)\n"
    "  --settle S        with --collect: how long a file that is no record must stay\n"
    "                    unchanged before it is set aside (default 30)\n"
    "\n"
    "Plan steps (docs/plan-format.md), each may end with timeout=SECONDS:\n";

constexpr const char *kHelpAfterSteps =
    "\n"
    // The simulator's built-in scenarios (docs/simulator.md, "Scenarios").
    "Simulated tester: --resource 'SIM::scenario=NAME' with a built-in scenario\n"
    "(default, absent, no-answer, poor-receiver, drops-call, calls-in) or a scenario file\n"
    "(docs/simulator.md).\n"
    "\n"
    "Exit status: 0 pass, 1 fail, 2 error, 3 aborted (a stop request, or a deadline), 4 aborted\n"
    "with a call of the tester's driver left behind (the station must restart).\n";

// Shared by every option that takes a duration. Zero is refused along with negative numbers and
// with text that is no number, so "--step-timeout 0" is an error and not a way to switch the
// deadline off. The option's name is passed in only for the message.
double to_seconds(const std::string &option, const std::string &value) {
  const std::optional<double> seconds = parse_real(value);
  if (!seconds || *seconds <= 0.0) {
    throw UsageError{option + " takes a number of seconds above 0, not '" + shown_word(value) + "'"};
  }
  return *seconds;
}

// NAME,NAME...: names of hosts, as a Host header has them.
std::vector<std::string> host_names(const std::string &option, const std::string &value) {
  // Splits at the commas and checks each piece before keeping it. For "a,b" the first end is 1 and
  // gives "a"; the next search finds no comma, so min() turns npos into the size, 3, which gives
  // "b" and ends the loop. An empty piece is refused, so "a,", ",a" and "a,,b" are all errors and
  // the returned list has at least one name.
  std::vector<std::string> names;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t end = std::min(value.find(',', begin), value.size());
    const std::string name = value.substr(begin, end - begin);
    // A ':' is not among the accepted characters, so a name given with a port is refused. The cast
    // matters: std::isalnum is undefined for the negative values that a plain char can have for
    // bytes outside ASCII.
    const bool is_name = !name.empty() && name.size() <= 253 && std::all_of(name.begin(), name.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.';
    });
    if (!is_name) {
      throw UsageError{option + " takes host names (letters, digits, '-' and '.') separated by commas, not '" +
                       shown_word(value) + "'"};
    }
    names.push_back(name);
    if (end == value.size()) return names;
    begin = end + 1;
  }
}

// A whole number from `lowest` up, or why not.
int to_count(const std::string &option, const std::string &value, long lowest, const std::string &what) {
  // The upper bound of 1000000000 fits a 32-bit int, so the narrowing cast at the end cannot
  // change the value. The check has to stay on the wide type, before the cast. `what` completes
  // the message after "takes", so it is worded as a noun phrase.
  const std::optional<long long> count = parse_integer(value);
  if (!count || *count < lowest || *count > 1000000000L) {
    throw UsageError{option + " takes " + what + ", not '" + shown_word(value) + "'"};
  }
  return static_cast<int>(*count);
}

// CLI11 reads the words and every option's own rule says what its value
// means. An option given without a value gets "": CLI11 takes the next word
// as the value only when it is no option, so "--station --dry-run" leaves
// --station without one.
using Values = CLI::results_t;

// Sees a repeated option only because each option is registered with TakeAll, which passes on the
// values of all occurrences. Under a policy that keeps the first or the last one, a second --plan
// would silently win or be dropped.
void check_once(const std::string &name, const Values &values) {
  if (values.size() > 1) throw UsageError{name + " is given twice"};
}

// --name VALUE or --name=VALUE; `take` reads the value into the options.
void add_value(CLI::App &app, const std::string &name, std::function<void(const std::string &)> take) {
  // The callback runs inside app.parse(), long after this function has returned, so `name` and
  // `take` are captured by value. Whatever `take` itself refers to must still exist at that time.
  app.add_option(name, [name, take](const Values &values) {
       check_once(name, values);
       // This is where the "" of an option without a value becomes an error, so `take` can rely on
       // text that is not empty. --loop, whose value is optional, is registered without this
       // helper for that reason.
       if (values.front().empty()) throw UsageError{name + " needs a value"};
       take(values.front());
       return true;
     })
      ->expected(0, 1)  // a missing value is ours to say, not CLI11's
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

template <typename Text>  // std::string or std::optional<std::string>
void add_text(CLI::App &app, const std::string &name, Text &text) {
  // Keeps a reference to `text` until app.parse() runs, so the target has to outlive the parse.
  // With a std::optional target the assignment also records that the option was given; it stays
  // empty otherwise, which later checks such as the one on --trace rely on.
  add_value(app, name, [&text](const std::string &value) { text = value; });
}

// --name alone; `names` as CLI11 takes them ("-h,--help"), said by the long one.
void add_flag(CLI::App &app, const std::string &names, bool &flag) {
  // Takes the name from the first "--" on, for the messages: in "-h,--help" that is position 3,
  // which gives "--help", and "--version" is kept whole. A name list without a long name would
  // make find() return npos and substr() throw.
  const std::string name = names.substr(names.find("--"));
  app.add_option(names, [name, &flag](const Values &values) {
       check_once(name, values);
       if (!values.front().empty()) throw UsageError{name + " takes no value"};
       flag = true;
       return true;
     })
      // Not expected(0), CLI11's flag, which would read --name=true as --name.
      ->expected(0, 0)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

// Options that go only with another, and options that do not go together.
// CLI11 checks them and names the two options of a rule it finds broken
// ("--import requires --db", an exclusion either way round); the rule's own
// message says why.
struct Rule {
  // `option` and `other` must be spelled as parse_options registers them, since they are used both
  // to look the options up and to recognise CLI11's error text. In kNeeds the order counts:
  // `option` is the one that cannot stand without `other`.
  const char *option;
  const char *other;
  const char *message;
};

// A need runs one way: --db alone is fine, --import without --db is not. A new row needs both of
// its options registered in parse_options before the loop that applies this table.
constexpr Rule kNeeds[] = {
    {"--flush-outbox", "--db", "--flush-outbox needs --db TARGET"},
    {"--import", "--db", "--import needs --db TARGET"},
    {"--calibrate", "--losses", "--calibrate needs --losses FILE"},
    {"--golden-check", "--losses", "--golden-check needs --losses FILE"},
    {"--no-golden-check", "--losses", "--no-golden-check goes with --losses FILE"},
    {"--ui-token-file", "--ui", "--ui-token-file goes with --ui"},
    {"--ui-hostname", "--ui", "--ui-hostname goes with --ui"},
    {"--collect", "--db", "--collect needs --db TARGET"},
    {"--retest-limit", "--db", "--retest-limit needs --db TARGET: the rule counts the runs on the line"},
    {"--settle", "--collect", "--settle goes with --collect DIR"},
    {"--shift-start", "--loop", "--shift-start goes with --loop: the shift's counts are a station's"},
    {"--approvals", "--engineer-token-file", "--approvals goes with --engineer-token-file FILE"},
    {"--approve-changes", "--engineer-token-file",
     "--approve-changes needs --engineer-token-file FILE: the secret is checked against it"},
    {"--db-wait", "--db", "--db-wait goes with --db TARGET"},
};

// Each pair is listed once, since CLI11 applies an exclusion to both options. When several rows
// are broken at once, CLI11 reports one of them, which is why the rows of --collect share a
// message that covers all three.
constexpr Rule kExcludes[] = {
    {"--flush-outbox", "--import", "--flush-outbox and --import go one at a time"},
    {"--loop", "--flush-outbox", "--loop runs the plan; --flush-outbox and --import do not"},
    {"--loop", "--import", "--loop runs the plan; --flush-outbox and --import do not"},
    {"--calibrate", "--golden-check", "--calibrate and --golden-check go one at a time"},
    {"--calibrate", "--plan", "--calibrate runs its own plan: leave out --plan"},
    {"--golden-check", "--plan", "--golden-check runs its own plan: leave out --plan"},
    {"--calibrate", "--loop", "--calibrate measures one golden handset: leave out --loop"},
    {"--golden-check", "--loop", "--golden-check measures one golden handset: leave out --loop"},
    {"--no-golden-check", "--calibrate", "--no-golden-check goes with production runs, not --calibrate"},
    {"--no-golden-check", "--golden-check", "--no-golden-check goes with production runs, not --golden-check"},
    {"--ui", "--flush-outbox", "--ui shows runs; --flush-outbox and --import run nothing"},
    {"--ui", "--import", "--ui shows runs; --flush-outbox and --import run nothing"},
    {"--collect", "--import", "--collect runs alone: no --import, --flush-outbox or --loop"},
    {"--collect", "--flush-outbox", "--collect runs alone: no --import, --flush-outbox or --loop"},
    {"--collect", "--loop", "--collect runs alone: no --import, --flush-outbox or --loop"},
};

// The message of the rule that CLI11's `error` names as "A<verb>B".
template <std::size_t N>
UsageError broken_rule(const Rule (&rules)[N], const std::string &verb, const CLI::Error &error) {
  // Finds the rule by comparing CLI11's whole error text with text built from each row. For
  // "--import requires --db" and the verb " requires ", the row {"--import", "--db"} matches. The
  // verb carries its own spaces, and the match depends on CLI11's wording: if that changed, the
  // error would still be raised, but with CLI11's text instead of the rule's.
  const std::string named = error.what();
  for (const Rule &rule : rules) {
    if (named == rule.option + verb + rule.other || named == rule.other + verb + rule.option) return {rule.message};
  }
  return {named};  // a rule of CLI11's own, in its words
}

}  // namespace

const char *usage_text() { return kUsage; }

// The steps' part comes from step_usage(), beside the plan's step kinds, so it is not repeated in
// this file's text. The order of the three pieces is fixed by the heading that ends kHelp.
std::string help_text() { return std::string(kHelp) + step_usage() + kHelpAfterSteps; }

Options parse_options(const std::vector<std::string> &arguments) {
  Options options;
  CLI::App app;
  // --help and --version are ordinary flags below: they set a bool and leave it to the caller to
  // act on it. They do not cut the parse short, so a bad value next to --help is still reported as
  // an error.
  app.set_help_flag();                     // --help is ours: usage_text and help_text
  app.allow_windows_style_options(false);  // on Windows too, "/x" is a path, not an option
  app.allow_extras();                      // what is no option of ours is said below
  add_text(app, "--resource", options.resource);
  add_value(app, "--seed", [&](const std::string &value) {
    const std::optional<long long> seed = parse_integer(value);
    if (!seed || *seed < 0 || *seed > run::kMaxSeed) {
      throw UsageError{"--seed takes a number from 0 to " + std::to_string(run::kMaxSeed) + ", not '" +
                       shown_word(value) + "'"};
    }
    options.seed = seed;
  });
  add_value(app, "--band", [&](const std::string &value) {
    const auto band = band_from_name(value);
    if (!band) throw UsageError{"unknown band '" + shown_word(value) + "'"};
    options.band = *band;
    // Kept apart from `band`, which has a value even when the option is absent.
    // warn_unused_options needs the difference, so that it complains about a band the operator
    // chose and not about the default.
    options.band_given = true;
  });
  add_text(app, "--plan", options.plan);
  add_text(app, "--limits", options.limits);
  add_text(app, "--json", options.json);
  add_text(app, "--junit", options.junit);
  add_text(app, "--log", options.log);
  add_text(app, "--trace", options.trace);
  add_text(app, "--station", options.station);
  add_value(app, "--step-timeout", [&](const std::string &value) { options.timeouts.step = to_seconds("--step-timeout", value); });
  add_value(app, "--run-timeout", [&](const std::string &value) { options.timeouts.run = to_seconds("--run-timeout", value); });
  add_flag(app, "--dry-run", options.dry_run);
  add_value(app, "--handset-class", [&](const std::string &value) {
    options.handset_class = to_count("--handset-class", value, 0, "a handset power class (a number)");
  });
  add_text(app, "--db", options.db);
  add_value(app, "--db-wait", [&](const std::string &value) {
    options.db_wait = to_seconds("--db-wait", value);
    // to_seconds has already refused zero and less, so the accepted range is above 0 up to and
    // including 86400.
    if (*options.db_wait > 86400.0) throw UsageError{"--db-wait takes at most a day (86400 s), not '" + shown_word(value) + "'"};
  });
  add_text(app, "--outbox", options.outbox);
  // The number is optional: --loop=N, or --loop followed by a word that is no option.
  app.add_option("--loop", [&](const Values &values) {
       // A bare --loop passes "" and leaves loop_runs as it was, which keeps "no number given"
       // distinct from a count. "--loop 5" sets it to 5, and "--loop 0" is refused because the
       // lowest count is 1. In "--loop --dry-run" the next word is an option, so it is not taken
       // as the number.
       check_once("--loop", values);
       options.loop = true;
       if (!values.front().empty()) options.loop_runs = to_count("--loop", values.front(), 1, "a number of runs of 1 or more");
       return true;
     })
      ->expected(0, 1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  add_text(app, "--losses", options.calibration.losses);
  add_flag(app, "--no-golden-check", options.calibration.no_golden_check);
  add_text(app, "--calibrate", options.calibration.calibrate);
  add_text(app, "--golden-check", options.calibration.golden_check);
  add_text(app, "--ui", options.ui);
  add_text(app, "--ui-token-file", options.ui_token_file);
  add_value(app, "--ui-hostname", [&](const std::string &value) {
    options.ui_hostnames = host_names("--ui-hostname", value);
  });
  // Held in a local and not written to options.serial at once, because cleaning it needs the
  // format from --serial-pattern. add_text keeps a reference to it, so it must be declared outside
  // any block that ends before the parse.
  std::optional<std::string> serial;
  add_text(app, "--serial", serial);
  add_value(app, "--serial-pattern", [&](const std::string &value) {
    // A malformed pattern is reported as std::regex_error, which none of the handlers around
    // app.parse() catches. Turning it into a UsageError here gives the operator the pattern and
    // the reason.
    try {
      options.serial_format = station::SerialFormat(value);
    } catch (const std::regex_error &e) {
      throw UsageError{"--serial-pattern: not a regular expression, '" + shown_word(value) + "': " + e.what()};
    }
  });
  add_value(app, "--retest-limit", [&](const std::string &value) {
    options.retest_limit = to_count("--retest-limit", value, 0, "a number of failed runs (0: no limit)");
  });
  add_value(app, "--shift-start", [&](const std::string &value) {
    std::string error;
    const std::optional<station::ShiftStarts> starts = station::parse_shift_starts(value, error);
    if (!starts) throw UsageError{"--shift-start: " + error};
    options.shift_starts = *starts;
  });
  add_value(app, "--operator", [&](const std::string &value) {
    std::string error;
    options.operator_name = station::clean_operator(value, error);
    // The empty result is what refuses the name. `error` may be empty too, when there was simply
    // nothing to keep, and the message then falls back to "no name given".
    if (options.operator_name.empty()) throw UsageError{"--operator: " + (error.empty() ? "no name given" : error)};
  });
  add_text(app, "--engineer-token-file", options.engineer_token_file);
  add_text(app, "--approvals", options.approvals);
  add_value(app, "--approve-changes", [&](const std::string &value) {
    std::string error;
    // The engineer's name goes through the same cleaning as --operator, so both follow one set of
    // rules for names.
    const std::string engineer = station::clean_operator(value, error);
    if (engineer.empty()) {
      throw UsageError{"--approve-changes: the engineer's name: " + (error.empty() ? "none given" : error)};
    }
    options.approve_changes = engineer;
  });
  add_flag(app, "--flush-outbox", options.flush_outbox);
  add_text(app, "--import", options.import_dir);
  add_text(app, "--collect", options.collect_dir);
  add_value(app, "--settle", [&](const std::string &value) { options.collect_settle = to_seconds("--settle", value); });
  add_flag(app, "-h,--help", options.help);
  add_flag(app, "--version", options.version);
  // Has to come after all the registrations: get_option, needs and excludes look the names up and
  // throw for one that is not registered yet. That would happen outside the try block below, on
  // every start, whatever the arguments are.
  for (const Rule &rule : kNeeds) app.get_option(rule.option)->needs(rule.other);
  for (const Rule &rule : kExcludes) app.get_option(rule.option)->excludes(rule.other);

  // For {"--seed", "7"} this gives {"7", "--seed"}. It is also a copy because parse() alters the
  // vector it is given, while `arguments` is const.
  std::vector<std::string> words(arguments.rbegin(), arguments.rend());  // CLI11 takes them from the back
  try {
    app.parse(words);
  } catch (const CLI::RequiresError &error) {
    throw broken_rule(kNeeds, " requires ", error);
  } catch (const CLI::ExcludesError &error) {
    throw broken_rule(kExcludes, " excludes ", error);
  } catch (const CLI::Error &error) {
    throw UsageError{error.what()};
  }
  // The first word that is no option of ours ("--colour=red"), or no option at all.
  if (const std::vector<std::string> unknown = app.remaining(); !unknown.empty()) {
    const std::string &word = unknown.front();
    // Only the name is shown: for "--colour=red" the '=' is at 8, which leaves "--colour". Without
    // a '=', find() returns npos and the word is kept whole. A word with a single dash, or none,
    // falls through to "unexpected".
    if (word.rfind("--", 0) == 0) throw UsageError{"unknown option '" + shown_word(word.substr(0, word.find('='))) + "'"};
    throw UsageError{"unexpected '" + shown_word(word) + "'"};
  }
  // The serial is checked once the line's format is known, wherever on the command line it comes.
  if (serial) {
    std::string error;
    options.serial = station::clean_serial(*serial, error, options.serial_format);
    // Unlike the operator's name, the serial is judged by `error` and not by an empty result. It
    // is cleaned with options.serial_format even when no --serial-pattern was given, so the
    // default format applies then.
    if (!error.empty()) throw UsageError{"--serial: " + error};
  }
  return options;
}

// Leaves the decision to the driver library, with a null pointer meaning that the resource is not
// the simulator's. Only the pointer is tested, so the temporary use of c_str() is enough.
bool is_simulator(const std::string &resource) { return rscmu_simulator_options(resource.c_str()) != nullptr; }

// Picks the seed in a fixed order: the resource's own seed=, then --seed, then 1 on a virtual
// clock, then a random one. No value means that no seed is chosen here, as for a real tester.
// Giving both --seed and seed= is an error, even when the two numbers agree.
std::optional<long long> session_seed(const Options &options, bool virtual_clock) {
  if (!is_simulator(options.resource)) {
    if (options.seed) throw UsageError{"--seed works only with the simulated tester (resource SIM)"};
    return std::nullopt;
  }
  if (const std::optional<std::string> given = run::resource_seed(options.resource)) {
    if (options.seed) throw UsageError{"--seed: the resource gives the seed already (seed=" + shown_word(*given) + ")"};
    // Text that is not purely digits, such as "abc" or "-5", is not judged here: the function
    // returns no seed and the resource string keeps what was written.
    if (given->empty() || given->find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    // The size is tested first so that a long run of digits never reaches parse_integer. The
    // largest seed, 2147483647 in the help, has ten digits: "42" gives 42, "9999999999" is parsed
    // and found too large, and an eleven-digit number is refused unparsed.
    const std::optional<long long> seed = given->size() <= 10 ? parse_integer(*given) : std::nullopt;
    if (!seed || *seed > run::kMaxSeed) {
      throw UsageError{"--resource: a session's seed is a number from 0 to " + std::to_string(run::kMaxSeed) +
                       " (each run's is drawn from it), not " + shown_word(*given)};
    }
    return seed;
  }
  if (options.seed) return options.seed;
  // A fixed seed makes a run on the virtual clock repeatable from one start to the next, while a
  // run in real time gets a new one.
  return virtual_clock ? 1 : run::random_seed();
}

// The simulator takes its trace as a resource option; a real driver has none.
std::string resource_with_trace(const Options &options) {
  if (!options.trace) return options.resource;
  const std::string &resource = options.resource;
  // A ';' would start another resource option (--trace 'x;scenario=absent').
  if (options.trace->find(';') != std::string::npos) {
    throw UsageError{"--trace FILE cannot hold ';', which separates the simulated tester's resource options"};
  }
  if (!is_simulator(resource)) {
    throw UsageError{"--trace works only with the simulated tester (resource SIM)"};
  }
  // The name alone takes its first option after "::", the others follow a ';'.
  const bool name_alone = resource.size() == std::strlen(kSimulator);
  return resource + (name_alone ? "::" : ";") + "trace=" + *options.trace;
}

// Two outputs written to one file would leave one of them (or a mix), and
// an output over the plan or the limits file would overwrite it: what they
// name is compared as the system resolves it (links, "./", hard links).
void check_distinct_outputs(const Options &options) {
  // Must equal the number of read-only files at the head of the table below, so a new input goes
  // there and raises this count, while a new output goes at the end.
  constexpr std::size_t kInputs = 2;  // the first ones: read, not written
  const std::pair<const char *, const std::optional<std::string> *> files[] = {
      {"--plan", &options.plan}, {"--limits", &options.limits}, {"--json", &options.json},
      {"--junit", &options.junit}, {"--log", &options.log}, {"--trace", &options.trace}};
  auto is_file = [](const char *option, const std::string &path) {
    // "-" stands for a standard stream and has no file to compare. "stderr" is special for --trace
    // alone; for the other options it is an ordinary file name.
    return path != "-" && !(std::string(option) == "--trace" && path == "stderr");
  };
  for (std::size_t i = 0; i < std::size(files); ++i) {
    // Starting at kInputs skips the pair --plan and --limits, which are both only read and may
    // name one file. Each output is still compared with both inputs and once with every other
    // output, 14 pairs in all.
    for (std::size_t j = std::max(i + 1, kInputs); j < std::size(files); ++j) {
      const auto &[first, a] = files[i];
      const auto &[second, b] = files[j];
      // `a` and `b` point to optionals, so *a asks whether the option was given and **a is its
      // path. The order of the tests matters: reading **a from an empty optional is undefined.
      if (!*a || !*b || !is_file(first, **a) || !is_file(second, **b)) continue;
      if (same_output_file(**a, **b)) {
        throw UsageError{std::string(first) + " and " + second + " name the same file (" +
                         util::shown_path(resolved_output_path(**a), 200) + ")"};
      }
    }
  }
  // The loop leaves "-" out, so two outputs sharing standard output need this test of their own.
  // An option that was not given compares unequal to "-".
  if (options.json == "-" && options.junit == "-") throw UsageError{"--json and --junit both name standard output"};
}

// Options that the plan file leaves without effect are said (the run still
// runs): a starting band no step runs on, a handset class for a band
// without a sensitivity or power step, the steps whose limits it sets.
void warn_unused_options(const Options &options, const Plan &plan, std::ostream &err) {
  const std::vector<Band> used = bands_used(plan);
  const std::string band = band_label(options.band);
  // Tests the options as given against the bands the plan really uses. With --band dcs1800 and a
  // plan whose steps all run on gsm900, the run goes ahead on gsm900 and this warning says why the
  // choice made no difference.
  if (options.band_given && std::find(used.begin(), used.end(), options.band) == used.end()) {
    std::string bands;
    for (const Band b : used) bands += (bands.empty() ? "" : ", ") + std::string(band_label(b));
    err << "korvane-run: warning: --band " << band_name(options.band) << " is not used: no step of " << plan.source
        << " runs on " << band << " (its steps run on " << bands << ", bands the plan selects itself)\n";
  }
  if (options.handset_class) {
    // The class belongs to the starting band, so a power or sensitivity step on another band does
    // not count as using it. This is checked even without --band, against the default band.
    const bool measured = std::any_of(plan.steps.begin(), plan.steps.end(), [&](const Step &step) {
      return (std::holds_alternative<SearchSensitivity>(step.action) || std::holds_alternative<MeasurePower>(step.action)) &&
             step.band == options.band;
    });
    if (!measured) {
      err << "korvane-run: warning: --handset-class " << *options.handset_class << " is not used: " << plan.source
          << " has no sensitivity or power step on " << band
          << " (the class sets the reference sensitivity level and the maximum power)\n";
    }
  }
}

}  // namespace korvane::cli
