// korvane-run from the command line to the results table and the JSON
// report, against the real library code and the simulated tester, in
// virtual time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "lib/app.h"
#include "sim_clock.h"
#include "support/scratch_dir.h"
#include "support/simulator_fixture.h"
#include "support/virtual_clock.h"
#include "tools/json_reader.h"

using ::testing::AllOf;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace {

class KorvaneRunTest : public SimulatorFixture {
 protected:
  struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
  };

  static Outcome run(const std::vector<std::string> &arguments) {
    std::ostringstream out, err;
    Outcome outcome;
    outcome.status = korvane::run::run_command_line(arguments, {out, err, virtual_clock::now});
    outcome.out = out.str();
    outcome.err = err.str();
    return outcome;
  }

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
  };
  const Case cases[] = {
      {"gsm850", {{"power PCL 5", "31.0 to 35.0 dBm"}, {"power PCL 12", "16.0 to 22.0 dBm"}, {"power PCL 19", "0.0 to 10.0 dBm"}}},
      {"gsm900", {{"power PCL 5", "31.0 to 35.0 dBm"}, {"power PCL 12", "16.0 to 22.0 dBm"}, {"power PCL 19", "0.0 to 10.0 dBm"}}},
      {"dcs1800", {{"power PCL 0", "28.0 to 32.0 dBm"}, {"power PCL 7", "13.0 to 19.0 dBm"}, {"power PCL 15", "-5.0 to 5.0 dBm"}}},
      {"pcs1900", {{"power PCL 0", "28.0 to 32.0 dBm"}, {"power PCL 7", "13.0 to 19.0 dBm"}, {"power PCL 15", "-5.0 to 5.0 dBm"}}},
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
    const std::pair<const char *, const char *> judged[] = {
        {"call", "state 3"},
        {"phase error RMS", "<= 5.0 deg"},
        {"phase error peak", "<= 20.0 deg"},
        {"frequency error", "-0.100 to 0.100 ppm"},
        {"receive level", "-74 to -66 dBm"},
        {"class Ib RBER at -102.0 dBm", "<= 0.400 %"},
        {"class II RBER at -102.0 dBm", "<= 2.000 %"},
        {"FER at -102.0 dBm", "<= 0.100 %"},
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
  EXPECT_THAT(progress[2], AllOf(StartsWith("[0.0 s] call 3: calling the mobile: waits up to 20 s for it to "
                                            "synchronise, then up to 20 s for it to answer ... "),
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
      {{"--plan", path("missing.plan"), "--trace", trace}, path("missing.plan") + ": cannot be opened\n"},
      {{"--band", "gsm1234", "--trace", trace}, "korvane-run: unknown band 'gsm1234'\n"},
      {{"--trace", trace, "--plan"}, "korvane-run: --plan needs a value\n"},
      {{"--trace", trace, "--colour", "red"}, "korvane-run: unknown option '--colour'\n"},
      {{"--resource", "GPIB0::20::INSTR", "--trace", trace},
       "korvane-run: --trace works only with the simulated tester (resource SIM)\n"},
  };
  for (const Case &c : cases) {
    const Outcome outcome = run(c.arguments);
    EXPECT_EQ(outcome.status, 2) << c.error;
    EXPECT_THAT(outcome.err, StartsWith(c.error));
    EXPECT_THAT(outcome.out, IsEmpty());
    EXPECT_FALSE(std::ifstream(trace).good()) << c.error;
  }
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
  const json::Value doc = json::parse(read(report));
  EXPECT_EQ(doc["verdict"].text, "PASS");
  EXPECT_EQ(doc["exit_status"].number, 0);
  EXPECT_EQ(doc["resource"].text, "SIM");
  EXPECT_EQ(doc["band"].text, "gsm900");
  EXPECT_EQ(doc["plan"].text, "default plan");
  // The typical test takes about a minute or less.
  EXPECT_LE(doc["elapsed_s"].number, 60.0);

  const auto &rows = doc["rows"].items;
  ASSERT_FALSE(rows.empty());
  for (const json::Value &r : rows) {
    const std::string name = r["name"].text;
    EXPECT_EQ(r["result"].text, "PASS") << name;
    EXPECT_EQ(row(outcome.out, name).value, r["value_text"].text.empty() ? "-" : r["value_text"].text) << name;
    EXPECT_EQ(row(outcome.out, name).limits, r["limits"].text.empty() ? "-" : r["limits"].text) << name;
    if (!r["value"].is_null()) {
      if (!r["low"].is_null()) {
        EXPECT_GE(r["value"].number, r["low"].number) << name;
      }
      if (!r["high"].is_null()) {
        EXPECT_LE(r["value"].number, r["high"].number) << name;
      }
    }
  }
  const auto power = std::find_if(rows.begin(), rows.end(), [](const json::Value &r) { return r["name"].text == "power PCL 5"; });
  ASSERT_NE(power, rows.end());
  EXPECT_EQ((*power)["step"].text, "power 5 12 19");
  EXPECT_EQ((*power)["low"].number, 31.0);
  EXPECT_EQ((*power)["high"].number, 35.0);
  EXPECT_EQ((*power)["status"].number, 0);
}

TEST_F(KorvaneRunTest, JsonReportOfAFailNamesTheStep) {
  const std::string report = path("report.json");
  const std::string plan = file("call.plan", "cell\ncall 1\nmodulation\nswitchoff\n");
  ASSERT_EQ(run({"--plan", plan, "--json", report, "--resource", "SIM::scenario=absent"}).status, 1);
  const json::Value doc = json::parse(read(report));
  EXPECT_EQ(doc["verdict"].text, "FAIL");
  EXPECT_EQ(doc["exit_status"].number, 1);
  EXPECT_EQ(doc["plan"].text, plan);
  const auto &rows = doc["rows"].items;
  ASSERT_EQ(rows.size(), 5u);  // open, cell, call, modulation, switch off
  EXPECT_EQ(rows[2]["name"].text, "call");
  EXPECT_EQ(rows[2]["line"].number, 2);
  EXPECT_EQ(rows[2]["result"].text, "FAIL");
  EXPECT_EQ(rows[2]["note"].text.rfind("the handset did not synchronise", 0), 0u);
  EXPECT_TRUE(rows[2]["value"].is_null());
  EXPECT_EQ(rows[3]["result"].text, "SKIPPED");
}

}  // namespace
