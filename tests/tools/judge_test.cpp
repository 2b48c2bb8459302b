// The judge on its own: what a step read, against the limits in force, to
// the rows it gives. Expected values follow the GSM rules in the comments
// and the library's documented results, not the judge's code.
#include <gtest/gtest.h>

#include <sstream>

#include "limits/limits.h"
#include "plan/plan.h"
#include "run/judge.h"

using korvane::plan::PlanError;
using korvane::plan::parse_plan;

namespace {

using namespace korvane::run;

// The one step of `line`, on GSM900 after a cell and a call.
Step step_of(const std::string &line) {
  std::istringstream in("cell\ncall\n" + line + "\n");
  auto parsed = parse_plan(in, "judge.plan", Band::kGsm900);
  EXPECT_TRUE(std::holds_alternative<Plan>(parsed)) << std::get<PlanError>(parsed).message;
  return std::get<Plan>(parsed).steps.back();
}

Status failure(KvLong code, const std::string &detail = "") { return Status{code, detail}; }

struct Expected {
  std::string name;
  Verdict verdict;
  std::string value_text;
  std::string limits;
  std::string note;
};

struct Case {
  const char *what;
  std::string line;
  Readings readings;
  std::vector<Expected> rows;
};

void expect_rows(const Case &c, const LimitSet &limits = LimitSet()) {
  SCOPED_TRACE(c.what);
  const std::vector<Row> rows = judge(step_of(c.line), c.readings, limits, 1.0);
  ASSERT_EQ(rows.size(), c.rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(c.rows[i].name);
    EXPECT_EQ(rows[i].name, c.rows[i].name);
    EXPECT_EQ(verdict_name(rows[i].verdict), std::string(verdict_name(c.rows[i].verdict)));
    EXPECT_EQ(rows[i].value_text, c.rows[i].value_text);
    EXPECT_EQ(rows[i].limits, c.rows[i].limits);
    EXPECT_EQ(rows[i].note, c.rows[i].note);
  }
}

// Transmit power: GSM900 PCL 5 is 33 dBm +-2 dB, PCL 12 19 dBm +-3 dB
// (TS 45.005). The library's 0.0 is a reading without a result.
TEST(JudgeTest, TransmitPower) {
  const Case cases[] = {
      {"within and outside the tolerance", "power 5 12",
       PowerReadings{{{5, {}, KV_STATE_CALL_ESTABLISHED, {}, 33.4, 2.0}, {12, {}, KV_STATE_CALL_ESTABLISHED, {}, 23.3, 3.0}}},
       {{"power PCL 5", Verdict::kPass, "33.4 dBm", "31.0 to 35.0 dBm", ""},
        {"power PCL 12", Verdict::kFail, "23.3 dBm", "16.0 to 22.0 dBm", "23.3 dBm is above 22.0 dBm"}}},
      {"no result with the call up, and with it gone", "power 5 12",
       PowerReadings{{{5, {}, KV_STATE_CALL_ESTABLISHED, {}, KV_POWER_MISSING, 2.0},
                      {12, {}, KV_STATE_SYNCHRONISED, {}, KV_POWER_MISSING, 3.0}}},
       {{"power PCL 5", Verdict::kFail, "none", "31.0 to 35.0 dBm", "no result"},
        {"power PCL 12", Verdict::kFail, "none", "16.0 to 22.0 dBm", "no call (state 2)"}}},
      {"the level could not be set, or not read", "power 5 12",
       PowerReadings{{{5, failure(-1003, ": bad level"), KV_STATE_CALL_ESTABLISHED, {}, 0.0, 2.0},
                      {12, {}, KV_STATE_CALL_ESTABLISHED, failure(-7), 0.0, 3.0}}},
       {{"power PCL 5", Verdict::kError, "", "", "SetPclGSM failed: bad level"},
        {"power PCL 12", Verdict::kError, "", "", "ReadPowerGSM failed"}}},
      {"no call on the band", "power 5", NoCall{},
       {{"power", Verdict::kSkipped, "", "", "no call on GSM900"}}},
      // TS 45.005 4.1.1: adjacent levels form a monotonic sequence 2 +-1.5 dB apart.
      {"the steps between adjacent levels, in either order", "power 5 6 7 19 18",
       PowerReadings{{{5, {}, KV_STATE_CALL_ESTABLISHED, {}, 33.4, 2.0},
                      {6, {}, KV_STATE_CALL_ESTABLISHED, {}, 33.6, 3.0},
                      {7, {}, KV_STATE_CALL_ESTABLISHED, {}, 29.6, 4.0},
                      {19, {}, KV_STATE_CALL_ESTABLISHED, {}, 5.2, 5.0},
                      {18, {}, KV_STATE_CALL_ESTABLISHED, {}, 7.0, 6.0}}},
       {{"power PCL 5", Verdict::kPass, "33.4 dBm", "31.0 to 35.0 dBm", ""},
        {"power PCL 6", Verdict::kPass, "33.6 dBm", "28.0 to 34.0 dBm", ""},
        {"power step PCL 5 to 6", Verdict::kFail, "-0.2 dB", "0.5 to 3.5 dB", "-0.2 dB is below 0.5 dB"},
        {"power PCL 7", Verdict::kPass, "29.6 dBm", "26.0 to 32.0 dBm", ""},
        {"power step PCL 6 to 7", Verdict::kFail, "4.0 dB", "0.5 to 3.5 dB", "4.0 dB is above 3.5 dB"},
        {"power PCL 19", Verdict::kPass, "5.2 dBm", "0.0 to 10.0 dBm", ""},
        {"power PCL 18", Verdict::kPass, "7.0 dBm", "2.0 to 12.0 dBm", ""},
        {"power step PCL 18 to 19", Verdict::kPass, "1.8 dB", "0.5 to 3.5 dB", ""}}},
      {"no step across a reading without a result", "power 5 6 7",
       PowerReadings{{{5, {}, KV_STATE_CALL_ESTABLISHED, {}, 33.4, 2.0},
                      {6, {}, KV_STATE_CALL_ESTABLISHED, {}, KV_POWER_MISSING, 3.0},
                      {7, {}, KV_STATE_CALL_ESTABLISHED, {}, 29.4, 4.0}}},
       {{"power PCL 5", Verdict::kPass, "33.4 dBm", "31.0 to 35.0 dBm", ""},
        {"power PCL 6", Verdict::kFail, "none", "28.0 to 34.0 dBm", "no result"},
        {"power PCL 7", Verdict::kPass, "29.4 dBm", "26.0 to 32.0 dBm", ""}}},
  };
  for (const Case &c : cases) expect_rows(c);
}

// The power class sets the top of the range (TS 45.005 4.1.1): a class 5
// handset gives its 29 dBm +-2 dB at PCL 5 and above, so no step is judged
// among those levels.
TEST(JudgeTest, TransmitPowerOfAnotherPowerClass) {
  LimitSet class5;
  ASSERT_EQ(class5.set_handset_class(Band::kGsm900, 5), "");
  const PowerReadings readings{{{5, {}, KV_STATE_CALL_ESTABLISHED, {}, 29.0, 2.0},
                                {6, {}, KV_STATE_CALL_ESTABLISHED, {}, 29.1, 3.0},
                                {7, {}, KV_STATE_CALL_ESTABLISHED, {}, 28.8, 4.0},
                                {8, {}, KV_STATE_CALL_ESTABLISHED, {}, 26.9, 5.0}}};
  expect_rows({"class 5", "power 5 6 7 8", readings,
               {{"power PCL 5", Verdict::kPass, "29.0 dBm", "27.0 to 31.0 dBm", ""},
                {"power PCL 6", Verdict::kPass, "29.1 dBm", "27.0 to 31.0 dBm", ""},
                {"power PCL 7", Verdict::kPass, "28.8 dBm", "27.0 to 31.0 dBm", ""},
                {"power PCL 8", Verdict::kPass, "26.9 dBm", "24.0 to 30.0 dBm", ""},
                {"power step PCL 7 to 8", Verdict::kPass, "1.9 dB", "0.5 to 3.5 dB", ""}}},
              class5);
  LimitSet dcs_class3;
  ASSERT_EQ(dcs_class3.set_handset_class(Band::kDcs1800, 3), "");
  std::istringstream in("band dcs1800\ncell\ncall\npower 29 30 31 0\n");
  const Step step = std::get<Plan>(parse_plan(in, "judge.plan", Band::kGsm900)).steps.back();
  const std::vector<Row> rows =
      judge(step,
            PowerReadings{{{29, {}, KV_STATE_CALL_ESTABLISHED, {}, 36.2, 2.0},
                           {30, {}, KV_STATE_CALL_ESTABLISHED, {}, 34.1, 3.0},
                           {31, {}, KV_STATE_CALL_ESTABLISHED, {}, 32.0, 4.0},
                           {0, {}, KV_STATE_CALL_ESTABLISHED, {}, 29.9, 5.0}}},
            dcs_class3, 1.0);
  std::vector<std::string> shown;
  for (const Row &row : rows) shown.push_back(row.name + ": " + row.limits + " " + verdict_name(row.verdict));
  EXPECT_EQ(shown, (std::vector<std::string>{"power PCL 29: 34.0 to 38.0 dBm PASS", "power PCL 30: 31.0 to 37.0 dBm PASS",
                                             "power step PCL 29 to 30: 0.5 to 3.5 dB PASS",
                                             "power PCL 31: 29.0 to 35.0 dBm PASS",
                                             "power step PCL 30 to 31: 0.5 to 3.5 dB PASS",
                                             "power PCL 0: 27.0 to 33.0 dBm PASS",
                                             "power step PCL 31 to 0: 0.5 to 3.5 dB PASS"}));
}

// Phase error at most 5 deg RMS and 20 deg peak, frequency error within
// 0.1 ppm. The library's -1 means only the peak or the frequency error is
// missing: what the tester gave is still judged.
TEST(JudgeTest, Modulation) {
  const Case cases[] = {
      {"all within", "modulation", ModulationReadings{{}, 5.2, 1.6, 0.012, 2.0},
       {{"phase error RMS", Verdict::kPass, "1.6 deg", "<= 5.0 deg", ""},
        {"phase error peak", Verdict::kPass, "5.2 deg", "<= 20.0 deg", ""},
        {"frequency error", Verdict::kPass, "0.012 ppm", "-0.100 to 0.100 ppm", ""}}},
      {"part missing", "modulation", ModulationReadings{failure(KV_MODULATION_MISSING), KV_NO_RESULT, 6.1, 0.02, 2.0},
       {{"phase error RMS", Verdict::kFail, "6.1 deg", "<= 5.0 deg", "6.1 deg is above 5.0 deg"},
        {"phase error peak", Verdict::kFail, "none", "<= 20.0 deg", "no result"},
        {"frequency error", Verdict::kPass, "0.020 ppm", "-0.100 to 0.100 ppm", ""}}},
      {"the reading failed", "modulation", ModulationReadings{failure(-5), 0, 0, 0, 2.0},
       {{"phase error RMS", Verdict::kError, "", "", "ReadPhaseFreqErrorGSM failed"},
        {"phase error peak", Verdict::kError, "", "", "ReadPhaseFreqErrorGSM failed"},
        {"frequency error", Verdict::kError, "", "", "ReadPhaseFreqErrorGSM failed"}}},
  };
  for (const Case &c : cases) expect_rows(c);
}

// The reported level is within 4 dB of what the cell sends from -110 to
// -70 dBm and within 6 dB above (TS 45.008 8.1.2), within the reporting
// range -110 to -48 dBm; -200 is no report.
TEST(JudgeTest, ReceiveLevel) {
  const Case cases[] = {
      {"within", "rxlevel", RxLevelReadings{{}, -73, -70.0, 2.0},
       {{"receive level", Verdict::kPass, "-73 dBm", "-74 to -66 dBm", ""}}},
      {"below the range is judged at its edge", "rxlevel", RxLevelReadings{{}, -108, -115.0, 2.0},
       {{"receive level", Verdict::kPass, "-108 dBm", "-114 to -106 dBm", ""}}},
      {"below", "rxlevel", RxLevelReadings{{}, -80, -70.0, 2.0},
       {{"receive level", Verdict::kFail, "-80 dBm", "-74 to -66 dBm", "-80 dBm is below -74 dBm"}}},
      {"5.5 dB high above -70 dBm", "rxlevel", RxLevelReadings{{}, -57, -62.5, 2.0},
       {{"receive level", Verdict::kPass, "-57 dBm", "-68 to -56 dBm", ""}}},
      {"7 dB high", "rxlevel", RxLevelReadings{{}, -53, -60.0, 2.0},
       {{"receive level", Verdict::kFail, "-53 dBm", "-66 to -54 dBm", "-53 dBm is above -54 dBm"}}},
      {"no report", "rxlevel", RxLevelReadings{{}, KV_RX_LEVEL_MISSING, -70.0, 2.0},
       {{"receive level", Verdict::kFail, "none", "-74 to -66 dBm", "no report from the handset"}}},
  };
  for (const Case &c : cases) expect_rows(c);
}

// Speech at the reference level: class Ib RBER 0.4 %, class II 2 %, FER
// 0.1 % at most. The library's -1 is a result without a call, -2 no result.
// The FER row says what its frame count can tell apart: over N frames up to
// floor(0.001 N) erased frames pass; a handset at twice the limit passes
// with the binomial P(X <= k; N, 0.002), one at half of it with P(X <= k;
// N, 0.0005): over 6000 frames 4.6 % and 96.7 %, over 500 frames (k = 0)
// 0.998^500 = 36.8 % and 0.9995^500 = 77.9 %.
const std::string kMeaning6000 = "up to 6 erased frames of 6000 pass: a handset at twice the limit passes 4.6 % of the time, one at half of it 96.7 %";

TEST(JudgeTest, ErrorRatios) {
  const std::string at = " at -102.0 dBm";
  const Case cases[] = {
      {"within, and the FER above", "errors -102",
       ErrorRatios{-102.0, {}, KV_STATE_CALL_ESTABLISHED, 0.1, 1.5, 0.3, 2.0},
       {{"class Ib RBER" + at, Verdict::kPass, "0.100 %", "<= 0.400 %", ""},
        {"class II RBER" + at, Verdict::kPass, "1.500 %", "<= 2.000 %", ""},
        {"FER" + at, Verdict::kFail, "0.300 %", "<= 0.100 %", "0.300 % is above 0.100 %; 18 erased; " + kMeaning6000}}},
      {"over too few frames", "errors -102 frames=500",
       ErrorRatios{-102.0, {}, KV_STATE_CALL_ESTABLISHED, 0.1, 1.5, 0.0, 2.0},
       {{"class Ib RBER" + at, Verdict::kPass, "0.100 %", "<= 0.400 %", ""},
        {"class II RBER" + at, Verdict::kPass, "1.500 %", "<= 2.000 %", ""},
        {"FER" + at, Verdict::kPass, "0.000 %", "<= 0.100 %",
         "0 erased; no erased frame of 500 passes: a handset at twice the limit passes 36.8 % of the time, one at "
         "half of it 77.9 %; 95 % needs 6000 frames"}}},
      {"the call gone", "errors -102",
       ErrorRatios{-102.0, failure(KV_RATIO_NO_CALL), KV_STATE_SYNCHRONISED, -1, -1, -1, 2.0},
       {{"class Ib RBER" + at, Verdict::kFail, "none", "<= 0.400 %", "no call up after the measurement (state 2)"},
        {"class II RBER" + at, Verdict::kFail, "none", "<= 2.000 %", "no call up after the measurement (state 2)"},
        {"FER" + at, Verdict::kFail, "none", "<= 0.100 %", "no call up after the measurement (state 2)"}}},
      {"no result", "errors -102", ErrorRatios{-102.0, failure(KV_RATIO_MISSING), KV_STATE_CALL_ESTABLISHED, -1, -1, -1, 2.0},
       {{"class Ib RBER" + at, Verdict::kFail, "none", "<= 0.400 %", "no result"},
        {"class II RBER" + at, Verdict::kFail, "none", "<= 2.000 %", "no result"},
        {"FER" + at, Verdict::kFail, "none", "<= 0.100 %", "no result"}}},
  };
  for (const Case &c : cases) expect_rows(c);
}

ErrorRatios ratios(double level, double class_ib, double fer) {
  return ErrorRatios{level, {}, KV_STATE_CALL_ESTABLISHED, class_ib, 0.5, fer, 0.0};
}

// The sensitivity is the lowest level at which every ratio is within its
// limit, at most the reference level -102 dBm of a GSM900 class 4 handset.
TEST(JudgeTest, SensitivitySearch) {
  const Case cases[] = {
      {"exceeded below the reference level", "sensitivity -100 -110",
       SensitivityReadings{{ratios(-100, 0.1, 0.0), ratios(-101, 0.1, 0.0), ratios(-102, 0.2, 0.05),
                            ratios(-103, 0.2, 0.05), ratios(-104, 0.6, 0.2)},
                           false, 9.0},
       {{"sensitivity", Verdict::kPass, "-103.0 dBm", "<= -102.0 dBm", "limits exceeded at -104.0 dBm; " + kMeaning6000}}},
      {"exceeded above it", "sensitivity -100 -110",
       SensitivityReadings{{ratios(-100, 0.1, 0.0), ratios(-101, 0.5, 0.0)}, false, 9.0},
       {{"sensitivity", Verdict::kFail, "-100.0 dBm", "<= -102.0 dBm",
         "-100.0 dBm is above -102.0 dBm; limits exceeded at -101.0 dBm; " + kMeaning6000}}},
      {"met to the end", "sensitivity -105 -106",
       SensitivityReadings{{ratios(-105, 0.1, 0.0), ratios(-106, 0.1, 0.0)}, true, 9.0},
       {{"sensitivity", Verdict::kPass, "-106.0 dBm", "<= -102.0 dBm", "limits still met at the end of the search; " + kMeaning6000}}},
      {"exceeded at the start", "sensitivity -100 -110", SensitivityReadings{{ratios(-100, 0.9, 0.0)}, false, 9.0},
       {{"sensitivity", Verdict::kFail, "none", "<= -102.0 dBm", "limits exceeded at -100.0 dBm; " + kMeaning6000}}},
      {"no call at a level", "sensitivity -100 -110",
       SensitivityReadings{{ratios(-100, 0.1, 0.0),
                            ErrorRatios{-101, failure(KV_RATIO_NO_CALL), KV_STATE_OFF, -1, -1, -1, 0.0}},
                           false, 9.0},
       {{"sensitivity", Verdict::kFail, "none", "<= -102.0 dBm",
         "no call up after the measurement (state 0) at -101.0 dBm"}}},
  };
  for (const Case &c : cases) expect_rows(c);
  // Every level measured is kept, with the limits it was held to.
  const std::vector<Row> rows = judge(step_of("sensitivity -100 -110"), std::get<SensitivityReadings>(cases[0].readings),
                                      LimitSet(), 1.0);
  ASSERT_EQ(rows[0].points.size(), 5u);
  EXPECT_EQ(rows[0].points[4].level_dbm, -104.0);
  EXPECT_EQ(rows[0].point_class_ib_high, 0.4);
  EXPECT_EQ(rows[0].point_fer_high, 0.1);
}

TEST(JudgeTest, CallSetupAndControl) {
  const Case cases[] = {
      {"established", "call", CallReadings{{}, KV_STATE_CALL_ESTABLISHED, 2.0},
       {{"call", Verdict::kPass, "established", "state 3", ""}}},
      // The library returns 0 when the attempts ran out after the tester
      // accepted the last call request: only state 3 is a call.
      {"never synchronised", "call", CallReadings{{}, KV_STATE_ON, 2.0},
       {{"call", Verdict::kFail, "not established (state 1)", "state 3", "the handset did not synchronise"}}},
      {"not answered", "call", CallReadings{failure(-9, ": no answer"), KV_STATE_CALL_SETTING_UP, 2.0},
       {{"call", Verdict::kFail, "not established (state 6)", "state 3", "the handset did not answer: no answer"}}},
      {"IMEI", "imei", ImeiReadings{{}, "351234 05 012345 01", 2.0},
       {{"IMEI", Verdict::kPass, "351234 05 012345 01", "", ""}}},
      {"no IMEI", "imei", ImeiReadings{{}, "NAN", 2.0},
       {{"IMEI", Verdict::kFail, "NAN", "", "the handset reported no IMEI"}}},
      {"an IMEI of the wrong shape", "imei", ImeiReadings{{}, "35123405012345", 2.0},
       {{"IMEI", Verdict::kFail, "35123405012345", "", "not four digit groups of 6, 2, 6 and 2"}}},
      {"release without a call", "release", ReleaseReadings{{}, KV_STATE_SYNCHRONISED, 2.0},
       {{"release", Verdict::kPass, "", "", "no call was up (state 2)"}}},
      {"switch-off failed", "switchoff", SwitchOffReadings{failure(-4), 2.0},
       {{"switch off GSM900", Verdict::kError, "", "", "SwitchOffCMU failed"}}},
  };
  for (const Case &c : cases) expect_rows(c);
}

TEST(JudgeTest, CellSetupNamesTheFirstExportThatFailed) {
  const Case cases[] = {
      {"set up", "cell timeslot=2",
       CellReadings{{{"ConfigCmuGSM", {}}, {"AdvanceConfigCmuGSM", {}}, {"SetTchNumberGSM", {}}, {"SetTchLevelGSM", {}}}, 2.0, {}},
       {{"cell GSM900", Verdict::kPass, "BCCH 30 at -60.0 dBm, TCH 62 at -70.0 dBm, timeslot 2", "", ""}}},
      {"the first failed", "cell", CellReadings{{{"ConfigCmuGSM", failure(-1003, ": settings conflict")}}, 2.0, {}},
       {{"cell GSM900", Verdict::kError, "asked: BCCH 30 at -60.0 dBm, TCH 62 at -70.0 dBm, timeslot 3", "",
         "ConfigCmuGSM failed: settings conflict"}}},
  };
  for (const Case &c : cases) expect_rows(c);
}

// The channel step's row: the attenuations sent when the station's losses had
// a part in them, which of the plan's own won, and the export that failed.
TEST(JudgeTest, ChannelStepSaysWhatItSentAndWhy) {
  const ChannelLosses losses{1.7, 2.3};
  const AppliedAttenuation from_file{1.7, 2.3, losses, false, false, "loss file b.toml"};
  const AppliedAttenuation plan_in{0.0, 2.3, losses, true, false, "loss file b.toml"};
  const std::vector<std::pair<const char *, Status>> sent{{"SetTchNumberGSM", {}}, {"SetTchLevelGSM", {}}, {"SetAttnGSM", {}}};
  const Case cases[] = {
      {"the losses at the channel", "channel 124 level=-80.5", ChannelReadings{sent, from_file, 3, 2.0},
       {{"channel GSM900", Verdict::kPass, "TCH 124 at -80.5 dBm, attenuation in 1.70 dB, out 2.30 dB", "",
         "losses of the loss file b.toml"}}},
      {"the plan's attn-in", "channel 1", ChannelReadings{sent, plan_in, 3, 2.0},
       {{"channel GSM900", Verdict::kPass, "TCH 1, attenuation in 0.00 dB, out 2.30 dB", "",
         "attn-in 0.00 dB from the plan over the loss file b.toml's 1.70 dB"}}},
      {"no losses", "channel 1", ChannelReadings{sent, {}, 3, 2.0}, {{"channel GSM900", Verdict::kPass, "TCH 1", "", ""}}},
      // The tester takes levels in 1/8 dB: a level is shown as it was sent.
      {"a level of quarter dB", "channel 62 level=-69.75", ChannelReadings{sent, {}, 3, 2.0},
       {{"channel GSM900", Verdict::kPass, "TCH 62 at -69.75 dBm", "", ""}}},
      {"a level of eighth dB", "channel 62 level=-69.875", ChannelReadings{sent, {}, 3, 2.0},
       {{"channel GSM900", Verdict::kPass, "TCH 62 at -69.875 dBm", "", ""}}},
      {"the attenuation refused", "channel 1",
       ChannelReadings{{{"SetTchNumberGSM", {}}, {"SetAttnGSM", failure(-1003, ": loss out of range")}}, from_file, 3, 2.0},
       {{"channel GSM900", Verdict::kError, "asked: TCH 1", "", "SetAttnGSM failed: loss out of range"}}},
  };
  for (const Case &c : cases) expect_rows(c);
}

// A handover's row is on the band the call went to; a skipped one stays on
// the band it would have left.
TEST(JudgeTest, Handover) {
  std::istringstream in("cell\nband dcs1800\ncell\nband gsm900\ncall\nhandover dcs1800\n");
  const Step step = std::get<Plan>(parse_plan(in, "h.plan", Band::kGsm900)).steps.back();
  const std::vector<Row> arrived = judge(step, HandoverReadings{{}, KV_STATE_CALL_ESTABLISHED, 2.0}, LimitSet(), 1.0);
  ASSERT_EQ(arrived.size(), 1u);
  EXPECT_EQ(arrived[0].band, "DCS1800");
  EXPECT_EQ(arrived[0].value_text, "call on DCS1800");
  const std::vector<Row> lost = judge(step, HandoverReadings{{}, KV_STATE_SYNCHRONISED, 2.0}, LimitSet(), 1.0);
  EXPECT_EQ(lost[0].verdict, Verdict::kFail);
  EXPECT_EQ(lost[0].note, "the call did not arrive on DCS1800");
  const std::vector<Row> skipped = judge(step, NoCall{}, LimitSet(), 1.0);
  EXPECT_EQ(skipped[0].band, "GSM900");
  EXPECT_EQ(skipped[0].verdict, Verdict::kSkipped);
}

// The step's own limits win over the limits file's, which win over the
// built-in ones.
TEST(JudgeTest, LimitsInForce) {
  LimitSet limits;
  std::istringstream file("power pcl=5 high=34.0\nfer high=0.5\n");
  ASSERT_EQ(limits.read(file, "bench.limits"), "");
  const Case from_file{"the limits file", "power 5",
                       PowerReadings{{{5, {}, KV_STATE_CALL_ESTABLISHED, {}, 34.5, 2.0}}},
                       {{"power PCL 5", Verdict::kFail, "34.5 dBm", "31.0 to 34.0 dBm", "34.5 dBm is above 34.0 dBm"}}};
  expect_rows(from_file, limits);
  const Case from_step{"the step", "power 5 high=35.0",
                       PowerReadings{{{5, {}, KV_STATE_CALL_ESTABLISHED, {}, 34.5, 2.0}}},
                       {{"power PCL 5", Verdict::kPass, "34.5 dBm", "31.0 to 35.0 dBm", ""}}};
  expect_rows(from_step, limits);
}

// Each row starts where the one before it ended, from the step's start.
TEST(JudgeTest, RowsFollowOneAnotherInTime) {
  const std::vector<Row> rows = judge(step_of("power 5 12"),
                                      PowerReadings{{{5, {}, KV_STATE_CALL_ESTABLISHED, {}, 33.0, 2.5},
                                                     {12, {}, KV_STATE_CALL_ESTABLISHED, {}, 19.0, 4.0}}},
                                      LimitSet(), 1.0);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(std::make_pair(rows[0].started, rows[0].elapsed), std::make_pair(1.0, 2.5));
  EXPECT_EQ(std::make_pair(rows[1].started, rows[1].elapsed), std::make_pair(2.5, 4.0));
}

}  // namespace
