// The split sensitivity measurement: start, status poll and fetch.
#include <string>
#include <vector>

#include <korvane/korvane.h>

#include "measure/reading_matchers.h"
#include "support/fixture.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

using Log = std::vector<std::string>;
using SensitivityTest = DriverTest;

const std::string kFetch = "Sig_Res_Rfer(7, 6)";
const std::string kStateRead = "Sig_SensSignStat(7)";

struct InitCase {
  KvLong lev, cont, rep, init;
  KvLong expected;
};

// The set-up with selector 1, then the start; no state read; all four
// statuses ORed whatever fails.
TEST_F(SensitivityTest, InitSetsUpWithSelectorOneAndStarts) {
  const InitCase cases[] = {
      {0, 0, 0, 0, 0},
      {0, 0, 0, 32, 32},
      {1, 0, 2, 0, 3},
      {-8, 0, 0, 0, -8},
  };
  for (const auto &c : cases) {
    driver().reset();
    driver().script_status("Sig_ConfSensContLevUtim", {c.lev});
    driver().script_status("Sig_ConfSensCont", {c.cont});
    driver().script_status("Sig_ConfSensContRep", {c.rep});
    driver().script_status("Sig_InitSens", {c.init});
    double level = -104.0;
    EXPECT_EQ(InitSensitivityMeas(7, 500, &level), c.expected);
    EXPECT_THAT(log(), ElementsAre("Sig_ConfSensContLevUtim(7, 1, 1, -104)",
                                   "Sig_ConfSensCont(7, 1, 1, 1, 500)",
                                   "Sig_ConfSensContRep(7, 1, 1, 0, 0)",
                                   "Sig_InitSens(7, 1)"));
    EXPECT_EQ(level, -104.0);
  }
}

TEST_F(SensitivityTest, StatusPollPassesTheDriverStatusAndCodeThrough) {
  driver().script("Sig_FetcSensStat", {{-12, {KvLong{2}, KvLong{70}, KvLong{80}}}});
  KvLong measure_status = 0;
  EXPECT_EQ(SensitivityMeasStatusGSM(7, &measure_status), -12);
  EXPECT_EQ(measure_status, 2);
  EXPECT_THAT(log(), ElementsAre("Sig_FetcSensStat(7, 1)"));
  EXPECT_EQ(driver().calls()[0].args[2].pointer, &measure_status);
}

struct FetchCase {
  const char *name;
  double class_ii, class_ib, fer;  // in the driver's order
  KvLong fetch_status;
  std::vector<KvLong> states;  // empty: the state read writes nothing
  double expected_class_ib, expected_class_ii, expected_fer;
  KvLong expected_result;
  Log expected_log;
};

// Tested in order: class II, class Ib, FER missing (-2, that output -1.0),
// then the state (-1, class II -1.0); only the state test reads the state.
TEST_F(SensitivityTest, FetchJudgesEachOutputInOrderThenTheState) {
  const FetchCase cases[] = {
      {"all present in a call", 0.2, 0.1, 0.05, 0, {3}, 0.1, 0.2, 0.05, 0, {kFetch, kStateRead}},
      {"state 5, failing fetch status kept", 0.2, 0.1, 0.05, 12, {5}, 0.1, 0.2, 0.05, 12,
       {kFetch, kStateRead}},
      {"no call", 0.2, 0.1, 0.05, 12, {2}, 0.1, KV_RATIO_INVALID, 0.05, KV_RATIO_NO_CALL, {kFetch, kStateRead}},
      {"state out of range", 0.2, 0.1, 0.05, 0, {7}, 0.1, KV_RATIO_INVALID, 0.05, KV_RATIO_NO_CALL, {kFetch, kStateRead}},
      // The fetch's own state starts at 0: an undelivered state is no call.
      {"state not delivered", 0.2, 0.1, 0.05, 0, {}, 0.1, KV_RATIO_INVALID, 0.05, KV_RATIO_NO_CALL, {kFetch, kStateRead}},
      {"class II missing marks only class II", KV_NO_RESULT, KV_NO_RESULT, KV_NO_RESULT, 0, {3},
       KV_NO_RESULT, KV_RATIO_INVALID, KV_NO_RESULT, KV_RATIO_MISSING, {kFetch}},
      {"class Ib missing", 0.2, KV_NO_RESULT, KV_NO_RESULT, 0, {3}, KV_RATIO_INVALID, 0.2, KV_NO_RESULT, KV_RATIO_MISSING, {kFetch}},
      {"FER missing", 0.2, 0.1, KV_NO_RESULT, 0, {3}, 0.1, 0.2, KV_RATIO_INVALID, KV_RATIO_MISSING, {kFetch}},
      {"FER NaN outside a call", 0.2, 0.1, kNaN, 0, {2}, 0.1, 0.2, KV_RATIO_INVALID, KV_RATIO_MISSING, {kFetch}},
      {"class Ib NaN", 0.2, kNaN, 0.05, 0, {3}, KV_RATIO_INVALID, 0.2, 0.05, KV_RATIO_MISSING, {kFetch}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    driver().reset();
    driver().script("Sig_Res_Rfer", {{c.fetch_status, {0.0, c.class_ii, c.class_ib, c.fer}}});
    if (!c.states.empty()) driver().script_states(c.states);
    double class_ib = 0.0, class_ii = 0.0, fer = 0.0;
    // The frame count and level belong to the start: a null level is never read.
    EXPECT_EQ(FetchSensitivityMeasGSM(7, 123, nullptr, &class_ib, &class_ii, &fer),
              c.expected_result);
    EXPECT_THAT(class_ib, IsReading(c.expected_class_ib));
    EXPECT_THAT(class_ii, IsReading(c.expected_class_ii));
    EXPECT_THAT(fer, IsReading(c.expected_fer));
    EXPECT_THAT(log(), ElementsAreArray(c.expected_log));
    const auto &args = driver().calls()[0].args;
    EXPECT_EQ(args[3].pointer, &class_ii);
    EXPECT_EQ(args[4].pointer, &class_ib);
    EXPECT_EQ(args[5].pointer, &fer);
  }
}

}  // namespace
