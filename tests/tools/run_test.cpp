// korvane-run from the command line to the results table and the JSON
// report, against the real library code and the simulated tester, in
// virtual time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <rscmu/host.h>

#include "cli/command_line.h"
#include "run/executor.h"
#include "run/run_clock.h"
#include "sim_clock.h"
#include "support/scratch_dir.h"
#include "tools/dry_run_fixture.h"

using ::testing::AllOf;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace {

// The program's code runs on the dry run's virtual clock, which the
// library's waits and the simulated tester's time follow.
class KorvaneRunTest : public DryRunTest {
 protected:
  static Outcome run(const std::vector<std::string> &arguments) { return run_program(arguments); }

  static std::string path(const std::string &name) {
    const auto *test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string test_name = test->name();
    std::replace(test_name.begin(), test_name.end(), '/', '-');  // parameterised tests
    return scratch::dir() + test_name + "-" + name;
  }
  static std::string file(const std::string &name, const std::string &text) {
    const std::string p = path(name);
    std::ofstream(p) << text;
    return p;
  }
  static std::string read(const std::string &p) {
    std::ifstream in(p);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // A simulated tester whose handset follows the scenario text.
  static std::string with_scenario(const std::string &text) {
    return "SIM::scenario=" + file("scenario.txt", text);
  }

  // The cells of the first results-table row called `name`; all empty when
  // there is none.
  struct TableRow {
    std::string value, limits, result, status, note;
    std::string line;
  };
  static TableRow row(const std::string &out, const std::string &name) {
    const auto table = out.find("\nStep ");
    if (table == std::string::npos) return {};
    std::istringstream lines(out.substr(table));
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind(name + "  ", 0) != 0) continue;
      std::vector<std::string> cells;
      for (std::size_t at = 0; at < line.size();) {  // cells are at least two blanks apart
        const auto gap = line.find("  ", at);
        cells.push_back(line.substr(at, gap - at));
        at = gap == std::string::npos ? line.size() : line.find_first_not_of(' ', gap);
      }
      cells.resize(6);
      return {cells[1], cells[2], cells[3], cells[4], cells[5], line};
    }
    return {};
  }
  static std::string last_line(const std::string &out) {
    const auto end = out.find_last_not_of('\n');
    return out.substr(out.rfind('\n', end) + 1, end - out.rfind('\n', end));
  }
};

// Limits from the GSM rules: the power at the band's highest, a middle and
// the lowest level; the receive level +-4 dB around the -70 dBm traffic
// channel; the speech error ratios at the reference sensitivity level.
TEST_F(KorvaneRunTest, DefaultPlanPassesOnEveryBand) {
  struct Case {
    const char *band;
    std::vector<std::pair<std::string, std::string>> power_rows;
    const char *reference;  // the usual handset's reference sensitivity level on the band
  };
  const Case cases[] = {
      {"gsm850", {{"power PCL 5", "31.0 to 35.0 dBm"}, {"power PCL 12", "16.0 to 22.0 dBm"}, {"power PCL 19", "0.0 to 10.0 dBm"}}, "-102.0"},
      {"gsm900", {{"power PCL 5", "31.0 to 35.0 dBm"}, {"power PCL 12", "16.0 to 22.0 dBm"}, {"power PCL 19", "0.0 to 10.0 dBm"}}, "-102.0"},
      {"dcs1800", {{"power PCL 0", "28.0 to 32.0 dBm"}, {"power PCL 7", "13.0 to 19.0 dBm"}, {"power PCL 15", "-5.0 to 5.0 dBm"}}, "-100.0"},
      {"pcs1900", {{"power PCL 0", "28.0 to 32.0 dBm"}, {"power PCL 7", "13.0 to 19.0 dBm"}, {"power PCL 15", "-5.0 to 5.0 dBm"}}, "-102.0"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.band);
    const Outcome outcome = run({"--band", c.band});
    EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
    EXPECT_THAT(outcome.err, IsEmpty());
    for (const auto &[name, limits] : c.power_rows) {
      const TableRow power = row(outcome.out, name);
      EXPECT_EQ(power.limits, limits) << name;
      EXPECT_EQ(power.result, "PASS") << name;
      EXPECT_EQ(power.status, "0") << name;
    }
    EXPECT_EQ(row(outcome.out, "call").value, "established");
    const std::string at = std::string(" at ") + c.reference + " dBm";
    const std::pair<std::string, const char *> judged[] = {
        {"call", "state 3"},
        {"phase error RMS", "<= 5.0 deg"},
        {"phase error peak", "<= 20.0 deg"},
        {"frequency error", "-0.100 to 0.100 ppm"},
        {"receive level", "-74 to -66 dBm"},
        {"class Ib RBER" + at, "<= 0.400 %"},
        {"class II RBER" + at, "<= 2.000 %"},
        {"FER" + at, "<= 0.100 %"},
        {"IMEI", "-"},
        {"release", "-"},
    };
    for (const auto &[name, limits] : judged) {
      EXPECT_EQ(row(outcome.out, name).limits, limits) << name;
      EXPECT_EQ(row(outcome.out, name).result, "PASS") << name;
    }
    EXPECT_THAT(last_line(outcome.out), StartsWith("Verdict: PASS"));
  }
}

// Each step gets one line, saying what it waits for, with its elapsed time
// and outcome.
TEST_F(KorvaneRunTest, ProgressShowsEveryStepAsItRuns) {
  const Outcome outcome = run({});
  std::istringstream lines(outcome.out);
  std::vector<std::string> progress;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("[", 0) == 0) progress.push_back(line);
  }
  ASSERT_EQ(progress.size(), 10u) << outcome.out;  // the session and the nine steps
  EXPECT_THAT(progress[0], AllOf(StartsWith("[0.0 s] opening SIM ... "), EndsWith("PASS")));
  // The bound that holds: the step's deadline, 2 x 4 counted passes of 5 s
  // and a margin of 10 s.
  EXPECT_THAT(progress[2], AllOf(StartsWith("[0.0 s] call 3: calling the mobile: up to 50 s for it to "
                                            "synchronise and answer, and up to 46 s more past that for its polls to end ... "),
                                 EndsWith("PASS")));
  // The call set-up took polls of 5 s: the next step starts later.
  EXPECT_THAT(progress[3], AllOf(HasSubstr("] power 5 12 19: "), Not(StartsWith("[0.0 s]"))));
  EXPECT_THAT(progress[9], AllOf(HasSubstr("] switchoff: switching the cell off ... "), EndsWith("PASS")));
}

