// The station's loss table, its file and the golden handset's reference as
// korvane-run reads them, and when a station refuses production runs. The
// runs themselves (calibration, golden check, the losses in force) are tested
// as processes in calibration_process_test.py.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "calibration/golden.h"
#include "calibration/losses.h"
#include "calibration/measure.h"
#include "calibration/station_run.h"
#include "calibration/toml_reader.h"
#include "util/sha256.h"
#include "util/utc_time.h"
#include "util/utf8.h"
#include "plan/plan.h"
#include "support/scratch_dir.h"

namespace {

using korvane::calibration::LossPoint;
using korvane::calibration::LossTable;
using korvane::bands::Band;

TEST(LossTableTest, InterpolatesInFrequencyAndHoldsFlatBeyondTheChannels) {
  LossTable table;
  table.bands[Band::kGsm900] = {LossPoint{1, 1.0, 2.0}, LossPoint{62, 2.0, 2.0}, LossPoint{124, 4.0, 1.0}};
  table.bands[Band::kDcs1800] = {LossPoint{698, 3.0, 3.5}};
  struct Case {
    Band band;
    KvLong channel;
    double uplink, downlink;
  };
  const Case cases[] = {
      {Band::kGsm900, 1, 1.0, 2.0},
      {Band::kGsm900, 62, 2.0, 2.0},
      {Band::kGsm900, 93, 3.0, 1.5},      // half way from 62 to 124
      {Band::kGsm900, 0, 1.0, 2.0},       // below the lowest point: flat
      {Band::kGsm900, 975, 1.0, 2.0},     // the extended band lies below channel 1 in frequency
      {Band::kGsm900, 1023, 1.0, 2.0},
      {Band::kDcs1800, 512, 3.0, 3.5},    // one point holds for the whole band
      {Band::kDcs1800, 885, 3.0, 3.5},
  };
  for (const Case &c : cases) {
    const auto losses = table.at(c.band, c.channel);
    ASSERT_TRUE(losses) << c.channel;
    EXPECT_NEAR(losses->uplink_db, c.uplink, 1e-9) << c.channel;
    EXPECT_NEAR(losses->downlink_db, c.downlink, 1e-9) << c.channel;
  }
  EXPECT_FALSE(table.at(Band::kPcs1900, 661));
}

TEST(LossFileTest, WhatIsWrittenReadsBackAndBadFilesAreNamedWithTheirFault) {
  LossTable table;
  table.calibrated = "2026-12-25T07:40:00.250Z";
  table.method = "golden \"A\"\n";
  table.golden_tolerance_db = 0.4;
  table.golden_max_age_hours = 12;
  table.bands[Band::kGsm900] = {LossPoint{1, 1.52, 2.31}, LossPoint{124, 1.91, 2.29}};
  auto read = korvane::calibration::parse_losses(korvane::calibration::loss_file_text(table), "l.toml");
  ASSERT_TRUE(std::holds_alternative<LossTable>(read)) << std::get<std::string>(read);
  const LossTable &back = std::get<LossTable>(read);
  EXPECT_EQ(back.calibrated, table.calibrated);
  EXPECT_EQ(back.method, table.method);
  EXPECT_EQ(back.golden_tolerance_db, 0.4);
  EXPECT_EQ(back.golden_max_age_hours, 12);
  ASSERT_EQ(back.bands.at(Band::kGsm900).size(), 2u);
  EXPECT_EQ(back.bands.at(Band::kGsm900)[1].downlink_db, 2.29);

  const std::string good = "[gsm900]\nchannels = [1, 62]\nuplink_db = [1, 2]\ndownlink_db = [2, 2.5]\n";
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"[gsm900\n", "l.toml:1:"},
      {"# nothing\n", "l.toml: no band's losses"},
      {good + "[gsm1800]\n", "l.toml: gsm1800: is not known"},
      {"[gsm900]\nchannels = [1, 62]\nuplink_db = [1]\ndownlink_db = [2, 2]\n",
       "l.toml: [gsm900] uplink_db: has 1 values for 2 channels"},
      {"[gsm900]\nchannels = [1, 700]\nuplink_db = [1, 1]\ndownlink_db = [2, 2]\n",
       "l.toml: [gsm900] channels: holds 700, not a GSM900 channel"},
      {"[gsm900]\nchannels = [62, 1]\nuplink_db = [1, 1]\ndownlink_db = [2, 2]\n",
       "l.toml: [gsm900] channels: must go up in frequency (1 after 62)"},
      {"[gsm900]\nchannels = [1, 975]\nuplink_db = [1, 1]\ndownlink_db = [2, 2]\n",
       "channels: must go up in frequency (975 after 1)"},
      {"[gsm900]\nchannels = [1]\nuplink_db = [100]\ndownlink_db = [2]\n", "uplink_db: holds 100 dB, outside"},
      {"[gsm900]\nchannels = [1]\nuplink_db = [\"1\"]\ndownlink_db = [2]\n", "uplink_db: holds something that is not"},
      {"[gsm900]\nchannels = [1]\nuplink_db = [1]\ndownlink_db = [2]\nloss = 3\n", "[gsm900] loss: is not known"},
      {good + "[golden_check]\ntolerance_db = 0\n", "[golden_check] tolerance_db: must be above 0"},
      {good + "[calibration]\ncalibrated = \"yesterday\"\n", "calibrated: is not a date and time"},
      {good + "[calibration]\ncalibrated = 2026-12-25T07:40:00\n", "calibrated: is not a date and time"},
  };
  for (const Case &c : cases) {
    auto parsed = korvane::calibration::parse_losses(c.text, "l.toml");
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.text;
    EXPECT_NE(std::get<std::string>(parsed).find(c.error), std::string::npos) << std::get<std::string>(parsed);
  }
}

