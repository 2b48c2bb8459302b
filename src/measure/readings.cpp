// ReadPowerGSM, ReadRxLevelGSM and ReadPhaseFreqErrorGSM: single driver
// readings with the no-result rule on top. None reads the signalling state.
#include <korvane/korvane.h>

#include <rscmu/operations.h>
#include "frame/message_buffer.h"
#include "frame/platform.h"
#include "measure/measurement.h"

namespace {

using korvane::is_missing;
using korvane::message_buffer;

KvLong read_power(KvULong session, double *power) {
  double x1 = 0.0, x3 = 0.0, x4 = 0.0, x6 = 0.0;  // further results, not used
  KvLong x2 = 0, x5 = 0;
  return RSCMU_GSM_Sig_ReadPow(session, power, &x1, &x2, &x3, &x4, &x5, &x6, message_buffer);
}

}  // namespace

extern "C" KvLong KORVANE_CALL ReadPowerGSM(KvULong vsHandle, double *vrPower, double dDelay) {
  KvLong status = read_power(vsHandle, vrPower);
  if (is_missing(*vrPower)) {
    korvane::platform::wait_seconds(dDelay);
    status = read_power(vsHandle, vrPower);
    if (is_missing(*vrPower)) *vrPower = KV_POWER_MISSING;
  }
  return status;
}

extern "C" KvLong KORVANE_CALL ReadRxLevelGSM(KvULong vsHandle, KvLong *viRxLevel, double dDelay) {
  korvane::platform::wait_seconds(dDelay);
  KvLong status = RSCMU_GSM_Sig_SensRrepRxl(vsHandle, viRxLevel, message_buffer);
  if (*viRxLevel == KV_NO_RX_LEVEL) {
    korvane::platform::wait_seconds(dDelay);
    status = RSCMU_GSM_Sig_SensRrepRxl(vsHandle, viRxLevel, message_buffer);
    if (*viRxLevel == KV_NO_RX_LEVEL) *viRxLevel = KV_RX_LEVEL_MISSING;
  }
  return status;
}

extern "C" KvLong KORVANE_CALL ReadPhaseFreqErrorGSM(KvULong vsHandle, KvLong viStatMode,
                                                     double *vrPhErrPeak, double *vrPhErrRMS,
                                                     double *vrFreqErr) {
  double x1 = 0.0, x2 = 0.0;  // further results, not used
  const KvLong status = RSCMU_GSM_NSig_ReadMod(vsHandle, viStatMode, vrPhErrPeak, vrPhErrRMS,
                                               vrFreqErr, &x1, &x2, message_buffer);
  // The RMS phase error is not judged; missing values stay as the driver wrote them.
  if (is_missing(*vrPhErrPeak) || is_missing(*vrFreqErr)) return KV_MODULATION_MISSING;
  return status;
}
