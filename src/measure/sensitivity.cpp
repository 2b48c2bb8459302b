// InitSensitivityMeas, SensitivityMeasStatusGSM and FetchSensitivityMeasGSM:
// the frame-error measurement split into start, poll and fetch. The tester
// holds the running measurement; the library keeps nothing between the calls.
#include <initializer_list>

#include <korvane/korvane.h>

#include <rscmu/operations.h>
#include "frame/message_buffer.h"
#include "frame/signalling.h"
#include "frame/status.h"
#include "measure/measurement.h"

namespace {

// The first argument of the start and of the status poll.
constexpr KvLong kSensitivityMeasurement = 1;

}  // namespace

extern "C" KvLong KORVANE_CALL InitSensitivityMeas(KvULong vsHandle, KvLong viFramesNber,
                                                   double *dOutputPower) {
  korvane::StatusAccumulator status;
  status.add(korvane::configure_sensitivity(vsHandle, *dOutputPower, viFramesNber,
                                            korvane::kFerSelector));
  status.add(RSCMU_GSM_Sig_InitSens(vsHandle, kSensitivityMeasurement, korvane::message_buffer));
  return status.value();
}

extern "C" KvLong KORVANE_CALL SensitivityMeasStatusGSM(KvULong vsHandle, KvLong *viMeasureStatus) {
  KvLong x1 = 0, x2 = 0;  // further results, not used
  return RSCMU_GSM_Sig_FetcSensStat(vsHandle, kSensitivityMeasurement, viMeasureStatus, &x1, &x2,
                                    korvane::message_buffer);
}

// viFramesNber and dOutputPower belong to the start; the fetch never touches them.
extern "C" KvLong KORVANE_CALL FetchSensitivityMeasGSM(KvULong vsHandle, KvLong /*viFramesNber*/,
                                                       double * /*dOutputPower*/,
                                                       double *dBerClassIb, double *dBerClassII,
                                                       double *dFer) {
  const KvLong status = korvane::read_frame_error_ratios(vsHandle, korvane::kFetchStarted,
                                                         dBerClassIb, dBerClassII, dFer);
  // The first missing output in this order is the one marked.
  for (double *output : {dBerClassII, dBerClassIb, dFer}) {
    if (korvane::is_missing(*output)) {
      *output = KV_RATIO_INVALID;
      return KV_RATIO_MISSING;
    }
  }
  // A state the driver does not deliver leaves 0 here, which counts as no call.
  KvLong sign_state = KV_STATE_OFF;
  ReadDeviceStateGSM(vsHandle, &sign_state);
  if (korvane::call_is_up(sign_state)) return status;
  *dBerClassII = KV_RATIO_INVALID;
  return KV_RATIO_NO_CALL;
}
