// The limits the handset is judged against, from the GSM rules.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>

#include "limits/limits.h"

using korvane::bands::Band;

namespace {

// Nominal power: GSM850/900 33 dBm at PCL 5, DCS1800/PCS1900 30 dBm at PCL 0,
// 2 dB less per level. Tolerance (TS 45.005, normal conditions): +-2 dB at the
// highest level; GSM850/900 +-3 dB to PCL 15, +-5 dB below; DCS1800/PCS1900
// +-3 dB to PCL 8, +-4 dB to 13, +-5 dB below.
TEST(LimitsTest, TransmitPowerFollowsThePowerControlLevel) {
  struct Case {
    Band band;
    KvLong pcl;
    double low, high;
  };
  const Case cases[] = {
      {Band::kGsm900, 5, 31.0, 35.0},  {Band::kGsm900, 6, 28.0, 34.0},   {Band::kGsm900, 15, 10.0, 16.0},
      {Band::kGsm900, 16, 6.0, 16.0},  {Band::kGsm900, 19, 0.0, 10.0},   {Band::kGsm850, 12, 16.0, 22.0},
      {Band::kDcs1800, 0, 28.0, 32.0}, {Band::kDcs1800, 1, 25.0, 31.0},  {Band::kDcs1800, 8, 11.0, 17.0},
      {Band::kDcs1800, 9, 8.0, 16.0},  {Band::kDcs1800, 13, 0.0, 8.0},   {Band::kDcs1800, 14, -3.0, 7.0},
      {Band::kPcs1900, 15, -5.0, 5.0},
  };
  for (const Case &c : cases) {
    const auto limits = korvane::limits::power_limits(c.band, c.pcl);
    SCOPED_TRACE(std::string(korvane::bands::band_label(c.band)) + " PCL " + std::to_string(c.pcl));
    EXPECT_EQ(limits.low, c.low);
    EXPECT_EQ(limits.high, c.high);
    EXPECT_EQ(limits.unit, "dBm");
  }
}

TEST(LimitsTest, EdgesAreInsideAndNaNIsOutside) {
  const auto power = korvane::limits::power_limits(Band::kGsm900, 5);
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

// The reported level is judged +-4 dB around the level sent, which the
// handset can report only from -110 to -48 dBm.
TEST(LimitsTest, ReceiveLevelStaysWithinTheReportingRange) {
  EXPECT_EQ(korvane::limits::limits_text(korvane::limits::rx_level_limits(-85.0)), "-89 to -81 dBm");
  EXPECT_EQ(korvane::limits::limits_text(korvane::limits::rx_level_limits(-120.0)), "-114 to -106 dBm");
  EXPECT_EQ(korvane::limits::limits_text(korvane::limits::rx_level_limits(-30.0)), "-52 to -44 dBm");
}

}  // namespace

namespace {

using korvane::limits::LimitOverride;
using korvane::limits::LimitSet;
using korvane::limits::Measured;
using korvane::limits::Quantity;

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
  EXPECT_EQ(korvane::limits::limits_text(power), korvane::limits::limits_text(korvane::limits::power_limits(Band::kDcs1800, 9)));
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
      {Quantity::kPower, {Band::kDcs1800, 0}, {}, "28.0 to 36.0 dBm"},  // built-in low
      {Quantity::kPower, {Band::kGsm900, 5}, {std::nullopt, 33.0}, "31.5 to 33.0 dBm"},
      {Quantity::kPower, {Band::kGsm900, 5}, {korvane::limits::BoundOverride{}, std::nullopt}, "<= 34.5 dBm"},
      {Quantity::kPhaseErrorPeak, {}, {}, ""},
      {Quantity::kPhaseErrorRms, {}, {}, "<= 5.0 deg"},
      {Quantity::kRxLevel, {Band::kGsm900, {}, -85.0}, {}, "-88 to -80 dBm"},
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
      {"powr high=3", "bench.limits:1: unknown quantity \"powr\" (power, phase_error_rms, phase_error_peak, "
                      "frequency_error, rx_level, class_ib_ber, class_ii_ber, fer, sensitivity, handset)"},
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
      {"power band=gsm900 pcl=2 high=40", "bench.limits:1: PCL 2 is outside GSM900's 5 to 19"},
      {"power pcl=24 high=40", "bench.limits:1: PCL 24 is on no band"},
      {"power pcl=x5 high=40", "bench.limits:1: pcl \"x5\" is not a number from 0 to 31"},
      {"fer high=1\nfer low=0\nfer high=2", "bench.limits:3: a limit of fer on every band is already set on line 1"},
      {"handset class=3", "bench.limits:1: handset needs band= and class="},
      {"handset band=gsm900 class=1", "bench.limits:1: handset class 1 is not one of GSM900's (2 to 5)"},
      {"handset band=gsm900 low=1", "bench.limits:1: unknown key \"low\" for handset (band, class)"},
      {"fer \x01\xff" + std::string(40, 'x'),
       "bench.limits:1: \"\\x01\\xffxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx...\" is not a key=value setting"},
  };
  for (const Case &c : cases) {
    LimitSet set;
    EXPECT_EQ(read(set, c.text), c.error) << c.text;
  }
}

TEST(LimitSetTest, AFileThatCannotBeOpenedSaysWhy) {
  LimitSet set;
  EXPECT_EQ(set.read_file("no-such-folder/bench.limits"),
            std::string("no-such-folder/bench.limits: cannot be opened: ") + std::strerror(ENOENT));
}

// A file with a bad line changes nothing.
TEST(LimitSetTest, ABadFileKeepsNoneOfItsLines) {
  LimitSet set;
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
