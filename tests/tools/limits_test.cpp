// The limits the handset is judged against, from the GSM rules.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bands/bands.h"
#include "limits/frame_counts.h"
#include "limits/limits.h"
#include "plan/plan.h"

using korvane::bands::Band;
using korvane::limits::LimitOverride;
using korvane::limits::LimitSet;
using korvane::limits::Measured;
using korvane::limits::Quantity;

namespace {

// TS 45.005 4.1.1, normal conditions. The PCL table: GSM850/900 39 dBm at
// PCL 0 to 2, 37 at 3, 2 dB less per level to 5 dBm at 19; +-2 dB at 0 to 2,
// +-3 dB to PCL 15, +-5 dB below. DCS1800 36, 34, 32 dBm at PCL 29, 30, 31,
// 30 dBm at 0, 2 dB less per level; +-2 dB at 29, +-3 dB to PCL 8, +-4 dB to
// 13, +-5 dB below. PCS1900 33 and 32 dBm at 30 and 31, +-2 dB, then as
// DCS1800. The power class table: a handset's maximum power (GSM 2: 39, 3:
// 37, 4: 33, 5: 29 dBm; DCS 1: 30, 2: 24, 3: 36; PCS 1: 30, 2: 24, 3: 33) is
// held to +-2 dB, and at levels above it the handset gives that maximum.
TEST(LimitsTest, TransmitPowerFollowsThePowerControlLevelAndClass) {
  struct Case {
    Band band;
    int handset_class;
    KvLong pcl;
    double low, high;
  };
  const Case cases[] = {
      {Band::kGsm900, 4, 5, 31.0, 35.0},   {Band::kGsm900, 4, 6, 28.0, 34.0},   {Band::kGsm900, 4, 15, 10.0, 16.0},
      {Band::kGsm900, 4, 16, 6.0, 16.0},   {Band::kGsm900, 4, 19, 0.0, 10.0},   {Band::kGsm850, 4, 12, 16.0, 22.0},
      {Band::kGsm900, 4, 3, 31.0, 35.0},   // above class 4's maximum: 33 dBm
      {Band::kGsm900, 5, 5, 27.0, 31.0},   // a class 5 handset at PCL 5 gives its 29 dBm
      {Band::kGsm900, 5, 7, 27.0, 31.0},   {Band::kGsm900, 5, 8, 24.0, 30.0},
      {Band::kGsm900, 2, 0, 37.0, 41.0},   {Band::kGsm900, 2, 2, 37.0, 41.0},   {Band::kGsm900, 2, 5, 30.0, 36.0},
      {Band::kGsm850, 3, 3, 35.0, 39.0},   {Band::kGsm850, 3, 4, 32.0, 38.0},
      {Band::kDcs1800, 1, 0, 28.0, 32.0},  {Band::kDcs1800, 1, 1, 25.0, 31.0},  {Band::kDcs1800, 1, 8, 11.0, 17.0},
      {Band::kDcs1800, 1, 9, 8.0, 16.0},   {Band::kDcs1800, 1, 13, 0.0, 8.0},   {Band::kDcs1800, 1, 14, -3.0, 7.0},
      {Band::kDcs1800, 1, 29, 28.0, 32.0},
      {Band::kDcs1800, 3, 29, 34.0, 38.0}, {Band::kDcs1800, 3, 30, 31.0, 37.0}, {Band::kDcs1800, 3, 31, 29.0, 35.0},
      {Band::kDcs1800, 3, 0, 27.0, 33.0},  // not class 3's maximum: +-3 dB
      {Band::kDcs1800, 2, 0, 22.0, 26.0},  {Band::kDcs1800, 2, 3, 22.0, 26.0},  {Band::kDcs1800, 2, 4, 19.0, 25.0},
      {Band::kPcs1900, 1, 15, -5.0, 5.0},  {Band::kPcs1900, 1, 30, 28.0, 32.0},
      {Band::kPcs1900, 3, 30, 31.0, 35.0}, {Band::kPcs1900, 3, 31, 30.0, 34.0}, {Band::kPcs1900, 3, 0, 27.0, 33.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(korvane::bands::band_label(c.band)) + " class " + std::to_string(c.handset_class) +
                 " PCL " + std::to_string(c.pcl));
    ASSERT_TRUE(korvane::bands::is_pcl(c.band, c.pcl));
    const auto limits = korvane::limits::power_limits(c.band, c.pcl, c.handset_class);
    EXPECT_EQ(limits.low, c.low);
    EXPECT_EQ(limits.high, c.high);
    EXPECT_EQ(limits.unit, "dBm");
  }
  for (const auto &[band, pcl] : std::vector<std::pair<Band, KvLong>>{
           {Band::kGsm900, 20}, {Band::kGsm900, -1}, {Band::kDcs1800, 16}, {Band::kDcs1800, 28},
           {Band::kDcs1800, 32}, {Band::kPcs1900, 29}, {Band::kPcs1900, 16}}) {
    EXPECT_FALSE(korvane::bands::is_pcl(band, pcl)) << korvane::bands::band_label(band) << " PCL " << pcl;
  }
}

// TS 45.005 4.1.1: adjacent levels 2 +-1.5 dB apart (1 +-1 dB from PCS1900
// PCL 30 to 31), within the levels the handset's class gives.
TEST(LimitsTest, PowerStepsAreJudgedBetweenAdjacentLevelsOfTheClass) {
  struct Case {
    Band band;
    int handset_class;
    KvLong from, to;
    std::optional<double> step;
  };
  const Case cases[] = {
      {Band::kGsm900, 4, 5, 6, 2.0},     {Band::kGsm900, 4, 18, 19, 2.0},  {Band::kGsm900, 4, 5, 7, std::nullopt},
      {Band::kGsm900, 4, 6, 5, std::nullopt},  // from the higher power down only
      {Band::kGsm900, 4, 4, 5, std::nullopt},  // both at class 4's 33 dBm
      {Band::kGsm900, 5, 6, 7, std::nullopt},  {Band::kGsm900, 5, 7, 8, 2.0},
      {Band::kGsm900, 2, 1, 2, std::nullopt},  {Band::kGsm900, 2, 2, 3, 2.0},
      {Band::kDcs1800, 3, 29, 30, 2.0},  {Band::kDcs1800, 3, 31, 0, 2.0},  {Band::kDcs1800, 1, 31, 0, std::nullopt},
      {Band::kDcs1800, 1, 0, 1, 2.0},    {Band::kDcs1800, 1, 15, 29, std::nullopt},
      {Band::kPcs1900, 3, 30, 31, 1.0},  {Band::kPcs1900, 3, 31, 0, 2.0},  {Band::kPcs1900, 1, 30, 31, std::nullopt},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(korvane::limits::nominal_power_step_db(c.band, c.from, c.to, c.handset_class), c.step)
        << korvane::bands::band_label(c.band) << " class " << c.handset_class << " PCL " << c.from << " to " << c.to;
  }
  EXPECT_EQ(korvane::limits::limits_text(korvane::limits::power_step_limits(2.0)), "0.5 to 3.5 dB");
  EXPECT_EQ(korvane::limits::limits_text(korvane::limits::power_step_limits(1.0)), "0.0 to 2.0 dB");
  LimitSet set;
  ASSERT_EQ(set.set_handset_class(Band::kPcs1900, 3), "");
  EXPECT_EQ(korvane::limits::limits_text(set.limits(Quantity::kPowerStep, Measured{Band::kPcs1900, 31})),
            "0.0 to 2.0 dB");
  EXPECT_EQ(korvane::limits::limits_text(set.limits(Quantity::kPowerStep, Measured{Band::kGsm900, 12})),
            "0.5 to 3.5 dB");
}

TEST(LimitsTest, EdgesAreInsideAndNaNIsOutside) {
  const auto power = korvane::limits::power_limits(Band::kGsm900, 5, 4);
  EXPECT_TRUE(korvane::limits::within(power, 31.0));
  EXPECT_TRUE(korvane::limits::within(power, 35.0));
  EXPECT_FALSE(korvane::limits::within(power, 35.01));
  EXPECT_FALSE(korvane::limits::within(power, std::nan("")));
  EXPECT_EQ(korvane::limits::limits_text(power), "31.0 to 35.0 dBm");

  const auto rms = korvane::limits::phase_error_rms_limits();
  EXPECT_TRUE(korvane::limits::within(rms, 5.0));
  EXPECT_FALSE(korvane::limits::within(rms, 5.1));
  EXPECT_FALSE(korvane::limits::within(rms, std::nan("")));
  EXPECT_EQ(korvane::limits::limits_text(rms), "<= 5.0 deg");

  // Frequency error either way.
  EXPECT_FALSE(korvane::limits::within(korvane::limits::frequency_error_limits(), -0.11));
  EXPECT_EQ(korvane::limits::limits_text(korvane::limits::frequency_error_limits()), "-0.100 to 0.100 ppm");
}

// The reported level is judged around the level sent, which the handset can
// report only from -110 to -48 dBm: TS 45.008 8.1.2, +-4 dB from -110 to
// -70 dBm, +-6 dB over the rest of the range.
TEST(LimitsTest, ReceiveLevelToleranceFollowsTheLevel) {
  struct Case {
    double sent;
    const char *text;
  };
  const Case cases[] = {{-85.0, "-89 to -81 dBm"}, {-120.0, "-114 to -106 dBm"}, {-110.0, "-114 to -106 dBm"},
                        {-70.0, "-74 to -66 dBm"}, {-69.0, "-75 to -63 dBm"},    {-62.0, "-68 to -56 dBm"},
                        {-48.0, "-54 to -42 dBm"}, {-30.0, "-54 to -42 dBm"}};
  for (const Case &c : cases) {
    EXPECT_EQ(korvane::limits::limits_text(korvane::limits::rx_level_limits(c.sent)), c.text) << c.sent;
    EXPECT_EQ(korvane::limits::limits_text(LimitSet().limits(Quantity::kRxLevel, Measured{Band::kDcs1800, {}, c.sent})),
              c.text)
        << c.sent;
  }
  // A handset 5.5 dB high at -56 to -68 dBm reports within the standard.
  EXPECT_TRUE(korvane::limits::within(korvane::limits::rx_level_limits(-68.0), -62.0));
  EXPECT_FALSE(korvane::limits::within(korvane::limits::rx_level_limits(-72.0), -66.0));
}

}  // namespace

