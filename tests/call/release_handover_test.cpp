// Release, handover and switch-off: ReleaseCallGSM, HandoverGSM, SwitchOffCMU.
#include <korvane/korvane.h>

#include <climits>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/fixture.h"
#include "call/call_log.h"

using namespace call_log;

namespace {

// Every state the tester reports, and two it never should.
const KvLong kEveryState[] = {0, 1, 2, 3, 4, 5, 6, 7, -1};

using ReleaseCallTest = DriverTest;

// Status 12 is scripted for every state, yet a result of 12 is expected only for 3 and 5. In the
// other states the log must end after the read, so the 0 there comes without any release request.
TEST_F(ReleaseCallTest, ReleasesOnlyInStatesThreeAndFive) {
  for (KvLong s : kEveryState) {
    SCOPED_TRACE(s);
    driver().reset();
    driver().script_states({s});
    driver().script_status("Sig_ReleaseCallFromCMU", {12});
    const bool released = s == 3 || s == 5;
    KvLong state = 0;
    EXPECT_EQ(ReleaseCallGSM(kSession, &state), released ? 12 : 0);
    EXPECT_EQ(state, s);
    EXPECT_EQ(log(), (released ? Log{kRead, kRelease} : Log{kRead}));
  }
}

// The read fails with -3 and leaves the variable alone, so the 3 passed in still triggers a
// release. The result is 0, not -3: the status of the read is not reported.
TEST_F(ReleaseCallTest, AFailedReadActsOnTheCallersLastState) {
  driver().script("Sig_SensSignStat", {{-3, {}}});
  KvLong state = 3;
  EXPECT_EQ(ReleaseCallGSM(kSession, &state), 0);
  EXPECT_EQ(state, 3);
  EXPECT_EQ(log(), (Log{kRead, kRelease}));

}

struct SwitchOffCase {
  std::vector<KvLong> states;  // each of these behaves the same
  Log sent;                    // after the read
};

using SwitchOffTest = DriverTest;

// A state of 3, 4 or 5 needs action 4 before action 0, while 1, 2 and 6 get action 0 alone. State
// 6 is treated differently by a handover with a negative selector, which does send a release
// there.
TEST_F(SwitchOffTest, SendsActionFourFirstOnlyWithACallPresent) {
  const SwitchOffCase cases[] = {
      {{0, 7, -1}, {}},
      {{1, 2, 6}, {kOff}},
      {{3, 4, 5}, {kCallDown, kOff}},
  };
  // Statuses of the one or two actions, and what the result must be: the OR.
  struct Statuses {
    std::vector<KvLong> actions;
    KvLong if_one_action, if_two_actions;
  };
  // With statuses 1 and 2, one action gives 1 and two give 1 | 2 = 3. The pair 4 and 0 shows that
  // a later success does not clear an earlier failure; 0 and 2 shows that the second status counts
  // only if a second action is sent.
  const Statuses statuses[] = {{{0, 0}, 0, 0}, {{1, 2}, 1, 3}, {{0, 2}, 0, 2}, {{4, 0}, 4, 4}};
  for (const SwitchOffCase &c : cases) {
    for (KvLong s : c.states) {
      for (const Statuses &st : statuses) {
        SCOPED_TRACE(::testing::Message() << "state " << s << ", statuses "
                                          << ::testing::PrintToString(st.actions));
        driver().reset();
        driver().script_states({s});
        driver().script_status("Sig_ProcSignAct", st.actions);
        KvLong state = 0;
        // The number of actions in the expected log picks the result; with none sent it is 0,
        // whatever statuses are scripted.
        const KvLong expected = c.sent.empty() ? 0 : c.sent.size() == 1 ? st.if_one_action : st.if_two_actions;
        EXPECT_EQ(SwitchOffCMU(kSession, &state), expected);
        EXPECT_EQ(state, s);
        EXPECT_EQ(log(), (Log{kRead} + c.sent));
      }
    }
  }
}

// The other band's entries in a handover.
const std::string kOtherRead = "Sig_SensSignStat(8)";
const std::string kOtherOn = "Sig_ProcSignAct(8, 1)";
const std::string kOtherRequest = "Sig_CallToMobile(8)";
// CallToMobileGSM on the other band finding a call already up.
const Log kCallFoundOnOtherBand = {kOtherRead, kOtherRead, kPassWait};

using HandoverTest = DriverTest;

// The result must be 6, the status of the handover order alone; combining it with the 5 of the
// target setting would give 5 | 6 = 7. The 42 must survive because no state is read.
TEST_F(HandoverTest, SelectorsTwoAndThreeOrderAHandoverWithoutReadingTheState) {
  const struct {
    KvInt selector;
    const char *target;
  } cases[] = {{2, "Sig_ConfHandTarg(7, 1)"}, {3, "Sig_ConfHandTarg(7, 2)"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.selector);
    driver().reset();
    driver().script_status("Sig_ConfHandTarg", {5});  // dropped
    driver().script_status("Sig_HandOver", {6});
    KvLong state = 42;
    EXPECT_EQ(HandoverGSM(kSession, kOtherSession, c.selector, &state), 6);
    EXPECT_EQ(state, 42);
    EXPECT_EQ(log(), (Log{c.target, "Sig_HandOver(7, 8)"}));

  }
}

// The values sit on both sides of 2 and 3 and reach the top of the range. An empty log means not
// even a state read is made.
TEST_F(HandoverTest, OtherNonNegativeSelectorsDoNothing) {
  for (KvInt selector : {0, 1, 4, 5, 1000, INT_MAX}) {
    SCOPED_TRACE(selector);
    driver().reset();
    KvLong state = 42;
    EXPECT_EQ(HandoverGSM(kSession, kOtherSession, selector, &state), 0);
    EXPECT_EQ(state, 42);
    EXPECT_TRUE(log().empty());
  }
}

// The release goes out for 3 to 6, wider than the 3 and 5 of ReleaseCallGSM, and always before the
// switch-off.
TEST_F(HandoverTest, NegativeSelectorTearsTheFirstBandDownAndCallsOnTheOther) {
  struct {
    std::vector<KvLong> states;  // of the first band, each behaving the same
    Log sent;                    // on the first band, after its read
  } const cases[] = {
      {{0, 7, -1}, {}},
      {{1, 2}, {kOff}},
      {{3, 4, 5, 6}, {kRelease, kOff}},
  };
  for (const auto &c : cases) {
    for (KvLong s : c.states) {
      for (KvInt selector : {-1, INT_MIN}) {
        SCOPED_TRACE(::testing::Message() << "state " << s << ", selector " << selector);
        driver().reset();
        driver().script_states(kSession, {s});
        // The second band reports a call at once, so the unbounded call set-up there ends after
        // one pass.
        driver().script_states(kOtherSession, {3});
        // Failures on the first band are not reported.
        driver().script_status("Sig_ReleaseCallFromCMU", {5});
        driver().script_status("Sig_ProcSignAct", {5});
        KvLong state = 42;
        EXPECT_EQ(HandoverGSM(kSession, kOtherSession, selector, &state), 0);
        EXPECT_EQ(state, 3);
        EXPECT_EQ(log(), (Log{kRead} + c.sent + kCallFoundOnOtherBand));
      }
    }
  }
}

// The second band reads 0 and is switched on, reads 2 and gets a request, reads 6 and gets
// another, then reads 3 and is done. The 7 scripted for the requests does not reach the result,
// since the call is up.
TEST_F(HandoverTest, TheOtherBandIsSwitchedOnAndCalledUntilTheCallIsUp) {
  driver().script_states(kSession, {0});
  driver().script_states(kOtherSession, {0, 2, 6, 3});
  driver().script_status("Sig_CallToMobile", {7});
  KvLong state = 42;
  EXPECT_EQ(HandoverGSM(kSession, kOtherSession, -1, &state), 0);
  EXPECT_EQ(state, 3);
  EXPECT_EQ(log(), (Log{kRead, kOtherRead, kOtherOn, kOtherRead, kPassWait, kOtherRequest, kPassWait,
                        kOtherRead, kOtherRequest, kPassWait, kOtherRead}));

}

TEST_F(HandoverTest, AMobileThatNeverComesToTheOtherBandMeansNoReturn) {
  driver().script_states(kSession, {3});
  driver().script_states(kOtherSession, {1});
  // Three driver calls on the first band, the entry read on the second, then ten polls; waits do
  // not use up the budget. State 1 never leads to a request, and by then the first band is already
  // switched off.
  driver().set_call_budget(3 + 1 + 10);
  KvLong state = 42;
  EXPECT_THROW(HandoverGSM(kSession, kOtherSession, -1, &state), fake::BudgetExhausted);
  EXPECT_EQ(log(), (Log{kRead, kRelease, kOff, kOtherRead} + times(10, Log{kOtherRead, kPassWait})));
}

}  // namespace
