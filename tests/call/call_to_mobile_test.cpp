// Call set-up towards the mobile: CallToMobileGSM, SynchroniseMobileGSM and
// ManualCallToMobileGSM, as whole logs of reads, actions, requests and waits.
#include <korvane/korvane.h>

#include <string>
#include <vector>

#include "support/fixture.h"
#include "call/call_log.h"

using namespace call_log;

namespace {

// Reads that succeed and write these states, one per read, the last sticking.
std::vector<fake::Reply> states(std::vector<KvLong> values) {
  std::vector<fake::Reply> replies;
  for (KvLong v : values) replies.push_back(fake::Reply{0, {v}});
  return replies;
}

// A read that fails and writes nothing.
const fake::Reply kFailedRead{-13, {}};

struct SetUpCase {
  const char *name;
  KvInt attempts;
  std::vector<fake::Reply> reads;
  std::vector<KvLong> request_statuses;
  KvLong expected_result;
  KvLong expected_state;
  Log expected_log;
};

using CallToMobileTest = DriverTest;

TEST_F(CallToMobileTest, FollowsTheStateThroughSwitchOnSynchronisationAndCallLoop) {
  const SetUpCase cases[] = {
      {"call up at entry, no bound", 0, states({3}), {}, 0, 3, Log{kRead} + kSyncPass},
      {"call up at entry, one pass", -1, states({3}), {}, 0, 3, Log{kRead} + kSyncPass},
      {"call up at entry, two attempts", 2, states({3}), {}, 0, 3, Log{kRead} + kSyncPass},
      // Switch-on straight after the first read, no wait between.
      {"signalling off at entry", 0, states({0, 1, 2, 6, 3}), {}, 0, 3,
       Log{kRead, kOn} + times(2, kSyncPass) + times(2, kRequestPass)},
      {"one pass each, never synchronises", -1, states({1}), {-7}, -7, 1,
       Log{kRead} + kSyncPass + kRequestPass},
      // A negative count bounds even a pass that ends synchronised.
      {"one pass each, synchronised after the request", -1, states({2}), {9}, 9, 2,
       Log{kRead} + kSyncPass + kRequestPass},
      {"two attempts, stays on", 2, states({1}), {11, 12, 13}, 13, 1,
       Log{kRead} + times(3, kSyncPass) + times(3, kRequestPass)},
      // The driver accepting the last request gives 0 without a call: only the
      // state tells the two apart.
      {"one attempt, accepted but no call", 1, states({6}), {0}, 0, 6,
       Log{kRead} + times(2, kSyncPass) + times(2, kRequestPass)},
      {"one attempt, unknown state 7", 1, states({7}), {0, 5}, 5, 7,
       Log{kRead} + times(2, kSyncPass) + times(2, kRequestPass)},
      {"one attempt, unknown state -1", 1, states({-1}), {0, 5}, 5, -1,
       Log{kRead} + times(2, kSyncPass) + times(2, kRequestPass)},
      // Passes that end in 2 cost no attempt: two free passes, then two counted.
      {"one attempt, synchronised again twice", 1, states({2, 2, 2, 2, 1}), {1, 2, 3, 4}, 4, 1,
       Log{kRead} + kSyncPass + times(4, kRequestPass)},
      // The wait ran out on its bound; the call loop still runs.
      {"call after the synchronisation bound", 1, states({1, 1, 1, 3}), {8}, 0, 3,
       Log{kRead} + times(2, kSyncPass) + kRequestPass},
      // Switch-on happens once only, however often 0 is read later.
      {"off again later", 1, states({0}), {4}, 4, 0,
       Log{kRead, kOn} + times(2, kSyncPass) + times(2, kRequestPass)},
      // Failed reads write nothing: the export acts on what the variable holds
      // (0 from the caller here) and writes no state of its own.
      {"every read fails", -1, {kFailedRead}, {6}, 6, 0,
       Log{kRead, kOn} + kSyncPass + kRequestPass},
      {"a failed read leaves the earlier call", 0, {fake::Reply{0, {KvLong{3}}}, kFailedRead}, {}, 0, 3,
       Log{kRead} + kSyncPass},
  };
  for (const SetUpCase &c : cases) {
    SCOPED_TRACE(c.name);
    driver().reset();
    driver().script("Sig_SensSignStat", c.reads);
    driver().script_status("Sig_CallToMobile", c.request_statuses);
    KvLong state = 0;
    EXPECT_EQ(CallToMobileGSM(kSession, &state, c.attempts), c.expected_result);
    EXPECT_EQ(state, c.expected_state);
    EXPECT_EQ(log(), c.expected_log);

  }
}

TEST_F(CallToMobileTest, EveryCallUsesTheSharedBufferAndTheCallersVariable) {
  driver().script_states({0, 2, 3});
  KvLong state = 0;
  CallToMobileGSM(kSession, &state, 0);
  for (const fake::Call &call : driver().calls()) {
    if (call.op == "wait") continue;
    SCOPED_TRACE(call.render());
    EXPECT_EQ(call.buffer, shared_buffer());
    if (call.op == "Sig_SensSignStat") {
      EXPECT_EQ(call.args[1].pointer, &state);
    }
  }
}

TEST_F(CallToMobileTest, NoBoundWaitsForSynchronisationForever) {
  driver().script_states({1});
  driver().set_call_budget(6);
  KvLong state = 0;
  EXPECT_THROW(CallToMobileGSM(kSession, &state, 0), fake::BudgetExhausted);
  EXPECT_EQ(log(), (Log{kRead} + times(5, kSyncPass)));
}

TEST_F(CallToMobileTest, RequestsEndingSynchronisedRepeatWithoutEnd) {
  for (KvInt attempts : {0, 2}) {
    SCOPED_TRACE(attempts);
    driver().reset();
    driver().script_states({2});
    driver().set_call_budget(2 + 2 * 10);  // two reads, then ten passes of a request and a read
    KvLong state = 0;
    EXPECT_THROW(CallToMobileGSM(kSession, &state, attempts), fake::BudgetExhausted);
    EXPECT_EQ(log(), (Log{kRead} + kSyncPass + times(10, kRequestPass)));
  }
}

TEST_F(CallToMobileTest, NoBoundRequestsUntilTheCallIsEstablished) {
  driver().script_states({2, 2, 6});
  driver().set_call_budget(2 + 2 * 10);
  KvLong state = 0;
  EXPECT_THROW(CallToMobileGSM(kSession, &state, 0), fake::BudgetExhausted);
  EXPECT_EQ(log(), (Log{kRead} + kSyncPass + times(10, kRequestPass)));
}

using SynchroniseMobileTest = DriverTest;

TEST_F(SynchroniseMobileTest, OneWhenSynchronisedMinusOneWhenTheAttemptsRunOut) {
  const SetUpCase cases[] = {
      {"signalling off at entry", 0, states({0, 1, 2}), {}, KV_SYNCHRONISED, 2, Log{kRead, kOn} + times(2, kSyncPass)},
      {"synchronised on the last allowed pass", 1, states({1, 1, 2}), {}, KV_SYNCHRONISED, 2,
       Log{kRead} + times(2, kSyncPass)},
      {"one pass, synchronised", -1, states({2}), {}, KV_SYNCHRONISED, 2, Log{kRead} + kSyncPass},
      // A call is not the goal here.
      {"in a call, two attempts", 2, states({3}), {}, KV_NOT_SYNCHRONISED, 3, Log{kRead} + times(3, kSyncPass)},
      {"in a call, one pass", -1, states({3}), {}, KV_NOT_SYNCHRONISED, 3, Log{kRead} + kSyncPass},
      {"unknown state 7", 1, states({7}), {}, KV_NOT_SYNCHRONISED, 7, Log{kRead} + times(2, kSyncPass)},
      {"off again later", 1, states({0}), {}, KV_NOT_SYNCHRONISED, 0, Log{kRead, kOn} + times(2, kSyncPass)},
  };
  for (const SetUpCase &c : cases) {
    SCOPED_TRACE(c.name);
    driver().reset();
    driver().script("Sig_SensSignStat", c.reads);
    KvLong state = 0;
    EXPECT_EQ(SynchroniseMobileGSM(kSession, &state, c.attempts), c.expected_result);
    EXPECT_EQ(state, c.expected_state);
    EXPECT_EQ(log(), c.expected_log);

  }
}

TEST_F(SynchroniseMobileTest, NoBoundKeepsWaitingThroughACall) {
  driver().script_states({3});
  driver().set_call_budget(8);
  KvLong state = 0;
  EXPECT_THROW(SynchroniseMobileGSM(kSession, &state, 0), fake::BudgetExhausted);
  EXPECT_EQ(log(), (Log{kRead} + times(7, kSyncPass)));
}

struct ManualCase {
  std::vector<KvLong> states;
  KvLong expected_result;
  Log expected_log;
};

using ManualCallTest = DriverTest;

TEST_F(ManualCallTest, FollowsTheSetUpEveryTenthOfASecond) {
  const ManualCase cases[] = {
      {{2}, KV_SETUP_NOT_STARTED, {kCallAction, kPollWait, kRead}},
      {{7}, KV_SETUP_NOT_STARTED, {kCallAction, kPollWait, kRead}},
      // Success costs one more wait after the read that showed it.
      {{3}, KV_OK, {kCallAction, kPollWait, kRead, kPollWait}},
      {{6, 6, 3}, KV_OK, {kCallAction, kPollWait, kRead, kPollWait, kRead, kPollWait, kRead, kPollWait}},
      // Once under way, any end but 3 is a failed set-up.
      {{6, 2}, KV_SETUP_FAILED, {kCallAction, kPollWait, kRead, kPollWait, kRead}},
      {{6, 6, 0}, KV_SETUP_FAILED, {kCallAction, kPollWait, kRead, kPollWait, kRead, kPollWait, kRead}},
  };
  for (const ManualCase &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.states));
    driver().reset();
    driver().script_states(c.states);
    KvLong state = 0;
    EXPECT_EQ(ManualCallToMobileGSM(kSession, &state), c.expected_result);
    EXPECT_EQ(state, c.states.back());
    EXPECT_EQ(log(), c.expected_log);

  }
}

TEST_F(ManualCallTest, TheCallActionGetsABufferOfItsOwn) {
  driver().script_states({3});
  KvLong state = 0;
  ManualCallToMobileGSM(kSession, &state);
  const auto &calls = driver().calls();
  ASSERT_EQ(calls[0].op, "Sig_ProcSignAct");
  EXPECT_NE(calls[0].buffer, nullptr);
  EXPECT_NE(calls[0].buffer, shared_buffer());
  EXPECT_EQ(calls[2].buffer, shared_buffer());  // the state read
}

TEST_F(ManualCallTest, ASetUpThatStaysUnderWayIsFollowedForever) {
  driver().script_states({6});
  driver().set_call_budget(1 + 20);
  KvLong state = 0;
  EXPECT_THROW(ManualCallToMobileGSM(kSession, &state), fake::BudgetExhausted);
  EXPECT_EQ(log(), (Log{kCallAction} + times(20, Log{kPollWait, kRead}) + Log{kPollWait}));
}

}  // namespace
