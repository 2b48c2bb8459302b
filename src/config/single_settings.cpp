// Single settings: each export changes one setting through exactly one driver
// call and returns that call's status unchanged. No argument is tested.
#include <korvane/korvane.h>

#include <cstdint>

#include "config/hopping.h"
#include <rscmu/operations.h>
#include "frame/message_buffer.h"

namespace {

using korvane::message_buffer;

// The caller numbers the trigger output pins two higher than the driver does.
constexpr std::uint32_t kTriggerPinOffset = 2;

// Signal value that puts the clock on a trigger output pin.
constexpr KvLong kTriggerClockSignal = 1;

// The modulation measurement control that carries the burst number.
constexpr KvLong kModulationBurstControl = 0;

// The mobile-terminated call time-out is switched on whenever it is set.
constexpr KvLong kMtcTimeoutEnabled = 1;

// Pin minus the offset, wrapping in 32 bits like the driver's own arithmetic:
// computed unsigned so the lowest pin number cannot overflow.
KvLong driver_pin(KvLong pin) {
  return static_cast<KvLong>(static_cast<std::uint32_t>(pin) - kTriggerPinOffset);
}

}  // namespace

extern "C" KvLong KORVANE_CALL Set_Mode_GSM(KvULong vsHandle, KvLong viMode) {
  return RSCMU_GSM_Sig_ConfBssCchMode(vsHandle, viMode, message_buffer);
}

extern "C" KvLong KORVANE_CALL Set_Freq_Offset_GSM(KvULong vsHandle, KvLong viFreqOffset) {
  return RSCMU_GSM_Sig_ConfBssFmDev(vsHandle, static_cast<double>(viFreqOffset), message_buffer);
}

extern "C" KvLong KORVANE_CALL Set_Timeslot_GSM(KvULong vsHandle, KvLong viTimeslot) {
  return RSCMU_GSM_Sig_ConfBssTchTim(vsHandle, viTimeslot, message_buffer);
}

extern "C" KvLong KORVANE_CALL Set_Traffic_Mode_GSM(KvULong vsHandle, KvLong viTrafficMode) {
  return RSCMU_GSM_Sig_ConfNetwSmodTraf(vsHandle, viTrafficMode, message_buffer);
}

extern "C" KvLong KORVANE_CALL Set_Bit_Stream_GSM(KvULong vsHandle, KvLong viBitStream) {
  return RSCMU_GSM_Sig_ConfNetwSmodBits(vsHandle, viBitStream, message_buffer);
}

extern "C" KvLong KORVANE_CALL Set_BSPAMFRMS_GSM(KvULong vsHandle, KvLong viBSPAMFRMS) {
  return RSCMU_GSM_Sig_ConfNetwSystBsp(vsHandle, viBSPAMFRMS, message_buffer);
}

extern "C" KvLong KORVANE_CALL Set_MS_Sigl_Slot_Mode_GSM(KvULong vsHandle, KvLong viMsSiglSlotMode) {
  return RSCMU_GSM_Sig_ConfSlotMode(vsHandle, viMsSiglSlotMode, message_buffer);
}

extern "C" KvLong KORVANE_CALL Set_MS_Signal_DTX_GSM(KvULong vsHandle, KvLong viMsSignalDTX) {
  return RSCMU_GSM_Sig_ConfMssDtx(vsHandle, viMsSignalDTX, message_buffer);
}

extern "C" KvLong KORVANE_CALL Set_MS_Sigl_Timing_Adv_GSM(KvULong vsHandle, KvLong viMsSiglTimingAdv) {
  return RSCMU_GSM_Sig_ConfMssTadv(vsHandle, viMsSiglTimingAdv, message_buffer);
}

// Always the single-slot loop, whatever slot mode is set.
extern "C" KvLong KORVANE_CALL Set_MS_Sigl_Loop_GSM(KvULong vsHandle, KvLong viMsSiglLoop) {
  return RSCMU_GSM_Sig_ConfMssSslLoop(vsHandle, viMsSiglLoop, message_buffer);
}

extern "C" KvLong KORVANE_CALL Set_Hooping_Seq_GSM(KvULong vsHandle, char *cHoopingSeq) {
  return RSCMU_GSM_Sig_ConfBssTchFhopChan(vsHandle, korvane::kHoppingSequence, cHoopingSeq,
                                          message_buffer);
}

extern "C" KvLong KORVANE_CALL Set_BA_List_GSM(KvULong vsHandle, char *cBaList) {
  return RSCMU_GSM_Sig_ConfNetwBal(vsHandle, cBaList, message_buffer);
}

extern "C" KvLong KORVANE_CALL ActivateHoopingGSM(KvULong vsHandle, KvInt iActivateHooping) {
  const KvLong sequence = iActivateHooping != 0 ? korvane::kHoppingSequence : korvane::kHoppingOff;
  return RSCMU_GSM_Sig_ProcBssTchFhopSeq(vsHandle, sequence, message_buffer);
}

extern "C" KvLong KORVANE_CALL ActivateTriggerClock(KvULong vsHandle, KvLong iPinNber) {
  return RSCMU_GSM_Sig_ExtTrigOutSignal(vsHandle, driver_pin(iPinNber), kTriggerClockSignal,
                                        message_buffer);
}

extern "C" KvLong KORVANE_CALL TriggerDelayState(KvULong vsHandle, KvLong iPinNber, KvLong vbOn) {
  return RSCMU_GSM_Sig_ExtTrigOutDelayEnable(vsHandle, driver_pin(iPinNber), vbOn, message_buffer);
}

extern "C" KvLong KORVANE_CALL TriggerDelayValue(KvULong vsHandle, KvLong iSlotNber) {
  return RSCMU_GSM_Sig_ExtTrigOutDelayValue(vsHandle, iSlotNber, message_buffer);
}

// The one single setting that does not use the shared message buffer: it
// hands the driver a zeroed buffer of its own for this call.
extern "C" KvLong KORVANE_CALL SetIQ_PathGSM(KvULong vsHandle, KvLong viPath) {
  char own_buffer[korvane::kMessageBufferSize] = {};
  return RSCMU_GSM_SigNSig_ConfIQIFRXTX(vsHandle, viPath, own_buffer);
}

extern "C" KvLong KORVANE_CALL Set_BurstNumber(KvULong vsHandle, KvLong viBurstNber) {
  return RSCMU_GSM_NSig_ConfModCont(vsHandle, kModulationBurstControl, viBurstNber, message_buffer);
}

extern "C" KvLong KORVANE_CALL Set_MeasuredSlot(KvULong vsHandle, KvLong viSlotNber) {
  return RSCMU_GSM_Sig_ConfMssMconMesl(vsHandle, viSlotNber, message_buffer);
}

extern "C" KvLong KORVANE_CALL Set_MtcTimeout(KvULong vsHandle, KvLong viMtcTimeout) {
  return RSCMU_GSM_Sig_ConfNetwTimMtc(vsHandle, kMtcTimeoutEnabled, viMtcTimeout, message_buffer);
}

// The network timers are set as one group: the test-set time limit goes in
// second place among the fixed values 24, 1, 10 and 1.
extern "C" KvLong KORVANE_CALL SetTimeLimitForTestSetGSM(KvULong vsHandle, KvLong viTimeout) {
  return RSCMU_GSM_Sig_ConfNetwTim(vsHandle, 24, viTimeout, 1, 10, 1, message_buffer);
}
