// The handset follows a change in its call in the standard's time
// (model/link.h): a new PCL from the next reporting period, 2 dB every 60 ms
// (TS 45.008 4.7); the reported level is a period's average, held once the
// next period is over (TS 45.008 8.4); a channel change or a handover takes
// its time, and reports start afresh on the new channel.
//
// The tester opens at 0, so reporting periods of 480 ms start at multiples of
// 0.48 s; call_up() has the call at 10.0 s, in the period [9.60, 10.08).
#include <cmath>
#include <fstream>
#include <string>

#include "model/link.h"
#include "sim_fixture.h"
#include "support/scratch_dir.h"

namespace {

using SettlingTest = SimTest;

constexpr double kNextPeriod = 10.08;  // the first period after the call came up

double now() { return virtual_clock::now(); }

double power(KvULong h) {
  double dbm = 0, x = 0;
  KvLong i = 0;
  EXPECT_EQ(RSCMU_GSM_Sig_ReadPow(h, &dbm, &x, &i, &x, &x, &i, &x, nullptr), 0);
  return dbm;
}

KvLong reported(KvULong h) {
  KvLong rx = 0;
  EXPECT_EQ(RSCMU_GSM_Sig_SensRrepRxl(h, &rx, nullptr), 0);
  return rx;
}

// Erased frames of an error-ratio measurement of 100 frames ending now.
KvLong erased_frames(KvULong h) {
  double ib = 0, ber = 0, fer = 0, level = 0;
  KvLong frames = 0, e2 = 0, e1 = 0, erased = -1;
  EXPECT_EQ(RSCMU_GSM_Sig_Res_BER(h, 5, &ib, &ber, &fer, &frames, &e2, &e1, &erased, &level, nullptr), 0);
  EXPECT_EQ(frames, 100);
  return erased;
}

double phase_peak(KvULong h) {
  double peak = 0, x = 0;
  EXPECT_EQ(RSCMU_GSM_NSig_ReadMod(h, 0, &peak, &x, &x, &x, &x, nullptr), 0);
  return peak;
}

// A reading averages the 10 bursts before it (46 ms): each time below has
// them all within one 60 ms step, 50 ms into it.
TEST_F(SettlingTest, APowerControlLevelIsTakenUpFromTheNextReportingPeriodTwoDbEverySixtyMs) {
  const KvULong h = band(kGsm900);
  call_up(h);
  ASSERT_EQ(RSCMU_GSM_Sig_ProcSignMsPcl(h, 19, buffer_), 0);  // 33 dBm to 5 dBm: 14 steps
  struct Case {
    double at;       // s
    double nominal;  // dBm
  };
  const Case cases[] = {{10.07, 33.0},
                        {kNextPeriod + 0.05, 31.0},
                        {kNextPeriod + 4 * 0.06 + 0.05, 23.0},
                        {kNextPeriod + 13 * 0.06 + 0.05, 5.0},
                        {12.0, 5.0}};
  for (const Case &c : cases) {
    after(c.at - now());
    EXPECT_NEAR(power(h), c.nominal + 0.3, 0.2) << "at " << c.at;
  }
  // Two orders in one period: the handset takes up the last one.
  ASSERT_EQ(RSCMU_GSM_Sig_ProcSignMsPcl(h, 5, buffer_), 0);
  ASSERT_EQ(RSCMU_GSM_Sig_ProcSignMsPcl(h, 10, buffer_), 0);
  settle();
  EXPECT_NEAR(power(h), 23.0 + 0.3, 0.2);
}

TEST_F(SettlingTest, TheReportedLevelIsAPeriodsAverageHeldOnceTheNextPeriodIsOver) {
  const KvULong h = band(kGsm900);
  call_up(h);  // at -70 dBm
  ASSERT_EQ(RSCMU_GSM_Sig_ProcBssTchLevUtim(h, -90.0, buffer_), 0);
  struct Case {
    double at;
    KvLong low, high;  // whole dBm, rounded down after up to 0.5 dB of noise
  };
  // [9.60, 10.08) averages 0.40 s at -70 and 0.08 s at -90: -73.3 dBm.
  const Case cases[] = {{10.5, -71, -70},   // the report of [9.12, 9.60)
                        {10.6, -74, -73},   // of [9.60, 10.08)
                        {11.03, -74, -73},
                        {11.04, -91, -90}};  // of [10.08, 10.56), wholly after the change
  for (const Case &c : cases) {
    after(c.at - now());
    const KvLong rx = reported(h);
    EXPECT_GE(rx, c.low) << "at " << c.at;
    EXPECT_LE(rx, c.high) << "at " << c.at;
  }
}

// A channel change within the band, and a handover to another band, move
// the handset: it sends nothing the tester can measure until it is there,
// then at the power ordered; the frames it missed are erased; its first
// report on the new channel is of the first period it spent wholly there.
TEST_F(SettlingTest, AChannelChangeOrAHandoverTakesItsTimeAndReportsStartAfresh) {
  const KvULong gsm = band(kGsm900), dcs = band(kDcs1800);
  ASSERT_EQ(RSCMU_GSM_Sig_ConfBssTchLevUtim(dcs, -80.0, buffer_), 0);
  ASSERT_EQ(RSCMU_GSM_Sig_ConfHandTarg(gsm, 1, buffer_), 0);
  for (const KvULong h : {gsm, dcs}) {  // error ratios far above the sensitivity: none but the missed frames
    ASSERT_EQ(RSCMU_GSM_Sig_ConfSensContLevUtim(h, 0, 0, -70.0, buffer_), 0);
  }
  call_up(gsm);
  ASSERT_EQ(RSCMU_GSM_Sig_ProcSignAct(dcs, 1, buffer_), 0);
  struct Move {
    const char *what;
    KvULong band;
    double nominal;
    KvLong reported;
  };
  const Move moves[] = {{"channel change", gsm, 33.0, -70}, {"handover", dcs, 30.0, -80}};
  for (const Move &m : moves) {
    const double at = now();
    if (m.band == gsm) {
      ASSERT_EQ(RSCMU_GSM_Sig_ProcSignTchChan(gsm, 1, buffer_), 0);
    } else {
      ASSERT_EQ(RSCMU_GSM_Sig_HandOver(gsm, dcs, buffer_), 0);
    }
    EXPECT_EQ(power(m.band), KV_NO_RESULT) << m.what;
    EXPECT_EQ(phase_peak(m.band), KV_NO_RESULT) << m.what;
    after(sim::kChannelChangeSeconds + 0.05);
    EXPECT_NEAR(power(m.band), m.nominal + 0.3, 0.2) << m.what;
    EXPECT_NE(phase_peak(m.band), KV_NO_RESULT) << m.what;
    // The last 100 frames hold the change: 0.057 s, 12.3 frames.
    EXPECT_EQ(erased_frames(m.band), 13) << m.what;
    // The first period that starts on the new channel, and the next one.
    const double first = (std::floor(at / 0.48) + 1) * 0.48;
    after(first + 0.48 + 0.47 - now());
    EXPECT_EQ(reported(m.band), KV_NO_RX_LEVEL) << m.what;
    after(0.02);
    EXPECT_GE(reported(m.band), m.reported - 1) << m.what;
    EXPECT_LE(reported(m.band), m.reported) << m.what;
    EXPECT_EQ(erased_frames(m.band), 0) << m.what;
  }
}

TEST_F(SettlingTest, AHandsetThatSettlesAtOnceFollowsEveryChangeAtOnce) {
  const std::string scenario = scratch::dir() + "instant.txt";
  std::ofstream(scenario) << "set settles no\n";
  open("SIM::scenario=" + scenario);
  const KvULong h = band(kGsm900);
  call_up(h);
  ASSERT_EQ(RSCMU_GSM_Sig_ProcSignMsPcl(h, 19, buffer_), 0);
  ASSERT_EQ(RSCMU_GSM_Sig_ProcBssTchLevUtim(h, -90.0, buffer_), 0);
  ASSERT_EQ(RSCMU_GSM_Sig_ProcSignTchChan(h, 1, buffer_), 0);
  EXPECT_NEAR(power(h), 5.0 + 0.3, 0.2);
  EXPECT_GE(reported(h), -91);
  EXPECT_LE(reported(h), -90);
}

}  // namespace
