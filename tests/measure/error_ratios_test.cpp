// Bit and frame error ratios: the sensitivity set-up, the one result call and
// the judging of the main output (missing first, then the signalling state).
#include <string>
#include <vector>

#include <korvane/korvane.h>

#include "measure/reading_matchers.h"
#include "support/fixture.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// The level is passed by address; its value shows up as -95.5 in the logged set-up call.
constexpr double kLevel = -95.5;
constexpr KvLong kFrames = 200;

using ErrorRatiosTest = DriverTest;

// Every path makes the same calls: set-up with the frame count and the level,
// the result call with 5, then exactly one state read.
TEST_F(ErrorRatiosTest, BerSetsUpWithSelectorZeroMeasuresThenReadsTheState) {
  // The two outputs differ, so taking the first one (0.0) for the BER would fail the test.
  driver().script("Sig_Res_BER", {{0, {0.0, 0.012}}});
  driver().script_states({3});
  double level = kLevel, ber = 0.0;
  // -9 is no value the script delivers, so finding 3 afterwards proves that the state was written.
  KvLong state = -9;
  EXPECT_EQ(ReadBER_GSM(7, &state, kFrames, &level, &ber), 0);
  EXPECT_THAT(log(), ElementsAre("Sig_ConfSensContLevUtim(7, 1, 1, -95.5)",
                                 "Sig_ConfSensCont(7, 1, 1, 0, 200)",
                                 "Sig_ConfSensContRep(7, 1, 1, 0, 0)",
                                 "Sig_Res_BER(7, 5)",
                                 "Sig_SensSignStat(7)"));
  EXPECT_EQ(ber, 0.012);
  EXPECT_EQ(state, 3);
  // The library gets a pointer to the level, so this checks that the set-up leaves the caller's
  // value as it was.
  EXPECT_EQ(level, kLevel);
  // The caller's BER is the driver's second output; the state read gets the
  // caller's own variable.
  EXPECT_EQ(driver().calls()[3].args[3].pointer, &ber);
  EXPECT_EQ(driver().calls()[4].args[1].pointer, &state);
}

// The driver writes class II, then class Ib, then FER, while ReadFERGSM takes class Ib before
// class II. Three distinct values (0.2, 0.1, 0.05) make a swap visible: class_ii must end up with
// 0.2 although it is the later parameter. The fourth argument of Sig_ConfSensCont is 1 here and 0
// for the BER.
TEST_F(ErrorRatiosTest, FerSetsUpWithSelectorOneAndTakesClassIIBeforeClassIb) {
  driver().script("Sig_Res_Rfer", {{0, {0.0, 0.2, 0.1, 0.05}}});
  driver().script_states({5});
  double level = kLevel, class_ib = 0.0, class_ii = 0.0, fer = 0.0;
  KvLong state = 0;
  EXPECT_EQ(ReadFERGSM(7, &state, kFrames, &level, &class_ib, &class_ii, &fer), 0);
  EXPECT_THAT(log(), ElementsAre("Sig_ConfSensContLevUtim(7, 1, 1, -95.5)",
                                 "Sig_ConfSensCont(7, 1, 1, 1, 200)",
                                 "Sig_ConfSensContRep(7, 1, 1, 0, 0)",
                                 "Sig_Res_Rfer(7, 5)",
                                 "Sig_SensSignStat(7)"));
  EXPECT_EQ(class_ii, 0.2);
  EXPECT_EQ(class_ib, 0.1);
  EXPECT_EQ(fer, 0.05);
  EXPECT_EQ(state, 5);
  EXPECT_EQ(level, kLevel);
}

// One reply of the driver (ber and state) and what the caller must get back for it. The state has
// no expected field because it is handed on unchanged.
struct BerCase {
  const char *name;
  double ber;
  KvLong state;
  double expected_ber;
  KvLong expected_result;
};

