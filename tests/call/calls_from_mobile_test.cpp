// Calls from the mobile and cell restarts: WaitCallFromMobileGSM,
// ResumeCallFromMobileGSM and ResumeCallToMobileGSM.
#include <korvane/korvane.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "support/fixture.h"
#include "call/call_log.h"

using namespace call_log;

namespace {

// The location area code drawn in a calendar second: the generator seeded
// with that second, one draw, modulo 1000.
KvLong code_drawn_at(std::time_t second) {
  std::srand(static_cast<unsigned>(second));
  return std::rand() % 1000;
}

// One attempt of ManualCallToMobileGSM that does not start (its one read
// shows neither 3 nor 6), and the read that follows it in the call loop.
const Log kDeadAttempt = {kCallAction, kPollWait, kRead, kRead};
// One that shows 6, then ends in another state, and the read that follows.
const Log kFailedAttempt = {kCallAction, kPollWait, kRead, kPollWait, kRead, kRead};

class RestartTest : public DriverTest {
 protected:
  // Each table row starts with a fresh fake and clock, so every draw falls
  // in the clock's first second.
  KvLong fresh_row() {
    SetUp();
    return code_drawn_at(virtual_clock::calendar_now());
  }
};

struct ResumeFromCase {
  std::vector<KvLong> states;
  KvLong code_status;
  KvLong expected_result;
  // The restart's steps between the draw and the poll; the code is put in.
  Log (*restart)(KvLong code);
  int polls;
};

Log no_restart(KvLong) { return {}; }
Log restart_from_on(KvLong code) { return {kOff, lac(code), kOn}; }
Log restart_from_off(KvLong code) { return {lac(code), kOn}; }

TEST_F(RestartTest, ResumeCallFromMobileRestartsFromOffOrOnThenWaitsWhileInACall) {
  const ResumeFromCase cases[] = {
      {{0, 2}, 0, 0, restart_from_off, 1},
      {{1, 1}, 0, 0, restart_from_on, 1},
      // The code setting's status is the result after a restart.
      {{1, 1}, 9, 9, restart_from_on, 1},
      {{0, 3, 3, 2}, 9, 9, restart_from_off, 3},
      // No restart: drawn and waited for, but nothing set; result 1.
      {{2}, 9, KV_NO_RESTART, no_restart, 1},
      {{3, 3, 3, 1}, 9, KV_NO_RESTART, no_restart, 3},
      {{4}, 9, KV_NO_RESTART, no_restart, 1},
      {{5}, 9, KV_NO_RESTART, no_restart, 1},
      {{6}, 9, KV_NO_RESTART, no_restart, 1},
      {{7}, 9, KV_NO_RESTART, no_restart, 1},
      {{-1}, 9, KV_NO_RESTART, no_restart, 1},
  };
  for (const ResumeFromCase &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.states));
    const KvLong code = fresh_row();
    driver().script_states(c.states);
    driver().script_status("Sig_ConfNetwIdenLac", {c.code_status});
    KvLong state = 0;
    EXPECT_EQ(ResumeCallFromMobileGSM(kSession, &state), c.expected_result);
    EXPECT_EQ(state, c.states.back());
    EXPECT_EQ(log(), (Log{kRead, kDrawWait} + c.restart(code) + times(c.polls, kSyncPass)));
  }
}

TEST_F(RestartTest, ResumeCallFromMobileWaitsForAsLongAsTheCallLasts) {
  driver().script_states({3});
  driver().set_call_budget(1 + 12);
  KvLong state = 0;
  EXPECT_THROW(ResumeCallFromMobileGSM(kSession, &state), fake::BudgetExhausted);
  EXPECT_EQ(log(), (Log{kRead, kDrawWait} + times(12, kSyncPass)));
}

TEST_F(RestartTest, TheCodeDependsOnlyOnTheCalendarSecondOfTheDraw) {
  KvLong state = 0;
  const std::time_t start = 1'234'567'890;
  for (double offset : {0.0, 0.25, 0.999, 1.0, 61.5}) {
    SCOPED_TRACE(offset);
    SetUp();
    virtual_clock::reset(start);
    virtual_clock::advance(offset);
    driver().script_states({1, 2});
    ResumeCallFromMobileGSM(kSession, &state);
    const std::time_t second = start + static_cast<std::time_t>(offset);
    EXPECT_EQ(log()[2], lac(code_drawn_at(second)));
  }
}

using WaitCallFromMobileTest = DriverTest;

struct WaitFromCase {
  const char *name;
  std::vector<fake::Reply> reads;
  KvLong expected_result;
  KvLong expected_state;
  Log expected_log;
};

