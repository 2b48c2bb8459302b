// The watchdog is woken, not polling: with its periodic look (the one that
// finds stop requests, kWatchdogLookSeconds) put off for an hour, a dry run
// still ends as soon as its worker does, a virtual deadline is still seen at
// once (the clock wakes the watchdog when a wait stops at the mark), a
// handset that the check refuses is still stopped (the worker tells the
// watchdog, and is told of the stop), and an export that never returns is
// still given up at the end of its grace time. Were any of them left to the
// periodic look, its test would not end: nothing here times real time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "plan/plan.h"
#include "run/executor.h"
#include "run/handset_check.h"
#include "run/run_clock.h"
#include "run/watchdog.h"
#include "support/scratch_dir.h"
#include "tools/dry_run_fixture.h"

using ::testing::HasSubstr;

namespace {

namespace run = korvane::run;

class WatchdogWakeTest : public DryRunTest {
 public:
  void SetUp() override {
    DryRunTest::SetUp();
    run::set_watchdog_look_seconds(3600.0);
  }
  void TearDown() override {
    run::set_watchdog_look_seconds(run::kWatchdogLookSeconds);
    DryRunTest::TearDown();
  }

  // A simulated tester with the scenario `text`.
  static std::string scenario(const std::string &text) {
    const std::string path = scratch::dir() + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".scn";
    std::ofstream(path) << text;
    return "SIM::scenario=" + path;
  }

