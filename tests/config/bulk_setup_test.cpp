// Cell set-up in bulk: the attenuations, the connectors, broadcast channel and
// location area code (explicit or drawn at random), and the advanced cell and
// mobile settings with the network identity.
#include <korvane/korvane.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include "frame/random_lac.h"
#include "support/fixture.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// Drives SetAttnGSM, ConfigCmuGSM and AdvanceConfigCmuGSM against the fake driver and compares the
// rendered driver calls, in order, with lists built by small helpers. Statuses are scripted per
// operation before the export is called, so the returned value shows which of them were ORed in.
// The random-code tests also depend on virtual time: the clock has to be set first, because the
// expected code is computed from that same calendar second. Waits land in the same log as driver
// calls, so they count in sizes and indexes.
class BulkSetupTest : public DriverTest {
 protected:
  // Restarts virtual time at `calendar_second`, waits still logged.
  static void start_calendar_at(std::time_t calendar_second) {
    // The listener goes in after the reset, so that each later wait is recorded by the fake driver
    // as an entry such as wait(1) between the driver calls.
    virtual_clock::reset(calendar_second);
    virtual_clock::set_listener([](double s) { fake::Driver::instance().record_wait(s); });
  }
};

// The domain rule of the random code: seed with the calendar second, draw
// once, keep the remainder modulo 1000.
KvLong random_code_for(std::time_t calendar_second) {
  // This reseeds the process-wide generator as a side effect. The tests can call it freely because
  // the code under test seeds again for each draw. The same second therefore gives the same code.
  std::srand(static_cast<unsigned>(calendar_second));
  // std::rand() is never negative, so the code lies between 0 and 999.
  return std::rand() % 1000;
}

// Builds the log text expected for the location area code, so lac_call(7, 123) gives
// "Sig_ConfNetwIdenLac(7, 123)".
std::string lac_call(KvULong handle, KvLong code) {
  return "Sig_ConfNetwIdenLac(" + std::to_string(handle) + ", " + std::to_string(code) + ")";
}

// The two connectors and the two attenuations all differ, so a mix-up of input and output would
// change the log. The statuses combine bitwise: -4 | 1 is -3.
TEST_F(BulkSetupTest, AttenuationsInputBeforeOutputWithStatusesOred) {
  driver().script_status("NSig_SensCorrLossInp", {-4});
  driver().script_status("NSig_SourCorrLossOutp", {1});
  EXPECT_EQ(SetAttnGSM(7, 2, 3, 1.5, -0.25), -4 | 1);
  EXPECT_THAT(log(), ElementsAre("NSig_SensCorrLossInp(7, 2, 1.5)", "NSig_SourCorrLossOutp(7, 3, -0.25)"));
}

// Fixes all arguments but the two that choose the location area code. The fixed values are all
// different, so a swapped argument shows in the log, and they have to match kConfigCallsBeforeLac.
// The value of lac matters only when random_lac is 0.
KvLong config_with_lac(KvInt random_lac, KvLong lac) {
  return ConfigCmuGSM(7, random_lac, lac, 2, 3, 1.5, 2.5, -60.5, 62, -70.25);
}

// The first seven calls of ConfigCmuGSM for config_with_lac(): the connectors
// are passed twice, first to select them and then with the attenuations.
const std::vector<std::string> kConfigCallsBeforeLac = {
    "Sig_Inp(7, 2)",
    "Sig_Outp(7, 3)",
    "NSig_SensCorrLossInp(7, 2, 1.5)",
    "NSig_SourCorrLossOutp(7, 3, 2.5)",
    "Sig_ConfBssCchLevAbs(7, -60.5)",
    "Sig_ConfBssCchChan(7, 62)",
    "Sig_ConfBssTchLevUnt(7, -70.25)",
};

// Works on a copy of the shared prefix and appends the part that depends on the test: the code
// alone, or the code and its wait.
std::vector<std::string> config_calls_then(std::vector<std::string> tail) {
  std::vector<std::string> calls = kConfigCallsBeforeLac;
  calls.insert(calls.end(), tail.begin(), tail.end());
  return calls;
}

