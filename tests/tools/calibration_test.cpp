// The station's loss table, its file and the golden handset's reference as
// korvane-run reads them, and when a station refuses production runs. The
// runs themselves (calibration, golden check, the losses in force) are tested
// as processes in calibration_process_test.py.
#include <gtest/gtest.h>

#include <algorithm>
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

// Looks up losses between and beyond measured channels. The lookup must weigh by carrier
// frequency, because GSM900 channel numbers do not run in frequency order: 975 to 1023 lie below
// channel 0.
TEST(LossTableTest, InterpolatesInFrequencyAndHoldsFlatBeyondTheChannels) {
  LossTable table;
  // The two directions change by different amounts, so a lookup that mixed them up would show.
  // Channel 93 is 908.6 MHz, half way between 902.4 (62) and 914.8 (124): uplink 2.0 + 0.5 * 2.0 =
  // 3.0, downlink 2.0 - 0.5 * 1.0 = 1.5.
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
    // The assertion must come before the dereferences below, since the lookup gives an empty
    // result when it has no losses to offer.
    ASSERT_TRUE(losses) << c.channel;
    EXPECT_NEAR(losses->uplink_db, c.uplink, 1e-9) << c.channel;
    EXPECT_NEAR(losses->downlink_db, c.downlink, 1e-9) << c.channel;
  }
  // A band without points in the table gives no losses at all, rather than zero or another band's
  // values.
  EXPECT_FALSE(table.at(Band::kPcs1900, 661));
}

// First a table goes through loss_file_text and parse_losses and must come back unchanged; then
// texts with one fault apiece must be refused with a message that leads to the fault.
TEST(LossFileTest, WhatIsWrittenReadsBackAndBadFilesAreNamedWithTheirFault) {
  LossTable table;
  table.calibrated = "2026-12-25T07:40:00.250Z";
  // The quotes and the line break would end a plain TOML string early, so this value comes back
  // whole only if the writer escapes it.
  table.method = "golden \"A\"\n";
  table.golden_tolerance_db = 0.4;
  table.golden_max_age_hours = 12;
  table.bands[Band::kGsm900] = {LossPoint{1, 1.52, 2.31}, LossPoint{124, 1.91, 2.29}};
  auto read = korvane::calibration::parse_losses(korvane::calibration::loss_file_text(table), "l.toml");
  // The parser returns either a table or an error text. The std::get in the message runs only when
  // the assertion fails, because gtest skips the streamed part on success; otherwise it would
  // throw on a good parse.
  ASSERT_TRUE(std::holds_alternative<LossTable>(read)) << std::get<std::string>(read);
  const LossTable &back = std::get<LossTable>(read);
  EXPECT_EQ(back.calibrated, table.calibrated);
  EXPECT_EQ(back.method, table.method);
  // The decibel values are compared exactly, not with a tolerance: the writer has to print enough
  // digits for the same double to be read back.
  EXPECT_EQ(back.golden_tolerance_db, 0.4);
  EXPECT_EQ(back.golden_max_age_hours, 12);
  // Checks the size first, as the next line indexes the second point.
  ASSERT_EQ(back.bands.at(Band::kGsm900).size(), 2u);
  EXPECT_EQ(back.bands.at(Band::kGsm900)[1].downlink_db, 2.29);

  // A complete GSM900 table. Cases that append a section to it put their fault in that section, so
  // the expected message cannot come from a missing band.
  const std::string good = "[gsm900]\nchannels = [1, 62]\nuplink_db = [1, 2]\ndownlink_db = [2, 2.5]\n";
  struct Case {
    std::string text;
    std::string error;
  };
  // A syntax error is reported by line, a wrong value by table and key. Channels must rise in
  // frequency, not in number: 975 after 1 is refused because it steps down from 890.2 to 880.2
  // MHz. The last case is a valid TOML date and time, refused here because it has no UTC offset
  // and so names no definite moment.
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
    // Searches for a part of the message, so a case may leave out the file name or the limits that
    // follow.
    EXPECT_NE(std::get<std::string>(parsed).find(c.error), std::string::npos) << std::get<std::string>(parsed);
  }
}