TEST_F(KorvaneRunTest, PlanFileWithSensitivitySearchAndHandover) {
  const Outcome outcome = run({"--plan", std::string(KORVANE_PLANS_DIR) + "/dual-band.plan", "--resource",
                               with_scenario("set imei 0012340000000107\n")});
  EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
  EXPECT_EQ(row(outcome.out, "cell GSM900").value, "BCCH 30 at -60.0 dBm, TCH 62 at -85.0 dBm, timeslot 3");
  EXPECT_EQ(row(outcome.out, "receive level").limits, "-89 to -81 dBm");
  // The handset reaches 2 % class II RBER at -106 dBm: the search stops
  // about there, below the -102 dBm reference.
  const TableRow sensitivity = row(outcome.out, "sensitivity");
  EXPECT_EQ(sensitivity.limits, "<= -102.0 dBm");
  EXPECT_EQ(sensitivity.result, "PASS");
  const double found = std::stod(sensitivity.value);
  EXPECT_GE(found, -107.0);
  EXPECT_LE(found, -104.0);
  // Leading zeros the driver drops come back in every group.
  EXPECT_EQ(row(outcome.out, "IMEI").value, "001234 00 000001 07");
  EXPECT_EQ(row(outcome.out, "handover to DCS1800").value, "call on DCS1800");
  EXPECT_EQ(row(outcome.out, "handover to DCS1800").result, "PASS");
  EXPECT_EQ(row(outcome.out, "power PCL 7").limits, "13.0 to 19.0 dBm");
  EXPECT_EQ(row(outcome.out, "power PCL 7").result, "PASS");
  EXPECT_EQ(row(outcome.out, "switch off DCS1800").result, "PASS");
}

struct HandsetFault {
  const char *scenario;
  const char *failing_row;
  const char *note;
};

class HandsetFaultTest : public KorvaneRunTest, public ::testing::WithParamInterface<HandsetFault> {};

TEST_P(HandsetFaultTest, FailsTheStepThatShowsIt) {
  const HandsetFault &fault = GetParam();
  const Outcome outcome = run({"--resource", with_scenario(fault.scenario)});
  EXPECT_EQ(outcome.status, 1) << outcome.out;
  const TableRow failing = row(outcome.out, fault.failing_row);
  EXPECT_EQ(failing.result, "FAIL") << outcome.out;
  EXPECT_THAT(failing.note, StartsWith(fault.note)) << outcome.out;
  EXPECT_THAT(last_line(outcome.out), StartsWith(std::string("Verdict: FAIL")));
  EXPECT_THAT(last_line(outcome.out), AllOf(HasSubstr("failed: "), HasSubstr(fault.failing_row)));
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, HandsetFaultTest,
    ::testing::Values(HandsetFault{"handset absent\n", "call", "the handset did not synchronise"},
                      HandsetFault{"handset no-answer\n", "call", "the handset did not answer"},
                      HandsetFault{"handset poor-receiver\n", "class II RBER at -102.0 dBm", ""},
                      // Readings without a result: the library's sentinels, and
                      // the outputs the library does not test, are failures.
                      HandsetFault{"noresult Sig_ReadPow.power *\n", "power PCL 5", "no result"},
                      HandsetFault{"nan NSig_ReadMod.rms *\n", "phase error RMS", "no result"},
                      HandsetFault{"noresult Sig_SensRrepRxl *\n", "receive level", "no report from the handset"},
                      HandsetFault{"noresult Sig_Res_Rfer.class1b *\n", "class Ib RBER at -102.0 dBm", "no result"}));

