// Opening the band sessions and reading the signalling state.
#include <korvane/korvane.h>

#include "frame/status.h"
#include "support/fixture.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// The starting value is neither zero nor a handle any script hands out, so a 0 or an 11 read
// afterwards must have been put there by InitGSM.
struct Handles {
  KvULong gsm850 = 0xDEAD, gsm900 = 0xDEAD, dcs1800 = 0xDEAD, pcs1900 = 0xDEAD;
};

using SessionsTest = DriverTest;

// Opens happen in band order GSM900 (1), GSM850 (4), DCS1800 (2), PCS1900 (3),
// each successful one followed by turning status checking off on its handle.
TEST_F(SessionsTest, InitGsmOpensTheFourBandsInBandOrder) {
  // Answers are consumed in the order of the opens, not of the parameters. Each handle repeats its
  // band number, 44 for band 4, so a handle stored in the wrong variable shows at once.
  driver().script("Init_GSM_Sig", {{0, {KvULong{11}}}, {0, {KvULong{44}}}, {0, {KvULong{22}}}, {0, {KvULong{33}}}});
  Handles h;
  InitGSM(100, &h.gsm850, &h.gsm900, &h.dcs1800, &h.pcs1900);
  EXPECT_THAT(log(), ElementsAre("Init_GSM_Sig(100, 1)", "setCheckStatus(11, 0)",
                                 "Init_GSM_Sig(100, 4)", "setCheckStatus(44, 0)",
                                 "Init_GSM_Sig(100, 2)", "setCheckStatus(22, 0)",
                                 "Init_GSM_Sig(100, 3)", "setCheckStatus(33, 0)"));
  EXPECT_EQ(h.gsm900, 11u);
  EXPECT_EQ(h.gsm850, 44u);
  EXPECT_EQ(h.dcs1800, 22u);
  EXPECT_EQ(h.pcs1900, 33u);
  // Each open gets the caller's own variable and the shared buffer.
  EXPECT_EQ(driver().calls()[0].args[1].pointer, &h.gsm900);
  // Index 2, because the setCheckStatus call for handle 11 sits between the first two opens in the
  // log.
  EXPECT_EQ(driver().calls()[2].args[1].pointer, &h.gsm850);
  EXPECT_EQ(driver().calls()[0].buffer, shared_buffer());
}

TEST_F(SessionsTest, AFailedBandGetsHandleZeroAndTheOthersAreStillOpened) {
  // The GSM850 open fails after writing a handle: it must still read 0.
  driver().script("Init_GSM_Sig", {{0, {KvULong{11}}}, {-5, {KvULong{44}}}, {0, {KvULong{22}}}, {0, {KvULong{33}}}});
  Handles h;
  InitGSM(100, &h.gsm850, &h.gsm900, &h.dcs1800, &h.pcs1900);
  EXPECT_THAT(log(), ElementsAre("Init_GSM_Sig(100, 1)", "setCheckStatus(11, 0)",
                                 "Init_GSM_Sig(100, 4)",
                                 "Init_GSM_Sig(100, 2)", "setCheckStatus(22, 0)",
                                 "Init_GSM_Sig(100, 3)", "setCheckStatus(33, 0)"));
  // The driver did write 44 here, so zero shows that the handle is cleared after a failed open and
  // not merely left alone.
  EXPECT_EQ(h.gsm850, 0u);
  EXPECT_EQ(h.gsm900, 11u);
}

TEST_F(SessionsTest, EveryOpenFailingLeavesFourZeroHandles) {
  // One scripted answer serves all four opens. It writes 9 along with the failing status, so the
  // handles can't be zero by luck.
  driver().script("Init_GSM_Sig", {{1, {KvULong{9}}}});
  Handles h;
  InitGSM(100, &h.gsm850, &h.gsm900, &h.dcs1800, &h.pcs1900);
  EXPECT_THAT(log(), ElementsAre("Init_GSM_Sig(100, 1)", "Init_GSM_Sig(100, 4)",
                                 "Init_GSM_Sig(100, 2)", "Init_GSM_Sig(100, 3)"));
  // The bitwise OR is zero only if all four handles are.
  EXPECT_EQ(h.gsm850 | h.gsm900 | h.dcs1800 | h.pcs1900, 0u);
}

TEST_F(SessionsTest, ACheckStatusFailureIsNotReportedAndStopsNothing) {
  driver().script("Init_GSM_Sig", {{0, {KvULong{11}}}, {0, {KvULong{44}}}, {0, {KvULong{22}}}, {0, {KvULong{33}}}});
  // Status 7 answers each of the four calls; the handles must survive it, unlike after a failed
  // open.
  driver().script_status("setCheckStatus", {7});
  Handles h;
  InitGSM(100, &h.gsm850, &h.gsm900, &h.dcs1800, &h.pcs1900);
  EXPECT_EQ(driver().count("setCheckStatus"), 4u);
  EXPECT_EQ(h.pcs1900, 33u);
}

TEST_F(SessionsTest, ReadDeviceStatePassesStatusAndStateThrough) {
  // The failing status and the state are scripted apart, so both arrive from one call: a failure
  // doesn't suppress the state.
  driver().script("Sig_SensSignStat", {{-1073807343, {}}});
  driver().script_states({6});
  KvLong state = 0;
  EXPECT_EQ(ReadDeviceStateGSM(7, &state), -1073807343);
  EXPECT_EQ(state, 6);
  EXPECT_THAT(log(), ElementsAre("Sig_SensSignStat(7)"));
  // The driver gets the caller's own variable, not a local copy, which is why a read that writes
  // nothing leaves the old value in place.
  EXPECT_EQ(driver().calls()[0].args[1].pointer, &state);
}

TEST_F(SessionsTest, ReadDeviceStateLeavesTheVariableAsTheDriverLeftIt) {
  driver().script("Sig_SensSignStat", {{3, {}}});  // fails, writes nothing
  KvLong state = 42;
  EXPECT_EQ(ReadDeviceStateGSM(7, &state), 3);
  EXPECT_EQ(state, 42);
}

// Zero is also what a failed open leaves behind, and the library doesn't filter it out: the status
// is the driver's to give.
TEST_F(SessionsTest, HandleZeroGoesToTheDriverLikeAnyOther) {
  KvLong state = 0;
  ReadDeviceStateGSM(0, &state);
  EXPECT_THAT(log(), ElementsAre("Sig_SensSignStat(0)"));
}

struct AccumulationCase {
  std::vector<KvLong> statuses;
  KvLong expected;
};

// The cases tell OR from a sum or from keeping the last status: 4 and 4 stay 4, and 1 and 2 merge
// into 3, a value no single call returned. Callers can therefore rely on zero against nonzero, but
// not on the exact code once several calls fail.
TEST(StatusAccumulation, FirstStatusThenBitwiseOr) {
  const AccumulationCase cases[] = {
      {{0, 0, 0}, 0},
      {{-5, 0, 0}, -5},  // a failing first call followed by successes keeps its status
      {{0, 1, 2}, 3},
      {{4, 4}, 4},
      {{0, 0, 8}, 8},
  };
  for (const auto &c : cases) {
    // A new accumulator for each case, since the first status added is treated as the starting
    // value.
    korvane::StatusAccumulator acc;
    for (KvLong s : c.statuses) acc.add(s);
    EXPECT_EQ(acc.value(), c.expected);
  }
}

}  // namespace