TEST(GoldenFileTest, BadReferencesAreNamedWithTheirFault) {
  // Leaves the table open without its dbm line. Whatever is appended next still belongs to this
  // power entry, so a case can supply a list of the right or the wrong length for the two PCLs.
  const std::string power = "[[gsm900.power]]\nchannel = 62\npcl = [5, 10]\n";
  struct Case {
    std::string text;
    std::string error;
  };
  // The first three texts have no handset section, yet the band's fault is the one expected: band
  // data is judged before a missing IMEI. The IMEI itself must be 16 digits and nothing more, so
  // both 15 digits and 16 digits with a trailing letter are refused.
  const Case cases[] = {
      {power + "dbm = [33.3]\n", "g.toml: [gsm900.power[0]] dbm: has 1 values for 2 PCLs"},
      {"[[gsm900.power]]\nchannel = 62\npcl = [20]\ndbm = [5]\n", "pcl: holds 20, outside GSM900's 0-19"},
      {"[[gsm900.power]]\nchannel = 600\npcl = [5]\ndbm = [33]\n", "channel: 600 is not a GSM900 channel"},
      {"[handset]\nimei = \"351234 05 012345 01\"\n", "g.toml: no band"},
      {"[gsm900]\nrx_level_offset_db = -0.5\n", "[gsm900] power: is missing"},
      {"[[gsm900.power]]\nchannel = 62\npcl = [5]\ndbm = [33]\n", "g.toml: [handset] imei: is missing"},
      {"[handset]\nimei = \"351234050123450\"\n" + power + "dbm = [33, 23]\n",
       "[handset] imei: must be the handset's 16 digits as the tester reads them"},
      {"[handset]\nimei = \"3512340501234501x\"\n" + power + "dbm = [33, 23]\n", "not '3512340501234501x'"},
  };
  for (const Case &c : cases) {
    auto parsed = korvane::calibration::parse_golden(c.text, "g.toml");
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.text;
    EXPECT_NE(std::get<std::string>(parsed).find(c.error), std::string::npos) << std::get<std::string>(parsed);
  }
}

