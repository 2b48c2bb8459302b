// The overhead cases: each family's representative export, called through the
// shipped library's imports, beside the same driver calls made directly to the
// null driver, also through imports. The null driver writes nothing, so a state
// variable keeps the value it is given: 3 (call established) takes the in-call
// paths. The shipped library's waits are real, so the families whose every
// export polls for 5 s (call set-up, calls from the mobile) are not measured.
#include <korvane/korvane.h>

#include "bench/null_build.h"
#include <rscmu/operations.h>
#include "frame/message_buffer.h"

namespace {

constexpr KvULong kHandle = 7;

// The null driver neither reads nor writes it; it is passed so that the direct calls have the same
// number of arguments to set up as the library's own.
char buffer[korvane::kMessageBufferSize];  // the direct caller's own message buffer
// Shared by the library and direct halves of four cases. It must keep the value 3: any other would
// move the exports off the in-call paths, while the direct halves would go on making the in-call
// calls.
KvLong state = KV_STATE_CALL_ESTABLISHED;
double power = 0.0;  // a present result: no second try
// The two discarded variables take the outputs that no case uses. One address can serve several
// outputs of a call because the null driver stores nothing through them.
KvLong discarded_long = 0;
double discarded_double = 0.0;
double output_level = -102.0;
double ratio = 0.0;
char imei[20];
// The sizes hold 6, 2, 6 and 2 characters with a terminating null. Being static, the arrays start
// zeroed and stay empty strings.
char group1[7], group2[3], group3[7], group4[3];

// In each pair the first function goes through the export and the second repeats its driver calls.
// Both return a status, which the benchmark loop passes to DoNotOptimize so that the result counts
// as used.
KvLong read_state() { return ReadDeviceStateGSM(kHandle, &state); }
KvLong read_state_direct() { return RSCMU_GSM_Sig_SensSignStat(kHandle, &state, buffer); }

KvLong single_setting() { return Set_Mode_GSM(kHandle, 1); }
KvLong single_setting_direct() { return RSCMU_GSM_Sig_ConfBssCchMode(kHandle, 1, buffer); }

KvLong network_identity() { return Set_MNC_MCC_GSM(kHandle, 3, 1); }
// Preset 3 comes down to three calls with the values 1, 0 and 1. The statuses are joined with |
// and not ||, so each call is made whatever the others return. C++ does not fix the order in which
// the operands of | are evaluated, which makes no difference to a driver that keeps no state.
KvLong network_identity_direct() {
  return RSCMU_GSM_Sig_ConfNetwIdenMcc(kHandle, 1, buffer) |
         RSCMU_GSM_Sig_ConfNetwIdenMncDig(kHandle, 0, buffer) |
         RSCMU_GSM_Sig_ConfNetwIdenMnc(kHandle, 1, buffer);
}

KvLong bulk_setup() { return ConfigCmuGSM(kHandle, 0, 123, 2, 2, 1.5, 2.5, -60.0, 62, -70.0); }
// The 123 passed to ConfigCmuGSM is the explicit LAC; it adds the last call here and brings the
// total to eight. A changed argument in bulk_setup has to be changed here too, or the two halves
// no longer do the same work.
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
// The state is read first, as the export must know it before it can choose the in-call level
// command. The status of that read is dropped and only the level command's is returned.
KvLong state_following_direct() {
  RSCMU_GSM_Sig_SensSignStat(kHandle, &state, buffer);
  return RSCMU_GSM_Sig_ProcBssTchLevUtim(kHandle, -85.0, buffer);
}

KvLong switch_off() { return SwitchOffCMU(kHandle, &state); }
// Three driver calls: the state query, then signalling actions 4 and 0. The state still reads 3
// afterwards, so each iteration takes the same path.
KvLong switch_off_direct() {
  RSCMU_GSM_Sig_SensSignStat(kHandle, &state, buffer);
  return RSCMU_GSM_Sig_ProcSignAct(kHandle, 4, buffer) |
         RSCMU_GSM_Sig_ProcSignAct(kHandle, 0, buffer);
}

KvLong reading() { return ReadPowerGSM(kHandle, &power, 0.5); }
// One call is enough because power stays at 0.0, a present result. Had it held the no-result
// value, the export would read a second time and this half would be one call short.
KvLong reading_direct() {
  return RSCMU_GSM_Sig_ReadPow(kHandle, &power, &discarded_double, &discarded_long,
                               &discarded_double, &discarded_double, &discarded_long,
                               &discarded_double, buffer);
}

KvLong error_ratio() { return ReadBER_GSM(kHandle, &state, 100, &output_level, &ratio); }
// Four calls make up the returned status, and the state query after them is the fifth. It stands
// in a statement of its own because its status is not part of the result.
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
// The same three settings as in error_ratio_direct, but with 1 instead of 0 as the fourth argument
// of RSCMU_GSM_Sig_ConfSensCont, then a start in place of a result read, and no state query: four
// calls.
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

// The number in each row divides the added time in the summary, so it must equal the calls made by
// the direct function. The text before the first space or comma names the benchmark:
// "Set_MNC_MCC_GSM preset 3" gives overhead/Set_MNC_MCC_GSM/library. Two rows with the same first
// word would share a name, and the later figure would replace the earlier.
const KvBenchCase kCases[] = {
    {"sessions and state", "ReadDeviceStateGSM", 1, read_state, read_state_direct},
    {"single settings", "Set_Mode_GSM", 1, single_setting, single_setting_direct},
    {"network identity", "Set_MNC_MCC_GSM preset 3", 3, network_identity,
     network_identity_direct},
    {"cell set-up in bulk", "ConfigCmuGSM, explicit LAC", 8, bulk_setup, bulk_setup_direct},
    {"settings that follow the state", "SetTchLevelGSM in a call", 2, state_following,
     state_following_direct},
    {"release, handover, switch-off", "SwitchOffCMU in a call", 3, switch_off,
     switch_off_direct},
    {"readings", "ReadPowerGSM, result at once", 1, reading, reading_direct},
    {"error ratios", "ReadBER_GSM in a call", 5, error_ratio, error_ratio_direct},
    {"sensitivity", "InitSensitivityMeas", 4, sensitivity, sensitivity_direct},
    {"mobile identity", "ReadImeiGSM", 1, identity, identity_direct},
};

}  // namespace

// The count is written without a check, so the pointer must be valid. The table is static and
// belongs to this module: it can be read only while the module stays loaded, as main.cpp keeps it.
extern "C" const KvBenchCase *korvane_bench_cases(int *count) {
  *count = static_cast<int>(sizeof kCases / sizeof kCases[0]);
  return kCases;
}
