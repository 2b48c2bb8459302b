// One call of each of the 50 exports, in the null-driver build whose waits
// return at once: the exports' heap allocations are counted over it.
#include <korvane/korvane.h>

#include "bench/null_build.h"

namespace {

// The null driver's operations ignore their session argument, so a fixed number serves as a
// session; kHandle + 1 is the second one in the handovers.
constexpr KvULong kHandle = 7;

char imei[20];
char hopping_list[] = "1 3 5";
char ba_list[] = "10 20 30";

}  // namespace

// C linkage keeps the name unmangled, which is how main.cpp finds it with dlsym. It is called
// twice there: the first call absorbs one-time costs and only the second is counted, so the locals
// below are set afresh and both calls start from the same values.
extern "C" void korvane_bench_call_every_export(void) {
  // InitGSM gets the addresses of these, but nothing reads them afterwards: the later calls pass
  // kHandle, so they do not depend on what was stored.
  KvULong handles[4];
  // The null driver's state query leaves its output alone, so this stays at call established
  // through the calls that share it and selects their in-call paths.
  KvLong in_call = KV_STATE_CALL_ESTABLISHED;
  KvLong synchronised = KV_STATE_SYNCHRONISED;  // ends ResumeCallFromMobileGSM's poll, which goes on while 3
  KvLong measure_status = 0;
  double level = -102.0, ib = 0.0, ii = 0.0, fer = 0.0, rms = 0.0;
  // The initialiser takes three bytes and zeroes the other 13, so FormatString gets a writable,
  // terminated string with room behind it.
  char text[16] = "12";

  InitGSM(1, &handles[0], &handles[1], &handles[2], &handles[3]);
  ReadDeviceStateGSM(kHandle, &in_call);
  Set_Mode_GSM(kHandle, 1);
  Set_Freq_Offset_GSM(kHandle, -3);
  Set_Timeslot_GSM(kHandle, 3);
  Set_Traffic_Mode_GSM(kHandle, 1);
  Set_Bit_Stream_GSM(kHandle, 1);
  Set_BSPAMFRMS_GSM(kHandle, 2);
  Set_MS_Sigl_Slot_Mode_GSM(kHandle, 0);
  Set_MS_Signal_DTX_GSM(kHandle, 0);
  Set_MS_Sigl_Timing_Adv_GSM(kHandle, 0);
  Set_MS_Sigl_Loop_GSM(kHandle, 1);
  Set_Hooping_Seq_GSM(kHandle, hopping_list);
  Set_BA_List_GSM(kHandle, ba_list);
  ActivateHoopingGSM(kHandle, 1);
  ActivateTriggerClock(kHandle, 2);
  TriggerDelayState(kHandle, 3, 1);
  TriggerDelayValue(kHandle, 4);
  SetIQ_PathGSM(kHandle, 1);
  Set_BurstNumber(kHandle, 10);
  Set_MeasuredSlot(kHandle, 3);
  Set_MtcTimeout(kHandle, 30);
  SetTimeLimitForTestSetGSM(kHandle, 30);
  Set_MNC_MCC_GSM(kHandle, 0, 1);
  SetMncAndMccGSM(kHandle, 208, 10, 2);
  SetAttnGSM(kHandle, 2, 2, 1.5, 2.5);
  ConfigCmuGSM(kHandle, 1, 0, 2, 2, 1.5, 2.5, -60.0, 62, -70.0);
  AdvanceConfigCmuGSM(kHandle, 1, 0.5, 3, 1, 1, 2, 0, 0, 0, 1, 0, 1, hopping_list, ba_list);
  SetTchNumberGSM(kHandle, &in_call, 30);
  SetTchLevelGSM(kHandle, &in_call, -85.0);
  SetPclGSM(kHandle, &synchronised, 7);  // outside a call: the raw command
  CallToMobileGSM(kHandle, &in_call, 3);
  ManualCallToMobileGSM(kHandle, &in_call);
  SynchroniseMobileGSM(kHandle, &synchronised, 3);
  WaitCallFromMobileGSM(kHandle, &in_call);
  ResumeCallFromMobileGSM(kHandle, &synchronised);
  ResumeCallToMobileGSM(kHandle, &in_call, 3);
  ReleaseCallGSM(kHandle, &in_call);
  // HandoverGSM is called with both 2 and -1 as its third argument, so the counted body makes 51
  // calls for 50 exports.
  HandoverGSM(kHandle, kHandle + 1, 2, &in_call);
  HandoverGSM(kHandle, kHandle + 1, -1, &in_call);
  SwitchOffCMU(kHandle, &in_call);
  // The null driver's power reading leaves its outputs untouched, so the missing value has to be
  // planted here; 0.0 would count as a present result and end the export after one read.
  double missing = KV_NO_RESULT;  // the second try and the sentinel
  ReadPowerGSM(kHandle, &missing, 0.5);
  KvLong rx_level = 0;
  ReadRxLevelGSM(kHandle, &rx_level, 0.5);
  ReadPhaseFreqErrorGSM(kHandle, 0, &level, &rms, &fer);
  ReadBER_GSM(kHandle, &in_call, 100, &level, &ii);
  ReadFERGSM(kHandle, &in_call, 100, &level, &ib, &ii, &fer);
  InitSensitivityMeas(kHandle, 100, &level);
  SensitivityMeasStatusGSM(kHandle, &measure_status);
  FetchSensitivityMeasGSM(kHandle, 100, nullptr, &ib, &ii, &fer);
  ReadImeiGSM(kHandle, imei);
  FormatString(text, 6);
}