TEST_F(KorvaneRunTest, AbsentHandsetSkipsTheCallStepsButStillSwitchesOff) {
  const Outcome outcome = run({"--resource", "SIM::scenario=absent"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(row(outcome.out, "call").value, "not established (state 1)");
  for (const char *step : {"power", "modulation", "rxlevel", "errors", "imei"}) {
    EXPECT_EQ(row(outcome.out, step).result, "SKIPPED") << step;
    EXPECT_EQ(row(outcome.out, step).note, "no call on GSM900") << step;
  }
  EXPECT_EQ(row(outcome.out, "switch off GSM900").result, "PASS");
}

struct TesterFault {
  const char *scenario;
  const char *row;
  const char *status;
  const char *note;
};

class TesterFaultTest : public KorvaneRunTest, public ::testing::WithParamInterface<TesterFault> {};

// A failure status of the tester is an error of the step, with the status
// shown, never a pass: the run ends with exit status 2.
TEST_P(TesterFaultTest, IsAnErrorOfItsStep) {
  const Outcome outcome = run({"--resource", with_scenario(GetParam().scenario)});
  EXPECT_EQ(outcome.status, 2) << outcome.out;
  const TableRow failed = row(outcome.out, GetParam().row);
  EXPECT_EQ(failed.result, "ERROR") << outcome.out;
  EXPECT_EQ(failed.status, GetParam().status);
  EXPECT_THAT(failed.note, StartsWith(GetParam().note));
  EXPECT_THAT(last_line(outcome.out), StartsWith("Verdict: ERROR"));
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, TesterFaultTest,
    ::testing::Values(TesterFault{"fail Sig_ConfBssCchChan * -1234\n", "cell GSM900", "-1234", "ConfigCmuGSM failed"},
                      TesterFault{"fail Sig_ReadPow 2 -77\n", "power PCL 12", "-77", "ReadPowerGSM failed"},
                      TesterFault{"fail Sig_ReleaseCallFromCMU * -5\n", "release", "-5", "ReleaseCallGSM failed"}));

TEST_F(KorvaneRunTest, SessionThatDoesNotOpenIsAnError) {
  for (const std::string resource : {"GPIB0::20::INSTR", "SIM::scenario=no-such-handset"}) {
    const Outcome outcome = run({"--resource", resource});
    EXPECT_EQ(outcome.status, 2) << resource;
    const TableRow open = row(outcome.out, "open " + resource);
    EXPECT_EQ(open.result, "ERROR");
    EXPECT_THAT(open.note, StartsWith("the tester session did not open: "));
    EXPECT_NE(std::stol(open.status), 0) << "the status is shown";
    EXPECT_THAT(row(outcome.out, "call").line, IsEmpty()) << "nothing after the session";
    EXPECT_THAT(last_line(outcome.out), StartsWith("Verdict: ERROR"));
  }
}

// Bad plans and options stop before the tester is opened: the simulator
// would create the trace file on opening.
TEST_F(KorvaneRunTest, BadPlansAndOptionsStopBeforeTheTester) {
  const std::string trace = path("trace.txt");
  const std::string plan = file("bad.plan", "cell\ncall 3\n\nerrors -102 frames=many\n");
  struct Case {
    std::vector<std::string> arguments;
    std::string error;
  };
  const Case cases[] = {
      {{"--plan", plan, "--trace", trace}, plan + ":4: frame count must be a whole number, not 'many'\n"},
      {{"--plan", path("missing.plan"), "--trace", trace},
       path("missing.plan") + ": cannot be opened: No such file or directory\n"},
      {{"--band", "gsm1234", "--trace", trace}, "korvane-run: unknown band 'gsm1234'\n"},
      {{"--trace", trace, "--plan"}, "korvane-run: --plan needs a value\n"},
      {{"--trace", trace, "--colour", "red"}, "korvane-run: unknown option '--colour'\n"},
      {{"--resource", "GPIB0::20::INSTR", "--trace", trace},
       "korvane-run: --trace works only with the simulated tester (resource SIM)\n"},
      // A value that is itself an option is no value, unless written with '='.
      {{"--station", "--dry-run", "--trace", trace}, "korvane-run: --station needs a value\n"},
      {{"--trace", trace + ";scenario=absent"},
       "korvane-run: --trace FILE cannot hold ';', which separates the simulated tester's resource options\n"},
      // Plan and limits files: regular files of at most 1 MB; nothing in them is no plan.
      {{"--plan", file("empty.plan", ""), "--trace", trace}, path("empty.plan") + ": the plan has no steps\n"},
      {{"--plan", "/dev/zero", "--trace", trace}, "/dev/zero: is not a regular file\n"},
      {{"--limits", "/dev/zero", "--trace", trace}, "/dev/zero: is not a regular file\n"},
      {{"--plan", file("huge.plan", "cell\n" + std::string(1024 * 1024, '#')), "--trace", trace},
       path("huge.plan") + ": is larger than 1 MB, the most a plan or limits file holds\n"},
  };
  for (const Case &c : cases) {
    const Outcome outcome = run(c.arguments);
    EXPECT_EQ(outcome.status, 2) << c.error;
    EXPECT_THAT(outcome.err, StartsWith(c.error));
    EXPECT_THAT(outcome.out, IsEmpty());
    EXPECT_FALSE(std::ifstream(trace).good()) << c.error;
  }
}

// A named pipe without a writer would hold open() for ever, stop requests
// and all, and a device such as /dev/zero would fill the memory: as a plan,
// as a loss file, beside it as its golden-check state, or as a golden
// handset, each is refused without waiting.
TEST_F(KorvaneRunTest, NamedPipesAndDevicesAsInputFilesAreRefusedAtOnce) {
  const std::string fifo = path("input.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string losses =
      file("bench.toml", "[gsm900]\nchannels = [1, 62]\nuplink_db = [1, 2]\ndownlink_db = [2, 2.5]\n");
  const std::string state = losses + ".golden-check";
  ASSERT_EQ(mkfifo(state.c_str(), 0600), 0);
  struct Case {
    std::vector<std::string> arguments;
    std::string error;
  };
  const Case cases[] = {
      {{"--plan", fifo}, fifo + ": is not a regular file"},
      {{"--losses", fifo}, fifo + ": is not a regular file"},
      {{"--losses", "/dev/zero"}, "/dev/zero: is not a regular file"},
      {{"--losses", losses}, "no golden check of this station's losses (" + state + ": is not a regular file)"},
      {{"--golden-check", fifo, "--losses", losses}, fifo + ": is not a regular file"},
      {{"--losses", file("huge.toml", "# " + std::string(1024 * 1024, '#') + "\n")},
       path("huge.toml") + ": is larger than 1 MB, the most a calibration file holds"},
  };
  for (const Case &c : cases) {
    const Outcome outcome = run(c.arguments);
    EXPECT_EQ(outcome.status, 2) << c.error;
    EXPECT_THAT(outcome.err, HasSubstr(c.error));
  }
}

// Two outputs that are one file would leave one of them, or a mix of both:
// however they are named, they are refused before the run.
TEST_F(KorvaneRunTest, OutputsThatAreOneFileAreRefused) {
  const std::string json = path("a.json");
  const std::string link = path("link.json");
  const std::string hard = path("hard.json");
  std::ofstream(json) << "{\"earlier\": true}\n";
  ASSERT_EQ(symlink(json.c_str(), link.c_str()), 0);
  ASSERT_EQ(::link(json.c_str(), hard.c_str()), 0);
  const std::string dotted = scratch::dir() + "./" + json.substr(scratch::dir().size());
  struct Case {
    std::vector<std::string> arguments;
    std::string error;
  };
  const Case cases[] = {
      {{"--json", json, "--junit", dotted}, "korvane-run: --json and --junit name the same file"},
      {{"--json", json, "--junit", link}, "korvane-run: --json and --junit name the same file"},
      {{"--json", json, "--log", hard}, "korvane-run: --json and --log name the same file"},
      {{"--junit", link, "--trace", json}, "korvane-run: --junit and --trace name the same file"},
      {{"--json", "-", "--junit", "-"}, "korvane-run: --json and --junit both name standard output"},
      // An output over an input would overwrite it before it is read.
      {{"--plan", json, "--log", link}, "korvane-run: --plan and --log name the same file"},
      {{"--limits", hard, "--json", json}, "korvane-run: --limits and --json name the same file"},
  };
  for (const Case &c : cases) {
    const Outcome outcome = run(c.arguments);
    EXPECT_EQ(outcome.status, 2) << c.error;
    EXPECT_THAT(outcome.err, StartsWith(c.error));
    EXPECT_EQ(read(json), "{\"earlier\": true}\n") << c.error;
  }
}

// A link to a file that is not there yet: the file it points to is written
// and the link stays; a link into a folder that does not exist stops the
// program before the tester is opened.
TEST_F(KorvaneRunTest, DanglingLinkAsJsonWritesWhereItPoints) {
  const std::string link = path("d.json");
  const std::string target = path("target.json");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  const Outcome outcome = run({"--json", link});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_THAT(read(target), HasSubstr("\"verdict\": \"PASS\""));
  char pointed[4096] = {};
  ASSERT_GT(readlink(link.c_str(), pointed, sizeof pointed - 1), 0) << "the link stays a link";
  EXPECT_EQ(std::string(pointed), target);

  const std::string nowhere = path("nowhere.json");
  const std::string trace = path("trace.txt");
  ASSERT_EQ(symlink((path("no-such-dir") + "/x.json").c_str(), nowhere.c_str()), 0);
  const Outcome stopped = run({"--json", nowhere, "--trace", trace});
  EXPECT_EQ(stopped.status, 2);
  EXPECT_THAT(stopped.err, StartsWith(nowhere + ": cannot be written: No such file or directory"));
  EXPECT_FALSE(std::ifstream(trace).good()) << "the tester was opened";
}

// Handset after handset into one log: each run's calls under a heading
// with the run's id (as its record has it) and its start time.
TEST_F(KorvaneRunTest, LogOfALoopHasAHeadingPerRun) {
  const std::string log = path("log.txt");
  const std::string outbox = path("outbox");
  ASSERT_EQ(run({"--loop", "2", "--plan", file("cell.plan", "cell\n"), "--log", log, "--outbox", outbox}).status, 0);
  std::vector<std::string> ids;  // the outbox's files are <started>-<id>.json, oldest first
  for (const auto &entry : std::filesystem::directory_iterator(outbox)) {
    const std::string name = entry.path().stem().string();
    ids.push_back(name);
  }
  std::sort(ids.begin(), ids.end());
  ASSERT_EQ(ids.size(), 2u);
  std::istringstream lines(read(log));
  std::vector<std::string> headings;
  std::vector<std::size_t> calls_after;  // the calls under each heading
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("# ", 0) == 0) {
      headings.push_back(line);
      calls_after.push_back(0);
    } else {
      ASSERT_FALSE(calls_after.empty()) << "a call before the first heading: " << line;
      ++calls_after.back();
    }
  }
  ASSERT_EQ(headings.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const std::string id = ids[i].substr(ids[i].find('-') + 1);
    EXPECT_THAT(headings[i], ::testing::MatchesRegex("# run " + id + " started 20[0-9-]+T[0-9:.]+Z"));
    EXPECT_EQ(calls_after[i], calls_after[0]) << "each run's calls under its own heading";
  }
  EXPECT_GT(calls_after[0], 3u);
}

TEST_F(KorvaneRunTest, TraceOptionTracesTheDriverCalls) {
  const std::string trace = path("trace.txt");
  EXPECT_EQ(run({"--trace", trace}).status, 0);
  EXPECT_THAT(read(trace), AllOf(HasSubstr("Sig_CallToMobile"), HasSubstr("Sig_ReadPow")));
}

TEST_F(KorvaneRunTest, JsonReportReadsBackAsTheTable) {
  const std::string report = path("report.json");
  const Outcome outcome = run({"--json", report});
  ASSERT_EQ(outcome.status, 0) << outcome.out;
  const nlohmann::json doc = nlohmann::json::parse(read(report));
  EXPECT_EQ(doc["verdict"], "PASS");
  EXPECT_EQ(doc["exit_status"], 0);
  EXPECT_EQ(doc["resource"], "SIM");
  EXPECT_EQ(doc["band"], "gsm900");
  EXPECT_EQ(doc["plan"], "default plan");
  // The typical test takes about a minute or less.
  EXPECT_LE(doc["duration_s"].get<double>(), 60.0);

  const nlohmann::json &rows = doc["rows"];
  ASSERT_FALSE(rows.empty());
  for (const nlohmann::json &r : rows) {
    const std::string name = r["name"];
    const std::string value_text = r["value_text"];
    EXPECT_EQ(r["result"], "PASS") << name;
    EXPECT_EQ(row(outcome.out, name).value, value_text.empty() ? "-" : value_text) << name;
    if (!r["value"].is_null()) {
      if (!r["low"].is_null()) {
        EXPECT_GE(r["value"].get<double>(), r["low"].get<double>()) << name;
      }
      if (!r["high"].is_null()) {
        EXPECT_LE(r["value"].get<double>(), r["high"].get<double>()) << name;
      }
    }
  }
  const auto power = std::find_if(rows.begin(), rows.end(), [](const nlohmann::json &r) { return r["name"] == "power PCL 5"; });
  ASSERT_NE(power, rows.end());
  EXPECT_EQ((*power)["step"], "power 5 12 19");
  EXPECT_EQ((*power)["low"], 31.0);
  EXPECT_EQ((*power)["high"], 35.0);
  EXPECT_EQ((*power)["status"], 0);
}

TEST_F(KorvaneRunTest, JsonReportOfAFailNamesTheStep) {
  const std::string report = path("report.json");
  const std::string plan = file("call.plan", "cell\ncall 1\nmodulation\nswitchoff\n");
  ASSERT_EQ(run({"--plan", plan, "--json", report, "--resource", "SIM::scenario=absent"}).status, 1);
  const nlohmann::json doc = nlohmann::json::parse(read(report));
  EXPECT_EQ(doc["verdict"], "FAIL");
  EXPECT_EQ(doc["exit_status"], 1);
  EXPECT_EQ(doc["plan"], plan);
  const nlohmann::json &rows = doc["rows"];
  ASSERT_EQ(rows.size(), 5u);  // open, cell, call, modulation, switch off
  EXPECT_EQ(rows[2]["name"], "call");
  EXPECT_EQ(rows[2]["line"], 2);
  EXPECT_EQ(rows[2]["result"], "FAIL");
  EXPECT_EQ(rows[2]["note"].get<std::string>().rfind("the handset did not synchronise", 0), 0u);
  EXPECT_TRUE(rows[2]["value"].is_null());
  EXPECT_EQ(rows[3]["result"], "SKIPPED");
}

}  // namespace