// A wait would be seen twice, as an extra log entry and as a clock that has left 0.
TEST_F(BulkSetupTest, ExplicitLacIsSentEighthWithoutAWait) {
  EXPECT_EQ(config_with_lac(0, 123), 0);
  EXPECT_THAT(log(), ElementsAreArray(config_calls_then({lac_call(7, 123)})));
  EXPECT_EQ(virtual_clock::now(), 0.0);
}

// Each operation gets a status bit of its own, from 1 for Sig_Inp up to 128 for
// Sig_ConfNetwIdenLac. The OR is then 255, and a status that was dropped would leave a gap in it.
TEST_F(BulkSetupTest, EveryStatusOfTheEightCallsIsOredAndNoneStopsTheSequence) {
  const char *operations[] = {"Sig_Inp", "Sig_Outp", "NSig_SensCorrLossInp", "NSig_SourCorrLossOutp",
                              "Sig_ConfBssCchLevAbs", "Sig_ConfBssCchChan", "Sig_ConfBssTchLevUnt",
                              "Sig_ConfNetwIdenLac"};
  KvLong bit = 1;
  for (const char *op : operations) {
    driver().script_status(op, {bit});
    bit <<= 1;
  }
  // An explicit code is used on purpose: the random path would add a wait to the log and make the
  // count nine.
  EXPECT_EQ(config_with_lac(0, 5), 0xFF);
  EXPECT_EQ(driver().calls().size(), 8u);
}

TEST_F(BulkSetupTest, RandomLacIsDrawnFromTheCalendarSecondAndFollowedByAOneSecondWait) {
  const std::time_t start = 1'234'567'890;
  // Both signs are tried because the random draw is taken for -1 as well as for 1, not for 1
  // alone.
  for (KvInt random_lac : {1, -1}) {
    SCOPED_TRACE("iRandomLAC " + std::to_string(random_lac));
    driver().reset();
    // Has to be repeated in each pass: the wait of the first pass moves virtual time on by a
    // second, which would give the second pass another seed.
    start_calendar_at(start);
    // viLAC is not used; the failing setting still gets its wait.
    driver().script_status("Sig_ConfNetwIdenLac", {16});
    // The argument 123 must not appear in the log, and the scripted 16 must come back although a
    // wait follows the failing call.
    EXPECT_EQ(config_with_lac(random_lac, 123), 16);
    EXPECT_THAT(log(), ElementsAreArray(config_calls_then({lac_call(7, random_code_for(start)), "wait(1)"})));
  }
}

// Each set-up seeds from the current second and then waits one second, so the next one finds a new
// seed. Here the first draw happens at start + 0.75 and the second at start + 1.75, whose whole
// seconds are start and start + 1.
TEST_F(BulkSetupTest, SuccessiveRandomSetUpsSeedWithTheSecondsTheirWaitsSeparate) {
  const std::time_t start = 1'600'000'000;
  // The codes come from the library's generator, so two neighbouring seconds could happen to give
  // the same one. The rest of the test would then prove nothing, hence the stop here.
  ASSERT_NE(random_code_for(start), random_code_for(start + 1)) << "pick seconds the codes tell apart";
  start_calendar_at(start);
  virtual_clock::advance(0.75);  // a draw late in its second still moves on a second
  config_with_lac(1, 0);
  config_with_lac(1, 0);
  // Nine entries per set-up: seven settings, the code and the wait. The codes are therefore at
  // indexes 7 and 9 + 7 = 16, and the last wait is at 17.
  ASSERT_EQ(driver().calls().size(), 18u);
  EXPECT_EQ(driver().calls()[7].render(), lac_call(7, random_code_for(start)));
  EXPECT_EQ(driver().calls()[16].render(), lac_call(7, random_code_for(start + 1)));
  EXPECT_EQ(driver().calls()[17].render(), "wait(1)");
}

