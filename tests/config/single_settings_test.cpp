// Single settings: one driver call each, with the constants the tester
// expects, and the driver's status returned unchanged.
#include <korvane/korvane.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "support/fixture.h"

using ::testing::ElementsAre;

namespace {

// Walks a table in which each row pairs one export call with the single driver call it must
// produce. One test runs the rows with several driver statuses, another checks which message
// buffer each call used. The remaining tests look at what the rendered log cannot show: whether a
// number arrived as a real, whether a text is the caller's own pointer, and whether the shared
// buffer was left alone.
constexpr KvLong kLowest = INT32_MIN;
// With kLowest, this takes the pin offset of 2 to both ends of the range. The highest value less 2
// is 2147483645 without wrapping, while the lowest plus 1, less 2, wraps to 2147483647.
constexpr KvLong kHighest = INT32_MAX;

using SingleSettingsTest = DriverTest;

// The export call is stored as a function so that the tests can clear and script the driver before
// it runs. The name is used only in failure traces; the operation to script is taken from
// expected_call.
struct SettingCase {
  const char *name;
  std::function<KvLong()> invoke;
  std::string expected_call;
};

// At namespace scope, the lists can be used by the table's lambdas without a capture and keep one
// address for the pointer checks.
char g_hopping_list[] = "1 3 5";
char g_ba_list[] = "62 70 75";

// Handles and values differ per row, so a swapped or dropped argument shows.
const SettingCase kSettingCases[] = {
    {"Set_Mode_GSM", [] { return Set_Mode_GSM(7, 2); }, "Sig_ConfBssCchMode(7, 2)"},
    {"Set_Freq_Offset_GSM", [] { return Set_Freq_Offset_GSM(7, -3); }, "Sig_ConfBssFmDev(7, -3)"},
    {"Set_Timeslot_GSM", [] { return Set_Timeslot_GSM(8, 3); }, "Sig_ConfBssTchTim(8, 3)"},
    {"Set_Traffic_Mode_GSM", [] { return Set_Traffic_Mode_GSM(7, 5); }, "Sig_ConfNetwSmodTraf(7, 5)"},
    {"Set_Bit_Stream_GSM", [] { return Set_Bit_Stream_GSM(7, 6); }, "Sig_ConfNetwSmodBits(7, 6)"},
    {"Set_BSPAMFRMS_GSM", [] { return Set_BSPAMFRMS_GSM(7, 9); }, "Sig_ConfNetwSystBsp(7, 9)"},
    {"Set_MS_Sigl_Slot_Mode_GSM", [] { return Set_MS_Sigl_Slot_Mode_GSM(7, 1); }, "Sig_ConfSlotMode(7, 1)"},
    {"Set_MS_Signal_DTX_GSM", [] { return Set_MS_Signal_DTX_GSM(7, 11); }, "Sig_ConfMssDtx(7, 11)"},
    {"Set_MS_Sigl_Timing_Adv_GSM", [] { return Set_MS_Sigl_Timing_Adv_GSM(7, 63); }, "Sig_ConfMssTadv(7, 63)"},
    // The single-slot loop, even with a value that looks like a multislot one.
    {"Set_MS_Sigl_Loop_GSM", [] { return Set_MS_Sigl_Loop_GSM(7, 1); }, "Sig_ConfMssSslLoop(7, 1)"},
    {"Set_Hooping_Seq_GSM", [] { return Set_Hooping_Seq_GSM(7, g_hopping_list); }, "Sig_ConfBssTchFhopChan(7, 4, \"1 3 5\")"},
    {"Set_Hooping_Seq_GSM null", [] { return Set_Hooping_Seq_GSM(7, nullptr); }, "Sig_ConfBssTchFhopChan(7, 4, null)"},
    {"Set_BA_List_GSM", [] { return Set_BA_List_GSM(7, g_ba_list); }, "Sig_ConfNetwBal(7, \"62 70 75\")"},
    {"ActivateHoopingGSM 1", [] { return ActivateHoopingGSM(7, 1); }, "Sig_ProcBssTchFhopSeq(7, 4)"},
    {"ActivateHoopingGSM -1", [] { return ActivateHoopingGSM(7, -1); }, "Sig_ProcBssTchFhopSeq(7, 4)"},
    {"ActivateHoopingGSM 7", [] { return ActivateHoopingGSM(7, 7); }, "Sig_ProcBssTchFhopSeq(7, 4)"},
    {"ActivateHoopingGSM lowest", [] { return ActivateHoopingGSM(7, kLowest); }, "Sig_ProcBssTchFhopSeq(7, 4)"},
    {"ActivateHoopingGSM 0", [] { return ActivateHoopingGSM(7, 0); }, "Sig_ProcBssTchFhopSeq(7, 0)"},
    // Caller pin 2 is driver pin 0; below that the difference goes through
    // unchanged, and the lowest pin wraps round to the highest value but one.
    {"ActivateTriggerClock 2", [] { return ActivateTriggerClock(7, 2); }, "Sig_ExtTrigOutSignal(7, 0, 1)"},
    {"ActivateTriggerClock 0", [] { return ActivateTriggerClock(7, 0); }, "Sig_ExtTrigOutSignal(7, -2, 1)"},
    {"ActivateTriggerClock lowest", [] { return ActivateTriggerClock(7, kLowest); }, "Sig_ExtTrigOutSignal(7, 2147483646, 1)"},
    {"TriggerDelayState 3 off", [] { return TriggerDelayState(7, 3, 0); }, "Sig_ExtTrigOutDelayEnable(7, 1, 0)"},
    {"TriggerDelayState 5 on", [] { return TriggerDelayState(7, 5, 1); }, "Sig_ExtTrigOutDelayEnable(7, 3, 1)"},
    {"TriggerDelayState lowest+1", [] { return TriggerDelayState(7, kLowest + 1, 1); }, "Sig_ExtTrigOutDelayEnable(7, 2147483647, 1)"},
    {"TriggerDelayState highest", [] { return TriggerDelayState(7, kHighest, 1); }, "Sig_ExtTrigOutDelayEnable(7, 2147483645, 1)"},
    // No pin offset here: the value is a delay, not a pin.
    {"TriggerDelayValue", [] { return TriggerDelayValue(7, 2); }, "Sig_ExtTrigOutDelayValue(7, 2)"},
    {"SetIQ_PathGSM", [] { return SetIQ_PathGSM(7, 2); }, "SigNSig_ConfIQIFRXTX(7, 2)"},
    {"Set_BurstNumber", [] { return Set_BurstNumber(7, 3); }, "NSig_ConfModCont(7, 0, 3)"},
    {"Set_MeasuredSlot", [] { return Set_MeasuredSlot(7, 4); }, "Sig_ConfMssMconMesl(7, 4)"},
    {"Set_MtcTimeout", [] { return Set_MtcTimeout(7, 20); }, "Sig_ConfNetwTimMtc(7, 1, 20)"},
    {"SetTimeLimitForTestSetGSM", [] { return SetTimeLimitForTestSetGSM(7, 30); }, "Sig_ConfNetwTim(7, 24, 30, 1, 10, 1)"},
    // A handle of 0 is passed on like any other.
    {"Set_Mode_GSM handle 0", [] { return Set_Mode_GSM(0, 1); }, "Sig_ConfBssCchMode(0, 1)"},
};

// Cuts the rendered call at its first parenthesis, so "Sig_ConfBssCchMode(7, 2)" gives
// "Sig_ConfBssCchMode", the name under which a status is scripted.
std::string operation_of(const std::string &call) { return call.substr(0, call.find('(')); }

// Zero, a small positive and a large negative status are tried for each row, so an export that
// turned failures into a fixed code or dropped the sign would be caught. Matching the whole log
// also rules out a second driver call.
TEST_F(SingleSettingsTest, EachMakesItsOneCallAndReturnsTheStatusUnchanged) {
  for (const SettingCase &c : kSettingCases) {
    for (KvLong status : {KvLong{0}, KvLong{5}, KvLong{-1073807343}}) {
      SCOPED_TRACE(std::string(c.name) + " status " + std::to_string(status));
      // Clears the log and the status left by the previous pass; the new status must be scripted
      // after this.
      driver().reset();
      driver().script_status(operation_of(c.expected_call), {status});
      EXPECT_EQ(c.invoke(), status);
      EXPECT_THAT(log(), ElementsAre(c.expected_call));
    }
  }
}

// The buffer is not part of the rendered call, so it is checked separately here.
TEST_F(SingleSettingsTest, AllButTheIqPathUseTheSharedBuffer) {
  for (const SettingCase &c : kSettingCases) {
    SCOPED_TRACE(c.name);
    driver().reset();
    c.invoke();
    // Stops the test before an empty call list is indexed below.
    ASSERT_EQ(driver().calls().size(), 1u);
    if (operation_of(c.expected_call) == "SigNSig_ConfIQIFRXTX") {
      // The IQ path call must bring a buffer of its own: not the shared one, but not null either.
      EXPECT_NE(driver().calls()[0].buffer, shared_buffer());
      EXPECT_NE(driver().calls()[0].buffer, nullptr);
    } else {
      EXPECT_EQ(driver().calls()[0].buffer, shared_buffer());
    }
  }
}

TEST_F(SingleSettingsTest, IqPathLeavesTheSharedBufferAsItWas) {
  char *shared = korvane::message_buffer;
  // Fills the whole buffer with a known character, so that a single changed byte, even a
  // terminating zero, is noticed.
  std::memset(shared, 'x', korvane::kMessageBufferSize);
  SetIQ_PathGSM(7, 1);
  const bool untouched = std::all_of(shared, shared + korvane::kMessageBufferSize,
                                     [](char ch) { return ch == 'x'; });
  // The buffer outlives this test, so the fill is removed again. The comparison result was saved
  // first, because clearing destroys the evidence.
  std::memset(shared, 0, korvane::kMessageBufferSize);
  EXPECT_TRUE(untouched);
}

// The log cannot tell -3 from -3.0: check the kind and value the driver got.
TEST_F(SingleSettingsTest, FrequencyOffsetReachesTheDriverAsAnExactReal) {
  // A double holds each 32-bit integer exactly. A detour through float would turn 2147483647 into
  // 2147483648, which the highest value would reveal.
  for (KvLong offset : {KvLong{-3}, kLowest, kHighest}) {
    driver().reset();
    Set_Freq_Offset_GSM(7, offset);
    // Argument 0 is the handle and 1 the offset. The at() calls throw if the driver call is
    // absent, so the test fails instead of reading past the end.
    const fake::Arg &arg = driver().calls().at(0).args.at(1);
    EXPECT_EQ(arg.kind, fake::Arg::Kind::Real);
    EXPECT_EQ(arg.real, static_cast<double>(offset));
  }
}

TEST_F(SingleSettingsTest, TextsGoToTheDriverAsTheCallersOwnPointer) {
  Set_Hooping_Seq_GSM(7, g_hopping_list);
  Set_BA_List_GSM(7, g_ba_list);
  // The list is the third argument here because the constant 4 comes between it and the handle; in
  // the other call it directly follows the handle.
  EXPECT_EQ(driver().calls().at(0).args.at(2).pointer, g_hopping_list);
  EXPECT_EQ(driver().calls().at(1).args.at(1).pointer, g_ba_list);
}

}  // namespace