// A production run goes ahead only on a passed golden check of this very
// loss file, made on this station and tester, younger than its
// max_age_h and not dated after the station's clock.
TEST(GoldenCheckStateTest, AStationIsRefusedUntilAFreshPassedCheckOfItsLossFileOnItsOwnTester) {
  korvane::calibration::LossFile losses;
  losses.path = "bench.toml";
  // Stands in the form of a SHA-256 in hex, 64 characters. The state texts below repeat one letter
  // in the same way, so 'a' matches this loss file and 'b' means a different one.
  losses.sha256 = std::string(64, 'a');
  losses.table.golden_max_age_hours = 8;
  const korvane::calibration::StationPlace here{"bench-3", "GPIB0::20::INSTR", false};
  // A fixed time in place of the system clock keeps the ages in the cases below the same on every
  // run.
  const double now = *korvane::calibration::unix_seconds("2026-12-25T12:00:00.000Z");
  // The defaults describe a check that would be accepted, apart from its time. A case overrides
  // just the fields it is about, so a refusal can be traced to them.
  struct State {
    std::string checked;
    bool passed = true;
    char hash = 'a';
    std::string where = "station = \"bench-3\"\ntester = \"GPIB0::20::INSTR\"\n";
  };
  // Writes the state as the TOML text that refusal() reads from disk. The summary is the same in
  // all of them, and the refusal after a failed check must quote it.
  auto text = [](const State &s) {
    return "checked = " + s.checked + "\npassed = " + (s.passed ? "true" : "false") + "\nloss_sha256 = \"" +
           std::string(64, s.hash) + "\"\n" + s.where + "summary = \"GSM900 uplink at channel 62 +1.02 dB\"\n";
  };
  struct Case {
    const char *name;
    std::optional<std::string> text;
    std::string refusal;  // "" to run
  };
  // Ages are counted from 12:00 UTC with a limit of 8 h. 05:30 at -02:00 is 07:30 UTC, 4.5 h old
  // and accepted; with the offset's sign reversed it would be 8.5 h and refused. 03:59:59 is one
  // second past the limit. A time 30 s ahead is tolerated as a small clock difference, while one
  // in 2099 is not.
  const Case cases[] = {
      {"passed 2 h ago", text({"2026-12-25T10:00:00Z"}), ""},
      {"passed, offset time", text({"2026-12-25T05:30:00-02:00"}), ""},
      {"the tester named in another case", text({"2026-12-25T10:00:00Z", true, 'a',
                                                 "station = \"bench-3\"\ntester = \"gpib0::20::instr\"\n"}), ""},
      {"a few seconds ahead of the clock", text({"2026-12-25T12:00:30Z"}), ""},
      {"no check yet", std::nullopt, "no golden check of this station's losses"},
      {"failed", text({"2026-12-25T11:00:00Z", false}),
       "the last golden check (2026-12-25T11:00:00.000Z) failed: GSM900 uplink at channel 62 +1.02 dB"},
      {"too old", text({"2026-12-25T03:59:59Z"}), "is older than the loss file's max_age_h of 8 h"},
      {"dated in the future", text({"2099-01-01T00:00:00Z"}),
       "is dated 2099-01-01T00:00:00.000Z, after this station's clock (2026-12-25T12:00:00.000Z)"},
      {"another loss file", text({"2026-12-25T11:00:00Z", true, 'b'}), "bench.toml has changed since"},
      {"copied from another station", text({"2026-12-25T11:00:00Z", true, 'a',
                                            "station = \"bench-4\"\ntester = \"GPIB0::20::INSTR\"\n"}),
       "was made on station 'bench-4', tester GPIB0::20::INSTR, not on this one (station 'bench-3', tester "
       "GPIB0::20::INSTR)"},
      {"made with another tester", text({"2026-12-25T11:00:00Z", true, 'a',
                                         "station = \"bench-3\"\ntester = \"GPIB0::21::INSTR\"\n"}),
       "was made on station 'bench-3', tester GPIB0::21::INSTR"},
      {"made on the simulated tester", text({"2026-12-25T11:00:00Z", true, 'a',
                                             "station = \"bench-3\"\ntester = \"SIM::scenario=bench.scn\"\n"}),
       "tester SIM::scenario=bench.scn, not on this one"},
      {"not saying where", text({"2026-12-25T11:00:00Z", true, 'a', ""}),
       "does not say on which station and tester it was made"},
      {"not a state", std::string("checked = 3\n"), "no golden check of this station's losses"},
  };
  for (const Case &c : cases) {
    // The case's name makes the file its own. The "no check yet" case depends on this: it writes
    // nothing, so its path must not hold a state left by another case.
    const std::string path = scratch::dir() + "state-" + c.name;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before refusal() opens it.
    if (c.text) std::ofstream(path) << *c.text;
    const std::string refused = korvane::calibration::refusal(losses, path, here, now);
    // An empty string means that the station may run. Comparing with "" instead of testing for
    // emptiness prints the unexpected refusal when the test fails.
    if (c.refusal.empty()) {
      EXPECT_EQ(refused, "") << c.name;
    } else {
      EXPECT_NE(refused.find(c.refusal), std::string::npos) << c.name << ": " << refused;
      // Whatever the reason, the refusal must also give the operator the way out: the golden
      // check's arguments with this station's own loss file filled in.
      EXPECT_NE(refused.find("--golden-check GOLDEN --losses bench.toml"), std::string::npos) << refused;
    }
  }
  // The simulated tester is one tester whatever its options, and never a bench's.
  EXPECT_TRUE(korvane::calibration::same_tester("SIM::scenario=a.scn;seed=2", "sim"));
  EXPECT_FALSE(korvane::calibration::same_tester("SIM", "GPIB0::20::INSTR"));
}

