// ReadBER_GSM and ReadFERGSM, and the sensitivity set-up they share with
// InitSensitivityMeas: configure, measure and return in one result call, then
// judge the main output by the no-result rule and the signalling state.
#include <korvane/korvane.h>

#include <rscmu/operations.h>
#include "frame/message_buffer.h"
#include "frame/signalling.h"
#include "frame/status.h"
#include "measure/measurement.h"

namespace korvane {

KvLong configure_sensitivity(KvULong session, double level, KvLong frames, KvLong selector) {
  StatusAccumulator status;
  status.add(RSCMU_GSM_Sig_ConfSensContLevUtim(session, 1, 1, level, message_buffer));
  status.add(RSCMU_GSM_Sig_ConfSensCont(session, 1, 1, selector, frames, message_buffer));
  status.add(RSCMU_GSM_Sig_ConfSensContRep(session, 1, 1, 0, 0, message_buffer));
  return status.value();
}

KvLong read_frame_error_ratios(KvULong session, KvLong mode, double *ber_class_ib,
                               double *ber_class_ii, double *fer) {
  double x1 = 0.0, x2 = 0.0;  // further results, not used
  KvLong i1 = 0, i2 = 0, i3 = 0, i4 = 0;
  return RSCMU_GSM_Sig_Res_Rfer(session, mode, &x1, ber_class_ii, ber_class_ib, fer, &i1, &i2,
                                &i3, &i4, &x2, message_buffer);
}

}  // namespace korvane

namespace {

// Judges a one-call error-ratio measurement by its main output. The missing
// result is tested before the state, and exactly one state read follows the
// result call on every path.
KvLong judge_error_ratio(KvULong session, KvLong *sign_state, double *main_output,
                         KvLong accumulated) {
  if (korvane::is_missing(*main_output)) {
    ReadDeviceStateGSM(session, sign_state);
    *main_output = KV_RATIO_INVALID;
    return KV_RATIO_MISSING;
  }
  ReadDeviceStateGSM(session, sign_state);
  if (korvane::call_is_up(*sign_state)) return accumulated;
  *main_output = KV_RATIO_INVALID;
  return KV_RATIO_NO_CALL;
}

}  // namespace

extern "C" KvLong KORVANE_CALL ReadBER_GSM(KvULong vsHandle, KvLong *viSignState,
                                           KvLong viFramesNber, double *dOutputPower,
                                           double *dBER) {
  korvane::StatusAccumulator status;
  status.add(korvane::configure_sensitivity(vsHandle, *dOutputPower, viFramesNber,
                                            korvane::kBerSelector));
  double x1 = 0.0, x2 = 0.0, x3 = 0.0;  // further results, not used
  KvLong i1 = 0, i2 = 0, i3 = 0, i4 = 0;
  status.add(RSCMU_GSM_Sig_Res_BER(vsHandle, korvane::kMeasureAndReturn, &x1, dBER, &x2, &i1,
                                   &i2, &i3, &i4, &x3, korvane::message_buffer));
  return judge_error_ratio(vsHandle, viSignState, dBER, status.value());
}

// Only the class II ratio is judged; the class Ib ratio and the FER keep what
// the driver wrote, missing or not.
extern "C" KvLong KORVANE_CALL ReadFERGSM(KvULong vsHandle, KvLong *viSignState,
                                          KvLong viFramesNber, double *dOutputPower,
                                          double *dBerClassIb, double *dBerClassII,
                                          double *dFer) {
  korvane::StatusAccumulator status;
  status.add(korvane::configure_sensitivity(vsHandle, *dOutputPower, viFramesNber,
                                            korvane::kFerSelector));
  status.add(korvane::read_frame_error_ratios(vsHandle, korvane::kMeasureAndReturn, dBerClassIb,
                                              dBerClassII, dFer));
  return judge_error_ratio(vsHandle, viSignState, dBerClassII, status.value());
}