  // Runs `plan_text` (the default plan when empty) on the dry run's clock
  // from virtual time 0. The plan and the progress outlive the run: a
  // worker left behind may still use them.
  static run::RunResult run_dry(const std::string &plan_text, const std::string &resource = "SIM",
                                run::HandsetCheck *check = nullptr) {
    static korvane::plan::Plan plan;
    static std::ostringstream progress;
    if (plan_text.empty()) {
      plan = korvane::plan::default_plan(korvane::bands::Band::kGsm900, -102.0);
    } else {
      std::istringstream text(plan_text);
      plan = std::get<korvane::plan::Plan>(korvane::plan::parse_plan(text, "w.plan", korvane::bands::Band::kGsm900));
    }
    progress.str("");
    run::dry_run_clock().reset();
    run::RunContext context{resource, progress, run::dry_run_clock(), {}, nullptr, nullptr, {}};
    context.handset_check = check;
    return run::run_plan(plan, context);
  }
};

const korvane::result::Row *find_row(const korvane::result::Report &report, const std::string &name) {
  for (const korvane::result::Row &row : report.rows) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

// Each run's end wakes the watchdog, run after run, and virtual time comes
// out the same every time.
TEST_F(WatchdogWakeTest, DryRunsEndWithTheirWorker) {
  const run::RunResult first = run_dry("");
  ASSERT_EQ(first.report.verdict(), korvane::result::Verdict::kPass);
  ASSERT_GT(first.report.rows.size(), 10u);
  for (int i = 0; i < 50; ++i) {
    const run::RunResult again = run_dry("");
    ASSERT_EQ(again.report.verdict(), korvane::result::Verdict::kPass) << "run " << i;
    ASSERT_EQ(again.report.rows.size(), first.report.rows.size());
    ASSERT_EQ(again.report.elapsed, first.report.elapsed) << "run " << i;
  }
}

// A paced clock (the dry program's KORVANE_DRY_RUN_PACE) runs the same run
// on the same virtual seconds, taking 1/pace of them in real time: the time
// a page sees it live. Real time on purpose, a quarter of a second.
TEST_F(WatchdogWakeTest, APacedRunTakesItsVirtualTimeOverThePaceInRealTime) {
  const run::RunResult unpaced = run_dry("");
  constexpr double kPace = 200.0;
  run::dry_run_clock().pace(kPace);
  const auto began = std::chrono::steady_clock::now();
  const run::RunResult paced = run_dry("");
  const double real = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  run::dry_run_clock().pace(0.0);
  EXPECT_EQ(paced.report.verdict(), korvane::result::Verdict::kPass);
  EXPECT_EQ(paced.report.elapsed, unpaced.report.elapsed);
  EXPECT_GE(real, unpaced.report.elapsed / kPace);
  EXPECT_LT(real, unpaced.report.elapsed / kPace + 5.0);
}

// A handset that drops every call: the call's wait stops at its 50 s
// deadline, which wakes the watchdog; the handset fails there, to the
// virtual second, and the steps after it are skipped.
TEST_F(WatchdogWakeTest, AVirtualDeadlineWakesTheWatchdog) {
  const run::RunResult result = run_dry("cell\ncall 3\npower 5\nrelease\n", scenario("set drop_after 0.3\n"));
  EXPECT_FALSE(result.export_left_running);
  EXPECT_EQ(result.report.verdict(), korvane::result::Verdict::kFail);
  const korvane::result::Row *call = find_row(result.report, "call 3");
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->verdict, korvane::result::Verdict::kFail);
  EXPECT_THAT(call->note, HasSubstr("not done within 50 s (its default deadline)"));
  EXPECT_NEAR(call->elapsed - call->started, 50.0, 1e-9);
  const korvane::result::Row *power = find_row(result.report, "power 5");
  ASSERT_NE(power, nullptr);
  EXPECT_EQ(power->verdict, korvane::result::Verdict::kSkipped);
  const korvane::result::Row *off = find_row(result.report, "switch off GSM900");
  ASSERT_NE(off, nullptr);
  EXPECT_EQ(off->note, "signalling switched off to stop the run");
}

// The station's check refuses the handset as soon as it is told the IMEI.
class RefusingCheck : public run::HandsetCheck {
 public:
  void imei_read(const std::string &imei) override { told = imei; }
  bool settled() const override { return true; }
  std::string refusal() const override { return told.empty() ? "" : "send to rework: IMEI " + told; }
  std::string told;
};

TEST_F(WatchdogWakeTest, ARefusedHandsetIsStoppedAtOnce) {
  RefusingCheck check;
  const run::RunResult result = run_dry("cell\ncall 3\nimei\npower 5\nrelease\n", "SIM", &check);
  EXPECT_FALSE(result.export_left_running);
  EXPECT_THAT(result.report.rework, HasSubstr("send to rework: IMEI 351234"));
  const korvane::result::Row *power = find_row(result.report, "power 5");
  ASSERT_NE(power, nullptr);
  EXPECT_EQ(power->verdict, korvane::result::Verdict::kSkipped);
  EXPECT_EQ(power->note, "not run: the handset is sent to rework");
}

// No handset and no attempt bound: the call's export waits without end.
// Past the deadline the watchdog switches off; the export's wait then stops
// at the end of the grace time, which wakes the watchdog to give it up. In
// a process of its own: the worker is left behind.
void give_up_an_export_that_never_returns(const std::string &resource) {
  const run::RunResult result = WatchdogWakeTest::run_dry("cell\ncall 0\nrelease\n", resource);
  std::string problems;
  if (!result.export_left_running) problems += "the worker was not given up\n";
  const korvane::result::Row *call = find_row(result.report, "call 0");
  if (!call || call->verdict != korvane::result::Verdict::kError) problems += "the call's row is not an error\n";
  if (call && std::abs(call->elapsed - call->started - 120.0) > 1e-9) problems += "the call did not stop at 120 s\n";
  if (!result.report.aborted) problems += "the run is not aborted\n";
  std::fprintf(stderr, "%s", problems.c_str());
  std::fflush(stderr);
  std::_Exit(problems.empty() ? 0 : 1);
}

TEST_F(WatchdogWakeTest, TheGraceTimesEndWakesTheWatchdog) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string resource = scenario("handset absent\n");
  EXPECT_EXIT(give_up_an_export_that_never_returns(resource), ::testing::ExitedWithCode(0), "");
}

}  // namespace
