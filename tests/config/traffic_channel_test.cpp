// Traffic-channel settings: one state read, then the in-call operation in
// states 3 and 5 and the configuration operation (for the PCL, the raw
// command) in every other state.
#include <korvane/korvane.h>

#include <cstdint>
#include <string>

#include "support/fixture.h"

using ::testing::ElementsAre;

namespace {

using TrafficChannelTest = DriverTest;

// Runs SetTchNumberGSM, SetTchLevelGSM and SetPclGSM through a table of states and checks that one
// state read is followed by the one operation that fits. The read is scripted to fail with this
// status while still delivering a state, so the tests show that the branch follows the state and
// that the read's failure is not reported. A last test checks the text and length of the raw PCL
// command.
constexpr KvLong kStateReadFailure = 9;  // never enters a result
// Chosen so that mixing in the read's status would show: -6 | 9 is -5, not -6.
constexpr KvLong kChangeStatus = -6;

struct StateCase {
  KvLong state;
  bool in_call;
};

// 5 counts like 3; 4, 6 and values outside the table are no call.
const StateCase kStates[] = {{0, false}, {1, false}, {2, false}, {3, true}, {4, false},
                             {5, true},  {6, false}, {7, false}, {-1, false}};

class StateBranchTest : public TrafficChannelTest {
 protected:
  // The reset has to come first, as it clears earlier scripts. The status of the read and the
  // state it delivers are then scripted separately.
  void script_state(KvLong state) {
    driver().reset();
    driver().script("Sig_SensSignStat", {{kStateReadFailure, {}}});
    driver().script_states({state});
  }
};

TEST_F(StateBranchTest, TchNumberChangesTheCallOrTheConfiguration) {
  for (const StateCase &c : kStates) {
    SCOPED_TRACE("state " + std::to_string(c.state));
    script_state(c.state);
    driver().script_status(c.in_call ? "Sig_ProcSignTchChan" : "Sig_ConfBssTchChan", {kChangeStatus});
    // -99 is not in the state table, so a state that was never written back is noticed.
    KvLong sign_state = -99;
    EXPECT_EQ(SetTchNumberGSM(7, &sign_state, 62), kChangeStatus);
    EXPECT_THAT(log(), ElementsAre("Sig_SensSignStat(7)",
                                   c.in_call ? "Sig_ProcSignTchChan(7, 62)" : "Sig_ConfBssTchChan(7, 62)"));
    EXPECT_EQ(sign_state, c.state);  // the state read before the change, also on failure
    // The driver writes straight into the caller's variable.
    EXPECT_EQ(driver().calls()[0].args[1].pointer, &sign_state);
  }
}

TEST_F(StateBranchTest, TchLevelChangesTheCallOrTheConfiguration) {
  for (const StateCase &c : kStates) {
    SCOPED_TRACE("state " + std::to_string(c.state));
    script_state(c.state);
    driver().script_status(c.in_call ? "Sig_ProcBssTchLevUtim" : "Sig_ConfBssTchLevUtim", {kChangeStatus});
    KvLong sign_state = -99;
    EXPECT_EQ(SetTchLevelGSM(7, &sign_state, -72.25), kChangeStatus);
    EXPECT_THAT(log(), ElementsAre("Sig_SensSignStat(7)", c.in_call ? "Sig_ProcBssTchLevUtim(7, -72.25)"
                                                                     : "Sig_ConfBssTchLevUtim(7, -72.25)"));
    EXPECT_EQ(sign_state, c.state);
  }
}

// In a call the operation's status comes back as it is. Outside a call the scripted -6 of Write
// must not come back: the result is 0 even then.
TEST_F(StateBranchTest, PclInCallReportsItsStatusAndOutsideACallWritesTheRawCommandAndReturnsZero) {
  for (const StateCase &c : kStates) {
    SCOPED_TRACE("state " + std::to_string(c.state));
    script_state(c.state);
    driver().script_status(c.in_call ? "Sig_ProcSignMsPcl" : "Write", {kChangeStatus});
    KvLong sign_state = -99;
    EXPECT_EQ(SetPclGSM(7, &sign_state, 7), c.in_call ? kChangeStatus : 0);
    EXPECT_THAT(log(), ElementsAre("Sig_SensSignStat(7)", c.in_call
                                                              ? "Sig_ProcSignMsPcl(7, 7)"
                                                              : "Write(7, \"CONF:MSS:MS:PCL  7\", 0, 18)"));
    EXPECT_EQ(sign_state, c.state);
    EXPECT_EQ(driver().calls()[1].buffer, shared_buffer());
  }
}

// The length counts the characters without a terminating zero: 15 for the keyword, 2 blanks and
// the number. That makes 18 for 7, and 28 for the lowest value with its 11 characters.
struct PclTextCase {
  KvLong pcl;
  const char *command;  // keyword, its own blank, the format's blank, the number
  KvLong length;
};

TEST_F(TrafficChannelTest, PclCommandTextAndLength) {
  const PclTextCase cases[] = {
      {0, "CONF:MSS:MS:PCL  0", 18},
      {7, "CONF:MSS:MS:PCL  7", 18},
      {-1, "CONF:MSS:MS:PCL  -1", 19},
      {19, "CONF:MSS:MS:PCL  19", 19},
      {INT32_MIN, "CONF:MSS:MS:PCL  -2147483648", 28},
  };
  // A longer text first, so a buffer not cleared on each call would show.
  driver().script_states({1});
  KvLong sign_state = 0;
  // Leaves 28 characters behind, so leftovers after a command of 18 would show in the first row.
  SetPclGSM(7, &sign_state, INT32_MIN);
  for (const PclTextCase &c : cases) {
    SCOPED_TRACE(c.command);
    driver().reset();
    // The reset also drops the state script; state 1 is needed again to reach the raw command.
    driver().script_states({1});
    SetPclGSM(7, &sign_state, c.pcl);
    ASSERT_EQ(driver().calls().size(), 2u);
    const fake::Call &write = driver().calls()[1];
    EXPECT_EQ(write.render(), "Write(7, \"" + std::string(c.command) + "\", 0, " + std::to_string(c.length) + ")");
    // The length passed to the driver must agree with the text itself, not just with the table.
    EXPECT_EQ(write.args[1].text.size(), static_cast<std::size_t>(c.length));
  }
}

}  // namespace