namespace {

// Reads `text` into `set` as if it were a file named bench.limits, the name that error messages
// start with. The result is empty on success and the error otherwise.
std::string read(LimitSet &set, const std::string &text) {
  std::istringstream in(text);
  return set.read(in, "bench.limits");
}

// TS 45.005: GSM850/GSM900 small MS -102 dBm, other MS -104 dBm; DCS1800
// class 1 and 2 -100 dBm, class 3 -102 dBm; PCS1900 class 1 and 2 -102 dBm,
// class 3 -104 dBm.
TEST(LimitSetTest, ReferenceSensitivityFollowsTheBandAndHandsetClass) {
  struct Case {
    Band band;
    int handset_class;
    double high;
  };
  const Case cases[] = {
      {Band::kGsm900, 4, -102.0}, {Band::kGsm900, 5, -102.0}, {Band::kGsm900, 2, -104.0},
      {Band::kGsm850, 3, -104.0}, {Band::kGsm850, 4, -102.0}, {Band::kDcs1800, 1, -100.0},
      {Band::kDcs1800, 2, -100.0}, {Band::kDcs1800, 3, -102.0}, {Band::kPcs1900, 1, -102.0},
      {Band::kPcs1900, 2, -102.0}, {Band::kPcs1900, 3, -104.0},
  };
  for (const Case &c : cases) {
    LimitSet set;
    ASSERT_EQ(set.set_handset_class(c.band, c.handset_class), "");
    const auto limits = set.limits(Quantity::kSensitivity, Measured{c.band});
    EXPECT_EQ(limits.high, c.high) << korvane::bands::band_label(c.band) << " class " << c.handset_class;
    EXPECT_FALSE(limits.low);
  }
  // The usual handset by default: GSM900 class 4, DCS1800 class 1.
  const LimitSet defaults;
  EXPECT_EQ(defaults.limits(Quantity::kSensitivity, Measured{Band::kGsm900}).high, -102.0);
  EXPECT_EQ(korvane::limits::limits_text(defaults.limits(Quantity::kSensitivity, Measured{Band::kDcs1800})),
            "<= -100.0 dBm");
  LimitSet set;
  EXPECT_EQ(set.set_handset_class(Band::kDcs1800, 4), "handset class 4 is not one of DCS1800's (1 to 3)");
  EXPECT_EQ(set.handset_class(Band::kDcs1800), 1);
}

TEST(LimitSetTest, WithoutAFileTheBuiltInLimitsHold) {
  const LimitSet set;
  const auto power = set.limits(Quantity::kPower, Measured{Band::kDcs1800, 9});
  EXPECT_EQ(korvane::limits::limits_text(power), korvane::limits::limits_text(korvane::limits::power_limits(Band::kDcs1800, 9, 1)));
  EXPECT_EQ(korvane::limits::limits_text(set.limits(Quantity::kRxLevel, Measured{Band::kGsm900, {}, -120.0})),
            "-114 to -106 dBm");
  EXPECT_EQ(korvane::limits::limits_text(set.limits(Quantity::kFer, Measured{})), "<= 0.100 %");
}

// The most specific line wins for each bound; the step's own bounds come last.
TEST(LimitSetTest, FileLinesAndStepOverridesApplyFromTheMostSpecific) {
  LimitSet set;
  ASSERT_EQ(read(set, "# bench 7, a fixture with a lossy cable\n"
                      "power high=36\n"
                      "power band=gsm900 low=30   # every PCL on GSM900\n"
                      "power pcl=5 low=31.5\n"
                      "POWER band=GSM900 pcl=5 high=34.5\n"
                      "phase_error_peak high=none\n"
                      "rx_level low=-3 high=5\n"
                      "\n"
                      "handset band=dcs1800 class=3\n"
                      "sensitivity band=gsm900 high=-105\n"),
            "");
  struct Case {
    Quantity quantity;
    Measured where;
    LimitOverride step;
    std::string text;
  };
  const Case cases[] = {
      {Quantity::kPower, {Band::kGsm900, 5}, {}, "31.5 to 34.5 dBm"},  // pcl low, band+pcl high
      {Quantity::kPower, {Band::kGsm900, 12}, {}, "30.0 to 36.0 dBm"},  // band low, everywhere high
      {Quantity::kPower, {Band::kGsm850, 5}, {}, "31.5 to 36.0 dBm"},
      {Quantity::kPower, {Band::kDcs1800, 0}, {}, "27.0 to 36.0 dBm"},  // built-in low: class 3, +-3 dB
      {Quantity::kPower, {Band::kGsm900, 5}, {std::nullopt, 33.0}, "31.5 to 33.0 dBm"},
      {Quantity::kPower, {Band::kGsm900, 5}, {korvane::limits::BoundOverride{}, std::nullopt}, "<= 34.5 dBm"},
      {Quantity::kPhaseErrorPeak, {}, {}, ""},
      {Quantity::kPhaseErrorRms, {}, {}, "<= 5.0 deg"},
      {Quantity::kRxLevel, {Band::kGsm900, {}, -85.0}, {}, "-88 to -80 dBm"},
      {Quantity::kRxLevel, {Band::kGsm900, {}, -60.0}, {}, "-63 to -55 dBm"},  // the file's offsets everywhere
      {Quantity::kRxLevel, {Band::kGsm900, {}, -85.0}, {-1.0, 1.0}, "-86 to -84 dBm"},
      {Quantity::kSensitivity, {Band::kGsm900}, {}, "<= -105.0 dBm"},
      {Quantity::kSensitivity, {Band::kDcs1800}, {}, "<= -102.0 dBm"},  // class 3
  };
  for (const Case &c : cases) {
    EXPECT_EQ(korvane::limits::limits_text(set.limits(c.quantity, c.where, c.step)), c.text)
        << korvane::limits::quantity_key(c.quantity) << " on " << korvane::bands::band_label(c.where.band);
  }
}

TEST(LimitSetTest, BadLinesAreReportedWithTheirLine) {
  struct Case {
    std::string text, error;
  };
  const Case cases[] = {
      {"powr high=3", "bench.limits:1: unknown quantity \"powr\" (power, power_step, phase_error_rms, "
                      "phase_error_peak, frequency_error, rx_level, class_ib_ber, class_ii_ber, fer, sensitivity, handset)"},
      {"\n# fine\npower hgh=3", "bench.limits:3: unknown key \"hgh\" for power (band, pcl, low, high)"},
      {"fer 0.2", "bench.limits:1: \"0.2\" is not a key=value setting"},
      {"fer band=gsm1900 high=1", "bench.limits:1: unknown band \"gsm1900\" (gsm850, gsm900, dcs1800, pcs1900)"},
      {"fer high=0,2", "bench.limits:1: high \"0,2\" is not a number or none"},
      {"fer high=nan", "bench.limits:1: high \"nan\" is not a number or none"},
      {"fer high=", "bench.limits:1: high \"\" is not a number or none"},
      {"fer high=1 high=2", "bench.limits:1: high= is given twice"},
      {"fer band=gsm900", "bench.limits:1: sets neither low= nor high="},
      {"power low=5 high=3", "bench.limits:1: low 5 is above high 3"},
      {"power pcl=5 low=36", "bench.limits:1: low 36 is above high 35 for power on GSM850 PCL 5"},
      {"power band=dcs1800 pcl=5 high=40\nsensitivity low=-90",
       "bench.limits:2: low -90 is above high -102 for sensitivity on GSM850"},
      {"fer pcl=5 high=1", "bench.limits:1: pcl= applies to power only"},
      {"power band=gsm900 pcl=29 high=40", "bench.limits:1: PCL 29 is outside GSM900's 0-19"},
      {"power band=pcs1900 pcl=29 high=40", "bench.limits:1: PCL 29 is outside PCS1900's 30-31, 0-15"},
      {"power pcl=24 high=40", "bench.limits:1: PCL 24 is on no band"},
      {"rx_level low=5", "bench.limits:1: low 5 is above high 4 for rx_level on GSM850"},
      {"rx_level high=-4.5", "bench.limits:1: low -4 is above high -4.5 for rx_level on GSM850"},
      {"power pcl=x5 high=40", "bench.limits:1: pcl \"x5\" is not a number from 0 to 31"},
      {"fer high=1\nfer low=0\nfer high=2", "bench.limits:3: a limit of fer on every band is already set on line 1"},
      {"handset class=3", "bench.limits:1: handset needs band= and class= or alpha="},
      {"handset band=gsm900", "bench.limits:1: handset needs band= and class= or alpha="},
      {"handset band=gsm900 alpha=1.7", "bench.limits:1: alpha 1.7 is outside 1 to 1.6"},
      {"handset band=gsm900 alpha=0.9", "bench.limits:1: alpha 0.9 is outside 1 to 1.6"},
      {"handset band=gsm900 alpha=x", "bench.limits:1: alpha \"x\" is not a number"},
      {"handset band=gsm900 class=1", "bench.limits:1: handset class 1 is not one of GSM900's (2 to 5)"},
      {"handset band=gsm900 low=1", "bench.limits:1: unknown key \"low\" for handset (band, class, alpha)"},
      {"fer \x01\xff" + std::string(40, 'x'),
       "bench.limits:1: \"\\x01\\xffxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx...\" is not a key=value setting"},
  };
  for (const Case &c : cases) {
    LimitSet set;
    EXPECT_EQ(read(set, c.text), c.error) << c.text;
  }
}

// TS 45.005 6.2, TCH/FS: FER <= 0.1 alpha %, class Ib RBER <= 0.4 / alpha %,
// one alpha from 1 to 1.6 for both; class II is not traded.
TEST(LimitSetTest, AlphaTradesTheFrameErasureLimitAgainstClassIb) {
  LimitSet set;
  ASSERT_EQ(read(set, "handset band=gsm900 alpha=1.6\nhandset band=dcs1800 class=3 alpha=1.25\n"), "");
  EXPECT_DOUBLE_EQ(*set.limits(Quantity::kFer, Measured{Band::kGsm900}).high, 0.16);
  EXPECT_DOUBLE_EQ(*set.limits(Quantity::kClassIbBer, Measured{Band::kGsm900}).high, 0.25);
  EXPECT_DOUBLE_EQ(*set.limits(Quantity::kClassIiBer, Measured{Band::kGsm900}).high, 2.0);
  EXPECT_DOUBLE_EQ(*set.limits(Quantity::kFer, Measured{Band::kDcs1800}).high, 0.125);
  EXPECT_DOUBLE_EQ(*set.limits(Quantity::kClassIbBer, Measured{Band::kDcs1800}).high, 0.32);
  EXPECT_EQ(set.handset_class(Band::kDcs1800), 3);
  EXPECT_DOUBLE_EQ(*set.limits(Quantity::kFer, Measured{Band::kGsm850}).high, 0.1);  // alpha 1 elsewhere
  // A file line for the quantity still wins over alpha's limit.
  ASSERT_EQ(read(set, "fer band=gsm900 high=0.12\n"), "");
  EXPECT_DOUBLE_EQ(*set.limits(Quantity::kFer, Measured{Band::kGsm900}).high, 0.12);
}

TEST(LimitSetTest, AFileThatCannotBeOpenedSaysWhy) {
  LimitSet set;
  // The system's own message is built with `strerror` because its wording differs between
  // platforms.
  EXPECT_EQ(set.read_file("no-such-folder/bench.limits"),
            std::string("no-such-folder/bench.limits: cannot be opened: ") + std::strerror(ENOENT));
}

// A file with a bad line changes nothing.
TEST(LimitSetTest, ABadFileKeepsNoneOfItsLines) {
  LimitSet set;
  // Two good lines come before the bad one. Applying lines as they are read would leave the FER
  // limit at 1 and the class at 3, so both are checked against their defaults.
  EXPECT_NE(read(set, "fer high=1\nhandset band=dcs1800 class=3\npower high=x\n"), "");
  EXPECT_EQ(set.limits(Quantity::kFer, Measured{}).high, 0.1);
  EXPECT_EQ(set.handset_class(Band::kDcs1800), 1);
}

TEST(LimitSetTest, StepBoundsAreParsedAndChecked) {
  const auto number = korvane::limits::parse_bound("-102.5");
  ASSERT_TRUE(number && *number);
  EXPECT_EQ(**number, -102.5);
  const auto none = korvane::limits::parse_bound("None");  // no bound at all
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  for (const char *bad : {"", " 1", "1 ", "1e999", "inf", "0x", "1.2.3"}) EXPECT_FALSE(korvane::limits::parse_bound(bad)) << bad;
  EXPECT_EQ(korvane::limits::override_error({2.0, 1.5}), "low 2 is above high 1.5");
  EXPECT_EQ(korvane::limits::override_error({korvane::limits::BoundOverride{}, 1.5}), "");
}

TEST(LimitSetTest, QuantityKeysReadBack) {
  for (const Quantity q : korvane::limits::kQuantities) EXPECT_EQ(korvane::limits::quantity_from_key(korvane::limits::quantity_key(q)), q);
  EXPECT_FALSE(korvane::limits::quantity_from_key("Power"));
}

}  // namespace