// A ratio is kept in states 3 and 5 alone among those tried; elsewhere it becomes
// KV_RATIO_INVALID. The missing test comes before the state test: with KV_NO_RESULT in state 2
// both would apply, and the result is KV_RATIO_MISSING, not KV_RATIO_NO_CALL.
TEST_F(ErrorRatiosTest, BerIsJudgedMissingFirstThenByTheCallState) {
  const BerCase cases[] = {
      {"call established", 0.012, 3, 0.012, 0},
      {"state 5 counts as a call", 0.012, 5, 0.012, 0},
      {"synchronised, no call", 0.012, 2, KV_RATIO_INVALID, KV_RATIO_NO_CALL},
      {"state 4 is no call", 0.012, 4, KV_RATIO_INVALID, KV_RATIO_NO_CALL},
      {"state 6 is no call", 0.012, 6, KV_RATIO_INVALID, KV_RATIO_NO_CALL},
      {"signalling off", 0.012, 0, KV_RATIO_INVALID, KV_RATIO_NO_CALL},
      {"state out of range above", 0.012, 7, KV_RATIO_INVALID, KV_RATIO_NO_CALL},
      {"state out of range below", 0.012, -1, KV_RATIO_INVALID, KV_RATIO_NO_CALL},
      {"missing in a call", KV_NO_RESULT, 3, KV_RATIO_INVALID, KV_RATIO_MISSING},
      {"missing outside a call gives -2, not -1", KV_NO_RESULT, 2, KV_RATIO_INVALID, KV_RATIO_MISSING},
      {"NaN is missing", kNaN, 3, KV_RATIO_INVALID, KV_RATIO_MISSING},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Without the reset, calls logged by the previous case would still be there and the count of
    // one state read below would not hold.
    driver().reset();
    driver().script("Sig_Res_BER", {{0, {0.0, c.ber}}});
    driver().script_states({c.state});
    double level = kLevel, ber = 0.0;
    KvLong state = -9;
    EXPECT_EQ(ReadBER_GSM(7, &state, kFrames, &level, &ber), c.expected_result);
    EXPECT_THAT(ber, IsReading(c.expected_ber));
    // The caller sees the state exactly as the driver reported it, even 7 or -1, and even when the
    // ratio itself was refused.
    EXPECT_EQ(state, c.state);
    // A missing ratio does not skip the state read, although the state can no longer change the
    // result.
    EXPECT_EQ(driver().count("Sig_SensSignStat"), 1u);
  }
}

// The driver's values stand in the driver's order, class II first; the expected ones stand in the
// order of ReadFERGSM's parameters, class Ib first. Mind this when adding a row: 0.2, 0.1 going in
// becomes 0.1, 0.2 coming out.
struct FerCase {
  const char *name;
  double class_ii, class_ib, fer;  // as the driver writes them
  KvLong state;
  double expected_class_ib, expected_class_ii, expected_fer;
  KvLong expected_result;
};