TEST_F(WaitCallFromMobileTest, WaitsForACallAndGivesTheLastReadsStatus) {
  const WaitFromCase cases[] = {
      {"signalling off at entry",
       {{0, {KvLong{0}}}, {0, {KvLong{1}}}, {0, {KvLong{2}}}, {-9, {KvLong{3}}}}, -9, 3,
       Log{kRead, kOn} + times(3, kSyncPass)},
      // With a call up at entry there is still one poll and its wait.
      {"call up at entry", {{0, {KvLong{3}}}, {4, {KvLong{3}}}}, 4, 3, Log{kRead} + kSyncPass},
      {"states 4 to 7 and -1 go on",
       {{0, {KvLong{4}}}, {0, {KvLong{5}}}, {0, {KvLong{6}}}, {0, {KvLong{7}}}, {0, {KvLong{-1}}},
        {0, {KvLong{3}}}},
       0, 3, Log{kRead} + times(5, kSyncPass)},
      // The failed read writes nothing: the 3 of the read before ends the wait.
      {"a failed read after a call", {{0, {KvLong{3}}}, {5, {}}}, 5, 3, Log{kRead} + kSyncPass},
  };
  for (const WaitFromCase &c : cases) {
    SCOPED_TRACE(c.name);
    driver().reset();
    driver().script("Sig_SensSignStat", c.reads);
    KvLong state = 0;
    EXPECT_EQ(WaitCallFromMobileGSM(kSession, &state), c.expected_result);
    EXPECT_EQ(state, c.expected_state);
    EXPECT_EQ(log(), c.expected_log);

  }
}

TEST_F(WaitCallFromMobileTest, NoCallMeansNoReturn) {
  driver().script_states({5});
  driver().set_call_budget(10);
  KvLong state = 0;
  EXPECT_THROW(WaitCallFromMobileGSM(kSession, &state), fake::BudgetExhausted);
  EXPECT_EQ(log(), (Log{kRead} + times(9, kSyncPass)));
}

struct ResumeToCase {
  const char *name;
  KvInt attempts;
  std::vector<KvLong> states;
  KvLong expected_result;
  Log (*restart)(KvLong code);
  Log expected_after_restart;  // from the synchronisation wait on
};

TEST_F(RestartTest, ResumeCallToMobileRestartsSynchronisesAndAttemptsCalls) {
  const ResumeToCase cases[] = {
      {"call up at entry", 2, {3}, 0, no_restart, kSyncPass},
      // The code setting fails (status 9 below); that is never the result.
      {"one pass each from on", -1, {1}, KV_SETUP_NOT_STARTED, restart_from_on, kSyncPass + kDeadAttempt},
      {"one attempt, attempts never start", 1, {2}, KV_SETUP_NOT_STARTED, no_restart, kSyncPass + times(2, kDeadAttempt)},
      {"no bound, call from off", 0, {0, 1, 2, 6, 3, 3}, 0, restart_from_off,
       times(2, kSyncPass) + Log{kCallAction, kPollWait, kRead, kPollWait, kRead, kPollWait, kRead}},
      // The failed set-up is free; the two attempts that never start count.
      {"one attempt, a failed set-up first", 1, {2, 2, 6, 1}, KV_SETUP_NOT_STARTED, no_restart,
       kSyncPass + kFailedAttempt + times(2, kDeadAttempt)},
      // The attempt succeeded but the read after it shows the call gone.
      {"one pass, the call drops at once", -1, {2, 2, 3, 2}, 0, no_restart,
       kSyncPass + Log{kCallAction, kPollWait, kRead, kPollWait, kRead}},
      {"a call after the synchronisation bound", 1, {4, 4, 4, 3}, 0, no_restart,
       times(2, kSyncPass) + Log{kCallAction, kPollWait, kRead, kPollWait, kRead}},
  };
  for (const ResumeToCase &c : cases) {
    SCOPED_TRACE(c.name);
    const KvLong code = fresh_row();
    driver().script_states(c.states);
    driver().script_status("Sig_ConfNetwIdenLac", {9});
    KvLong state = 0;
    EXPECT_EQ(ResumeCallToMobileGSM(kSession, &state, c.attempts), c.expected_result);
    EXPECT_EQ(state, c.states.back());
    EXPECT_EQ(log(), (Log{kRead, kDrawWait} + c.restart(code) + c.expected_after_restart));
  }
}

TEST_F(RestartTest, ResumeCallToMobileRepeatsFailedSetUpsWithoutEnd) {
  for (KvInt attempts : {0, 2}) {
    SCOPED_TRACE(attempts);
    SetUp();
    // Every attempt shows 6, then 0; more script than the budget lets run.
    std::vector<KvLong> states = {2, 2};
    for (int i = 0; i < 10; ++i) states.insert(states.end(), {6, 0, 0});
    driver().script_states(states);
    driver().set_call_budget(2 + 4 * 8);  // two reads, then eight attempts of four driver calls
    KvLong state = 0;
    EXPECT_THROW(ResumeCallToMobileGSM(kSession, &state, attempts), fake::BudgetExhausted);
    EXPECT_EQ(log(), (Log{kRead, kDrawWait} + kSyncPass + times(8, kFailedAttempt)));
  }
}

}  // namespace
