// Whole tests from InitGSM to SwitchOffCMU: calls to and from the mobile,
// handovers, and a handset that is absent.
#include <cmath>

#include "e2e_fixture.h"

namespace {

using CallFlowTest = EndToEndTest;

TEST_F(CallFlowTest, TheTypicalTestRunsFromInitToSwitchOff) {
  start();
  EXPECT_NE(gsm850_, 0u);
  EXPECT_NE(pcs1900_, 0u);
  configure(gsm900_, 30, "1 2 3");
  const sim::BandSettings cell = sim::inspect::band(gsm900_).value();
  EXPECT_EQ(cell.lac, 123);
  EXPECT_EQ(cell.bcch_channel, 30);
  EXPECT_EQ(cell.mcc, 208);
  EXPECT_EQ(cell.mnc, 20);
  EXPECT_EQ(cell.hopping_channels, (std::vector<KvLong>{1, 2, 3}));

  KvLong s = -1;
  EXPECT_EQ(SetPclGSM(gsm900_, &s, 12), 0);  // outside a call: the raw command
  EXPECT_EQ(s, KV_STATE_OFF);
  EXPECT_EQ(sim::inspect::band(gsm900_)->pcl, 12);

  // On at 0, synchronised at 3 (read at 5), asked at 10, answered at 12, read at 15.
  ASSERT_EQ(CallToMobileGSM(gsm900_, &s, 3), 0);
  EXPECT_EQ(s, KV_STATE_CALL_ESTABLISHED);
  EXPECT_DOUBLE_EQ(now(), 15.0);

  double power = 0.0;
  EXPECT_EQ(ReadPowerGSM(gsm900_, &power, 1.0), 0);
  EXPECT_NEAR(power, 19.0 + 0.3, 0.2);  // PCL 12: 33 - 2 x 7 dBm
  EXPECT_EQ(SetTchLevelGSM(gsm900_, &s, -85.0), 0);
  EXPECT_EQ(SetPclGSM(gsm900_, &s, 10), 0);
  EXPECT_EQ(sim::inspect::band(gsm900_)->tch_level, -85.0);
  // Read at once, the handset has not followed yet: it takes up a PCL from
  // the next reporting period, and reports a level a period after.
  EXPECT_EQ(ReadPowerGSM(gsm900_, &power, 1.0), 0);
  EXPECT_NEAR(power, 19.0 + 0.3, 0.2);
  KvLong rx = 0;
  EXPECT_EQ(ReadRxLevelGSM(gsm900_, &rx, 0.5), 0);
  EXPECT_GE(rx, -71);
  EXPECT_LE(rx, -70);
  virtual_clock::advance(1.5);  // a host waits for the handset to settle
  EXPECT_EQ(ReadPowerGSM(gsm900_, &power, 1.0), 0);
  EXPECT_NEAR(power, 23.0 + 0.3, 0.2);
  EXPECT_EQ(ReadRxLevelGSM(gsm900_, &rx, 0.5), 0);
  EXPECT_GE(rx, -86);
  EXPECT_LE(rx, -85);
  double peak = 0, rms = 0, freq = 0;
  EXPECT_EQ(ReadPhaseFreqErrorGSM(gsm900_, 0, &peak, &rms, &freq), 0);
  EXPECT_LT(peak, 20.0);
  EXPECT_LT(rms, 5.0);
  EXPECT_LT(std::abs(freq), 0.1);

  double level = -85.0, ber = -5.0;
  EXPECT_EQ(ReadBER_GSM(gsm900_, &s, 100, &level, &ber), 0);
  EXPECT_EQ(ber, 0.0);
  EXPECT_EQ(s, KV_STATE_CALL_ESTABLISHED);
  char imei[20] = {};
  EXPECT_EQ(ReadImeiGSM(gsm900_, imei), 0);
  EXPECT_STREQ(imei, "351234 05 012345 01");

  EXPECT_EQ(ReleaseCallGSM(gsm900_, &s), 0);
  EXPECT_EQ(s, KV_STATE_CALL_ESTABLISHED);
  EXPECT_EQ(sim_state(gsm900_), KV_STATE_SYNCHRONISED);
  EXPECT_EQ(SwitchOffCMU(gsm900_, &s), 0);
  EXPECT_EQ(s, KV_STATE_SYNCHRONISED);
  EXPECT_EQ(sim_state(gsm900_), KV_STATE_OFF);
}

TEST_F(CallFlowTest, ACallFromTheMobileIsWaitedFor) {
  start("SIM::scenario=calls-in");
  configure(gsm900_, 30, "1 2 3");
  KvLong s = -1;
  // Synchronised at 3, the handset calls at 8; the poll reads it at 10 and waits once more.
  EXPECT_EQ(WaitCallFromMobileGSM(gsm900_, &s), 0);
  EXPECT_EQ(s, KV_STATE_CALL_ESTABLISHED);
  EXPECT_DOUBLE_EQ(now(), 15.0);
  EXPECT_EQ(SwitchOffCMU(gsm900_, &s), 0);
  EXPECT_EQ(sim_state(gsm900_), KV_STATE_OFF);
}

TEST_F(CallFlowTest, AHandoverMovesTheCallFromGsm900ToDcs1800) {
  start();
  configure(gsm900_, 30, "1 2 3");
  configure(dcs1800_, 700, "600 610 620");
  KvLong s = -1;
  ASSERT_EQ(CallToMobileGSM(gsm900_, &s, 3), 0);
  ASSERT_EQ(HandoverGSM(gsm900_, dcs1800_, 2, &s), 0);
  EXPECT_EQ(s, KV_STATE_CALL_ESTABLISHED) << "the handover reads no state";
  EXPECT_EQ(sim_state(dcs1800_), KV_STATE_CALL_ESTABLISHED);
  EXPECT_EQ(sim_state(gsm900_), KV_STATE_OFF);

  double power = 0.0;
  EXPECT_EQ(ReadPowerGSM(dcs1800_, &power, 1.0), 0);
  EXPECT_NEAR(power, 30.0 + 0.3, 0.2) << "DCS1800 at its default PCL 0";
  double level = -85.0, ber = -5.0;
  EXPECT_EQ(ReadBER_GSM(dcs1800_, &s, 100, &level, &ber), 0);
  EXPECT_EQ(ber, 0.0);
  EXPECT_EQ(SwitchOffCMU(dcs1800_, &s), 0);
  EXPECT_EQ(s, KV_STATE_CALL_ESTABLISHED);
  EXPECT_EQ(sim_state(dcs1800_), KV_STATE_OFF);
}

TEST_F(CallFlowTest, AHandoverByRecallTearsTheFirstCellDownAndCallsOnTheOther) {
  start();
  configure(gsm900_, 30, "1 2 3");
  configure(dcs1800_, 700, "600 610 620");
  KvLong s = -1;
  ASSERT_EQ(CallToMobileGSM(gsm900_, &s, 3), 0);
  // At 15 GSM900 goes off; DCS1800 comes on, the handset camps at 18 (read at
  // 20), is asked at 25, answers at 27 and the call is read at 30.
  EXPECT_EQ(HandoverGSM(gsm900_, dcs1800_, -1, &s), 0);
  EXPECT_EQ(s, KV_STATE_CALL_ESTABLISHED);
  EXPECT_DOUBLE_EQ(now(), 30.0);
  EXPECT_EQ(sim_state(gsm900_), KV_STATE_OFF);
  EXPECT_EQ(sim_state(dcs1800_), KV_STATE_CALL_ESTABLISHED);
}

TEST_F(CallFlowTest, AnAbsentHandsetGivesTheResultsTheLibraryPredicts) {
  start("SIM::scenario=absent");
  configure(gsm900_, 30, "1 2 3");
  KvLong s = -1;
  // Two passes of the synchronisation wait, then two refused call requests:
  // the result is the last request's status.
  const KvLong status = CallToMobileGSM(gsm900_, &s, 1);
  EXPECT_NE(status, 0);
  EXPECT_EQ(s, KV_STATE_ON);
  EXPECT_DOUBLE_EQ(now(), 20.0);
  EXPECT_EQ(SynchroniseMobileGSM(gsm900_, &s, 1), KV_NOT_SYNCHRONISED);

  double power = -5.0;
  EXPECT_EQ(ReadPowerGSM(gsm900_, &power, 1.0), 0);
  EXPECT_EQ(power, KV_POWER_MISSING);
  KvLong rx = 0;
  EXPECT_EQ(ReadRxLevelGSM(gsm900_, &rx, 1.0), 0);
  EXPECT_EQ(rx, KV_RX_LEVEL_MISSING);
  double level = -85.0, ber = 0.0;
  EXPECT_EQ(ReadBER_GSM(gsm900_, &s, 100, &level, &ber), KV_RATIO_MISSING);
  EXPECT_EQ(ber, KV_RATIO_INVALID);
  char imei[20] = {};
  EXPECT_EQ(ReadImeiGSM(gsm900_, imei), 0);
  EXPECT_STREQ(imei, "NAN");
  EXPECT_EQ(ReleaseCallGSM(gsm900_, &s), 0);
  EXPECT_EQ(SwitchOffCMU(gsm900_, &s), 0);
  EXPECT_EQ(sim_state(gsm900_), KV_STATE_OFF);
}

}  // namespace