// Calls the draw directly, without the driver fixture, so the test sets the clock itself and
// resets it at the end.
TEST(RandomLac, TwoDrawsInOneCalendarSecondGiveTheSameCode) {
  virtual_clock::reset(1'700'000'000);
  const KvLong first = korvane::draw_random_lac();
  // If the draw seeded only once, this extra number would shift the sequence and the next code
  // would normally differ.
  std::rand();  // another user of the generator moves it on in between
  // 0.9 s stays within the same calendar second. The further 0.1 s below reaches the next one, and
  // with it a new seed.
  virtual_clock::advance(0.9);
  EXPECT_EQ(korvane::draw_random_lac(), first);
  virtual_clock::advance(0.1);
  EXPECT_EQ(korvane::draw_random_lac(), random_code_for(1'700'000'001));
  virtual_clock::reset();
}

// ---- AdvanceConfigCmuGSM -----------------------------------------------------

char g_bulk_hopping_list[] = "1 3 5";
char g_bulk_ba_list[] = "62 70";

KvLong advance_config(KvLong slot_mode, KvInt operator_number, KvInt short_mnc) {
  return AdvanceConfigCmuGSM(7, 2, 0.5, 3, 4, 5, 6, slot_mode, 8, 9, 10, operator_number, short_mnc,
                             g_bulk_hopping_list, g_bulk_ba_list);
}

TEST_F(BulkSetupTest, AdvancedSetUpMakesFifteenCallsInOrder) {
  EXPECT_EQ(advance_config(0, 0, 0), 0);
  EXPECT_THAT(log(), ElementsAre("Sig_ConfBssCchMode(7, 2)",
                                 "Sig_ConfBssFmDev(7, 0.5)",  // a real, passed unchanged
                                 "Sig_ConfBssTchTim(7, 3)",
                                 "Sig_ConfNetwSmodTraf(7, 4)",
                                 "Sig_ConfNetwSmodBits(7, 5)",
                                 "Sig_ConfNetwSystBsp(7, 6)",
                                 "Sig_ConfSlotMode(7, 0)",
                                 "Sig_ConfMssDtx(7, 8)",
                                 "Sig_ConfMssTadv(7, 9)",
                                 "Sig_ConfMssSslLoop(7, 10)",
                                 "Sig_ConfNetwIdenMcc(7, 208)",
                                 "Sig_ConfNetwIdenMncDig(7, 1)",
                                 "Sig_ConfNetwIdenMnc(7, 200)",
                                 "Sig_ConfBssTchFhopChan(7, 4, \"1 3 5\")",
                                 "Sig_ConfNetwBal(7, \"62 70\")"));
  EXPECT_EQ(driver().calls()[13].args[2].pointer, g_bulk_hopping_list);
  EXPECT_EQ(driver().calls()[14].args[1].pointer, g_bulk_ba_list);
}

// One row of the branch table. Only the middle of the sequence is listed, since the nine calls
// before it and the two after it are made in every case.
struct AdvanceCase {
  KvLong slot_mode;
  KvInt operator_number;
  KvInt short_mnc;
  // The calls between the timing advance and the hopping channel list.
  std::vector<std::string> loop_and_identity;
};

// Unlike Set_MNC_MCC_GSM, this export sends the length for each preset: 1 with the MNC 200 and 0
// with the others. Only operator 0 looks at the short flag, and only the value 1 selects 20. The
// call count follows from the row: slot mode 1 with operator 0 makes 9 + 4 + 2 = 15 calls, slot
// mode 2 with operator 4 just 9 + 2 = 11.
TEST_F(BulkSetupTest, AdvancedSetUpFollowsTheSlotModeAndSendsEveryPresetWithItsLength) {
  const AdvanceCase cases[] = {
      {0, 0, 1, {"Sig_ConfMssSslLoop(7, 10)", "Sig_ConfNetwIdenMcc(7, 208)", "Sig_ConfNetwIdenMncDig(7, 0)", "Sig_ConfNetwIdenMnc(7, 20)"}},
      {1, 0, 2, {"Sig_ConfMssMslLoop(7, 10)", "Sig_ConfNetwIdenMcc(7, 208)", "Sig_ConfNetwIdenMncDig(7, 1)", "Sig_ConfNetwIdenMnc(7, 200)"}},
      {1, 1, 1, {"Sig_ConfMssMslLoop(7, 10)", "Sig_ConfNetwIdenMcc(7, 208)", "Sig_ConfNetwIdenMncDig(7, 0)", "Sig_ConfNetwIdenMnc(7, 1)"}},
      {0, 2, 0, {"Sig_ConfMssSslLoop(7, 10)", "Sig_ConfNetwIdenMcc(7, 208)", "Sig_ConfNetwIdenMncDig(7, 0)", "Sig_ConfNetwIdenMnc(7, 10)"}},
      {0, 3, 0, {"Sig_ConfMssSslLoop(7, 10)", "Sig_ConfNetwIdenMcc(7, 1)", "Sig_ConfNetwIdenMncDig(7, 0)", "Sig_ConfNetwIdenMnc(7, 1)"}},
      // Other slot modes select no loop operation.
      {2, 1, 0, {"Sig_ConfNetwIdenMcc(7, 208)", "Sig_ConfNetwIdenMncDig(7, 0)", "Sig_ConfNetwIdenMnc(7, 1)"}},
      {-1, 1, 0, {"Sig_ConfNetwIdenMcc(7, 208)", "Sig_ConfNetwIdenMncDig(7, 0)", "Sig_ConfNetwIdenMnc(7, 1)"}},
      // Operators outside the presets skip the network identity only.
      {0, 7, 0, {"Sig_ConfMssSslLoop(7, 10)"}},
      {1, -1, 1, {"Sig_ConfMssMslLoop(7, 10)"}},
      {2, 4, 1, {}},
  };
  for (const AdvanceCase &c : cases) {
    SCOPED_TRACE("slot mode " + std::to_string(c.slot_mode) + " operator " +
                 std::to_string(c.operator_number) + " short " + std::to_string(c.short_mnc));
    driver().reset();
    std::vector<std::string> expected = {
        "Sig_ConfBssCchMode(7, 2)",    "Sig_ConfBssFmDev(7, 0.5)",   "Sig_ConfBssTchTim(7, 3)",
        "Sig_ConfNetwSmodTraf(7, 4)",  "Sig_ConfNetwSmodBits(7, 5)", "Sig_ConfNetwSystBsp(7, 6)",
        "Sig_ConfSlotMode(7, " + std::to_string(c.slot_mode) + ")",
        "Sig_ConfMssDtx(7, 8)",        "Sig_ConfMssTadv(7, 9)"};
    // The loop operation and the identity go between the timing advance and the two lists, so this
    // order of insertions has to stay.
    expected.insert(expected.end(), c.loop_and_identity.begin(), c.loop_and_identity.end());
    expected.push_back("Sig_ConfBssTchFhopChan(7, 4, \"1 3 5\")");
    expected.push_back("Sig_ConfNetwBal(7, \"62 70\")");
    EXPECT_EQ(advance_config(c.slot_mode, c.operator_number, c.short_mnc), 0);
    EXPECT_THAT(log(), ElementsAreArray(expected));
  }
}

TEST_F(BulkSetupTest, AdvancedSetUpOrsEveryStatusAndMakesEveryCall) {
  driver().script_status("Sig_ConfBssCchMode", {1});       // the first call fails
  driver().script_status("Sig_ConfMssMslLoop", {2});
  driver().script_status("Sig_ConfNetwIdenMncDig", {0x100});
  // The lowest value has only the sign bit set, so it cannot hide the small bits of the other
  // statuses.
  constexpr KvLong kLowest = std::numeric_limits<KvLong>::min();
  driver().script_status("Sig_ConfNetwBal", {kLowest});  // the last call
  // Slot mode 1 is needed to reach the scripted multislot loop, and a preset operator to reach the
  // length call. The small statuses give 1 | 2 | 0x100 = 0x103.
  EXPECT_EQ(advance_config(1, 2, 0), kLowest | 0x103);
  EXPECT_EQ(driver().calls().size(), 15u);
  for (const fake::Call &call : driver().calls()) EXPECT_EQ(call.buffer, shared_buffer());
}

}  // namespace