// Only the class II ratio is judged; the other two keep the driver's values.
TEST_F(ErrorRatiosTest, FerJudgesOnlyTheClassIIRatio) {
  const FerCase cases[] = {
      {"all present in a call", 0.2, 0.1, 0.05, 3, 0.1, 0.2, 0.05, 0},
      {"class II missing, the others too", KV_NO_RESULT, KV_NO_RESULT, KV_NO_RESULT, 3,
       KV_NO_RESULT, KV_RATIO_INVALID, KV_NO_RESULT, KV_RATIO_MISSING},
      {"class II missing, the others present", KV_NO_RESULT, 0.1, 0.05, 3, 0.1, KV_RATIO_INVALID, 0.05, KV_RATIO_MISSING},
      {"class II NaN outside a call", kNaN, 0.1, 0.05, 1, 0.1, KV_RATIO_INVALID, 0.05, KV_RATIO_MISSING},
      {"FER missing is not detected", 0.2, 0.1, KV_NO_RESULT, 3, 0.1, 0.2, KV_NO_RESULT, 0},
      {"class Ib NaN is not detected", 0.2, kNaN, 0.05, 5, kNaN, 0.2, 0.05, 0},
      {"no call", 0.2, 0.1, 0.05, 2, 0.1, KV_RATIO_INVALID, 0.05, KV_RATIO_NO_CALL},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    driver().reset();
    // The leading 0.0 fills the driver's first output, which none of the caller's three ratios
    // comes from.
    driver().script("Sig_Res_Rfer", {{0, {0.0, c.class_ii, c.class_ib, c.fer}}});
    driver().script_states({c.state});
    double level = kLevel, class_ib = 0.0, class_ii = 0.0, fer = 0.0;
    KvLong state = -9;
    EXPECT_EQ(ReadFERGSM(7, &state, kFrames, &level, &class_ib, &class_ii, &fer),
              c.expected_result);
    // IsReading is needed here because a class Ib NaN is passed through, and a plain comparison of
    // NaN with NaN is false.
    EXPECT_THAT(class_ib, IsReading(c.expected_class_ib));
    EXPECT_THAT(class_ii, IsReading(c.expected_class_ii));
    EXPECT_THAT(fer, IsReading(c.expected_fer));
    EXPECT_EQ(state, c.state);
    EXPECT_EQ(driver().count("Sig_SensSignStat"), 1u);
  }
}

// The first four statuses follow the order of the calls: level, frame count, repetition, result.
// state_read is the status of the state read, while state is the value it delivers.
struct StatusCase {
  const char *name;
  KvLong lev, cont, rep, result_call, state_read;
  KvLong state;
  KvLong expected;
};

// The four statuses are ORed with no early exit; the state read's status is
// not part of it; -1 and -2 replace the accumulation.
TEST_F(ErrorRatiosTest, StatusesAccumulateOverTheFourCallsOnly) {
  // Each failing call has its own bit, so the sum shows which ones took part: 1 | 2 | 4 | 8 is 15,
  // and a lost status would leave a gap. The state read uses 16, which would stand out if it were
  // mixed in. In state 2 the 15 gives way to KV_RATIO_NO_CALL.
  const StatusCase cases[] = {
      {"all succeed", 0, 0, 0, 0, 0, 3, 0},
      {"a failing first call", -5, 0, 0, 0, 0, 3, -5},
      {"each fails", 1, 2, 4, 8, 0, 3, 15},
      {"state read status ignored", 0, 0, 0, 0, 16, 3, 0},
      {"no call replaces the failures", 1, 2, 4, 8, 0, 2, KV_RATIO_NO_CALL},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Both readings must treat statuses alike, so every row runs once for BER and once for FER,
    // with a fresh driver each time.
    for (const bool fer_reading : {false, true}) {
      driver().reset();
      driver().script_status("Sig_ConfSensContLevUtim", {c.lev});
      driver().script_status("Sig_ConfSensCont", {c.cont});
      driver().script_status("Sig_ConfSensContRep", {c.rep});
      // Both result calls are scripted with the same status, though one run uses just one of them;
      // the ratios are valid, so a missing value cannot hide the statuses.
      driver().script("Sig_Res_BER", {{c.result_call, {0.0, 0.01}}});
      driver().script("Sig_Res_Rfer", {{c.result_call, {0.0, 0.01, 0.02, 0.03}}});
      driver().script("Sig_SensSignStat", {{c.state_read, {}}});
      driver().script_states({c.state});
      double level = kLevel, a = 0.0, b = 0.0, d = 0.0;
      KvLong state = 0;
      const KvLong result = fer_reading ? ReadFERGSM(7, &state, kFrames, &level, &a, &b, &d)
                                        : ReadBER_GSM(7, &state, kFrames, &level, &a);
      EXPECT_EQ(result, c.expected) << (fer_reading ? "FER" : "BER");
      // Three set-up calls, one result call and one state read make five. Fewer would mean that a
      // failure had cut the sequence short.
      EXPECT_EQ(log().size(), 5u);  // every call made
    }
  }
}

}  // namespace
