// korvane-run's options as parse_options reads them, and the simulated
// tester's resource as the program treats it apart.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <sstream>

#include "cli/options.h"
#include "run/simulator_seed.h"

using korvane::cli::Options;
using korvane::cli::parse_options;
using korvane::cli::UsageError;

namespace {

// Turns the outcome of parse_options into a string the tables below can compare: the message of
// the UsageError it throws, or "" when the arguments are accepted. The parsed options are dropped.
// An exception of another type is not caught here and fails the calling test.
std::string usage_error(const std::vector<std::string> &arguments) {
  try {
    parse_options(arguments);
  } catch (const UsageError &error) {
    return error.message;
  }
  return "";
}

// Every option lands in its own field, in both forms, and in no other: an
// option read by another's rule (a value taken as the handset class) shows
// here as a field left unset or one set that should not be.
TEST(Options, EveryOptionIsReadByItsOwnRule) {
  // The predicate sees the whole Options, so one row can check several fields together, such as
  // loop being set while loop_runs stays empty.
  struct Case {
    std::vector<std::string> arguments;
    std::function<bool(const Options &)> read;
  };
  // Some rows carry a companion option such as --db=x, --losses or --loop because the option under
  // test is refused without it. The --loop rows pin its optional value: "3" is taken as the count,
  // while a following "--dry-run" is left to be read as an option. A value that itself begins with
  // dashes is given in the = form. Shift starts come back as minutes after midnight in ascending
  // order, so 22:00,06:00 gives 360 and 1320.
  const Case cases[] = {
      {{"--resource", "GPIB0::20::INSTR"}, [](const Options &o) { return o.resource == "GPIB0::20::INSTR"; }},
      {{"--band=dcs1800"}, [](const Options &o) { return o.band == korvane::bands::Band::kDcs1800 && o.band_given; }},
      {{"--plan", "p.plan"}, [](const Options &o) { return o.plan == "p.plan"; }},
      {{"--limits", "l"}, [](const Options &o) { return o.limits == "l"; }},
      {{"--json", "-"}, [](const Options &o) { return o.json == "-"; }},
      {{"--junit=j.xml"}, [](const Options &o) { return o.junit == "j.xml"; }},
      {{"--log", "log"}, [](const Options &o) { return o.log == "log"; }},
      {{"--trace", "stderr"}, [](const Options &o) { return o.trace == "stderr"; }},
      {{"--station=--odd-name"}, [](const Options &o) { return o.station == "--odd-name"; }},
      {{"--step-timeout", "2.5"}, [](const Options &o) { return o.timeouts.step == 2.5; }},
      {{"--run-timeout=30"}, [](const Options &o) { return o.timeouts.run == 30.0; }},
      {{"--dry-run"}, [](const Options &o) { return o.dry_run; }},
      {{"--handset-class", "4"}, [](const Options &o) { return o.handset_class == 4; }},
      {{"--db", "r.sqlite"}, [](const Options &o) { return o.db == "r.sqlite"; }},
      {{"--outbox", "out"}, [](const Options &o) { return o.outbox == "out"; }},
      {{"--loop"}, [](const Options &o) { return o.loop && !o.loop_runs; }},
      {{"--loop", "3"}, [](const Options &o) { return o.loop && o.loop_runs == 3; }},
      {{"--loop=2", "--dry-run"}, [](const Options &o) { return o.loop_runs == 2 && o.dry_run; }},
      {{"--loop", "--dry-run"}, [](const Options &o) { return o.loop && !o.loop_runs && o.dry_run; }},
      {{"--losses", "b.toml", "--no-golden-check"},
       [](const Options &o) { return o.calibration.losses == "b.toml" && o.calibration.no_golden_check; }},
      {{"--calibrate", "g.toml", "--losses=b.toml"}, [](const Options &o) { return o.calibration.calibrate == "g.toml"; }},
      {{"--golden-check", "g.toml", "--losses=b.toml"},
       [](const Options &o) { return o.calibration.golden_check == "g.toml"; }},
      {{"--ui", "8080", "--ui-token-file", "t"}, [](const Options &o) { return o.ui == "8080" && o.ui_token_file == "t"; }},
      {{"--ui", "8080", "--ui-hostname", "st2.line.example,ST2"}, [](const Options &o) {
         // The list is split at the comma, with the order and the letter case kept as given.
         return o.ui_hostnames == std::vector<std::string>{"st2.line.example", "ST2"};
       }},
      {{"--serial", " KV-7 "}, [](const Options &o) { return o.serial == "KV-7"; }},
      // The format is known before the serial is checked, wherever it comes.
      {{"--serial", "KV-0007", "--serial-pattern", "KV-[0-9]{4}"},
       [](const Options &o) { return o.serial == "KV-0007"; }},
      {{"--operator", " Olga O'Neil "}, [](const Options &o) { return o.operator_name == "Olga O'Neil"; }},
      {{"--engineer-token-file", "e", "--approve-changes", "Eve"},
       [](const Options &o) { return o.engineer_token_file == "e" && o.approve_changes == "Eve" && !o.approvals; }},
      {{"--db=x", "--retest-limit=0"}, [](const Options &o) { return o.retest_limit == 0; }},
      {{"--loop", "--shift-start", "22:00,06:00"},
       [](const Options &o) { return o.shift_starts == std::vector<int>{360, 1320}; }},
      {{"--db=x", "--db-wait", "0.5"}, [](const Options &o) { return o.db_wait == 0.5; }},
      {{"--db=x", "--flush-outbox"}, [](const Options &o) { return o.flush_outbox; }},
      {{"--db=x", "--import", "in"}, [](const Options &o) { return o.import_dir == "in"; }},
      {{"--db=x", "--collect", "in"}, [](const Options &o) { return o.collect_dir == "in"; }},
      {{"-h"}, [](const Options &o) { return o.help; }},
      {{"--version"}, [](const Options &o) { return o.version; }},
  };
  for (const Case &c : cases) {
    // A predicate cannot be printed, so a failure is traced by the row's first argument. Rows that
    // begin with the same option share that label.
    SCOPED_TRACE(c.arguments.front());
    const Options options = parse_options(c.arguments);
    EXPECT_TRUE(c.read(options));
    // Only the row that starts with --handset-class may set the class; in every other row it has
    // to stay unset. The test looks at the first argument alone, so a new row that gives the class
    // later in its arguments would fail here.
    if (c.arguments.front() != "--handset-class") {
      EXPECT_FALSE(options.handset_class);
    }
  }
}

TEST(Options, WordsThatAreNoOptionOfOursAreUsageErrors) {
  // Each row pairs arguments with the exact message expected. Where two rules could refuse a row,
  // the other one is satisfied first: "6:00" comes with --loop, so that the error is about the
  // two-digit hour and not about the missing --loop. Several values sit just past an edge: 65
  // characters against 64, 86401 s against 86400, and 0 where the wait must be above 0. "-h"
  // counts as a second --help, and a serial that breaks the format is refused whether the format
  // comes before or after it.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--colour=red"}, "unknown option '--colour'"},
      {{"--dry-run", "--handset"}, "unknown option '--handset'"},
      {{"--"}, "unknown option '--'"},
      {{"--dry-run", "plan.txt"}, "unexpected 'plan.txt'"},
      {{"-x"}, "unexpected '-x'"},
      {{"--help", "-h"}, "--help is given twice"},
      {{"--version=1"}, "--version takes no value"},
      {{"--dry-run=true"}, "--dry-run takes no value"},
      {{"--ui-token-file", "t"}, "--ui-token-file goes with --ui"},
      {{"--retest-limit", "2", "--serial", "KV-1"}, "--retest-limit needs --db TARGET: the rule counts the runs on the line"},
      {{"--ui-hostname", "st2"}, "--ui-hostname goes with --ui"},
      // Whole-match: a serial that only contains the format is not of it.
      {{"--serial-pattern", "KV-[0-9]{4}", "--serial", "XKV-00071"},
       "--serial: not of this line's serial format KV-[0-9]{4}"},
      {{"--serial", "KV-7", "--serial-pattern=KV-[0-9]{4}"}, "--serial: not of this line's serial format KV-[0-9]{4}"},
      {{"--shift-start", "06:00"}, "--shift-start goes with --loop: the shift's counts are a station's"},
      {{"--loop", "--shift-start", "6:00"}, "--shift-start: \"6:00\" is no time of day HH:MM (00:00 to 23:59)"},
      {{"--operator", std::string(65, 'O')}, "--operator: an operator's name has at most 64 characters"},
      {{"--operator", "Zo\xc3\xab"}, "--operator: an operator's name is printable ASCII: letters, digits, punctuation"},
      {{"--operator", "  "}, "--operator: no name given"},
      {{"--approve-changes", "Eve"}, "--approve-changes needs --engineer-token-file FILE: the secret is checked against it"},
      {{"--approvals", "a.jsonl"}, "--approvals goes with --engineer-token-file FILE"},
      {{"--db-wait", "3"}, "--db-wait goes with --db TARGET"},
      {{"--db=x", "--db-wait", "0"}, "--db-wait takes a number of seconds above 0, not '0'"},
      {{"--db=x", "--db-wait", "86401"}, "--db-wait takes at most a day (86400 s), not '86401'"},
      {{"--ui", "80", "--ui-hostname", "st2:80"},
       "--ui-hostname takes host names (letters, digits, '-' and '.') separated by commas, not 'st2:80'"},
      {{"--ui", "80", "--ui-hostname", "a,,b"},
       "--ui-hostname takes host names (letters, digits, '-' and '.') separated by commas, not 'a,,b'"},
      {{"--db=x", "--collect", "in", "--loop"}, "--collect runs alone: no --import, --flush-outbox or --loop"},
      {{"--db=x", "--import", "in", "--ui", "80"}, "--ui shows runs; --flush-outbox and --import run nothing"},
      {{"--calibrate", "g", "--losses", "b", "--loop"}, "--calibrate measures one golden handset: leave out --loop"},
      {{"--golden-check", "g", "--losses", "b", "--no-golden-check"},
       "--no-golden-check goes with production runs, not --golden-check"},
  };
  for (const auto &[arguments, message] : cases) {
    // If the arguments were wrongly accepted, usage_error gives "", which equals none of the
    // messages in the table.
    EXPECT_EQ(usage_error(arguments), message);
  }
  // Only the start of this message is fixed, up to the quoted pattern and its colon; the reason
  // that follows is left open. Searching with rfind from position 0 can match at index 0 only,
  // which makes it a starts-with check.
  const std::string bad_pattern = usage_error({"--serial-pattern", "KV-[0-9"});
  EXPECT_EQ(bad_pattern.rfind("--serial-pattern: not a regular expression, 'KV-[0-9': ", 0), 0u) << bad_pattern;
}