namespace {

// A plan that leaves its call up and its cell on: the clean-up releases the
// call and switches the cell off, and says so in the table.
TEST_F(KorvaneRunTest, CleanUpLeavesTheTesterSafeAfterAnyPlan) {
  const std::string trace = path("trace.txt");
  const Outcome outcome = run({"--plan", file("open.plan", "cell\ncall 1\npower 5\n"), "--trace", trace});
  EXPECT_EQ(outcome.status, 0) << outcome.out;
  EXPECT_EQ(row(outcome.out, "release").note, "the call was still up at the end");
  EXPECT_EQ(row(outcome.out, "switch off GSM900").note, "signalling was still on at the end");
  EXPECT_EQ(row(outcome.out, "switch off GSM900").result, "PASS");
  const std::string text = read(trace);
  const std::string last_action = text.substr(text.rfind("Sig_ProcSignAct("));
  EXPECT_THAT(last_action.substr(0, last_action.find('\n')), EndsWith(", 0) -> 0 [state 0]"));
}

// A state the library does not know as on (the tester's firmware has more
// than the library's 0 to 6): the clean-up switches it off all the same,
// through the driver, and says what it found.
TEST_F(KorvaneRunTest, CleanUpSwitchesOffAStateTheLibraryDoesNotKnow) {
  for (const char *state : {"7", "8", "100", "-1"}) {
    SCOPED_TRACE(state);
    const std::string trace = path("trace.txt");
    const Outcome outcome = run({"--plan", file("cell.plan", "cell lac=random\n"), "--trace", trace, "--resource",
                                 with_scenario(std::string("state GSM900 ") + state + " at 0.5\n")});
    EXPECT_EQ(outcome.status, 0) << outcome.out;
    const TableRow off = row(outcome.out, "switch off GSM900");
    EXPECT_EQ(off.result, "PASS") << outcome.out;
    EXPECT_EQ(off.value, "state 0");
    EXPECT_EQ(off.note, std::string("signalling was in state ") + state +
                            " at the end, which SwitchOffCMU leaves as it is: switched off through the driver");
    const std::string text = read(trace);
    const std::string last_action = text.substr(text.rfind("Sig_ProcSignAct("));
    EXPECT_THAT(last_action.substr(0, last_action.find('\n')), EndsWith(", 0) -> 0 [state 0]"));
    EXPECT_THAT(text, EndsWith("[state 0]\n")) << "the last state the tester had";
    std::remove(trace.c_str());
  }
}

// An option that the plan leaves without effect is said, and the run runs.
TEST_F(KorvaneRunTest, OptionsThePlanDoesNotUseAreSaid) {
  const std::string dual = std::string(KORVANE_PLANS_DIR) + "/dual-band.plan";
  const std::string band_unused = "korvane-run: warning: --band gsm850 is not used: no step of " + dual +
                                  " runs on GSM850 (its steps run on DCS1800, GSM900, bands the plan selects itself)\n";
  const std::string class_unused = "korvane-run: warning: --handset-class 5 is not used: " + dual +
                                   " has no sensitivity or power step on GSM850 (the class sets the reference "
                                   "sensitivity level and the maximum power)\n";
  struct Case {
    std::vector<std::string> arguments;
    std::string err;
  };
  const Case cases[] = {
      {{"--band", "gsm850", "--plan", dual, "--handset-class", "5"}, band_unused + class_unused},
      {{"--band", "gsm850", "--plan", dual}, band_unused},
      {{"--plan", dual, "--handset-class", "5"}, ""},  // its sensitivity step is on GSM900
      {{"--band", "gsm850", "--handset-class", "5"}, ""},  // the default plan tests the band
  };
  for (const Case &c : cases) {
    const Outcome outcome = run(c.arguments);
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_THAT(outcome.out, HasSubstr("Verdict: ")) << "the run runs";
  }
  // The record names the band the run began on, not one no step ran on.
  const std::string json = path("run.json");
  const Outcome outcome = run({"--band", "gsm850", "--plan", dual, "--json", json});
  EXPECT_THAT(outcome.out, StartsWith("korvane-run: " + dual + " on SIM, starting on DCS1800"));
  EXPECT_EQ(nlohmann::json::parse(read(json))["band"], "dcs1800");
}

// A call's line gives the bound that holds, to 0.1 s, and what a stop may
// add: the grace time, and past the step's own deadline the library's waits
// of the step (its polls of 5 s) as well.
TEST_F(KorvaneRunTest, ProgressOfACallGivesItsDeadlineAndWhatAStopAdds) {
  struct Case {
    std::vector<std::string> arguments;
    std::string line;
  };
  const std::string plan = file("lac.plan", "cell lac=random\ncall 3\nrelease\n");
  const Case cases[] = {
      {{"--plan", plan}, "call 3: calling the mobile: up to 50 s for it to synchronise and answer, and up to 46 s "
                         "more past that for its polls to end ... "},
      // 16.04 s of the run, 1 s of it gone: the call has 15.04 s (and takes 15 s).
      {{"--plan", plan, "--run-timeout", "16.04"},
       "call 3: calling the mobile: up to 15 s for it to synchronise and answer, and up to 6 s more past that for "
       "its polls to end ... PASS"},
      {{"--plan", file("call1.plan", "cell\ncall 1 timeout=12.25\n")},
       "call 1 timeout=12.25: calling the mobile: up to 12.3 s for it to synchronise and answer, and up to 26 s "
       "more past that for its polls to end ... "},
  };
  for (const Case &c : cases) {
    const Outcome outcome = run(c.arguments);
    EXPECT_THAT(outcome.out, HasSubstr(c.line)) << outcome.out;
  }
}

// The peak phase error missing: ReadPhaseFreqErrorGSM returns -1, and the
// values the tester did give are judged all the same.
TEST_F(KorvaneRunTest, PartOfAReadingMissingFailsOnlyItsRow) {
  const Outcome outcome = run({"--resource", with_scenario("noresult NSig_ReadMod.peak *\n")});
  EXPECT_EQ(outcome.status, 1) << outcome.out;
  EXPECT_EQ(row(outcome.out, "phase error peak").result, "FAIL");
  EXPECT_EQ(row(outcome.out, "phase error peak").note, "no result");
  for (const char *name : {"phase error RMS", "frequency error"}) {
    EXPECT_EQ(row(outcome.out, name).result, "PASS") << name;
    EXPECT_EQ(row(outcome.out, name).status, "-1") << name;
  }
}

// A reading after a change waits until the handset has followed it: a PCL
// is taken up from the next reporting period, 2 dB a step every 60 ms; a
// report of the level it receives comes a period after the period it
// covers; a channel change or a handover takes its time (the frames it
// misses are erased), and the handset reports afresh on the new channel.
// Read at once, each of these readings would be the value from before the
// change, or none, or the error ratios would count the missed frames.
TEST_F(KorvaneRunTest, ReadingsWaitForTheHandsetToFollowEachChange) {
  const std::string plan = file("changes.plan",
                                "band dcs1800\ncell tch=698 tch-level=-80\n"
                                "band gsm900\ncell tch=62\ncall 3\n"
                                "power 19 5\n"
                                "channel 62 level=-90\nrxlevel\n"
                                "channel 124\nmodulation\npower 12\n"
                                "channel 1\nerrors -90 frames=500\n"
                                "handover dcs1800\nrxlevel\npower 0\n"
                                "release\nswitchoff\n");
  const std::string json = path("run.json"), log = path("log.txt");
  const Outcome outcome = run({"--dry-run", "--plan", plan, "--json", json, "--log", log});
  ASSERT_EQ(outcome.status, 0) << outcome.out << outcome.err;
  const nlohmann::json record = nlohmann::json::parse(read(json));
  std::vector<std::pair<std::string, double>> values;
  for (const nlohmann::json &r : record["rows"]) {
    if (r["value"].is_number()) values.emplace_back(r["name"], r["value"].get<double>());
  }
  // The default handset: 0.3 dB above nominal, reported levels rounded down.
  const std::vector<std::pair<std::string, double>> expected{
      {"power PCL 19", 5.3},   {"power PCL 5", 33.3},  {"receive level", -90.5}, {"phase error RMS", 1.6},
      {"phase error peak", 5.2}, {"frequency error", 0.012}, {"power PCL 12", 19.3},
      {"class Ib RBER at -90.0 dBm", 0.0}, {"class II RBER at -90.0 dBm", 0.0}, {"FER at -90.0 dBm", 0.0},
      {"receive level", -80.5}, {"power PCL 0", 30.3}};
  ASSERT_EQ(values.size(), expected.size()) << outcome.out;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(values[i].first, expected[i].first);
    EXPECT_NEAR(values[i].second, expected[i].second, 0.6) << values[i].first;
  }
  const std::string text = read(log);
  for (const char *reason : {"] wait(the handset's power at PCL 19 (TS 45.008 4.7)) 1.440 s\n",
                             "] wait(the handset's power at PCL 5 (TS 45.008 4.7)) 1.260 s\n",
                             "] wait(the handset's channel and power (TS 45.008 4.7))",
                             "] wait(the handset on its new channel (TS 45.010 6.6))",
                             "] wait(the handset's report of the level it receives (TS 45.008 8.4))"}) {
    EXPECT_THAT(text, HasSubstr(reason));
  }
}