// The golden handset's reference ages: measured too long ago (or at a time
// still to come), or without a date, it is not used.
TEST(GoldenFileTest, AReferenceOlderThanTheLimitIsRefused) {
  // One handset serves all the cases; only its measured date changes from case to case, and its
  // path is there for the messages.
  korvane::calibration::GoldenHandset golden;
  golden.path = "g.toml";
  const double now = *korvane::calibration::unix_seconds("2026-12-25T12:00:00.000Z");
  struct Case {
    std::string measured;
    std::string refusal;  // "" to use it
  };
  // With a limit of 180 days, 177 days pass. From 25 June 11:00 to 25 December 12:00 is 183 days
  // and 1 hour, reported as 183 days. An empty date is refused as missing, not taken as fresh.
  const Case cases[] = {
      {"2026-07-01T12:00:00.000Z", ""},  // 177 days
      {"2026-06-25T11:00:00.000Z", "measured 2026-06-25T11:00:00.000Z, 183 days ago, longer ago than the loss "
                                   "file's reference_max_age_d of 180 days: measure the golden handset again"},
      {"2027-02-01T00:00:00.000Z", "dated 2027-02-01T00:00:00.000Z, after this station's clock"},
      {"", "g.toml: [handset] measured: is missing"},
  };
  for (const Case &c : cases) {
    golden.measured = c.measured;
    const std::string refused = korvane::calibration::reference_too_old(golden, 180, now);
    if (c.refusal.empty()) {
      EXPECT_EQ(refused, "") << c.measured;
    } else {
      EXPECT_NE(refused.find(c.refusal), std::string::npos) << refused;
    }
  }
}

// The shipped golden-check plan is the one --golden-check builds for the
// example golden handset, and both measuring plans read as plans.
TEST(MeasurementPlanTest, TheShippedGoldenCheckPlanIsTheOneTheCheckRuns) {
  auto golden = korvane::calibration::read_golden_file(KORVANE_PLANS_DIR "/golden-handset.toml");
  ASSERT_TRUE(std::holds_alternative<korvane::calibration::GoldenHandset>(golden)) << std::get<std::string>(golden);
  // A reference that is not const, because the path is replaced before the plans are built.
  auto &g = std::get<korvane::calibration::GoldenHandset>(golden);
  EXPECT_EQ(g.imei, "3512340501234501");
  // Replaces the build's directory with a fixed path, so that nothing the plan's text takes from
  // it varies with where the checkout lies.
  g.path = "tools/plans/golden-handset.toml";
  std::ifstream file(KORVANE_PLANS_DIR "/golden-check.plan");
  std::stringstream shipped;
  shipped << file.rdbuf();
  // Compares the whole text, comments and spacing included. A change to what golden_check_plan
  // writes, or to the example handset's data, therefore needs the shipped plan renewed with it.
  EXPECT_EQ(shipped.str(), korvane::calibration::golden_check_plan(g).text);
  for (const auto &plan : {korvane::calibration::golden_check_plan(g), korvane::calibration::calibration_plan(g)}) {
    std::istringstream in(plan.text);
    const auto parsed = korvane::plan::parse_plan(in, "generated", Band::kGsm900);
    EXPECT_TRUE(std::holds_alternative<korvane::plan::Plan>(parsed)) << std::get<korvane::plan::PlanError>(parsed).message;
  }
}