// Resource names are case-insensitive on a tester's bus: the simulator is
// "SIM" or "SIM::options" in any case, and takes the trace as one option more.
TEST(Options, TheSimulatorsResourceInAnyCase) {
  // "sim::" with nothing after the colons still counts as the simulator.
  for (const char *resource : {"SIM", "sim", "Sim::seed=2", "sim::", "SIM::scenario=absent"}) {
    EXPECT_TRUE(korvane::cli::is_simulator(resource)) << resource;
  }
  // The word must end the name or be followed by two colons: "SIMULATOR" and "simx::a=b" run on
  // past it, "sim:" has one colon too few, and "SI" and "" are shorter than the word.
  for (const char *resource : {"SIMULATOR", "sim:", "simx::a=b", "GPIB0::20::INSTR", "", "SI"}) {
    EXPECT_FALSE(korvane::cli::is_simulator(resource)) << resource;
  }
  Options options;
  options.trace = "t.txt";
  // The trace is joined with "::" when the resource has no options yet and with ";" when it has.
  // The resource's own spelling is kept, upper or lower case.
  const std::pair<const char *, const char *> traced[] = {
      {"sim", "sim::trace=t.txt"}, {"sim::seed=2", "sim::seed=2;trace=t.txt"}, {"SIM", "SIM::trace=t.txt"}};
  for (const auto &[resource, with_trace] : traced) {
    options.resource = resource;
    EXPECT_EQ(korvane::cli::resource_with_trace(options), with_trace);
  }
}