// A power step's default deadline holds the handset's settling: 40 swings
// between the band's highest and lowest power wait 1.26 s each, more than
// the library's waits (a retry for each PCL) and the margin allow.
TEST_F(KorvaneRunTest, APowerStepsDefaultDeadlineHoldsItsSettlingWaits) {
  std::string swings = "power";
  for (int i = 0; i < 20; ++i) swings += " 19 5";
  const Outcome outcome = run({"--dry-run", "--plan", file("swings.plan", "cell\ncall 3\n" + swings + "\nrelease\n")});
  EXPECT_EQ(outcome.status, 0) << outcome.out;
  EXPECT_EQ(row(outcome.out, "power PCL 19").result, "PASS");
  EXPECT_THAT(outcome.out, HasSubstr("On a bench this plan takes about 67 s.\n"));
}

// The rows of a quantity in a record, as (row, the middle of its limits).
std::vector<std::pair<nlohmann::json, double>> rows_of(const nlohmann::json &record, const std::string &quantity) {
  std::vector<std::pair<nlohmann::json, double>> rows;
  for (const nlohmann::json &r : record["rows"]) {
    if (r["quantity"] != quantity) continue;
    const double middle = r["low"].is_number() && r["high"].is_number()
                              ? (r["low"].get<double>() + r["high"].get<double>()) / 2
                              : 0.0;
    rows.emplace_back(r, middle);
  }
  return rows;
}

