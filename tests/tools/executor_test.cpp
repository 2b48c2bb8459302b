// The executor and the watchdog as a run meets them, through the command
// line, against the real library code and the simulated tester in virtual
// time: what the driver sees with and without observers, a cell step that
// fails part way, a handset that the station's check refuses, and a stop
// that lands just before an export switches the cell on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "cli/command_line.h"
#include "plan/plan.h"
#include "run/executor.h"
#include "run/run_clock.h"
#include "sim_clock.h"
#include "sim_testing.h"
#include "tools/dry_run_fixture.h"
#include "support/scratch_dir.h"
#include "sys/stop_requests.h"
#include <nlohmann/json.hpp>

#include "ui/page_state.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class ExecutorTest : public DryRunTest {
 public:
  // Each run from virtual time 0; `out` gets standard output and error.
  static int run(const std::vector<std::string> &arguments, std::string *out = nullptr) {
    korvane::run::dry_run_clock().reset();
    const Outcome outcome = run_program(arguments);
    if (out) *out = outcome.out + outcome.err;
    return outcome.status;
  }
  static std::string path(const std::string &name) {
    return scratch::dir() + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" + name;
  }
  static std::string file(const std::string &name, const std::string &text) {
    std::ofstream(path(name)) << text;
    return path(name);
  }
  static std::vector<std::string> lines(const std::string &file_path) {
    std::ifstream in(file_path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The driver calls of a trace, without the first line (it names the trace
  // file), and with the sessions numbered from the base session's: each run
  // of a process gets new ones.
  static std::vector<std::string> driver_calls(const std::string &trace) {
    std::vector<std::string> calls = lines(trace);
    if (calls.empty()) return calls;
    const std::string first = calls.front();
    const unsigned long base = std::stoul(first.substr(first.find("init(") + 5));
    calls.erase(calls.begin());
    for (std::string &call : calls) {
      for (unsigned long k = 0; k <= 4; ++k) {
        const std::string session = std::to_string(base + k);
        for (auto at = call.find(session); at != std::string::npos; at = call.find(session, at)) {
          call.replace(at, session.size(), "session " + std::to_string(k));
        }
      }
    }
    return calls;
  }
};

// An observer never changes what the driver sees: the log reads nothing of
// its own from the driver.
TEST_F(ExecutorTest, ALoggedRunMakesTheSameDriverCalls) {
  const std::string plain = path("plain.trace"), logged = path("logged.trace");
  ASSERT_EQ(run({"--trace", plain}), 0);
  ASSERT_EQ(run({"--trace", logged, "--log", path("log.txt")}), 0);
  EXPECT_EQ(driver_calls(logged), driver_calls(plain));
  EXPECT_GT(driver_calls(plain).size(), 50u);
  // The log still shows the state an export wrote, and "-" where it writes none.
  const std::vector<std::string> log = lines(path("log.txt"));
  EXPECT_THAT(log, ::testing::Contains(HasSubstr(", ->3, 3) -> 0 state 3 15.000 s")));
  EXPECT_THAT(log, ::testing::Contains(::testing::MatchesRegex(".*ReadPowerGSM\\(.*\\) -> 0 state - [0-9.]+ s")));
}

// The four exports of a cell set-up build one cell: once one has failed the
// step ends, and its row says which one.
TEST_F(ExecutorTest, CellStepEndsAtItsFirstFailedExport) {
  const std::string scenario = file("scenario.txt", "fail Sig_ConfBssCchChan 1 -1003\n");
  std::string out;
  EXPECT_EQ(run({"--resource", "SIM::scenario=" + scenario, "--plan", file("cell.plan", "cell\n"), "--log",
                 path("log.txt")},
                &out),
            2);
  const std::vector<std::string> log = lines(path("log.txt"));
  EXPECT_THAT(log, ::testing::Contains(HasSubstr("ConfigCmuGSM(")));
  for (const char *later : {"AdvanceConfigCmuGSM(", "SetTchNumberGSM(", "SetTchLevelGSM("}) {
    EXPECT_THAT(log, ::testing::Each(Not(HasSubstr(later)))) << later;
  }
  EXPECT_THAT(out, HasSubstr("cell: setting up the GSM900 cell ... ERROR: cell GSM900, ConfigCmuGSM failed"));
}

// An observer of the run (the operator's page is one) is told the run's
// events in order, the last one with the complete report.
class RecordingObserver : public korvane::run::RunObserver {
 public:
  void run_started(const korvane::plan::Plan &plan) override { events.push_back("run " + plan.source); }
  void unit_started(const korvane::run::Unit &unit) override { events.push_back("start " + unit.name); }
  void unit_ended(const korvane::run::Unit &unit, const std::vector<korvane::result::Row> &rows) override {
    events.push_back("end " + unit.name + " " + std::to_string(rows.size()));
  }
  void run_ended(const korvane::result::Report &report) override {
    events.push_back(std::string("verdict ") + korvane::result::verdict_name(report.verdict()));
  }
  std::vector<std::string> events;
};

TEST_F(ExecutorTest, ObserversFollowTheRun) {
  std::istringstream text("cell\ncall 3\npower 5 12\nrelease\n");
  const auto plan = std::get<korvane::plan::Plan>(korvane::plan::parse_plan(text, "o.plan", korvane::bands::Band::kGsm900));
  RecordingObserver observer;
  std::ostringstream progress;
  korvane::run::dry_run_clock().reset();
  const korvane::run::RunResult result = korvane::run::run_plan(
      plan, {"SIM", progress, korvane::run::dry_run_clock(), {}, nullptr, nullptr, {&observer}});
  EXPECT_FALSE(result.export_left_running);
  EXPECT_THAT(observer.events,
              ::testing::ElementsAre("run o.plan", "start open SIM", "end open SIM 1", "start cell", "end cell 1",
                                     "start call 3", "end call 3 1", "start power 5 12", "end power 5 12 2",
                                     "start release", "end release 1", "verdict PASS"));
}

// The operator's page shows a band step with the band it selects.
TEST_F(ExecutorTest, ThePageShowsABandStepWithTheBandItSelects) {
  std::istringstream text("band dcs1800\ncell\nband gsm900\ncell\n");
  const auto plan = std::get<korvane::plan::Plan>(korvane::plan::parse_plan(text, "b.plan", korvane::bands::Band::kGsm900));
  korvane::ui::PageState page("line-1");
  page.run_started(plan);
  const nlohmann::json state = nlohmann::json::parse(page.snapshot_json());
  std::vector<std::string> bands;
  for (const auto &step : state["run"]["steps"]) bands.push_back(step["band"]);
  EXPECT_THAT(bands, ::testing::ElementsAre("DCS1800", "DCS1800", "GSM900", "GSM900"));
}

// The rows of a run as the table shows them: "name | result | note" per row.
std::vector<std::string> table_rows(const std::string &out) {
  std::vector<std::string> rows;
  std::istringstream lines(out.substr(out.find("\nStep ") + 1));
  std::string header, rule;
  std::getline(lines, header);
  std::getline(lines, rule);
  const std::size_t result_at = header.find("Result"), note_at = header.find("Note");
  for (std::string line; std::getline(lines, line) && !line.empty();) {
    const std::string name = line.substr(0, line.find("  "));
    const std::string result = line.substr(result_at, line.find(' ', result_at) - result_at);
    rows.push_back(name + " | " + result + " | " + (line.size() > note_at ? line.substr(note_at) : ""));
  }
  return rows;
}

// A call that drops is one FAIL of the call, found by the station reading
// the state after a reading without a result; the steps that need the call
// after it are skipped for that reason.
TEST_F(ExecutorTest, ADroppedCallIsReportedOnceAsTheCall) {
  const std::string scenario = file("scenario.txt", "set drop_after 4\n");
  std::string out;
  EXPECT_EQ(run({"--resource", "SIM::scenario=" + scenario, "--plan",
                 file("drop.plan", "cell\ncall 3\nrxlevel\nrxlevel\nrxlevel\nmodulation\nerrors -102\nrelease\n")},
                &out),
            1);
  EXPECT_THAT(table_rows(out),
              ::testing::ElementsAre(
                  HasSubstr("open SIM"), "cell GSM900 | PASS | ", "call | PASS | ", "receive level | PASS | ",
                  "call lost | FAIL | call lost (state 2) during rxlevel",
                  "rxlevel | SKIPPED | not run: call lost (state 2) during rxlevel",
                  "modulation | SKIPPED | not run: call lost (state 2) during rxlevel",
                  "errors | SKIPPED | not run: call lost (state 2) during rxlevel",
                  "release | PASS | no call was up (state 2)", HasSubstr("switch off GSM900 | PASS")));
}

// The state is read before each step that needs the call: a call gone
// before the step is found there, and the step is not run. The call goes
// while the DCS1800 cell is set up, which waits 1 s for its random LAC.
TEST_F(ExecutorTest, ACallGoneBeforeAStepIsFoundBeforeIt) {
  const std::string scenario = file("scenario.txt", "state GSM900 2 at 15.5\n");
  const std::string plan = "band dcs1800\ncell\nband gsm900\ncell\ncall 3\nband dcs1800\ncell lac=random\n"
                           "band gsm900\nimei\n";
  std::string out;
  EXPECT_EQ(run({"--resource", "SIM::scenario=" + scenario, "--plan", file("gone.plan", plan), "--log", path("log.txt")},
                &out),
            1);
  EXPECT_THAT(table_rows(out), ::testing::Contains("call lost | FAIL | call lost (state 2) before imei"));
  const std::vector<std::string> log = lines(path("log.txt"));
  EXPECT_THAT(log, ::testing::Each(Not(HasSubstr("ReadImeiGSM"))));
  EXPECT_THAT(log, ::testing::Contains(::testing::ContainsRegex("\\[imei\\] ReadDeviceStateGSM\\([0-9]+, ->2\\) -> 0 state 2")));
}

// A cell that was not set up runs nothing that depends on it.
TEST_F(ExecutorTest, AFailedCellSkipsWhatDependsOnIt) {
  const std::string scenario = file("scenario.txt", "fail Sig_ConfBssTchTim 1 -1003\n");
  std::string out;
  EXPECT_EQ(run({"--resource", "SIM::scenario=" + scenario}, &out), 2);
  const std::string why = "not run: the GSM900 cell was not set up (AdvanceConfigCmuGSM failed: "
                          "Sig_ConfBssTchTim: failure injected by the scenario)";
  EXPECT_THAT(table_rows(out),
              ::testing::ElementsAre(HasSubstr("open SIM"),
                                     "cell GSM900 | ERROR | AdvanceConfigCmuGSM failed: Sig_ConfBssTchTim: failure "
                                     "injected by the scenario",
                                     "call | SKIPPED | " + why, "power | SKIPPED | " + why,
                                     "modulation | SKIPPED | " + why, "rxlevel | SKIPPED | " + why,
                                     "errors | SKIPPED | " + why, "imei | SKIPPED | " + why,
                                     "release | PASS | no call was up (state 0)", "switch off GSM900 | PASS | "));
  EXPECT_THAT(out, HasSubstr("asked: BCCH 30 at -60.0 dBm, TCH 62 at -70.0 dBm, timeslot 3"));
}

// The station's check of a handset by its IMEI (the retest rule), with the
// answer it is made to give.
class FakeHandsetCheck : public korvane::run::HandsetCheck {
 public:
  explicit FakeHandsetCheck(std::string refusal, bool answers = true)
      : refusal_(std::move(refusal)), answers_(answers) {}
  void imei_read(const std::string &imei) override { told = imei; }
  bool settled() const override { return told.empty() || answers_; }
  std::string refusal() const override { return told.empty() || !answers_ ? "" : refusal_; }
  std::string told;

 private:
  const std::string refusal_;
  const bool answers_;
};

// The dry run's clock, taken as a bench's real time: the run does not know
// that its waits pass at once.
class BenchTime : public korvane::run::RunClock {
 public:
  double now() const override { return korvane::run::dry_run_clock().now(); }
  void wait(double seconds) override { korvane::run::dry_run_clock().wait(seconds); }
  void hold_at(double t) override { korvane::run::dry_run_clock().hold_at(t); }
};

korvane::run::RunResult run_checked(const std::string &plan_text, korvane::run::HandsetCheck &check,
                                    korvane::run::RunClock &clock, std::ostream &progress) {
  std::istringstream text(plan_text);
  static korvane::plan::Plan plan;  // a worker that is given up may still read it
  plan = std::get<korvane::plan::Plan>(korvane::plan::parse_plan(text, "c.plan", korvane::bands::Band::kGsm900));
  korvane::run::dry_run_clock().reset();
  korvane::run::RunContext context{"SIM", progress, clock, {}, nullptr, nullptr, {}};
  context.handset_check = &check;
  return korvane::run::run_plan(plan, context);
}

std::vector<std::string> row_lines(const korvane::result::Report &report) {
  std::vector<std::string> rows;
  for (const korvane::result::Row &row : report.rows) {
    rows.push_back(row.name + " | " + korvane::result::verdict_name(row.verdict) + " | " + row.note);
  }
  return rows;
}

// A handset refused once its IMEI is read is stopped as a handset that
// failed its step is: the steps left are skipped, signalling goes off, the
// worker releases the call and closes the session, and the verdict is REWORK.
TEST_F(ExecutorTest, AHandsetRefusedByItsImeiIsStoppedAsRework) {
  FakeHandsetCheck check("send to rework: IMEI 351234 05 012345 01 failed 3 of its 3 runs");
  std::ostringstream progress;
  const korvane::run::RunResult result =
      run_checked("cell\ncall 3\nimei\npower 5\nrelease\n", check, korvane::run::dry_run_clock(), progress);
  EXPECT_EQ(check.told, "351234 05 012345 01");
  EXPECT_FALSE(result.export_left_running);
  const korvane::result::Report &report = result.report;
  EXPECT_EQ(report.verdict(), korvane::result::Verdict::kRework);
  EXPECT_EQ(report.exit_status(), 1);
  EXPECT_EQ(report.rework, "send to rework: IMEI 351234 05 012345 01 failed 3 of its 3 runs");
  EXPECT_THAT(row_lines(report),
              ::testing::ElementsAre(HasSubstr("open SIM | PASS"), "cell GSM900 | PASS | ", "call | PASS | ",
                                     "IMEI | PASS | ", "power 5 | SKIPPED | not run: the handset is sent to rework",
                                     "release | SKIPPED | not run: the handset is sent to rework",
                                     "switch off GSM900 | PASS | signalling switched off to stop the run"));
  EXPECT_THAT(progress.str(), HasSubstr("send to rework: IMEI"));
}

// On a bench the run never waits for the check: an answer that does not
// come (a database that is locked) holds nothing up.
TEST_F(ExecutorTest, ABenchRunDoesNotWaitForTheCheck) {
  FakeHandsetCheck check("never given", false);
  BenchTime bench;
  std::ostringstream progress;
  const korvane::run::RunResult result = run_checked("cell\ncall 3\nimei\npower 5\nrelease\n", check, bench, progress);
  EXPECT_FALSE(check.told.empty());
  EXPECT_EQ(result.report.verdict(), korvane::result::Verdict::kPass) << progress.str();
  EXPECT_THAT(row_lines(result.report), ::testing::Contains("release | PASS | "));
}

// The operator at a plan's prompt, who answers (or does nothing, or stops
// the run) at the worker's n-th look.
class FakeOperator : public korvane::run::OperatorPrompter {
 public:
  enum class Then { kContinue, kNothing, kStop };
  FakeOperator(int looks, Then then) : answer_at_(looks), then_(then) {}
  void ask(const std::string &text, double timeout_s) override {
    asked.push_back(text + " within " + std::to_string(static_cast<int>(timeout_s)) + " s");
  }
  std::optional<std::string> answer() override {
    if (++looks_ < answer_at_) return std::nullopt;
    if (then_ == Then::kContinue) return "the page";
    if (then_ == Then::kStop && looks_ == answer_at_) korvane::sys::request_stop("SIGINT");
    return std::nullopt;
  }
  void withdraw() override { ++withdrawn; }
  std::vector<std::string> asked;
  int withdrawn = 0;

 private:
  const int answer_at_;
  const Then then_;
  int looks_ = 0;
};

const char *const kPromptedPlan =
    "cell\ncall 1\nprompt \"close the shield box\" timeout=200\npower 5\nrelease\n";

korvane::run::RunResult run_prompted(FakeOperator &prompter, const korvane::run::Timeouts &timeouts,
                                     std::ostream &progress, std::ostream *log = nullptr,
                                     korvane::run::RunObserver *observer = nullptr) {
  std::istringstream text(kPromptedPlan);
  static korvane::plan::Plan plan;
  plan = std::get<korvane::plan::Plan>(korvane::plan::parse_plan(text, "p.plan", korvane::bands::Band::kGsm900));
  korvane::run::dry_run_clock().reset();
  korvane::run::RunContext context{"SIM", progress, korvane::run::dry_run_clock(), timeouts, log, nullptr, {}};
  if (observer) context.observers.push_back(observer);
  context.prompter = &prompter;
  return korvane::run::run_plan(plan, context);
}

const korvane::result::Row &row_named(const korvane::result::Report &report, const std::string &name) {
  for (const korvane::result::Row &row : report.rows) {
    if (row.name == name) return row;
  }
  throw std::runtime_error("no row " + name);
}

// The operator takes 100 s of the run's clock to continue: the row says so,
// and neither the prompt's deadline nor --run-timeout (40 s, which the
// steps alone keep to) counts that wait against the steps after it.
TEST_F(ExecutorTest, APromptWaitsForTheOperatorOutsideTheRunsDeadline) {
  FakeOperator prompter(2001, FakeOperator::Then::kContinue);  // 2000 looks of 50 ms
  std::ostringstream progress, log;
  const korvane::run::RunResult result = run_prompted(prompter, {std::nullopt, 40.0}, progress, &log);
  const korvane::result::Report &report = result.report;
  EXPECT_EQ(report.verdict(), korvane::result::Verdict::kPass) << progress.str();
  EXPECT_THAT(prompter.asked, ::testing::ElementsAre("close the shield box within 200 s"));
  EXPECT_EQ(prompter.withdrawn, 1);
  const korvane::result::Row &prompt = row_named(report, "prompt");
  EXPECT_EQ(prompt.value_text, "continued after 100.0 s");
  EXPECT_EQ(prompt.note, "\"close the shield box\": the operator continued at the page");
  EXPECT_NEAR(prompt.elapsed - prompt.started, 100.0, 1e-6);
  EXPECT_EQ(row_named(report, "power PCL 5").verdict, korvane::result::Verdict::kPass);
  EXPECT_THAT(progress.str(), HasSubstr("prompt \"close the shield box\" timeout=200: waiting up to 200 s for the "
                                        "operator to continue (Enter, or Continue on the page) ... PASS"));
  EXPECT_THAT(log.str(), HasSubstr(" line 3 [prompt \"close the shield box\" timeout=200] wait(the operator, at the "
                                   "page) 100.000 s\n"));
}

// Past its deadline the run ends as a stop does: signalling off, the steps
// left not run, the prompt's row an error saying why, the verdict ABORTED.
TEST_F(ExecutorTest, AnUnansweredPromptStopsTheRunAtItsDeadline) {
  FakeOperator prompter(1, FakeOperator::Then::kNothing);
  std::ostringstream progress;
  const korvane::run::RunResult result = run_prompted(prompter, {}, progress);
  const korvane::result::Report &report = result.report;
  EXPECT_FALSE(result.export_left_running);
  EXPECT_EQ(report.verdict(), korvane::result::Verdict::kAborted);
  EXPECT_EQ(report.exit_status(), 3);
  EXPECT_EQ(report.stop_reason, "the operator did not continue within 200 s");
  EXPECT_EQ(prompter.withdrawn, 1);
  EXPECT_THAT(row_lines(report),
              ::testing::IsSupersetOf({"prompt \"close the shield box\" timeout=200 | ERROR | the operator did not "
                                       "continue within 200 s",
                                       "power 5 | ABORTED | not run: the run was stopped",
                                       "switch off GSM900 | PASS | signalling switched off to stop the run"}));
  const korvane::result::Row &stopped = report.rows.at(3);
  EXPECT_NEAR(stopped.elapsed - stopped.started, 200.0, 0.1);
}

// The page gives the step a stop cut short its time up to the stop, as the
// record does, not the time from the run's start to the step's.
TEST_F(ExecutorTest, ThePageTimesAStepCutShortUpToItsStop) {
  FakeOperator prompter(1, FakeOperator::Then::kNothing);
  korvane::ui::PageState page("line-1");
  std::ostringstream progress;
  const korvane::result::Report report = run_prompted(prompter, {}, progress, nullptr, &page).report;
  ASSERT_EQ(report.verdict(), korvane::result::Verdict::kAborted) << progress.str();
  const nlohmann::json steps = nlohmann::json::parse(page.snapshot_json())["run"]["steps"];
  ASSERT_EQ(steps.size(), 5u);
  EXPECT_GT(steps[2]["started_s"].get<double>(), 10.0);  // after the call's set-up
  EXPECT_NEAR(steps[2]["elapsed_s"].get<double>(), 200.0, 0.1);
  for (const auto &step : steps) {
    if (!step["elapsed_s"].is_null()) {
      EXPECT_GE(step["elapsed_s"].get<double>(), 0.0) << step.dump();
    }
  }
}

void run_stopped_during_a_prompt() {
  FakeOperator prompter(20, FakeOperator::Then::kStop);
  std::ostringstream progress;
  const korvane::result::Report report = run_prompted(prompter, {}, progress).report;
  std::string problems;
  if (report.verdict() != korvane::result::Verdict::kAborted) problems += "not aborted\n";
  if (prompter.withdrawn != 1) problems += "the prompt was not withdrawn\n";
  const std::vector<std::string> rows = row_lines(report);
  for (const char *expected : {"prompt \"close the shield box\" timeout=200 | ABORTED | stopped by SIGINT",
                               "power 5 | ABORTED | not run: the run was stopped",
                               "switch off GSM900 | PASS | signalling switched off to stop the run"}) {
    if (std::find(rows.begin(), rows.end(), expected) == rows.end()) problems += std::string("no row ") + expected + "\n";
  }
  std::fprintf(stderr, "%s", problems.empty() ? "" : (problems + progress.str()).c_str());
  std::exit(problems.empty() ? 0 : 1);
}

// A stop request is process-wide for good: the run it stops is a child's.
TEST_F(ExecutorTest, StopDuringAPromptStopsTheRun) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(run_stopped_during_a_prompt(), ::testing::ExitedWithCode(0), "");
}

// A dry run answers its prompts itself and says what its estimate leaves
// out; a station with no one to ask refuses such a plan before the tester.
TEST_F(ExecutorTest, ADryRunAnswersItsPromptsAndAStationWithoutOperatorRefusesThem) {
  const std::string plan = file("shield-box.plan",
                                "# the default test between a shield box's manual steps\n"
                                "prompt \"put the handset in the shield box, switched on, and close the box\" "
                                "timeout=120\n"
                                "band gsm900\ncell\ncall 1 timeout=20\npower 5 12 19\nmodulation\nrxlevel\n"
                                "errors -102\nimei\nrelease\nswitchoff\n"
                                "prompt \"open the shield box and take the handset out\" timeout=120\n");
  std::string out;
  EXPECT_EQ(run({"--dry-run", "--plan", plan}, &out), 0) << out;
  EXPECT_THAT(out, HasSubstr("answered itself"));
  EXPECT_THAT(out, HasSubstr("\"open the shield box and take the handset out\": a dry run does not wait for the "
                             "operator"));
  EXPECT_THAT(out, ::testing::MatchesRegex(
                       "(.|\n)*On a bench this plan takes about [0-9]+ s, besides the operator's answers to 2 prompts\\.\n"));
  EXPECT_EQ(run({"--plan", plan}, &out), 2);
  EXPECT_THAT(out, HasSubstr(plan + ":2: prompt \"put the handset in the shield box, switched on, and close the box\" "
                                    "timeout=120 asks the operator, and this station has neither the operator's page "
                                    "(--ui) nor a terminal"));
  EXPECT_THAT(out, Not(HasSubstr("opening SIM")));
}

// The stop lands between the cell step and the call's first state read:
// CallToMobileGSM reads signalling off and switches it on after the
// watchdog's switch-off, then does not return within the grace time. The
// watchdog must switch that band off again before it closes the session.
std::atomic<int> g_phase{0};  // 0 before the cell's last setting, 1 armed, 2 stop requested, 3 switched off

void stop_before_the_calls_first_read(const char *operation, RsULong, bool done) {
  const std::string name = operation;
  if (name == "Sig_ConfBssTchLevUtim" && done && g_phase == 0) {
    g_phase = 1;
  } else if (name == "Sig_SensSignStat" && !done && g_phase == 1) {
    g_phase = 2;
    korvane::sys::request_stop("SIGINT");
    for (int i = 0; g_phase != 3 && i < 5000; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  } else if (name == "Sig_ProcSignAct" && done && g_phase == 2) {
    g_phase = 3;  // the watchdog's switch-off, on its own thread
  }
}

void run_stopped_before_the_calls_first_read(const std::string &trace, const std::string &plan) {
  sim::testing::set_call_hook(stop_before_the_calls_first_read);
  std::string out;
  const int status = ExecutorTest::run({"--plan", plan, "--trace", trace}, &out);
  sim::testing::set_call_hook(nullptr);
  // The worker is still inside the library: this process ends here.
  const std::vector<std::string> calls = ExecutorTest::lines(trace);
  std::vector<std::string> switch_ons, states;
  bool off_after_on = false;
  for (const std::string &line : calls) {
    if (line.find("Sig_ProcSignAct(4097, 1)") != std::string::npos) switch_ons.push_back(line);
    if (line.find("Sig_ProcSignAct(4097, 0)") != std::string::npos && !switch_ons.empty()) off_after_on = true;
    if (line.find("[state ") != std::string::npos) states.push_back(line);
  }
  std::string problems;
  if (status != 3) problems += "exit status " + std::to_string(status) + "\n";
  if (g_phase != 3) problems += "the stop did not land before the first read\n";
  if (switch_ons.empty()) problems += "the export did not switch the cell on after the stop\n";
  if (!off_after_on) problems += "no switch-off after the export switched the cell on\n";
  if (states.empty() || states.back().find("[state 0]") == std::string::npos) {
    problems += "the trace ends with " + (states.empty() ? std::string("no state") : states.back()) + "\n";
  }
  if (out.find("signalling was on again") == std::string::npos) problems += "no row for the second switch-off\n";
  std::fprintf(stderr, "%s", problems.empty() ? "" : (problems + out).c_str());
  std::exit(problems.empty() ? 0 : 1);
}

TEST_F(ExecutorTest, StopBeforeAnExportSwitchesTheCellOnLeavesEveryBandOff) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string trace = path("trace.txt"), plan = file("call.plan", "cell\ncall 3\nrelease\n");
  EXPECT_EXIT(run_stopped_before_the_calls_first_read(trace, plan), ::testing::ExitedWithCode(0), "");
}

}  // namespace
