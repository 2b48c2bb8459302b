// None of the cell-configuration exports touches the heap.
#include <korvane/korvane.h>

#include "support/alloc_counter.h"
#include "support/fixture.h"

namespace {

using NoAllocationTest = DriverTest;

// Runs the configuration exports one after another inside a counting scope and expects no
// allocation at all. The driver states and text arrays are prepared before the scope opens, so
// only the exports' own run is measured. The two scripted states send the first SetPclGSM call
// down the raw-command path and the second down the in-call path.
TEST_F(NoAllocationTest, NoConfigurationExportAllocates) {
  // Without counting, a total of zero would prove nothing, so the test is skipped instead of
  // passing.
  if (!alloc_counter::supported()) GTEST_SKIP() << "allocation counting is off in this build";
  char hopping[] = "1 3 5";
  char ba_list[] = "62 70";
  KvLong sign_state = 0;
  driver().script_states({1, 3});  // both branches of the state-dependent settings
  alloc_counter::Scope scope;

  Set_Mode_GSM(7, 1);
  Set_Freq_Offset_GSM(7, -3);
  Set_Timeslot_GSM(7, 3);
  Set_Traffic_Mode_GSM(7, 1);
  Set_Bit_Stream_GSM(7, 1);
  Set_BSPAMFRMS_GSM(7, 2);
  Set_MS_Sigl_Slot_Mode_GSM(7, 0);
  Set_MS_Signal_DTX_GSM(7, 0);
  Set_MS_Sigl_Timing_Adv_GSM(7, 1);
  Set_MS_Sigl_Loop_GSM(7, 1);
  Set_Hooping_Seq_GSM(7, hopping);
  Set_BA_List_GSM(7, ba_list);
  ActivateHoopingGSM(7, 1);
  ActivateTriggerClock(7, 2);
  TriggerDelayState(7, 2, 1);
  TriggerDelayValue(7, 1);
  SetIQ_PathGSM(7, 1);
  Set_BurstNumber(7, 1);
  Set_MeasuredSlot(7, 1);
  Set_MtcTimeout(7, 1);
  SetTimeLimitForTestSetGSM(7, 30);
  Set_MNC_MCC_GSM(7, 3, 0);
  SetMncAndMccGSM(7, 1, 1, 2);
  SetAttnGSM(7, 2, 3, 1.0, 1.0);
  ConfigCmuGSM(7, 1, 0, 2, 3, 1.0, 1.0, -60.0, 62, -70.0);
  AdvanceConfigCmuGSM(7, 1, 0.5, 3, 1, 1, 2, 0, 0, 1, 1, 0, 1, hopping, ba_list);
  SetPclGSM(7, &sign_state, 7);  // state 1: the raw command
  SetPclGSM(7, &sign_state, 7);  // state 3: in call
  SetTchNumberGSM(7, &sign_state, 62);
  SetTchLevelGSM(7, &sign_state, -70.0);

  EXPECT_EQ(scope.count(), 0u);
  // Only the call made in state 1 uses Write, so exactly one shows that the second took the other
  // path.
  EXPECT_EQ(driver().count("Write"), 1u);  // both PCL branches were taken
}

}  // namespace