// TS 45.008 8.1.2: +-4 dB from -110 to -70 dBm, +-6 dB above. A handset
// that reports 5.5 dB high meets it from -48 to -68 dBm and fails below.
TEST_F(KorvaneRunTest, TheReceiveLevelPlanHoldsEachLevelToItsTolerance) {
  const std::string json = path("run.json");
  const Outcome outcome = run({"--dry-run", "--resource", with_scenario("set path_loss -5.5\n"), "--plan",
                               std::string(KORVANE_PLANS_DIR) + "/rx-level-reporting-gsm900.plan", "--json", json});
  ASSERT_EQ(outcome.status, 1) << outcome.out << outcome.err;
  const auto rows = rows_of(nlohmann::json::parse(read(json)), "rx_level");
  ASSERT_EQ(rows.size(), 17u);
  for (const auto &[r, sent] : rows) {
    EXPECT_EQ(r["result"], sent > -70.0 ? "PASS" : "FAIL") << sent << ": " << r["value"] << " " << r["note"];
    EXPECT_EQ(r["high"].get<double>() - sent, sent > -70.0 ? 6.0 : 4.0) << sent;
  }
}

// TS 45.005 4.1.1: a class 5 GSM900 handset gives 29 dBm +-2 dB at PCL 5 to
// 7 and the PCL table below; every two adjacent levels of the plan are a
// step of 2 +-1.5 dB, except among those it gives its maximum at.
TEST_F(KorvaneRunTest, TheTransmitPowerPlanFollowsThePowerClassAndJudgesItsSteps) {
  const std::string json = path("run.json");
  const std::string plan = std::string(KORVANE_PLANS_DIR) + "/tx-power-gsm900.plan";
  Outcome outcome = run({"--dry-run", "--plan", plan, "--json", json});
  ASSERT_EQ(outcome.status, 0) << outcome.out << outcome.err;
  EXPECT_EQ(rows_of(nlohmann::json::parse(read(json)), "power_step").size(), 3u * 14u);

  outcome = run({"--dry-run", "--resource", with_scenario("set max_power_gsm900 29\n"), "--handset-class", "5",
                 "--plan", plan, "--json", json});
  ASSERT_EQ(outcome.status, 0) << outcome.out << outcome.err;
  const nlohmann::json record = nlohmann::json::parse(read(json));
  for (const auto &[r, middle] : rows_of(record, "power")) {
    if (r["pcl"].get<int>() <= 7) {
      EXPECT_EQ(middle, 29.0) << r["name"];
    }
  }
  const auto steps = rows_of(record, "power_step");
  EXPECT_EQ(steps.size(), 3u * 12u);  // none from PCL 5 to 6 or 6 to 7
  for (const auto &[r, middle] : steps) EXPECT_EQ(r["result"], "PASS") << r["name"] << " " << r["value"];
}