TEST(GoldenFileTest, BadReferencesAreNamedWithTheirFault) {
  const std::string power = "[[gsm900.power]]\nchannel = 62\npcl = [5, 10]\n";
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {power + "dbm = [33.3]\n", "g.toml: [gsm900.power[0]] dbm: has 1 values for 2 PCLs"},
      {"[[gsm900.power]]\nchannel = 62\npcl = [20]\ndbm = [5]\n", "pcl: holds 20, outside GSM900's 0-19"},
      {"[[gsm900.power]]\nchannel = 600\npcl = [5]\ndbm = [33]\n", "channel: 600 is not a GSM900 channel"},
      {"[handset]\nimei = \"1\"\n", "g.toml: no band"},
      {"[gsm900]\nrx_level_offset_db = -0.5\n", "[gsm900] power: is missing"},
  };
  for (const Case &c : cases) {
    auto parsed = korvane::calibration::parse_golden(c.text, "g.toml");
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.text;
    EXPECT_NE(std::get<std::string>(parsed).find(c.error), std::string::npos) << std::get<std::string>(parsed);
  }
}

// A production run goes ahead only on a passed golden check of this very
// loss file, younger than its golden_max_age.
TEST(GoldenCheckStateTest, AStationIsRefusedUntilAFreshPassedCheckOfItsLossFile) {
  korvane::calibration::LossFile losses;
  losses.path = "bench.toml";
  losses.sha256 = std::string(64, 'a');
  losses.table.golden_max_age_hours = 8;
  const double now = *korvane::calibration::unix_seconds("2026-12-25T12:00:00.000Z");
  auto state = [](const std::string &checked, bool passed, char hash) {
    return "checked = " + checked + "\npassed = " + (passed ? "true" : "false") + "\nloss_sha256 = \"" +
           std::string(64, hash) + "\"\nsummary = \"GSM900 uplink at channel 62 +1.02 dB\"\n";
  };
  struct Case {
    const char *name;
    std::optional<std::string> text;
    std::string refusal;  // "" to run
  };
  const Case cases[] = {
      {"passed 2 h ago", state("2026-12-25T10:00:00Z", true, 'a'), ""},
      {"passed, offset time", state("2026-12-25T05:30:00-02:00", true, 'a'), ""},
      {"no check yet", std::nullopt, "no golden check of this station's losses"},
      {"failed", state("2026-12-25T11:00:00Z", false, 'a'),
       "the last golden check (2026-12-25T11:00:00.000Z) failed: GSM900 uplink at channel 62 +1.02 dB"},
      {"too old", state("2026-12-25T03:59:59Z", true, 'a'), "is older than the loss file's golden_max_age of 8 h"},
      {"another loss file", state("2026-12-25T11:00:00Z", true, 'b'), "bench.toml has changed since"},
      {"not a state", std::string("checked = 3\n"), "no golden check of this station's losses"},
  };
  for (const Case &c : cases) {
    const std::string path = scratch::dir() + "state-" + c.name;
    if (c.text) std::ofstream(path) << *c.text;
    const std::string refused = korvane::calibration::refusal(losses, path, now);
    if (c.refusal.empty()) {
      EXPECT_EQ(refused, "") << c.name;
    } else {
      EXPECT_NE(refused.find(c.refusal), std::string::npos) << c.name << ": " << refused;
      EXPECT_NE(refused.find("--golden-check GOLDEN --losses bench.toml"), std::string::npos) << refused;
    }
  }
}

// The shipped golden-check plan is the one --golden-check builds for the
// example golden handset, and both measuring plans read as plans.
TEST(MeasurementPlanTest, TheShippedGoldenCheckPlanIsTheOneTheCheckRuns) {
  auto golden = korvane::calibration::read_golden_file(KORVANE_PLANS_DIR "/golden-handset.toml");
  ASSERT_TRUE(std::holds_alternative<korvane::calibration::GoldenHandset>(golden)) << std::get<std::string>(golden);
  auto &g = std::get<korvane::calibration::GoldenHandset>(golden);
  g.path = "tools/plans/golden-handset.toml";
  std::ifstream file(KORVANE_PLANS_DIR "/golden-check.plan");
  std::stringstream shipped;
  shipped << file.rdbuf();
  EXPECT_EQ(shipped.str(), korvane::calibration::golden_check_plan(g).text);
  for (const auto &plan : {korvane::calibration::golden_check_plan(g), korvane::calibration::calibration_plan(g)}) {
    std::istringstream in(plan.text);
    const auto parsed = korvane::plan::parse_plan(in, "generated", Band::kGsm900);
    EXPECT_TRUE(std::holds_alternative<korvane::plan::Plan>(parsed)) << std::get<korvane::plan::PlanError>(parsed).message;
  }
}

}  // namespace
