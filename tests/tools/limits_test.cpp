// The limits the handset is judged against, from the GSM rules.
#include <gtest/gtest.h>

#include <cmath>

#include "lib/limits.h"

using korvane::run::Band;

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
    const auto limits = korvane::run::power_limits(c.band, c.pcl);
    SCOPED_TRACE(std::string(korvane::run::band_label(c.band)) + " PCL " + std::to_string(c.pcl));
    EXPECT_EQ(limits.low, c.low);
    EXPECT_EQ(limits.high, c.high);
    EXPECT_EQ(limits.unit, "dBm");
  }
}

TEST(LimitsTest, EdgesAreInsideAndNaNIsOutside) {
  const auto power = korvane::run::power_limits(Band::kGsm900, 5);
  EXPECT_TRUE(korvane::run::within(power, 31.0));
  EXPECT_TRUE(korvane::run::within(power, 35.0));
  EXPECT_FALSE(korvane::run::within(power, 35.01));
  EXPECT_FALSE(korvane::run::within(power, std::nan("")));
  EXPECT_EQ(korvane::run::limits_text(power), "31.0 to 35.0 dBm");

  const auto rms = korvane::run::phase_error_rms_limits();
  EXPECT_TRUE(korvane::run::within(rms, 5.0));
  EXPECT_FALSE(korvane::run::within(rms, 5.1));
  EXPECT_FALSE(korvane::run::within(rms, std::nan("")));
  EXPECT_EQ(korvane::run::limits_text(rms), "<= 5.0 deg");

  // Frequency error either way.
  EXPECT_FALSE(korvane::run::within(korvane::run::frequency_error_limits(), -0.11));
  EXPECT_EQ(korvane::run::limits_text(korvane::run::frequency_error_limits()), "-0.100 to 0.100 ppm");
}

// The reported level is judged +-4 dB around the level sent, which the
// handset can report only from -110 to -48 dBm.
TEST(LimitsTest, ReceiveLevelStaysWithinTheReportingRange) {
  EXPECT_EQ(korvane::run::limits_text(korvane::run::rx_level_limits(-85.0)), "-89 to -81 dBm");
  EXPECT_EQ(korvane::run::limits_text(korvane::run::rx_level_limits(-120.0)), "-114 to -106 dBm");
  EXPECT_EQ(korvane::run::limits_text(korvane::run::rx_level_limits(-30.0)), "-52 to -44 dBm");
}

}  // namespace
