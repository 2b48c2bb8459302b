// Handset after handset, with scripted runs and scripted answers at the prompt.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "record_gen.h"
#include "station/change_control.h"
#include "station/shift.h"
#include "station/sinks.h"
#include "station/station.h"
#include "util/utc_time.h"

namespace {

using korvane::station::RunSummary;
using korvane::station::ShiftStarts;
using korvane::station::StationOptions;
using korvane::station::StationSummary;
using Outcome = RunSummary::Outcome;
namespace fs = std::filesystem;

RunSummary pass(std::optional<std::string> imei = std::nullopt) { return {Outcome::kPass, 0, imei, {}, {}}; }
RunSummary fail(std::optional<std::string> imei, std::vector<std::string> steps) {
  return {Outcome::kFail, 1, imei, steps, {}};
}

struct Station {
  explicit Station(std::vector<RunSummary> runs = {}) : script(std::move(runs)) {}
  std::vector<RunSummary> script;
  size_t taken = 0;
  std::ostringstream out;

  StationSummary run(const StationOptions &options, const std::string &answers) {
    std::istringstream in(answers);
    return korvane::station::run_station(
        options, [this] { return script.at(taken++); }, in, out);
  }
  size_t prompts() const {
    size_t n = 0;
    for (size_t p = out.str().find("Next handset: Enter to test, q to stop"); p != std::string::npos;
         p = out.str().find("Next handset", p + 1)) {
      ++n;
    }
    return n;
  }
};

const std::string kA = "490154 20 312345 61";
const std::string kB = "356938 03 564321 12";

TEST(StationTest, AsksAfterEveryRunUntilQ) {
  Station station({pass(), pass(), pass(), pass()});
  const StationSummary summary = station.run({}, "\n \nq\n\n");
  EXPECT_EQ(station.taken, 3u);
  EXPECT_EQ(station.prompts(), 3u);
  EXPECT_EQ(summary.runs, 3);
}

TEST(StationTest, TheEndOfTheInputStops) {
  Station station({pass(), pass()});
  station.run({}, "\n");
  EXPECT_EQ(station.taken, 2u);
}

TEST(StationTest, RunsNTimesWithoutAsking) {
  Station station({pass(), pass(), pass()});
  const StationSummary summary = station.run({3, {}}, "q\n");
  EXPECT_EQ(station.taken, 3u);
  EXPECT_EQ(station.prompts(), 0u);
  EXPECT_EQ(summary.exit_status, 0);
}

// A stop request while the station waits for the next handset: no run for a
// handset that is not there.
TEST(StationTest, AStopRequestAtThePromptEndsTheSession) {
  Station station({pass(), pass(), pass()});
  const StationSummary summary =
      station.run({std::nullopt, [&station] { return station.taken == 2; }}, "\n\n\n");
  EXPECT_EQ(station.taken, 2u);
  EXPECT_EQ(summary.runs, 2);
  EXPECT_EQ(summary.exit_status, 3);
  EXPECT_NE(station.out.str().find("stop: \nstopping: no handset is being tested\nStation summary"), std::string::npos)
      << station.out.str();
}

TEST(StationTest, AnAbortedRunEndsTheSession) {
  Station station({pass(), {Outcome::kAborted, 3, std::nullopt, {}, {}}, pass()});
  const StationSummary summary = station.run({3, {}}, "");
  EXPECT_EQ(station.taken, 2u);
  EXPECT_EQ(summary.runs_by_outcome.at(Outcome::kAborted), 1);
  EXPECT_EQ(summary.exit_status, 3);
}

// Stop on the page ends the run alone: the session goes on, and counts the
// stopped run. A run whose export was left behind ends it, whatever ended
// the run.
TEST(StationTest, ARunStoppedAloneGoesOnAndAnExportLeftBehindEndsTheSession) {
  RunSummary stopped_alone{Outcome::kAborted, 3, std::nullopt, {}, {}};
  stopped_alone.stopped_alone = true;
  RunSummary left_behind = stopped_alone;
  left_behind.export_left_behind = true;
  Station station({stopped_alone, pass(), left_behind, pass()});
  const StationSummary summary = station.run({4, {}}, "");
  EXPECT_EQ(station.taken, 3u);
  EXPECT_EQ(summary.runs_by_outcome.at(Outcome::kAborted), 2);
  EXPECT_EQ(summary.exit_status, 3);
}

TEST(ShiftTest, ShiftStartsAreTimesOfTheDayEachOnce) {
  std::string error;
  EXPECT_EQ(korvane::station::parse_shift_starts("22:00,06:00,14:00", error), (ShiftStarts{360, 840, 1320}));
  EXPECT_EQ(korvane::station::parse_shift_starts("00:00", error), (ShiftStarts{0}));
  for (const char *bad : {"", "6:00", "24:00", "06:60", "06:00,", "06-00", "0a:00", "06:00,06:00", "06:00:00"}) {
    error.clear();
    EXPECT_EQ(korvane::station::parse_shift_starts(bad, error), std::nullopt) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

// On the station's local clock (UTC here): the latest start at or before
// the time, the day before's last one before the day's first.
TEST(ShiftTest, TheShiftUnderWayBeganAtTheLatestStartBeforeIt) {
#ifdef _WIN32
  _putenv_s("TZ", "UTC0");
  _tzset();
#else
  setenv("TZ", "UTC0", 1);
  tzset();
#endif
  using korvane::util::unix_seconds;
  const ShiftStarts three{360, 840, 1320};
  struct Case {
    const char *now;
    ShiftStarts starts;
    const char *began;
  } cases[] = {
      {"2027-01-01T10:00:00.000Z", three, "2027-01-01T06:00:00.000Z"},
      {"2027-01-01T14:00:00.000Z", three, "2027-01-01T14:00:00.000Z"},
      {"2027-01-01T13:59:59.999Z", three, "2027-01-01T06:00:00.000Z"},
      {"2027-01-01T23:30:00.000Z", three, "2027-01-01T22:00:00.000Z"},
      {"2027-01-01T03:00:00.000Z", three, "2026-12-31T22:00:00.000Z"},
      {"2027-03-01T00:30:00.000Z", ShiftStarts{60}, "2027-02-28T01:00:00.000Z"},
      {"2027-01-01T23:59:59.000Z", ShiftStarts{0}, "2027-01-01T00:00:00.000Z"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(korvane::util::utc_iso8601(korvane::station::shift_began(*unix_seconds(c.now), c.starts)), c.began)
        << c.now;
  }
  EXPECT_EQ(unix_seconds("2027-01-01T00:00:00Z"), 1798761600.0);
  EXPECT_EQ(unix_seconds("2027-01-01 00:00:00Z"), std::nullopt);
}

// A retested handset counts once, by its IMEI; its first run decides the
// first-pass yield and its last run its verdict. Runs without an IMEI are
// handsets of their own.
TEST(StationTest, CountsHandsetsByImeiAndTheirFirstPassYield) {
  Station station({fail(kA, {"power 5 12 19", "power 5 12 19", "imei"}), pass(kA), pass(kB),
                   fail(std::nullopt, {"imei"}), {Outcome::kError, 2, std::nullopt, {"sensitivity"}, {}},
                   fail(kB, {"power 5 12 19"}), pass()});
  const StationSummary summary = station.run({7, {}}, "");
  EXPECT_EQ(summary.runs, 7);
  EXPECT_EQ(summary.handsets, 5);  // A, B and three without an IMEI
  EXPECT_EQ(summary.handsets_by_outcome.at(Outcome::kPass), 2);  // A on retest, the last one
  EXPECT_EQ(summary.handsets_by_outcome.at(Outcome::kFail), 2);  // B on retest, one without IMEI
  EXPECT_EQ(summary.handsets_by_outcome.at(Outcome::kError), 1);
  EXPECT_EQ(summary.first_pass, 2);  // B and the last one
  EXPECT_EQ(summary.exit_status, 2);
  const std::vector<std::pair<std::string, int>> most_failed = {
      {"imei", 2}, {"power 5 12 19", 2}, {"sensitivity", 1}};
  EXPECT_EQ(summary.most_failed, most_failed);  // a step counts once per run

  const std::string out = station.out.str();
  EXPECT_NE(out.find("runs: 7 (3 passed, 3 failed, 1 errored, 0 aborted)"), std::string::npos) << out;
  EXPECT_NE(out.find("handsets tested: 5 (2 passed, 2 failed, 1 errored, by their last run)"), std::string::npos)
      << out;
  EXPECT_NE(out.find("first-pass yield: 40.0 % (2 of 5 handsets"), std::string::npos) << out;
  EXPECT_NE(out.find("   2  imei\n"), std::string::npos) << out;
}

// A stopped run tested no handset to its end: it is a run, not a handset,
// and leaves the yield and the failed steps as they were.
TEST(StationTest, AStoppedRunIsCountedApartFromTheHandsets) {
  RunSummary stopped{Outcome::kAborted, 3, kB, {"call 3"}, 2};
  Station station({pass(kA), stopped});
  const StationSummary summary = station.run({2, {}}, "");
  EXPECT_EQ(summary.runs, 2);
  EXPECT_EQ(summary.stopped, 1);
  EXPECT_EQ(summary.handsets, 1);
  EXPECT_EQ(summary.first_pass, 1);
  EXPECT_TRUE(summary.most_failed.empty());
  const std::string out = station.out.str();
  EXPECT_NE(out.find("  runs: 2 (1 passed, 0 failed, 0 errored, 1 aborted)\n"
                     "  handsets tested: 1 (1 passed, 0 failed, 0 errored, by their last run)\n"
                     "  stopped runs: 1 (no handset tested to the end: not counted above)\n"
                     "  first-pass yield: 100.0 % (1 of 1 handsets"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("  records waiting in the outbox: 2\n"), std::string::npos) << out;
}

// A session whose only run was stopped has no yield to show, as the page
// shows none: not 0.0 % of no handset.
TEST(StationTest, NoHandsetTestedToTheEndHasNoYield) {
  Station station({RunSummary{Outcome::kAborted, 3, kB, {"call 3"}, 0}});
  station.run({1, {}}, "");
  const std::string out = station.out.str();
  EXPECT_NE(out.find("  first-pass yield: - (0 of 0 handsets passed on their first run)\n"
                     "  final yield: - (0 of 0 handsets passed at some run)\n"),
            std::string::npos)
      << out;
}

// A handset is its serial; one whose first attempt was elsewhere on the
// line is no first pass here, but counts for the final yield; a handset
// sent to rework is not a run.
TEST(StationTest, CountsFirstAttemptsApartFromFinalPasses) {
  auto run = [](Outcome outcome, const char *serial, long long attempt) {
    RunSummary summary{outcome, outcome == Outcome::kPass ? 0 : 1, kA, {}};
    summary.serial = serial;
    summary.attempt = attempt;
    return summary;
  };
  RunSummary refused = run(Outcome::kFail, "KV-3", 4);
  refused.rework = true;
  Station station({run(Outcome::kFail, "KV-1", 1), run(Outcome::kPass, "KV-1", 2), run(Outcome::kPass, "KV-2", 3),
                   run(Outcome::kPass, "KV-4", 1), refused});
  const StationSummary summary = station.run({5, {}}, "");
  EXPECT_EQ(summary.runs, 4);
  EXPECT_EQ(summary.handsets, 3);  // by serial, though all share an IMEI
  EXPECT_EQ((std::vector<int>{summary.first_attempts, summary.first_pass, summary.final_pass, summary.reworked}),
            (std::vector<int>{2, 1, 3, 1}));
  const std::string out = station.out.str();
  EXPECT_NE(out.find("first-pass yield: 50.0 % (1 of 2 handsets passed on their first run)"), std::string::npos) << out;
  EXPECT_NE(out.find("final yield: 100.0 % (3 of 3 handsets passed at some run)"), std::string::npos) << out;
  EXPECT_NE(out.find("sent to rework: 1 (the retest rule)"), std::string::npos) << out;
}

// With a start source of its own (the page's), the station waits for a
// start before the first run too, runs each with its serial, and a stop
// request while it waits ends the session as aborted.
TEST(StationTest, AStartSourceStartsEveryRunWithItsSerial) {
  std::vector<korvane::station::Start> starts = {{true, "KV-1"}, {true, ""}, {false, ""}};
  size_t asked = 0;
  bool stop = false;
  StationOptions options;
  options.start_first = true;
  options.next_start = [&] { return starts.at(asked++); };
  options.stop_requested = [&] { return stop; };
  std::vector<std::string> serials;
  std::istringstream no_terminal;
  std::ostringstream out;
  auto run_once = [&](const korvane::station::Start &start) {
    serials.push_back(start.serial);
    return pass();
  };
  EXPECT_EQ(korvane::station::run_station(options, run_once, no_terminal, out).exit_status, 0);
  EXPECT_EQ(serials, (std::vector<std::string>{"KV-1", ""}));
  EXPECT_EQ(out.str().find("Next handset"), std::string::npos);  // the source asks, not the station

  asked = 0;
  serials.clear();
  stop = true;  // the page's source answers a stop request with "stop"
  starts = {{false, ""}};
  EXPECT_EQ(korvane::station::run_station(options, run_once, no_terminal, out).exit_status, 3);
  EXPECT_TRUE(serials.empty());
}

TEST(StationTest, ALineAtThePromptIsTheSerial) {
  using korvane::station::start_from_line;
  struct Case {
    std::string line;
    bool test;
    std::string serial;
  };
  for (const Case &c : std::vector<Case>{{"", true, ""},
                                         {"  KV-0042 \r", true, "KV-0042"},
                                         {" q", false, ""},
                                         {"Q", false, ""},
                                         {"QX-1", true, "QX-1"},  // a serial may begin with Q
                                         {std::string(64, 'K'), true, std::string(64, 'K')}}) {
    std::string error;
    const std::optional<korvane::station::Start> start = start_from_line(c.line, error, {});
    ASSERT_TRUE(start) << c.line << ": " << error;
    EXPECT_EQ(start->test, c.test) << c.line;
    EXPECT_EQ(start->serial, c.serial) << c.line;
  }
}

// The check of the page and --serial: a line that is no serial starts
// nothing, and the message shows it escaped, never raw.
TEST(StationTest, ALineThatIsNoSerialIsRefusedAndShownEscaped) {
  using korvane::station::start_from_line;
  struct Case {
    std::string line;
    std::string error;
  };
  const std::string printable = "a serial is printable ASCII: letters, digits, punctuation";
  for (const Case &c : std::vector<Case>{
           {std::string(65, 'K'),
            "not a serial, \"" + std::string(32, 'K') + "...\": a serial has at most 64 characters"},
           {"caf\xc3\xa9", "not a serial, \"caf\\xc3\\xa9\": " + printable},
           {"KV\t1", "not a serial, \"KV\\x091\": " + printable},
           {"\x1b[31mKV-1", "not a serial, \"\\x1b[31mKV-1\": " + printable},
           {"KV\x01", "not a serial, \"KV\\x01\": " + printable}}) {
    std::string error;
    EXPECT_FALSE(start_from_line(c.line, error, {})) << c.error;
    EXPECT_EQ(error, c.error);
  }
}

// With the line's serial format, a line is the serial only when it matches
// the format whole; "q" and Enter alone are no serials and stay as they are.
TEST(StationTest, ALineAtThePromptMustBeOfTheLinesSerialFormat) {
  using korvane::station::start_from_line;
  const korvane::station::SerialFormat format("KV-[0-9]{4}");
  std::string error;
  for (const char *line : {"KV-12345", "xKV-1234", "kv-1234", "KV-123"}) {
    EXPECT_FALSE(start_from_line(line, error, format)) << line;
    EXPECT_EQ(error, "not a serial, \"" + std::string(line) + "\": not of this line's serial format KV-[0-9]{4}");
  }
  error.clear();
  for (const char *line : {" KV-0042 ", "q", ""}) {
    EXPECT_TRUE(start_from_line(line, error, format)) << line << ": " << error;
  }
}

TEST(StationTest, ShowsTheFiveStepsThatFailedMost) {
  Station station;
  for (int run = 0; run < 6; ++run) {
    std::vector<std::string> steps;
    for (int step = run; step < 6; ++step) steps.push_back("step " + std::to_string(step));
    station.script.push_back(fail(std::nullopt, steps));
  }
  const StationSummary summary = station.run({6, {}}, "");
  ASSERT_EQ(summary.most_failed.size(), 5u);
  EXPECT_EQ(summary.most_failed.front(), std::make_pair(std::string("step 5"), 6));
  EXPECT_EQ(summary.most_failed.back(), std::make_pair(std::string("step 1"), 2));
}

korvane::result::Row row(std::string step, std::string name, korvane::result::Verdict verdict) {
  korvane::result::Row row;
  row.step = std::move(step);
  row.name = std::move(name);
  row.verdict = verdict;
  return row;
}

// A dropped call is one failure, "call lost", whichever step it was lost
// during (as korvane-report counts it); the steps it kept from running were
// skipped, not failed. A row of no step counts by its own name.
TEST(StationTest, ADroppedCallCountsAsCallLostNotAsTheStepItWasLostDuring) {
  using korvane::result::Verdict;
  const std::vector<std::vector<korvane::result::Row>> runs = {
      {row("rxlevel", "call lost", Verdict::kFail), row("rxlevel", "rxlevel", Verdict::kSkipped),
       row("modulation", "modulation", Verdict::kSkipped)},
      {row("rxlevel", "rxlevel GSM900", Verdict::kFail), row("modulation", "call lost", Verdict::kFail)},
      {row("", "open SIM", Verdict::kError), row("power 5 12 19", "power PCL 5", Verdict::kPass)},
  };
  Station station;
  for (const auto &rows : runs) station.script.push_back(fail(std::nullopt, korvane::station::failed_steps(rows)));
  const StationSummary summary = station.run({3, {}}, "");
  const std::vector<std::pair<std::string, int>> most_failed = {{"call lost", 2}, {"open SIM", 1}, {"rxlevel", 1}};
  EXPECT_EQ(summary.most_failed, most_failed);
  EXPECT_NE(station.out.str().find("   2  call lost\n"), std::string::npos) << station.out.str();
}

// The station's change control over its approvals file: what it refuses,
// what an approval writes, and a file that does not read.
TEST(ChangeControlTest, AFileDiffersUntilApprovedAndTheApprovalsFileIsKeptWhole) {
  using korvane::station::ChangeControl;
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("korvane_change_control_" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(folder);
  const std::string file = (folder / "approvals.jsonl").string();
  const std::string secret = "Eng1neerSecret2027";
  const std::string plan_a(64, 'a'), plan_b(64, 'b');
  auto control = [&](const std::string &plan_sha256) {
    return std::make_unique<ChangeControl>(
        file, "line-1",
        std::vector<korvane::station::ControlledFile>{{"plan", "p.plan", plan_sha256}, {"limits", "", std::nullopt}},
        secret);
  };
  auto first = control(plan_a);
  EXPECT_EQ(first->refusal(),
            "nothing is approved at this station yet: an engineer must approve its plan, limits and losses");
  // A secret of another length, or of the same length and one byte off, approves nothing.
  for (const std::string &wrong : {std::string(), secret + "x", secret.substr(0, secret.size() - 1) + "x"}) {
    const ChangeControl::Outcome refused = first->approve("Eve", wrong, "2027-01-01T03:00:00.000Z");
    EXPECT_TRUE(refused.wrong_secret && refused.made.empty()) << wrong;
  }
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(first->approve("  ", secret, "2027-01-01T03:00:00.000Z").refused, "the engineer's name: none given");
  EXPECT_EQ(first->approve("Eve", secret, "2027-01-01T03:00:00.000Z").made.size(), 2u);
  EXPECT_EQ(first->refusal(), "");
  EXPECT_TRUE(first->approve("Eve", secret, "2027-01-01T03:01:00.000Z").made.empty());

  // Read again by the next start: the plan changed, the limits did not.
  auto next = control(plan_b);
  EXPECT_EQ(next->refusal(), "the plan changed (now p.plan, sha256 bbbbbbbbbbbb; approved sha256 aaaaaaaaaaaa): "
                             "an engineer must approve it");
  const ChangeControl::Outcome approved = next->approve("Eve", secret, "2027-01-01T03:02:00.000Z");
  ASSERT_EQ(approved.made.size(), 1u);
  EXPECT_EQ((std::pair{approved.made[0].sha256_before, approved.made[0].sha256}),
            (std::pair{std::optional<std::string>(plan_a), std::optional<std::string>(plan_b)}));
  EXPECT_EQ(control(plan_b)->refusal(), "");
  EXPECT_EQ(next->unsent().size(), 3u);

  // A line that is no approval stops the station, naming the file and line.
  std::ofstream(file, std::ios::app) << "{\"id\": \"x\"}\n";
  try {
    control(plan_b);
    ADD_FAILURE() << "read";
  } catch (const korvane::store::ApprovalsError &e) {
    EXPECT_NE(std::string(e.what()).find(file + ":4: not an approval"), std::string::npos) << e.what();
  }
  std::filesystem::remove_all(folder);
}

}  // namespace

namespace {

// The outbox and the database sinks of a session, a run's record handed to
// both as the session does.
struct Sinks {
  explicit Sinks(const fs::path &folder) : outbox(folder.string(), true) {}
  // Through the link; the lines said, which name each record sent.
  std::string keep(korvane::store::StoreLink &link, const std::string &record) {
    const korvane::result::Report report;
    const korvane::station::FinishedRun run{report, record};
    std::ostringstream err;
    EXPECT_TRUE(outbox.take(run, err)) << err.str();
    korvane::station::DatabaseSink database(link, outbox);
    EXPECT_TRUE(database.take(run, err)) << err.str();
    return err.str();
  }
  korvane::station::OutboxSink outbox;
};

size_t files_in(const fs::path &folder) {
  size_t files = 0;
  for (const auto &entry : fs::directory_iterator(folder)) files += entry.path().extension() == ".json";
  return files;
}

}  // namespace

// With nothing else waiting, a run's record goes to the database without a
// listing of the outbox, and the count kept of it follows the folder: what
// the database could not take waits, is counted and goes with the next run;
// what another process left there goes at the first run after the folder's
// time shows it.
TEST(OutboxSinkTest, TheCountFollowsTheFolderAndEveryRecordIsSent) {
  const fs::path folder = fs::path(::testing::TempDir()) / ("sinks-" + record_gen::random_id());
  const fs::path outbox = folder / "outbox";
  korvane::store::StoreLink database((folder / "results.db").string());
  korvane::store::StoreLink down((folder / "no such folder" / "results.db").string());
  Sinks sinks(outbox);
  auto stored = [](const std::string &said) {
    size_t n = 0;
    for (size_t at = said.find(" stored in "); at != std::string::npos; at = said.find(" stored in ", at + 1)) ++n;
    return n;
  };

  EXPECT_EQ(stored(sinks.keep(database, record_gen::record())), 1u);
  EXPECT_EQ(files_in(outbox), 0u);
  EXPECT_EQ(sinks.outbox.waiting(), 0);

  EXPECT_EQ(stored(sinks.keep(down, record_gen::record())), 0u);
  EXPECT_EQ(sinks.outbox.waiting(), 1);
  EXPECT_EQ(stored(sinks.keep(database, record_gen::record())), 2u);
  EXPECT_EQ(files_in(outbox), 0u);
  EXPECT_EQ(sinks.outbox.waiting(), 0);

  // Another station sharing the outbox keeps a record there: its change of
  // the folder's time is seen, and the record goes with the next run.
  const fs::file_time_type time = fs::last_write_time(outbox);
  korvane::store::keep_in_outbox(record_gen::record(), outbox.string());
  fs::last_write_time(outbox, time + std::chrono::seconds(1));
  EXPECT_EQ(sinks.outbox.waiting(), 1);
  EXPECT_EQ(stored(sinks.keep(database, record_gen::record())), 2u);
  EXPECT_EQ(files_in(outbox), 0u);
  EXPECT_EQ(sinks.outbox.waiting(), 0);
  fs::remove_all(folder);
}
