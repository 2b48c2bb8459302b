// The measurement model against the GSM rules: transmit power from the PCL
// tables, reported level, modulation, error ratios around the handset's
// sensitivity, the timed sensitivity measurement and the IMEI.
#include <cmath>
#include <string>
#include <vector>

#include "model/measurement.h"
#include "sim_fixture.h"

namespace {

// Checked at compile time because the model works with the sim:: names while the tests below
// compare readings with the KV_ names. If the two drifted apart, the no-result checks would
// compare against the wrong sentinel.
static_assert(sim::kNoResult == KV_NO_RESULT, "the tester's no-result value is the library's");
static_assert(sim::kNoRxLevel == KV_NO_RX_LEVEL, "and so is its receive level without a report");

using MeasurementTest = SimTest;

// Holds the outputs of one power reading. The field order differs from the driver's argument
// order, where the PCL comes third, so the outputs are bound by name in read_power.
struct Power {
  double power, nominal, carrier, level, offset;
  KvLong pcl, timing_advance;
};

// The struct starts zeroed, so a field the driver leaves unwritten reads as 0 rather than as
// garbage. The status goes to the caller if a pointer is given and is otherwise dropped, so pass
// one when success matters.
Power read_power(KvULong h, KvLong *status = nullptr) {
  Power p{};
  const KvLong s = RSCMU_GSM_Sig_ReadPow(h, &p.power, &p.nominal, &p.pcl, &p.carrier, &p.level,
                                         &p.timing_advance, &p.offset, nullptr);
  if (status) *status = s;
  return p;
}

// TS 45.005 4.1.1. GSM850/900: PCL 0 to 2 are 39 dBm, PCL 5 33 dBm, 2 dB
// less per step to PCL 19 = 5 dBm; DCS/PCS: PCL 0 is 30 dBm down to PCL 15
// = 0 dBm; DCS1800 PCL 29 to 31 36, 34, 32 dBm; PCS1900 PCL 30 and 31 33
// and 32 dBm. The default handset (class 4 on GSM, 33 dBm at most; class 1
// on DCS/PCS, 30 dBm) transmits 0.3 dB above nominal, with at most 0.2 dB of
// noise; a level above its class gives its maximum.
TEST_F(MeasurementTest, TransmitPowerFollowsThePowerControlLevelTable) {
  struct Case {
    KvLong band, pcl;
    double nominal;
    double given = 0.0;  // the handset's maximum when the level is above it
  };
  const Case cases[] = {{kGsm900, 5, 33.0},  {kGsm900, 6, 31.0},   {kGsm900, 19, 5.0},
                        {kGsm850, 12, 19.0}, {kDcs1800, 0, 30.0},  {kDcs1800, 15, 0.0},
                        {kPcs1900, 7, 16.0}, {kGsm900, 0, 39.0, 33.0}, {kGsm900, 2, 39.0, 33.0},
                        {kGsm850, 3, 37.0, 33.0},  {kDcs1800, 29, 36.0, 30.0}, {kDcs1800, 31, 32.0, 30.0},
                        {kPcs1900, 30, 33.0, 30.0}, {kPcs1900, 31, 32.0, 30.0}};
  for (const Case &c : cases) {
    const KvULong h = band(c.band);
    call_up(h);
    ASSERT_EQ(RSCMU_GSM_Sig_ProcSignMsPcl(h, c.pcl, buffer_), 0);
    settle();
    KvLong status = -1;
    const Power p = read_power(h, &status);
    EXPECT_EQ(status, 0);
    EXPECT_NEAR(p.power, (c.given != 0.0 ? c.given : c.nominal) + 0.3, 0.2) << c.band << "/" << c.pcl;
    EXPECT_EQ(p.nominal, c.nominal);
    EXPECT_EQ(p.pcl, c.pcl);
    ASSERT_EQ(RSCMU_GSM_Sig_ProcSignAct(h, 0, buffer_), 0);
  }
}

// Having no call is not an error for these readings. The status checked here is 0, and the absence
// shows in the no-result values instead, so a host has to test the values as well as the status.
TEST_F(MeasurementTest, ReadingsOutsideACallGiveTheNoResultValues) {
  const KvULong h = band(kGsm900);
  synchronise(h);
  EXPECT_EQ(read_power(h).power, KV_NO_RESULT);
  // Preset to 0, which is not the no-report value, so the comparison proves that the output was
  // written.
  KvLong rx = 0;
  EXPECT_EQ(RSCMU_GSM_Sig_SensRrepRxl(h, &rx, buffer_), 0);
  EXPECT_EQ(rx, KV_NO_RX_LEVEL);
  double peak = 0, rms = 0, freq = 0, hz = 0, x = 0;
  EXPECT_EQ(RSCMU_GSM_NSig_ReadMod(h, 0, &peak, &rms, &freq, &hz, &x, buffer_), 0);
  EXPECT_EQ(peak, KV_NO_RESULT);
  EXPECT_EQ(freq, KV_NO_RESULT);
  double ib = 0, ber = 0, fer = 0, level = 0;
  KvLong frames = 0, e2 = 0, e1 = 0, erased = 0;
  EXPECT_EQ(RSCMU_GSM_Sig_Res_BER(h, 5, &ib, &ber, &fer, &frames, &e2, &e1, &erased, &level, buffer_), 0);
  EXPECT_EQ(ber, KV_NO_RESULT);
}

TEST_F(MeasurementTest, TheReportedLevelIsTheTrafficLevelInWholeDbmWithinTheReportingRange) {
  const KvULong h = band(kGsm900);
  call_up(h);
  struct Case {
    double tch_level;
    KvLong low, high;
  };
  // Reported as whole dBm (rounded down) after at most 0.5 dB of measurement
  // noise; -111 stands for "below -110", -48 for "-48 and above".
  const Case cases[] = {{-85.0, -86, -85}, {-100.2, -101, -100}, {-120.0, -111, -111}, {-30.0, -48, -48}};
  for (const Case &c : cases) {
    ASSERT_EQ(RSCMU_GSM_Sig_ProcBssTchLevUtim(h, c.tch_level, buffer_), 0);
    settle();
    KvLong rx = 0;
    ASSERT_EQ(RSCMU_GSM_Sig_SensRrepRxl(h, &rx, buffer_), 0);
    EXPECT_GE(rx, c.low) << c.tch_level;
    EXPECT_LE(rx, c.high) << c.tch_level;
  }
}

TEST_F(MeasurementTest, PhaseAndFrequencyErrorComeFromTheHandset) {
  const KvULong h = band(kGsm900);
  ASSERT_EQ(RSCMU_GSM_Sig_ConfBssTchChan(h, 62, buffer_), 0);  // uplink 890 + 0.2 * 62 = 902.4 MHz
  call_up(h);
  double peak = 0, rms = 0, ppm = 0, hz = 0, power = 0;
  ASSERT_EQ(RSCMU_GSM_NSig_ReadMod(h, 0, &peak, &rms, &ppm, &hz, &power, buffer_), 0);
  EXPECT_NEAR(peak, 5.2, 0.5);   // degrees
  EXPECT_NEAR(rms, 1.6, 0.2);    // degrees
  EXPECT_NEAR(ppm, 0.012, 0.004);
  EXPECT_LT(std::fabs(ppm), 0.1) << "within the GSM limit of 0.1 ppm";
  // One ppm of a carrier in MHz is that many Hz, so 0.012 ppm at 902.4 MHz is about 10.8 Hz. The
  // tiny tolerance requires both outputs to describe the same error, not two separately drawn
  // ones.
  EXPECT_NEAR(hz, ppm * 902.4, 1e-9);
}

TEST_F(MeasurementTest, ErrorRatioCurvesMeetTheirAnchorsAndRiseSteeplyBelowTheSensitivity) {
  // At the sensitivity class II RBER is 2 %, falling a decade per 5 dB.
  EXPECT_DOUBLE_EQ(sim::expected_class_ii_ber(0.0), 2.0);
  // The argument is the margin in dB above the sensitivity and the result is in percent: 2 *
  // 10^(-5/5) = 0.2, and at -5 dB 2 * 10^(5/5) = 20.
  EXPECT_NEAR(sim::expected_class_ii_ber(5.0), 0.2, 1e-12);
  EXPECT_NEAR(sim::expected_class_ii_ber(-5.0), 20.0, 1e-9);
  EXPECT_LT(sim::expected_class_ib_ber(20.0), 1e-6);
  EXPECT_LT(sim::expected_fer(20.0), 1e-12);
  // Unlimited, the curve would give 2 * 10^8 here. The ceiling of 50 % makes an exact comparison
  // possible, and the frame erasure ratio stops at 100 % in the same way.
  EXPECT_EQ(sim::expected_class_ii_ber(-40.0), 50.0) << "a ratio of random bits";
  EXPECT_EQ(sim::expected_fer(-40.0), 100.0);
  // Compares neighbouring points 1 dB apart, the last pair being 19 and 20. A strict fall can be
  // demanded only where neither curve is held at its ceiling.
  for (double m = -3.0; m < 20.0; m += 1.0) {  // below -3 dB they reach their ceilings
    EXPECT_GT(sim::expected_class_ii_ber(m), sim::expected_class_ii_ber(m + 1.0));
    EXPECT_GT(sim::expected_fer(m), sim::expected_fer(m + 1.0));
  }
}

// Ratios are in percent and the error fields are raw counts, which lets a test recompute a ratio
// from its own count.
struct Ratios {
  double class_ib = 0, class_ii = 0, fer = 0, level = 0, combined = 0;
  KvLong frames = 0, class_ii_errors = 0, class_ib_errors = 0, erased = 0;
};

// Mode 5 measures and waits, while mode 6 fetches a measurement started earlier. Unlike
// read_power, this writes the status unconditionally, so the pointer must not be null.
Ratios res_rfer(KvULong h, KvLong mode, KvLong *status) {
  Ratios r;
  *status = RSCMU_GSM_Sig_Res_Rfer(h, mode, &r.combined, &r.class_ii, &r.class_ib, &r.fer, &r.frames,
                                   &r.class_ii_errors, &r.class_ib_errors, &r.erased, &r.level, nullptr);
  return r;
}

TEST_F(MeasurementTest, ErrorRatiosAreNearZeroWellAboveTheSensitivityAndHighBelowIt) {
  const KvULong h = band(kGsm900);
  call_up(h);
  ASSERT_EQ(RSCMU_GSM_Sig_ConfSensCont(h, 1, 1, 1, 1000, buffer_), 0);

  ASSERT_EQ(RSCMU_GSM_Sig_ConfSensContLevUtim(h, 1, 1, -85.0, buffer_), 0);  // 21 dB above -106
  KvLong status = -1;
  Ratios good = res_rfer(h, 5, &status);
  ASSERT_EQ(status, 0);
  // With a margin of 21 dB the curve gives 2 * 10^(-21/5), about 0.00013 %. That is roughly 0.1
  // wrong bits among the 78000 of 1000 frames, so a count of zero is the likely result.
  EXPECT_EQ(good.class_ii, 0.0);
  EXPECT_EQ(good.class_ib, 0.0);
  EXPECT_EQ(good.fer, 0.0);
  EXPECT_EQ(good.frames, 1000);
  EXPECT_EQ(good.level, -85.0);

  // 4 dB below: class II about 2 * 10^0.8 = 12.6 %, FER about 0.1 * 10^(4/1.5) = 46 %.
  ASSERT_EQ(RSCMU_GSM_Sig_ConfSensContLevUtim(h, 1, 1, -110.0, buffer_), 0);
  Ratios bad = res_rfer(h, 5, &status);
  EXPECT_NEAR(bad.class_ii, 12.6, 1.5);
  EXPECT_NEAR(bad.fer, 46.4, 6.0);
  // Ties the ratio to its count: 1000 frames carry 78000 class II bits, so 12.6 % corresponds to
  // about 9830 errors. The bounds above allow for randomness, but this relation has to hold
  // whatever was drawn.
  EXPECT_NEAR(bad.class_ii, 100.0 * bad.class_ii_errors / (1000.0 * 78), 1e-9) << "78 class II bits a frame";
  EXPECT_NEAR(bad.class_ib, 100.0 * bad.class_ib_errors / (1000.0 * 132), 1e-9) << "132 class Ib bits a frame";
  // Dividing by 1000 frames and multiplying by 100 leaves a tenth of the count, so 464 erased
  // frames give 46.4 %.
  EXPECT_NEAR(bad.fer, bad.erased / 10.0, 1e-9);
}

// A reading takes the tester's measuring time before it answers: 10 bursts
// (one per TDMA frame of 120/26 ms) for power and modulation, every frame of
// an error-ratio measurement made in one result call; nothing without a
// call.
std::vector<double> g_waits;
// Stands in for the simulator's wait. It logs the duration and moves the virtual clock by the same
// amount, so measuring time passes for the model without the test sleeping.
void record_wait(double seconds) {
  g_waits.push_back(seconds);
  virtual_clock::advance(seconds);
}

TEST_F(MeasurementTest, ReadingsTakeTheirMeasuringTime) {
  // The log is a global, so entries left by an earlier run would break the count checked below.
  g_waits.clear();
  sim::set_wait(record_wait);
  const KvULong h = band(kGsm900);
  read_power(h);
  EXPECT_TRUE(g_waits.empty()) << "no call: nothing to measure";
  call_up(h);
  read_power(h);
  double peak = 0, rms = 0, ppm = 0, hz = 0, power = 0;
  RSCMU_GSM_NSig_ReadMod(h, 0, &peak, &rms, &ppm, &hz, &power, buffer_);
  ASSERT_EQ(RSCMU_GSM_Sig_ConfSensCont(h, 1, 1, 1, 500, buffer_), 0);
  KvLong status = -1;
  // Taken after the power and modulation readings, so the difference covers just the error-ratio
  // measurement: 500 * 0.120 / 26, about 2.31 s.
  const double before = virtual_clock::now();
  res_rfer(h, 5, &status);
  EXPECT_NEAR(virtual_clock::now() - before, 500 * 0.120 / 26, 1e-9);
  // One wait each for power, modulation and error ratio. The exact count also shows that neither
  // the reading without a call nor call_up went through this hook.
  ASSERT_EQ(g_waits.size(), 3u);
  EXPECT_NEAR(g_waits[0], 10 * 0.120 / 26, 1e-12);
  EXPECT_NEAR(g_waits[1], 10 * 0.120 / 26, 1e-12);
  sim::set_wait(nullptr);
}

TEST_F(MeasurementTest, ASensitivityMeasurementRunsForItsFramesThenCanBeFetched) {
  const KvULong h = band(kGsm900);
  call_up(h);
  ASSERT_EQ(RSCMU_GSM_Sig_ConfSensCont(h, 1, 1, 1, 200, buffer_), 0);  // 200 x 4.615 ms = 0.923 s
  ASSERT_EQ(RSCMU_GSM_Sig_ConfSensContLevUtim(h, 1, 1, -80.0, buffer_), 0);
  KvLong status = -1;
  res_rfer(h, 6, &status);
  EXPECT_NE(status, 0) << "nothing started yet";
  // Starting returns without waiting for the frames. Progress then follows the virtual clock,
  // which after() moves.
  ASSERT_EQ(RSCMU_GSM_Sig_InitSens(h, 1, buffer_), 0);

  KvLong code = -1, done = -1, total = -1;
  ASSERT_EQ(RSCMU_GSM_Sig_FetcSensStat(h, 1, &code, &done, &total, buffer_), 0);
  EXPECT_EQ(code, 1) << "running";
  EXPECT_EQ(done, 0);
  EXPECT_EQ(total, 200);
  // Fetching too early gives both a non-zero status and the no-result value, so a host can notice
  // it either way.
  Ratios early = res_rfer(h, 6, &status);
  EXPECT_NE(status, 0);
  EXPECT_EQ(early.class_ii, KV_NO_RESULT);

  // 0.922 s divided by 4.615 ms is 199.8, and only completed frames count, hence 199. The further
  // 0.002 s passes the end at 0.923 s.
  after(0.922);
  ASSERT_EQ(RSCMU_GSM_Sig_FetcSensStat(h, 1, &code, &done, &total, buffer_), 0);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(done, 199);
  after(0.002);
  ASSERT_EQ(RSCMU_GSM_Sig_FetcSensStat(h, 1, &code, &done, &total, buffer_), 0);
  EXPECT_EQ(code, 2) << "finished";
  EXPECT_EQ(done, 200);
  const Ratios first = res_rfer(h, 6, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(first.frames, 200);
  EXPECT_EQ(first.class_ii, 0.0);
  const Ratios again = res_rfer(h, 6, &status);
  EXPECT_EQ(again.class_ii_errors, first.class_ii_errors) << "the same result until a new start";

  EXPECT_NE(RSCMU_GSM_Sig_FetcSensStat(h, 2, &code, &done, &total, buffer_), 0);
  res_rfer(h, 7, &status);
  EXPECT_NE(status, 0) << "5 measures, 6 fetches";
}

TEST_F(MeasurementTest, AMeasurementNeedsACallAndAbortsWhenTheCallEnds) {
  const KvULong h = band(kGsm900);
  synchronise(h);
  // The handset is synchronised but has no call, so there is no traffic channel to measure and the
  // start is refused.
  EXPECT_NE(RSCMU_GSM_Sig_InitSens(h, 1, buffer_), 0);
  ASSERT_EQ(RSCMU_GSM_Sig_CallToMobile(h, buffer_), 0);
  after(2.0);
  ASSERT_EQ(RSCMU_GSM_Sig_InitSens(h, 1, buffer_), 0);  // 100 frames by default: 0.46 s
  after(0.2);
  ASSERT_EQ(RSCMU_GSM_Sig_ReleaseCallFromCMU(h, buffer_), 0);
  // Longer than the 0.26 s the measurement still had to run, so a release that failed to abort it
  // would show up as finished with 100 frames.
  after(1.0);
  KvLong code = -1, done = -1, total = -1;
  ASSERT_EQ(RSCMU_GSM_Sig_FetcSensStat(h, 1, &code, &done, &total, buffer_), 0);
  EXPECT_EQ(code, 3) << "aborted";
  EXPECT_EQ(done, 43) << "0.2 s of 4.615 ms frames";
  KvLong status = -1;
  // An aborted measurement can be fetched with status 0 but yields no result, whereas fetching one
  // that is still running gives a non-zero status.
  EXPECT_EQ(res_rfer(h, 6, &status).class_ii, KV_NO_RESULT);
  EXPECT_EQ(status, 0);
}

TEST_F(MeasurementTest, TheImeiIsReadAsFourGroupsOnceTheHandsetHasRegistered) {
  const KvULong h = band(kGsm900);
  // Each buffer holds its group's digits plus the terminator. The x filling makes it visible
  // whether the call wrote anything.
  char g1[7] = "xxxxxx", g2[3] = "xx", g3[7] = "xxxxxx", g4[3] = "xx";
  // Before registration the call still succeeds and reports the missing IMEI as the text NAN in
  // the first group.
  ASSERT_EQ(RSCMU_GSM_Sig_SensMssImei(h, g1, g2, g3, g4, buffer_), 0);
  EXPECT_STREQ(g1, "NAN");
  synchronise(h);
  ASSERT_EQ(RSCMU_GSM_Sig_SensMssImei(h, g1, g2, g3, g4, buffer_), 0);
  // 351234 05 012345 01, each written as a number: the host fills zeros back in.
  EXPECT_STREQ(g1, "351234");
  EXPECT_STREQ(g2, "5");
  EXPECT_STREQ(g3, "12345");
  EXPECT_STREQ(g4, "1");
}

}  // namespace