// Each run's seed is set in the resource as it is opened, the other options
// kept; a session seed given or drawn stays within the record's range.
TEST(Options, TheSimulatorsSeedPerRun) {
  using korvane::run::with_seed;
  // An old seed is removed and the new one goes last, so "seed=2;trace=t.txt" becomes
  // "trace=t.txt;seed=5". The bare "sim::" gains no second pair of colons, and an instrument's
  // resource comes back unchanged.
  const std::pair<const char *, const char *> seeded[] = {
      {"SIM", "SIM::seed=5"}, {"sim::", "sim::seed=5"}, {"SIM::scenario=a.scn;seed=2", "SIM::scenario=a.scn;seed=5"},
      {"SIM::seed=2;trace=t.txt", "SIM::trace=t.txt;seed=5"}, {"GPIB0::20::INSTR", "GPIB0::20::INSTR"}};
  for (const auto &[resource, with] : seeded) EXPECT_EQ(with_seed(resource, 5), with) << resource;
  // Runs count from 1, and the first one uses the session's seed as it is.
  EXPECT_EQ(korvane::run::run_seed(77, 1), 77);
  // The set drops duplicates, so 1000 entries after 1000 runs prove that no two runs of this
  // session share a seed.
  std::set<long long> seeds;
  for (long long run = 1; run <= 1000; ++run) {
    const long long seed = korvane::run::run_seed(77, run);
    EXPECT_GE(seed, 0);
    EXPECT_LE(seed, korvane::run::kMaxSeed);
    seeds.insert(seed);
  }
  EXPECT_EQ(seeds.size(), 1000u);
  Options options;
  // With true as the second argument the seed is the fixed 1; with false, one is drawn. Both calls
  // use the default resource, with no seed given.
  EXPECT_EQ(korvane::cli::session_seed(options, true), 1);
  const std::optional<long long> drawn = korvane::cli::session_seed(options, false);
  // The assertion ends the test before the next line would dereference an empty optional.
  ASSERT_TRUE(drawn);
  EXPECT_LE(*drawn, korvane::run::kMaxSeed);
  options.resource = "GPIB0::20::INSTR";
  // A real instrument's resource has no session seed, and giving one for it is a usage error
  // rather than being silently ignored.
  EXPECT_EQ(korvane::cli::session_seed(options, false), std::nullopt);
  options.seed = 4;
  EXPECT_THROW(korvane::cli::session_seed(options, false), korvane::cli::UsageError);
}

