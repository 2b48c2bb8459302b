// The signalling state machine of a band and the handset that drives it.
#include "model/tester.h"
#include "sim_fixture.h"

namespace {

// The stand-in driver keeps its own numbers; they are the ones the library's
// public names stand for.
static_assert(sim::state::kOff == KV_STATE_OFF && sim::state::kOn == KV_STATE_ON);
static_assert(sim::state::kSynchronised == KV_STATE_SYNCHRONISED);
static_assert(sim::state::kCall == KV_STATE_CALL_ESTABLISHED && sim::state::kCallFive == KV_STATE_5);
static_assert(sim::state::kCallSetUp == KV_STATE_CALL_SETTING_UP);

using SignallingTest = SimTest;

TEST_F(SignallingTest, TheHandsetSynchronisesOnceTheCampingDelayHasPassed) {
  const KvULong gsm = band(kGsm900);
  EXPECT_EQ(state(gsm), 0);
  ASSERT_EQ(RSCMU_GSM_Sig_ProcSignAct(gsm, 1, buffer_), 0);
  EXPECT_EQ(state(gsm), 1);
  after(2.9);
  EXPECT_EQ(state(gsm), 1);
  after(0.1);  // the default handset camps 3 s after the cell comes on
  EXPECT_EQ(state(gsm), 2);
  EXPECT_EQ(sim::inspect::handset(gsm)->serving, sim::Band::kGsm900);
}

TEST_F(SignallingTest, ACallToTheMobileIsSetUpThenEstablishedWhenAnswered) {
  const KvULong gsm = band(kGsm900);
  synchronise(gsm);
  ASSERT_EQ(RSCMU_GSM_Sig_CallToMobile(gsm, buffer_), 0);
  EXPECT_EQ(state(gsm), 6);
  after(2.0);  // answered 2 s later
  EXPECT_EQ(state(gsm), 3);
  EXPECT_TRUE(sim::inspect::handset(gsm)->in_call);

  // Signalling action 2 calls the mobile the same way.
  ASSERT_EQ(RSCMU_GSM_Sig_ReleaseCallFromCMU(gsm, buffer_), 0);
  EXPECT_EQ(state(gsm), 2);
  ASSERT_EQ(RSCMU_GSM_Sig_ProcSignAct(gsm, 2, buffer_), 0);
  EXPECT_EQ(state(gsm), 6);
  after(2.0);
  EXPECT_EQ(state(gsm), 3);
}

TEST_F(SignallingTest, AnUnansweredCallFallsBackToSynchronisedAfterThePagingTimeOut) {
  open("SIM::scenario=no-answer");
  const KvULong gsm = band(kGsm900);
  synchronise(gsm);
  ASSERT_EQ(RSCMU_GSM_Sig_CallToMobile(gsm, buffer_), 0);
  after(9.9);
  EXPECT_EQ(state(gsm), 6);
  after(0.1);  // 10 s without the time-out set
  EXPECT_EQ(state(gsm), 2);

  ASSERT_EQ(RSCMU_GSM_Sig_ConfNetwTimMtc(gsm, 1, 4, buffer_), 0);
  ASSERT_EQ(RSCMU_GSM_Sig_CallToMobile(gsm, buffer_), 0);
  after(4.0);
  EXPECT_EQ(state(gsm), 2);
}

TEST_F(SignallingTest, CallsEndByReleaseByActionFourOrBySwitchingOff) {
  const KvULong gsm = band(kGsm900);
  call_up(gsm);
  ASSERT_EQ(RSCMU_GSM_Sig_ReleaseCallFromCMU(gsm, buffer_), 0);
  EXPECT_EQ(state(gsm), 2);

  ASSERT_EQ(RSCMU_GSM_Sig_CallToMobile(gsm, buffer_), 0);
  after(2.0);
  ASSERT_EQ(RSCMU_GSM_Sig_ProcSignAct(gsm, 4, buffer_), 0);
  EXPECT_EQ(state(gsm), 2);
  ASSERT_EQ(RSCMU_GSM_Sig_ProcSignAct(gsm, 0, buffer_), 0);
  EXPECT_EQ(state(gsm), 0);

  // Switching off in a call drops it: the handset is on no cell any more.
  call_up(gsm);
  ASSERT_EQ(RSCMU_GSM_Sig_ProcSignAct(gsm, 0, buffer_), 0);
  EXPECT_EQ(state(gsm), 0);
  EXPECT_FALSE(sim::inspect::handset(gsm)->serving.has_value());
}

// What the tester refuses, and that a refusal changes nothing.
TEST_F(SignallingTest, ProceduresOutOfTheirStateAreRefused) {
  const KvULong gsm = band(kGsm900);
  ASSERT_EQ(RSCMU_GSM_Sig_ProcSignAct(gsm, 1, buffer_), 0);
  EXPECT_NE(RSCMU_GSM_Sig_CallToMobile(gsm, buffer_), 0) << "no synchronised mobile yet";
  EXPECT_EQ(state(gsm), 1);
  after(3.0);
  EXPECT_NE(RSCMU_GSM_Sig_ReleaseCallFromCMU(gsm, buffer_), 0);
  EXPECT_NE(RSCMU_GSM_Sig_ProcSignAct(gsm, 4, buffer_), 0);
  for (KvLong action : {3, 5, -1, 7}) EXPECT_NE(RSCMU_GSM_Sig_ProcSignAct(gsm, action, buffer_), 0) << action;
  EXPECT_EQ(state(gsm), 2);
  ASSERT_EQ(RSCMU_GSM_Sig_CallToMobile(gsm, buffer_), 0);
  EXPECT_NE(RSCMU_GSM_Sig_CallToMobile(gsm, buffer_), 0) << "a call is already being set up";
  EXPECT_EQ(state(gsm), 6);
  // Switching on again, or off when off, is no error.
  EXPECT_EQ(RSCMU_GSM_Sig_ProcSignAct(gsm, 1, buffer_), 0);
  EXPECT_EQ(state(gsm), 6);
}

TEST_F(SignallingTest, AnAbsentHandsetOrATooWeakBroadcastChannelLeavesTheCellUnsynchronised) {
  open("SIM::scenario=absent");
  const KvULong gsm = band(kGsm900);
  ASSERT_EQ(RSCMU_GSM_Sig_ProcSignAct(gsm, 1, buffer_), 0);
  after(60.0);
  EXPECT_EQ(state(gsm), 1);
  RSCMU_close(base_);
  base_ = 0;

  const KvULong weak = band(kGsm900);
  ASSERT_EQ(RSCMU_GSM_Sig_ConfBssCchLevAbs(weak, -110.0, buffer_), 0);  // below the handset's -102 dBm
  ASSERT_EQ(RSCMU_GSM_Sig_ProcSignAct(weak, 1, buffer_), 0);
  after(60.0);
  EXPECT_EQ(state(weak), 1);
  ASSERT_EQ(RSCMU_GSM_Sig_ConfBssCchLevAbs(weak, -80.0, buffer_), 0);
  after(3.0);
  EXPECT_EQ(state(weak), 2);
}

TEST_F(SignallingTest, TheHandsetIsOnOneBandAtATimeAndMovesOnWhenItsCellGoesOff) {
  const KvULong gsm = band(kGsm900);
  const KvULong dcs = band(kDcs1800);
  ASSERT_EQ(RSCMU_GSM_Sig_ProcSignAct(gsm, 1, buffer_), 0);
  ASSERT_EQ(RSCMU_GSM_Sig_ProcSignAct(dcs, 1, buffer_), 0);
  after(10.0);
  EXPECT_EQ(state(gsm), 2);
  EXPECT_EQ(state(dcs), 1);
  ASSERT_EQ(RSCMU_GSM_Sig_ProcSignAct(gsm, 0, buffer_), 0);
  after(3.0);
  EXPECT_EQ(state(dcs), 2);
}

TEST_F(SignallingTest, AHandoverMovesTheCallToTheTargetBandSession) {
  const KvULong gsm = band(kGsm900);
  const KvULong dcs = band(kDcs1800);
  call_up(gsm);
  EXPECT_NE(RSCMU_GSM_Sig_HandOver(gsm, dcs, buffer_), 0) << "no target selected yet";
  ASSERT_EQ(RSCMU_GSM_Sig_ConfHandTarg(gsm, 1, buffer_), 0);
  EXPECT_NE(RSCMU_GSM_Sig_HandOver(gsm, base_, buffer_), 0) << "the base is no band";
  EXPECT_NE(RSCMU_GSM_Sig_HandOver(gsm, gsm, buffer_), 0);
  EXPECT_EQ(state(gsm), 3);

  ASSERT_EQ(RSCMU_GSM_Sig_HandOver(gsm, dcs, buffer_), 0);
  EXPECT_EQ(state(dcs), 3);
  EXPECT_EQ(state(gsm), 0);
  EXPECT_EQ(sim::inspect::handset(dcs)->serving, sim::Band::kDcs1800);
  EXPECT_NE(RSCMU_GSM_Sig_HandOver(gsm, dcs, buffer_), 0) << "no call left to hand over";
}

TEST_F(SignallingTest, AHandsetThatCallsInByItselfEstablishesACallFromSynchronised) {
  open("SIM::scenario=calls-in");
  const KvULong gsm = band(kGsm900);
  synchronise(gsm);  // synchronised at 3 s, calls 5 s later
  after(2.9);
  EXPECT_EQ(state(gsm), 2);
  after(0.1);
  EXPECT_EQ(state(gsm), 3);
}

TEST_F(SignallingTest, ADroppingHandsetLosesTheCallAfterItsTimeAndStaysSynchronised) {
  open("SIM::scenario=drops-call");
  const KvULong gsm = band(kGsm900);
  call_up(gsm);  // established 2 s after the request, read 3 s later
  after(16.9);
  EXPECT_EQ(state(gsm), 3);
  after(0.1);  // 20 s after it was established
  EXPECT_EQ(state(gsm), 2);
}

// Transitions happen at the time they are due, however seldom the state is read.
TEST_F(SignallingTest, TransitionsDoNotDependOnHowOftenTheStateIsRead) {
  open("SIM::scenario=drops-call");
  const KvULong gsm = band(kGsm900);
  ASSERT_EQ(RSCMU_GSM_Sig_ProcSignAct(gsm, 1, buffer_), 0);
  after(100.0);  // camped long ago
  ASSERT_EQ(RSCMU_GSM_Sig_CallToMobile(gsm, buffer_), 0);
  after(22.0);   // answered at 2 s, dropped at 22 s
  EXPECT_EQ(state(gsm), 2);
}

}  // namespace