namespace {

// P(X <= k) for X binomial over n frames each erased with probability q,
// term by term from P(X = 0) = (1 - q)^n: the test's own arithmetic.
double passes(long long k, long long n, double q) {
  double term = std::pow(1.0 - q, static_cast<double>(n)), sum = term;
  for (long long i = 1; i <= k; ++i) {
    term *= static_cast<double>(n - i + 1) / static_cast<double>(i) * q / (1.0 - q);
    sum += term;
  }
  return sum;
}

// Over N frames a FER limit of p % passes floor(p N / 100) erased frames.
// The count a step measures over without frames= holds the stated
// confidence for the built-in 0.1 %: a handset at twice the limit passes at
// most 5 % of the time and one at half of it at least 95 %; 100 frames fewer
// do not. 500 frames, the count before, let a handset at twice the limit
// pass 37 % of the time and one at five times 8 %.
TEST(FrameCountsTest, TheDefaultCountTellsAHandsetAtTwiceTheLimitFromOneAtHalfOfIt) {
  const korvane::plan::Plan plan = korvane::plan::default_plan(Band::kGsm900, -102.0);
  const long long n = std::get<korvane::plan::MeasureErrorRatios>(plan.steps[5].action).frames;
  EXPECT_EQ(korvane::plan::SearchSensitivity{}.frames, n);
  const auto allowed = [](long long frames) { return frames / 1000; };  // 0.1 % of the frames
  EXPECT_LE(passes(allowed(n), n, 0.002), 0.05) << n;
  EXPECT_GE(passes(allowed(n), n, 0.0005), 0.95) << n;
  const long long fewer = n - 100;
  EXPECT_TRUE(passes(allowed(fewer), fewer, 0.002) > 0.05 || passes(allowed(fewer), fewer, 0.0005) < 0.95) << fewer;
  EXPECT_NEAR(passes(0, 500, 0.002), 0.368, 0.001);
  EXPECT_NEAR(passes(0, 500, 0.005), 0.082, 0.001);

  for (const auto &[limit, frames] : std::vector<std::pair<double, long long>>{{0.1, 500}, {0.1, 6000}, {0.16, 10000}}) {
    const long long k = static_cast<long long>(std::floor(limit * static_cast<double>(frames) / 100.0 + 1e-9));
    EXPECT_EQ(korvane::limits::erased_frames_allowed(limit, frames), k);
    EXPECT_NEAR(korvane::limits::pass_probability(2 * limit, limit, frames), passes(k, frames, 2 * limit / 100), 1e-9);
  }
  // A looser limit (alpha 1.6: FER 0.16 %) needs fewer frames for the same confidence.
  EXPECT_LT(korvane::limits::frames_for_confidence(0.16), n);
}

}  // namespace