// Where each plan measures: the IMEI before any reading; the calibration
// both directions at the low, middle and high channel; the golden check the
// uplink at all three and the downlink at the middle one. An E-GSM golden
// handset (powers at channel 975) moves GSM900's low channel to 975.
TEST(MeasurementPlanTest, ThePlansIdentifyTheHandsetFirstAndMeasureAcrossTheBand) {
  using korvane::calibration::PlannedChannel;
  // Builds a golden handset through the real parser, with the given GSM900 channels and a fixed,
  // complete set for DCS1800, so the cases differ in GSM900 alone.
  auto golden_with = [](std::vector<KvLong> channels) {
    std::string text = "[handset]\nimei = \"3512340501234501\"\n";
    for (const KvLong channel : channels) {
      text += "[[gsm900.power]]\nchannel = " + std::to_string(channel) + "\npcl = [5]\ndbm = [33.3]\n";
    }
    for (const KvLong channel : {512, 698, 885}) {
      text += "[[dcs1800.power]]\nchannel = " + std::to_string(channel) + "\npcl = [0]\ndbm = [30.3]\n";
    }
    // If the text were refused, std::get would throw and the test would fail here instead of going
    // on with an empty handset.
    return std::get<korvane::calibration::GoldenHandset>(korvane::calibration::parse_golden(text, "g.toml"));
  };
  // Puts a plan's channels on one line for comparison: "62+down " where the downlink is measured
  // too, "62 " where it is not. The space after the last entry is why the expected strings end in
  // one.
  auto where = [](const korvane::calibration::MeasurementPlan &plan) {
    std::string text;
    for (const PlannedChannel &c : plan.channels) {
      text += std::to_string(c.channel) + (c.downlink ? "+down " : " ");
    }
    return text;
  };
  const auto primary = golden_with({1, 62, 124});
  // Holds both 975 and 1. Only the lower in frequency counts as the low channel, so channel 1
  // drops out of the plans expected below.
  const auto extended = golden_with({975, 1, 62, 124});
  EXPECT_EQ(where(korvane::calibration::calibration_plan(primary)), "1+down 62+down 124+down 512+down 698+down 885+down ");
  EXPECT_EQ(where(korvane::calibration::calibration_plan(extended)), "975+down 62+down 124+down 512+down 698+down 885+down ");
  EXPECT_EQ(where(korvane::calibration::golden_check_plan(extended)), "975 62+down 124 512 698+down 885 ");
  // 975 fills the low place and 62 the middle one, so channel 1 is not asked for and only the high
  // channel is reported.
  EXPECT_EQ(korvane::calibration::missing_channels(golden_with({975, 62})), "GSM900 channel 124");

  for (const auto &plan : {korvane::calibration::calibration_plan(primary), korvane::calibration::golden_check_plan(primary)}) {
    std::istringstream in(plan.text);
    std::vector<std::string> steps;
    for (std::string line; std::getline(in, line);) {
      // Keeps the first word of a step, skipping blank lines and comments. A step of one word has
      // no space; find then returns npos and substr takes the whole line.
      if (!line.empty() && line[0] != '#') steps.push_back(line.substr(0, line.find(' ')));
    }
    // Guards the range below, which would run past the end of a shorter list.
    ASSERT_GE(steps.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(steps.begin(), steps.begin() + 5),
              (std::vector<std::string>{"band", "cell", "call", "imei", "channel"}));
    // The plan covers two bands, but the handset is identified once, ahead of the first channel,
    // and not again for the second band.
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "imei"), 1);
  }
}

TEST(LossTableTest, AnExtendedLowChannelIsInterpolatedUpToChannel1) {
  LossTable table;
  // Listed by rising frequency, as a loss file must be, although the channel numbers fall from 975
  // to 62.
  table.bands[Band::kGsm900] = {LossPoint{975, 1.0, 2.0}, LossPoint{62, 2.0, 3.0}};
  // 975 is 880.2 MHz, channel 1 890.2 MHz, 62 902.4 MHz.
  const auto at_1 = table.at(Band::kGsm900, 1);
  ASSERT_TRUE(at_1);
  // Channel 1 lies 10.0 MHz into a span of 22.2 MHz, so the uplink loss is about 1.45 dB. Weighing
  // by channel number would give something else.
  EXPECT_NEAR(at_1->uplink_db, 1.0 + 10.0 / 22.2, 1e-9);
  // Channel 1023 is 889.8 MHz, 9.6 MHz above channel 975, which makes about 2.43 dB. The uplink
  // frequencies serve here too, as the GSM900 downlink lies a constant 45 MHz higher and the
  // proportions stay the same.
  EXPECT_NEAR(table.at(Band::kGsm900, 1023)->downlink_db, 2.0 + 9.6 / 22.2, 1e-9);
}

}  // namespace
