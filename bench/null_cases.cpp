// The cases of the null-driver build: each family's representative export
// beside the same driver calls made directly, and one call of every export.
// The null driver writes nothing, so a state variable keeps the value it is
// given: 3 (call established) takes the in-call paths and ends every loop.
#include <korvane/korvane.h>

#include "bench/null_build.h"
#include <rscmu/operations.h>
#include "frame/message_buffer.h"
#include "frame/platform.h"

namespace {

constexpr KvULong kHandle = 7;

char buffer[korvane::kMessageBufferSize];  // the direct caller's own message buffer
KvLong state = KV_STATE_CALL_ESTABLISHED;
double power = 0.0;  // a present result: no second try
KvLong discarded_long = 0;
double discarded_double = 0.0;
double output_level = -102.0;
double ratio = 0.0;
char imei[20];
char group1[7], group2[3], group3[7], group4[3];
char hopping_list[] = "1 3 5";
char ba_list[] = "10 20 30";

KvLong read_state() { return ReadDeviceStateGSM(kHandle, &state); }
KvLong read_state_direct() { return RSCMU_GSM_Sig_SensSignStat(kHandle, &state, buffer); }

KvLong single_setting() { return Set_Mode_GSM(kHandle, 1); }
KvLong single_setting_direct() { return RSCMU_GSM_Sig_ConfBssCchMode(kHandle, 1, buffer); }

KvLong network_identity() { return Set_MNC_MCC_GSM(kHandle, 3, 1); }
KvLong network_identity_direct() {
  return RSCMU_GSM_Sig_ConfNetwIdenMcc(kHandle, 1, buffer) |
         RSCMU_GSM_Sig_ConfNetwIdenMncDig(kHandle, 0, buffer) |
         RSCMU_GSM_Sig_ConfNetwIdenMnc(kHandle, 1, buffer);
}

KvLong bulk_setup() { return ConfigCmuGSM(kHandle, 0, 123, 2, 2, 1.5, 2.5, -60.0, 62, -70.0); }
KvLong bulk_setup_direct() {
  return RSCMU_GSM_Sig_Inp(kHandle, 2, buffer) | RSCMU_GSM_Sig_Outp(kHandle, 2, buffer) |
         RSCMU_GSM_NSig_SensCorrLossInp(kHandle, 2, 1.5, buffer) |
         RSCMU_GSM_NSig_SourCorrLossOutp(kHandle, 2, 2.5, buffer) |
         RSCMU_GSM_Sig_ConfBssCchLevAbs(kHandle, -60.0, buffer) |
         RSCMU_GSM_Sig_ConfBssCchChan(kHandle, 62, buffer) |
         RSCMU_GSM_Sig_ConfBssTchLevUnt(kHandle, -70.0, buffer) |
         RSCMU_GSM_Sig_ConfNetwIdenLac(kHandle, 123, buffer);
}

KvLong state_following() { return SetTchLevelGSM(kHandle, &state, -85.0); }
KvLong state_following_direct() {
  RSCMU_GSM_Sig_SensSignStat(kHandle, &state, buffer);
  return RSCMU_GSM_Sig_ProcBssTchLevUtim(kHandle, -85.0, buffer);
}

KvLong call_to_mobile() { return CallToMobileGSM(kHandle, &state, 3); }
KvLong call_to_mobile_direct() {
  RSCMU_GSM_Sig_SensSignStat(kHandle, &state, buffer);
  RSCMU_GSM_Sig_SensSignStat(kHandle, &state, buffer);
  korvane::platform::wait_seconds(5.0);
  return 0;
}

KvLong call_from_mobile() { return WaitCallFromMobileGSM(kHandle, &state); }
KvLong call_from_mobile_direct() {
  RSCMU_GSM_Sig_SensSignStat(kHandle, &state, buffer);
  const KvLong status = RSCMU_GSM_Sig_SensSignStat(kHandle, &state, buffer);
  korvane::platform::wait_seconds(5.0);
  return status;
}

KvLong switch_off() { return SwitchOffCMU(kHandle, &state); }
KvLong switch_off_direct() {
  RSCMU_GSM_Sig_SensSignStat(kHandle, &state, buffer);
  return RSCMU_GSM_Sig_ProcSignAct(kHandle, 4, buffer) |
         RSCMU_GSM_Sig_ProcSignAct(kHandle, 0, buffer);
}

KvLong reading() { return ReadPowerGSM(kHandle, &power, 0.5); }
KvLong reading_direct() {
  return RSCMU_GSM_Sig_ReadPow(kHandle, &power, &discarded_double, &discarded_long,
                               &discarded_double, &discarded_double, &discarded_long,
                               &discarded_double, buffer);
}

KvLong error_ratio() { return ReadBER_GSM(kHandle, &state, 100, &output_level, &ratio); }
KvLong error_ratio_direct() {
  const KvLong status =
      RSCMU_GSM_Sig_ConfSensContLevUtim(kHandle, 1, 1, output_level, buffer) |
      RSCMU_GSM_Sig_ConfSensCont(kHandle, 1, 1, 0, 100, buffer) |
      RSCMU_GSM_Sig_ConfSensContRep(kHandle, 1, 1, 0, 0, buffer) |
      RSCMU_GSM_Sig_Res_BER(kHandle, 5, &discarded_double, &ratio, &discarded_double,
                            &discarded_long, &discarded_long, &discarded_long,
                            &discarded_long, &discarded_double, buffer);
  RSCMU_GSM_Sig_SensSignStat(kHandle, &state, buffer);
  return status;
}

KvLong sensitivity() { return InitSensitivityMeas(kHandle, 100, &output_level); }
KvLong sensitivity_direct() {
  return RSCMU_GSM_Sig_ConfSensContLevUtim(kHandle, 1, 1, output_level, buffer) |
         RSCMU_GSM_Sig_ConfSensCont(kHandle, 1, 1, 1, 100, buffer) |
         RSCMU_GSM_Sig_ConfSensContRep(kHandle, 1, 1, 0, 0, buffer) |
         RSCMU_GSM_Sig_InitSens(kHandle, 1, buffer);
}

KvLong identity() { return ReadImeiGSM(kHandle, imei); }
KvLong identity_direct() {
  return RSCMU_GSM_Sig_SensMssImei(kHandle, group1, group2, group3, group4, buffer);
}

const KvBenchCase kCases[] = {
    {"sessions and state", "ReadDeviceStateGSM", 1, read_state, read_state_direct},
    {"single settings", "Set_Mode_GSM", 1, single_setting, single_setting_direct},
    {"network identity", "Set_MNC_MCC_GSM preset 3", 3, network_identity,
     network_identity_direct},
    {"cell set-up in bulk", "ConfigCmuGSM, explicit LAC", 8, bulk_setup, bulk_setup_direct},
    {"settings that follow the state", "SetTchLevelGSM in a call", 2, state_following,
     state_following_direct},
    {"call set-up towards the mobile", "CallToMobileGSM, call up", 2, call_to_mobile,
     call_to_mobile_direct},
    {"calls from the mobile", "WaitCallFromMobileGSM, call up", 2, call_from_mobile,
     call_from_mobile_direct},
    {"release, handover, switch-off", "SwitchOffCMU in a call", 3, switch_off,
     switch_off_direct},
    {"readings", "ReadPowerGSM, result at once", 1, reading, reading_direct},
    {"error ratios", "ReadBER_GSM in a call", 5, error_ratio, error_ratio_direct},
    {"sensitivity", "InitSensitivityMeas", 4, sensitivity, sensitivity_direct},
    {"mobile identity", "ReadImeiGSM", 1, identity, identity_direct},
};

}  // namespace

extern "C" const KvBenchCase *korvane_bench_cases(int *count) {
  *count = static_cast<int>(sizeof kCases / sizeof kCases[0]);
  return kCases;
}

extern "C" void korvane_bench_call_every_export(void) {
  KvULong handles[4];
  KvLong in_call = KV_STATE_CALL_ESTABLISHED;
  KvLong synchronised = KV_STATE_SYNCHRONISED;  // ends ResumeCallFromMobileGSM's poll, which goes on while 3
  KvLong measure_status = 0;
  double level = -102.0, ib = 0.0, ii = 0.0, fer = 0.0, rms = 0.0;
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
  HandoverGSM(kHandle, kHandle + 1, 2, &in_call);
  HandoverGSM(kHandle, kHandle + 1, -1, &in_call);
  SwitchOffCMU(kHandle, &in_call);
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
