// Network identity: the MCC, then (when sent) the MNC length, then the MNC;
// every call is made whatever the earlier statuses, and the result is their OR.
#include <korvane/korvane.h>

#include "config/operator_presets.h"
#include <rscmu/operations.h>
#include "frame/message_buffer.h"
#include "frame/status.h"

namespace {

using korvane::message_buffer;

// Selecting a preset sends the MNC length for this operator only; the other
// presets leave the tester's MNC length setting as it is.
constexpr KvInt kPresetThatSetsMncLength = 3;

}  // namespace

extern "C" KvLong KORVANE_CALL Set_MNC_MCC_GSM(KvULong vsHandle, KvInt iOperator, KvInt iShortMNC) {
  const korvane::OperatorPreset *preset = korvane::find_operator_preset(iOperator, iShortMNC);
  if (preset == nullptr) return 0;

  korvane::StatusAccumulator status;
  status.add(RSCMU_GSM_Sig_ConfNetwIdenMcc(vsHandle, preset->mcc, message_buffer));
  if (iOperator == kPresetThatSetsMncLength) {
    status.add(RSCMU_GSM_Sig_ConfNetwIdenMncDig(vsHandle, preset->mnc_length_code, message_buffer));
  }
  status.add(RSCMU_GSM_Sig_ConfNetwIdenMnc(vsHandle, preset->mnc, message_buffer));
  return status.value();
}

extern "C" KvLong KORVANE_CALL SetMncAndMccGSM(KvULong vsHandle, KvLong viMcc, KvLong viMnc,
                                               KvLong viDigitNber) {
  korvane::StatusAccumulator status;
  status.add(RSCMU_GSM_Sig_ConfNetwIdenMcc(vsHandle, viMcc, message_buffer));
  // Any digit count but 2 or 3 leaves the tester's MNC length unchanged.
  if (viDigitNber == 2) {
    status.add(RSCMU_GSM_Sig_ConfNetwIdenMncDig(vsHandle, korvane::kTwoDigitMnc, message_buffer));
  } else if (viDigitNber == 3) {
    status.add(RSCMU_GSM_Sig_ConfNetwIdenMncDig(vsHandle, korvane::kThreeDigitMnc, message_buffer));
  }
  status.add(RSCMU_GSM_Sig_ConfNetwIdenMnc(vsHandle, viMnc, message_buffer));
  return status.value();
}