// The usage text names each option in the form that takes it: the station's
// options (the page, the serial, the retest rule) go with production runs,
// not under --golden-check or --calibrate, which measure the golden handset.
TEST(Options, TheUsageListsTheStationsOptionsWithProductionRuns) {
  std::vector<std::string> forms;
  std::istringstream usage(korvane::cli::usage_text());
  for (std::string line; std::getline(usage, line);) {
    // A line that holds the program's name and a space opens a new form, and the lines after it
    // are added to that form. The first line of the usage text has to be such a line, since back()
    // needs a non-empty vector.
    if (line.find("korvane-run ") != std::string::npos) forms.emplace_back();
    forms.back() += line + "\n";
  }
  // This also guards forms.front() below, which needs at least one form.
  ASSERT_GE(forms.size(), 3u);
  // The value's placeholder is part of the text looked for, so "--serial S" is not found inside
  // "--serial-pattern REGEX". The option and its placeholder must stand on one line of the usage,
  // because the forms keep their line breaks.
  for (const char *option :
       {"--ui [HOST:]PORT", "--serial S", "--serial-pattern REGEX", "--retest-limit N", "--loop [N]"}) {
    const auto in = [&](const std::string &form) { return form.find(option) != std::string::npos; };
    EXPECT_TRUE(in(forms.front())) << option << " not in the first form:\n" << forms.front();
    // Together with the check above, a count of 1 means the option stands in the first form and in
    // no other.
    EXPECT_EQ(std::count_if(forms.begin(), forms.end(), in), 1) << option << " in another form too";
  }
}

}  // namespace
