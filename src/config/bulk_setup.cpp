// Cell set-up in bulk: connectors and attenuations, broadcast channel and
// location area code (ConfigCmuGSM), and the remaining cell and mobile
// settings with the network identity (AdvanceConfigCmuGSM). Every call is made
// whatever the earlier statuses, and the result is their OR.
#include <korvane/korvane.h>

#include "config/hopping.h"
#include "config/operator_presets.h"
#include "frame/random_lac.h"
#include <rscmu/operations.h>
#include "frame/message_buffer.h"
#include "frame/platform.h"
#include "frame/status.h"

namespace {

using korvane::message_buffer;

// Slot modes of the mobile's signalling that select a test loop operation.
constexpr KvLong kSingleSlotMode = 0;
constexpr KvLong kMultislotMode = 1;

// The pause after a randomly drawn location area code has been set.
constexpr double kRandomLacSettleSeconds = 1.0;

}  // namespace

extern "C" KvLong KORVANE_CALL SetAttnGSM(KvULong vsHandle, KvLong viInRF, KvLong viOutRF,
                                          double vrAttnIn, double vrAttnOut) {
  korvane::StatusAccumulator status;
  status.add(RSCMU_GSM_NSig_SensCorrLossInp(vsHandle, viInRF, vrAttnIn, message_buffer));
  status.add(RSCMU_GSM_NSig_SourCorrLossOutp(vsHandle, viOutRF, vrAttnOut, message_buffer));
  return status.value();
}

extern "C" KvLong KORVANE_CALL ConfigCmuGSM(KvULong vsHandle, KvInt iRandomLAC, KvLong viLAC,
                                            KvLong viInRF, KvLong viOutRF, double vrAttnIn,
                                            double vrAttnOut, double vrBcchLevel,
                                            KvLong viBcchNumber, double vrTchUnusedLevel) {
  korvane::StatusAccumulator status;
  status.add(RSCMU_GSM_Sig_Inp(vsHandle, viInRF, message_buffer));
  status.add(RSCMU_GSM_Sig_Outp(vsHandle, viOutRF, message_buffer));
  status.add(SetAttnGSM(vsHandle, viInRF, viOutRF, vrAttnIn, vrAttnOut));
  status.add(RSCMU_GSM_Sig_ConfBssCchLevAbs(vsHandle, vrBcchLevel, message_buffer));
  status.add(RSCMU_GSM_Sig_ConfBssCchChan(vsHandle, viBcchNumber, message_buffer));
  status.add(RSCMU_GSM_Sig_ConfBssTchLevUnt(vsHandle, vrTchUnusedLevel, message_buffer));
  if (iRandomLAC != 0) {
    status.add(RSCMU_GSM_Sig_ConfNetwIdenLac(vsHandle, korvane::draw_random_lac(), message_buffer));
    korvane::platform::wait_seconds(kRandomLacSettleSeconds);  // whatever the status
  } else {
    status.add(RSCMU_GSM_Sig_ConfNetwIdenLac(vsHandle, viLAC, message_buffer));
  }
  return status.value();
}

extern "C" KvLong KORVANE_CALL AdvanceConfigCmuGSM(KvULong vsHandle, KvLong viMode, double vrFreqOffset,
                                                   KvLong viTimeslot, KvLong viTrafficMode,
                                                   KvLong viBitStream, KvLong viBSPAMFRMS,
                                                   KvLong viMsSiglSlotMode, KvLong viMsSignalDTX,
                                                   KvLong viMsSiglTimingAdv, KvLong viMsSiglLoop,
                                                   KvInt iOperator, KvInt iShortMNC,
                                                   char *cHoopingSeq, char *cBaList) {
  korvane::StatusAccumulator status;
  status.add(RSCMU_GSM_Sig_ConfBssCchMode(vsHandle, viMode, message_buffer));
  status.add(RSCMU_GSM_Sig_ConfBssFmDev(vsHandle, vrFreqOffset, message_buffer));
  status.add(RSCMU_GSM_Sig_ConfBssTchTim(vsHandle, viTimeslot, message_buffer));
  status.add(RSCMU_GSM_Sig_ConfNetwSmodTraf(vsHandle, viTrafficMode, message_buffer));
  status.add(RSCMU_GSM_Sig_ConfNetwSmodBits(vsHandle, viBitStream, message_buffer));
  status.add(RSCMU_GSM_Sig_ConfNetwSystBsp(vsHandle, viBSPAMFRMS, message_buffer));
  status.add(RSCMU_GSM_Sig_ConfSlotMode(vsHandle, viMsSiglSlotMode, message_buffer));
  status.add(RSCMU_GSM_Sig_ConfMssDtx(vsHandle, viMsSignalDTX, message_buffer));
  status.add(RSCMU_GSM_Sig_ConfMssTadv(vsHandle, viMsSiglTimingAdv, message_buffer));

  // The test loop follows the slot mode just sent; other slot modes set none.
  if (viMsSiglSlotMode == kSingleSlotMode) {
    status.add(RSCMU_GSM_Sig_ConfMssSslLoop(vsHandle, viMsSiglLoop, message_buffer));
  } else if (viMsSiglSlotMode == kMultislotMode) {
    status.add(RSCMU_GSM_Sig_ConfMssMslLoop(vsHandle, viMsSiglLoop, message_buffer));
  }

  // Unlike Set_MNC_MCC_GSM, the MNC length is sent for every preset.
  if (const korvane::OperatorPreset *preset = korvane::find_operator_preset(iOperator, iShortMNC)) {
    status.add(RSCMU_GSM_Sig_ConfNetwIdenMcc(vsHandle, preset->mcc, message_buffer));
    status.add(RSCMU_GSM_Sig_ConfNetwIdenMncDig(vsHandle, preset->mnc_length_code, message_buffer));
    status.add(RSCMU_GSM_Sig_ConfNetwIdenMnc(vsHandle, preset->mnc, message_buffer));
  }

  status.add(RSCMU_GSM_Sig_ConfBssTchFhopChan(vsHandle, korvane::kHoppingSequence, cHoopingSeq,
                                              message_buffer));
  status.add(RSCMU_GSM_Sig_ConfNetwBal(vsHandle, cBaList, message_buffer));
  return status.value();
}