// The simulator's default handset meets class II RBER 2 % at -106 dBm and
// its FER is 0.02 % at -105 dBm: a search over enough frames a level finds
// -106 or -105 dBm, whatever the seed; over 500 frames a single erased frame
// at -105 dBm (10 % of the time) stopped it at -104 dBm (seeds 9 and 20).
TEST_F(KorvaneRunTest, TheSensitivitySearchIsNotStoppedByOneErasedFrame) {
  const std::string plan = file("search.plan", "cell\ncall 3\nsensitivity -100 -110\n");
  const std::string json = path("run.json");
  for (int seed = 1; seed <= 20; ++seed) {
    const Outcome outcome =
        run({"--dry-run", "--resource", "SIM::seed=" + std::to_string(seed), "--plan", plan, "--json", json});
    ASSERT_NE(outcome.status, 2) << outcome.err;
    std::optional<double> found;
    const nlohmann::json record = nlohmann::json::parse(read(json));
    for (const nlohmann::json &r : record["rows"]) {
      if (r["quantity"] == "sensitivity" && r["value"].is_number()) found = r["value"].get<double>();
    }
    EXPECT_TRUE(found == -106.0 || found == -105.0) << "seed " << seed << ": " << found.value_or(0.0);
  }
}

// The dry run's estimate is the virtual time the run took, which is made of
// the export calls' durations in the log, one line per call, and the
// station's own waits between them.
TEST_F(KorvaneRunTest, DryRunPredictsTheBenchTimeFromTheExportsItCalls) {
  const std::string log = path("log.txt");
  const std::string json = path("run.json");
  const Outcome outcome = run({"--dry-run", "--log", log, "--json", json});
  ASSERT_EQ(outcome.status, 0) << outcome.out << outcome.err;
  const double virtual_time = korvane::run::dry_run_clock().now();
  const nlohmann::json record = nlohmann::json::parse(read(json));
  EXPECT_EQ(record["dry_run"], true);
  EXPECT_EQ(record["bench_estimate_s"], virtual_time);
  // 15 s of call set-up, the library's 0.5 s before the receive level, the
  // tester's measuring (10 bursts for each power and modulation reading,
  // 6000 frames for the error ratios, a TDMA frame being 120/26 ms), and the
  // station's waits for the handset to take up each PCL: from the next
  // reporting period (480 ms), 60 ms a 2 dB step after the first, the first
  // PCL coming from any other (14 steps).
  EXPECT_THAT(outcome.out, HasSubstr("On a bench this plan takes about 46 s.\n"));

  std::istringstream lines(read(log));
  double sum = 0.0;
  std::vector<std::string> exports;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("# run ", 0) == 0) continue;  // the run's heading
    // "15.000 line 0 [power 5 12 19] ReadPowerGSM(4097, ->33.31, 1) -> 0 state 3 0.000 s"
    const auto bracket = line.find("] ");
    exports.push_back(line.substr(bracket + 2, line.find('(') - bracket - 2));
    const auto end = line.rfind(" s");
    sum += std::stod(line.substr(line.rfind(' ', end - 1) + 1));
  }
  EXPECT_NEAR(sum, virtual_time, 0.01);  // each duration is rounded to 1 ms
  EXPECT_EQ(exports.front(), "RSCMU_init");
  EXPECT_EQ(exports.back(), "RSCMU_close");
  EXPECT_EQ(std::count(exports.begin(), exports.end(), "ReadPowerGSM"), 3);
  EXPECT_EQ(std::count(exports.begin(), exports.end(), "wait"), 3);
  EXPECT_THAT(read(log), AllOf(HasSubstr("] wait(the handset's power at PCL 5 (TS 45.008 4.7)) 1.260 s\n"),
                               HasSubstr("] wait(the handset's power at PCL 12 (TS 45.008 4.7)) 0.840 s\n"),
                               HasSubstr("] wait(the handset's power at PCL 19 (TS 45.008 4.7)) 0.840 s\n")));
  // The set-up's polls: the handset camps after 3 s and answers 2 s after the request.
  EXPECT_THAT(read(log), AllOf(HasSubstr("0.000 line 0 [call 3] CallToMobileGSM("),
                               HasSubstr(", ->3, 3) -> 0 state 3 15.000 s\n")));
  EXPECT_THAT(read(log), AllOf(::testing::ContainsRegex("ReadPowerGSM\\(.*\\) -> 0 state - 0.046 s\n"),
                               ::testing::ContainsRegex("ReadPhaseFreqErrorGSM\\(.*\\) -> 0 state - 0.046 s\n"),
                               ::testing::ContainsRegex("ReadFERGSM\\(.*, 6000, .*\\) -> 0 state 3 27.692 s\n")));
}

