// Receiver measurements through the library: the split sensitivity
// measurement, and what a dropped call does to the readings.
#include "e2e_fixture.h"

namespace {

using MeasurementsTest = EndToEndTest;

// The host's loop: poll the measurement status until it reads finished (2).
KvLong wait_for_measurement(KvULong h) {
  KvLong code = -1;
  for (int polls = 0; polls < 100; ++polls) {
    EXPECT_EQ(SensitivityMeasStatusGSM(h, &code), 0);
    if (code != 1) return code;
    virtual_clock::advance(0.5);
  }
  return code;
}

TEST_F(MeasurementsTest, ASensitivityMeasurementSeparatesAGoodReceiverFromAPoorOne) {
  struct Case {
    const char *scenario;
    double level;
    bool passes;  // class II RBER within 2.44 %
  };
  // The default handset reaches 2 % at -106 dBm, the poor one at -98 dBm.
  const Case cases[] = {{"default", -102.0, true}, {"poor-receiver", -102.0, false}, {"default", -85.0, true}};
  for (const Case &c : cases) {
    start(std::string("SIM::scenario=") + c.scenario);
    configure(gsm900_, 30, "1 2 3");
    KvLong s = -1;
    ASSERT_EQ(CallToMobileGSM(gsm900_, &s, 3), 0);
    double level = c.level;
    const double started = now();
    ASSERT_EQ(InitSensitivityMeas(gsm900_, 1000, &level), 0);
    EXPECT_EQ(level, c.level);
    EXPECT_EQ(wait_for_measurement(gsm900_), 2);
    EXPECT_GE(now() - started, 1000 * 0.004615) << "1000 frames of 4.615 ms";
    double ib = -5, ii = -5, fer = -5;
    EXPECT_EQ(FetchSensitivityMeasGSM(gsm900_, 1000, nullptr, &ib, &ii, &fer), 0);
    EXPECT_EQ(ii <= 2.44, c.passes) << c.scenario << " at " << c.level << ": class II " << ii << " %";
    EXPECT_GE(ib, 0.0);
    EXPECT_GE(fer, 0.0);
    RSCMU_close(base_);
    base_ = 0;
  }
}

TEST_F(MeasurementsTest, ADroppedCallInvalidatesTheReadings) {
  start("SIM::scenario=drops-call");  // drops 20 s after the call is up
  configure(gsm900_, 30, "1 2 3");
  KvLong s = -1;
  ASSERT_EQ(CallToMobileGSM(gsm900_, &s, 3), 0);  // established at 12, read at 15
  double level = -85.0, ber = -5.0;
  EXPECT_EQ(ReadBER_GSM(gsm900_, &s, 100, &level, &ber), 0);
  EXPECT_EQ(ber, 0.0);

  ASSERT_EQ(InitSensitivityMeas(gsm900_, 100, &level), 0);  // done half a second later
  virtual_clock::advance(20.0);                               // the call dropped at 32
  // A finished result with no call up any more: -1, only class II marked.
  double ib = -5, ii = -5, fer = -5;
  EXPECT_EQ(FetchSensitivityMeasGSM(gsm900_, 100, &level, &ib, &ii, &fer), KV_RATIO_NO_CALL);
  EXPECT_EQ(ii, KV_RATIO_INVALID);
  EXPECT_EQ(ib, 0.0);
  EXPECT_EQ(fer, 0.0);
  // Measured afresh without a call: no result at all.
  EXPECT_EQ(ReadBER_GSM(gsm900_, &s, 100, &level, &ber), KV_RATIO_MISSING);
  EXPECT_EQ(ber, KV_RATIO_INVALID);
  EXPECT_EQ(s, KV_STATE_SYNCHRONISED);
  double power = -5.0;
  EXPECT_EQ(ReadPowerGSM(gsm900_, &power, 1.0), 0);
  EXPECT_EQ(power, KV_POWER_MISSING);
  EXPECT_EQ(ReleaseCallGSM(gsm900_, &s), 0);
  EXPECT_EQ(SwitchOffCMU(gsm900_, &s), 0);
  EXPECT_EQ(s, KV_STATE_SYNCHRONISED);
  EXPECT_EQ(sim_state(gsm900_), KV_STATE_OFF);
}

}  // namespace
