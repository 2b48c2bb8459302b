// Power, receive level, and phase and frequency error: the second tries, the
// sentinels and the waits, on band session 7.
#include <limits>
#include <string>
#include <vector>

#include <korvane/korvane.h>

#include "measure/reading_matchers.h"
#include "support/fixture.h"
#include "support/virtual_clock.h"

using ::testing::ElementsAreArray;

namespace {

using Log = std::vector<std::string>;

// A logged read shows the session and no output pointer, so the text is the same for the first and
// the second try.
const std::string kReadPow = "Sig_ReadPow(7)";
const std::string kReadRxl = "Sig_SensRrepRxl(7)";

using ReadingsTest = DriverTest;

// The replies are listed in the order of the reads. A row gives a second reply when the second try
// must differ from the first.
struct PowerCase {
  const char *name;
  double before;  // the caller's variable before the call
  std::vector<fake::Reply> replies;
  double delay;
  double expected_power;
  KvLong expected_result;
  Log expected_log;
};

// The second try replaces the first completely, its status included: with status 1 and no result,
// then status 0 and 21.0, the caller gets 21.0 and 0. The statuses are not ORed as they are for
// the error ratios. A valid first reading returns at once, without waiting.
TEST_F(ReadingsTest, PowerIsRetriedOnceAfterTheDelayThenZero) {
  const PowerCase cases[] = {
      {"first reading valid, its failing status kept", 1.0, {{3, {-12.5}}}, 2.5, -12.5, 3, {kReadPow}},
      {"second try valid", 1.0, {{1, {KV_NO_RESULT}}, {0, {21.0}}}, 2.5, 21.0, 0,
       {kReadPow, "wait(2.5)", kReadPow}},
      {"missing twice", 1.0, {{0, {KV_NO_RESULT}}, {6, {KV_NO_RESULT}}}, 2.5, KV_POWER_MISSING, 6,
       {kReadPow, "wait(2.5)", kReadPow}},
      {"NaN counts as missing", 1.0, {{0, {kNaN}}}, 1.0, KV_POWER_MISSING, 0, {kReadPow, "wait(1)", kReadPow}},
      {"NaN then valid", 1.0, {{0, {kNaN}}, {0, {30.0}}}, 1.0, 30.0, 0, {kReadPow, "wait(1)", kReadPow}},
      {"zero delay still goes through the wait", 1.0, {{0, {KV_NO_RESULT}}, {0, {5.0}}}, 0.0, 5.0, 0,
       {kReadPow, "wait(0)", kReadPow}},
      // Only equality with the no-result value counts; a near value is a result.
      {"near the no-result value", 1.0, {{0, {9.9e37}}}, 1.0, 9.9e37, 0, {kReadPow}},
      // The library does not initialise the output: a driver that writes
      // nothing leaves the caller's value to be judged.
      {"nothing written over a stale no-result", KV_NO_RESULT, {{0, {}}}, 1.0, KV_POWER_MISSING, 0,
       {kReadPow, "wait(1)", kReadPow}},
      {"nothing written over a valid value", 8.0, {{0, {}}}, 1.0, 8.0, 0, {kReadPow}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    driver().reset();
    driver().script("Sig_ReadPow", c.replies);
    // The starting value matters, because a driver that writes nothing leaves it in place and it
    // is then judged as if it were the reading.
    double power = c.before;
    EXPECT_EQ(ReadPowerGSM(7, &power, c.delay), c.expected_result);
    EXPECT_EQ(power, c.expected_power);
    EXPECT_THAT(log(), ElementsAreArray(c.expected_log));
    // The driver writes straight into the caller's variable, which is what lets a stale value
    // there be judged.
    EXPECT_EQ(driver().calls()[0].args[1].pointer, &power);
    EXPECT_EQ(driver().calls()[0].buffer, shared_buffer());
  }
}

// A missing first reading costs a single wait, so virtual time ends at the delay itself, not at
// twice that.
TEST_F(ReadingsTest, PowerWaitsExactlyTheCallersDelayInVirtualTime) {
  driver().script("Sig_ReadPow", {{0, {KV_NO_RESULT}}});
  double power = 0.0;
  ReadPowerGSM(7, &power, 5.0);
  EXPECT_DOUBLE_EQ(virtual_clock::now(), 5.0);
}

// The wait blocks for as long as asked: a huge or infinite delay reaches it uncut.
TEST_F(ReadingsTest, HugeAndInfiniteDelaysAreWaitedWhole) {
  driver().script("Sig_ReadPow", {{0, {KV_NO_RESULT}}});
  double power = 0.0;
  ReadPowerGSM(7, &power, 1e30);
  EXPECT_EQ(virtual_clock::now(), 1e30);
  KvLong level = 0;
  // The receive level waits before its first read, so the infinite delay is reached with no reply
  // scripted for it. Adding infinity to the 1e30 already passed gives infinity.
  ReadRxLevelGSM(7, &level, std::numeric_limits<double>::infinity());
  EXPECT_EQ(virtual_clock::now(), std::numeric_limits<double>::infinity());
}

// There is no starting value here, unlike the power cases, because each reply writes a level.
struct RxLevelCase {
  const char *name;
  std::vector<fake::Reply> replies;
  double delay;
  KvLong expected_level;
  KvLong expected_result;
  Log expected_log;
};

// The delay comes before each of the two reads, so a missing first level costs it twice: 1.5 and
// 1.5 make 3 seconds. As with the power, the last read's status is the one returned: 2 then 0
// gives 0, and 0 then 9 gives 9.
TEST_F(ReadingsTest, RxLevelWaitsFirstAndIsRetriedOnceThenMinus200) {
  const RxLevelCase cases[] = {
      {"first reading valid", {{4, {KvLong{-60}}}}, 1.5, -60, 4, {"wait(1.5)", kReadRxl}},
      {"second try valid", {{2, {KvLong{KV_NO_RX_LEVEL}}}, {0, {KvLong{-75}}}}, 1.5, -75, 0,
       {"wait(1.5)", kReadRxl, "wait(1.5)", kReadRxl}},
      {"missing twice", {{0, {KvLong{KV_NO_RX_LEVEL}}}, {9, {KvLong{KV_NO_RX_LEVEL}}}}, 1.5, KV_RX_LEVEL_MISSING, 9,
       {"wait(1.5)", kReadRxl, "wait(1.5)", kReadRxl}},
      // A genuine level is never replaced, however odd.
      {"one above the no-result value", {{0, {KvLong{-2147483647}}}}, 1.5, -2147483647, 0,
       {"wait(1.5)", kReadRxl}},
      {"a reported -200", {{0, {KvLong{-200}}}}, 1.5, -200, 0, {"wait(1.5)", kReadRxl}},
      {"zero delay", {{0, {KvLong{KV_NO_RX_LEVEL}}}, {0, {KvLong{-48}}}}, 0.0, -48, 0,
       {"wait(0)", kReadRxl, "wait(0)", kReadRxl}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    driver().reset();
    driver().script("Sig_SensRrepRxl", c.replies);
    KvLong level = 0;
    EXPECT_EQ(ReadRxLevelGSM(7, &level, c.delay), c.expected_result);
    EXPECT_EQ(level, c.expected_level);
    EXPECT_THAT(log(), ElementsAreArray(c.expected_log));
    // Entry 0 is the wait, so the first read of the level is entry 1.
    EXPECT_EQ(driver().calls()[1].args[1].pointer, &level);
  }
}

// Peak, RMS and frequency are what the driver writes and also what the caller must find
// afterwards, so they need no expected fields.
struct ModulationCase {
  const char *name;
  KvLong status;
  double peak, rms, freq;
  KvLong expected_result;
};

// A missing peak or frequency overrides the driver's status, 9 included, whereas a missing RMS
// leaves the result at 0. Callers who need the RMS must check it themselves.
TEST_F(ReadingsTest, PhaseFreqErrorIsMinusOneWhenPeakOrFrequencyIsMissing) {
  const ModulationCase cases[] = {
      {"all present", 0, 4.5, 1.2, -35.0, 0},
      {"all present, failing status returned", 9, 4.5, 1.2, -35.0, 9},
      {"peak missing overrides the status", 9, KV_NO_RESULT, 1.2, -35.0, KV_MODULATION_MISSING},
      {"frequency missing", 0, 4.5, 1.2, KV_NO_RESULT, KV_MODULATION_MISSING},
      {"peak NaN", 0, kNaN, 1.2, -35.0, KV_MODULATION_MISSING},
      {"frequency NaN", 0, 4.5, 1.2, kNaN, KV_MODULATION_MISSING},
      {"only the RMS missing is not judged", 0, 4.5, KV_NO_RESULT, -35.0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    driver().reset();
    // The driver has five outputs but the caller receives three; 77.0 and 88.0 fill the other two
    // and must not turn up in the results.
    driver().script("NSig_ReadMod", {{c.status, {c.peak, c.rms, c.freq, 77.0, 88.0}}});
    double peak = 0.0, rms = 0.0, freq = 0.0;
    EXPECT_EQ(ReadPhaseFreqErrorGSM(7, 2, &peak, &rms, &freq), c.expected_result);
    // No output is touched by the library, missing or not.
    EXPECT_THAT(peak, IsReading(c.peak));
    EXPECT_THAT(rms, IsReading(c.rms));
    EXPECT_THAT(freq, IsReading(c.freq));
    // A missing value brings neither a wait nor a second read here, so the log holds one call in
    // every case.
    EXPECT_THAT(log(), ElementsAreArray(Log{"NSig_ReadMod(7, 2)"}));
    const auto &args = driver().calls()[0].args;
    EXPECT_EQ(args[2].pointer, &peak);
    EXPECT_EQ(args[3].pointer, &rms);
    EXPECT_EQ(args[4].pointer, &freq);
  }
}

}  // namespace