TEST_F(KorvaneRunTest, ExistingJsonSurvivesARunThatFailsToStart) {
  const std::string json = file("run.json", "{\"earlier\": true}\n");
  for (const std::vector<std::string> &arguments :
       {std::vector<std::string>{"--json", json, "--plan", file("bad.plan", "cell\ncall x\n")},
        std::vector<std::string>{"--json", json, "--colour", "red"},
        std::vector<std::string>{"--json", json, "--log", path("no-such-dir") + "/log.txt"}}) {
    EXPECT_EQ(run(arguments).status, 2);
    EXPECT_EQ(read(json), "{\"earlier\": true}\n");
  }
}

TEST_F(KorvaneRunTest, CommandLine) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string out;  // the start of standard output
    std::string err;  // the start of standard error
  };
  const Case cases[] = {
      {{"--band=dcs1800", "--plan", file("p.plan", "cell\n")}, 0, "korvane-run: " + path("p.plan") + " on SIM, starting on DCS1800", ""},
      {{"--resource=SIM", "--resource", "SIM::scenario=absent"}, 2, "", "korvane-run: --resource is given twice\n"},
      {{"--band", "gsm900", "--band=gsm850"}, 2, "", "korvane-run: --band is given twice\n"},
      {{"--version"}, 0, "korvane-run ", ""},
      {{"--help"}, 0, "usage: korvane-run", ""},
      {{"--dry-run=yes"}, 2, "", "korvane-run: --dry-run takes no value\n"},
      {{"--step-timeout", "0"}, 2, "", "korvane-run: --step-timeout takes a number of seconds above 0, not '0'\n"},
      {{"--run-timeout=soon"}, 2, "", "korvane-run: --run-timeout takes a number of seconds above 0, not 'soon'\n"},
      {{"--station="}, 2, "", "korvane-run: --station needs a value\n"},
      {{"--plan", std::string("a\x01") + std::string(60, 'b')}, 2, "", "a\x01"},
      {{"plan.txt"}, 2, "", "korvane-run: unexpected 'plan.txt'\n"},
      {{std::string("--\x7f") + std::string(60, 'x')}, 2, "",
       "korvane-run: unknown option '--\\x7f" + std::string(37, 'x') + "...'\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.arguments.front());
    const Outcome outcome = run(c.arguments);
    EXPECT_EQ(outcome.status, c.status) << outcome.out << outcome.err;
    EXPECT_THAT(outcome.out, StartsWith(c.out));
    EXPECT_THAT(outcome.err, StartsWith(c.err));
    if (c.out.empty()) {
      EXPECT_THAT(outcome.out, IsEmpty());
    }
  }
  const std::string help = run({"--help"}).out;
  for (const char *word : {"--step-timeout", "--dry-run", "sensitivity FROM TO", "handover B", "timeout=SECONDS",
                           "no-answer", "drops-call", "3 aborted"}) {
    EXPECT_THAT(help, HasSubstr(word));
  }
}

}  // namespace

namespace {

// The limits in force: built in, then the limits file's, then the step's own;
// the table shows them and judges by them.
TEST_F(KorvaneRunTest, LimitsFileAndStepLimits) {
  const std::string limits = file("bench.limits", "phase_error_rms high=1.0\npower band=gsm900 pcl=12 low=19.5\n");
  const std::string plan = file("limits.plan",
                                "cell\ncall\npower 5 high=33.0\npower 12\nmodulation phase_error_peak.high=4 high=none\n"
                                "release\nswitchoff\n");
  const Outcome outcome = run({"--limits", limits, "--plan", plan});
  EXPECT_EQ(outcome.status, 1) << outcome.out << outcome.err;
  EXPECT_EQ(row(outcome.out, "power PCL 5").limits, "31.0 to 33.0 dBm");  // the step's high
  EXPECT_EQ(row(outcome.out, "power PCL 5").result, "FAIL");              // 33.3 dBm
  EXPECT_EQ(row(outcome.out, "power PCL 12").limits, "19.5 to 22.0 dBm");  // the file's low
  EXPECT_EQ(row(outcome.out, "phase error RMS").limits, "-");  // plain high= is RMS's: none
  EXPECT_EQ(row(outcome.out, "phase error RMS").result, "PASS");
  EXPECT_EQ(row(outcome.out, "phase error peak").limits, "<= 4.0 deg");
  EXPECT_EQ(row(outcome.out, "phase error peak").result, "FAIL");  // 5.1 degrees
}

TEST_F(KorvaneRunTest, BadLimitsFileStopsBeforeTheTester) {
  const std::string trace = path("trace.txt");
  const std::string limits = file("bad.limits", "power high=35\nfer hihg=1\n");
  const Outcome outcome = run({"--limits", limits, "--trace", trace});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_THAT(outcome.err, StartsWith(limits + ":2: "));
  EXPECT_FALSE(std::ifstream(trace).good());
}

}  // namespace
