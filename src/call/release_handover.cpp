// Release, handover and switch-off: ReleaseCallGSM, HandoverGSM and SwitchOffCMU.
#include <korvane/korvane.h>

#include <rscmu/operations.h>
#include "frame/message_buffer.h"
#include "frame/signalling.h"
#include "frame/status.h"

namespace {

namespace action = korvane::action;

// Handover selectors of HandoverGSM and the target codes they order.
constexpr KvInt kHandoverToTarget1 = 2;
constexpr KvInt kHandoverToTarget2 = 3;
constexpr KvLong kTargetCode1 = 1;
constexpr KvLong kTargetCode2 = 2;

// States 1 to 6: signalling is on, with or without a call; the cell needs
// switching off. 0 is off already, and nothing is known of other values.
bool signalling_is_on(KvLong s) { return s >= KV_STATE_ON && s <= KV_STATE_CALL_SETTING_UP; }

// A call that the re-call form of HandoverGSM releases before switching off.
bool call_to_release_before_recall(KvLong s) { return s >= KV_STATE_CALL_ESTABLISHED && s <= KV_STATE_CALL_SETTING_UP; }

// A call present at switch-off, taken down with action 4 first.
bool call_present_at_switch_off(KvLong s) { return s >= KV_STATE_CALL_ESTABLISHED && s <= KV_STATE_5; }

KvLong hand_over(KvULong from, KvULong to, KvLong target_code) {
  RSCMU_GSM_Sig_ConfHandTarg(from, target_code, korvane::message_buffer);  // status not used
  return RSCMU_GSM_Sig_HandOver(from, to, korvane::message_buffer);
}

// Tears the first band's cell down and sets up a fresh call on the other band,
// waiting without bound until it is established.
KvLong recall_on_other_band(KvULong from, KvULong to, KvLong *sign_state) {
  ReadDeviceStateGSM(from, sign_state);
  const KvLong s = *sign_state;
  if (call_to_release_before_recall(s)) {
    RSCMU_GSM_Sig_ReleaseCallFromCMU(from, korvane::message_buffer);
  }
  if (signalling_is_on(s)) {
    RSCMU_GSM_Sig_ProcSignAct(from, action::kSignallingOff, korvane::message_buffer);
  }
  return CallToMobileGSM(to, sign_state, 0);
}

}  // namespace

extern "C" KvLong KORVANE_CALL ReleaseCallGSM(KvULong vsHandle, KvLong *viSignState) {
  ReadDeviceStateGSM(vsHandle, viSignState);
  if (!korvane::call_is_up(*viSignState)) return 0;
  return RSCMU_GSM_Sig_ReleaseCallFromCMU(vsHandle, korvane::message_buffer);
}

extern "C" KvLong KORVANE_CALL HandoverGSM(KvULong vsFirstHandle, KvULong vsLastHandle,
                                           KvInt iEmergencyCallBand, KvLong *viSignState) {
  if (iEmergencyCallBand < 0) return recall_on_other_band(vsFirstHandle, vsLastHandle, viSignState);
  switch (iEmergencyCallBand) {
    case kHandoverToTarget1: return hand_over(vsFirstHandle, vsLastHandle, kTargetCode1);
    case kHandoverToTarget2: return hand_over(vsFirstHandle, vsLastHandle, kTargetCode2);
    default: return 0;
  }
}

extern "C" KvLong KORVANE_CALL SwitchOffCMU(KvULong vsHandle, KvLong *viSignState) {
  ReadDeviceStateGSM(vsHandle, viSignState);
  const KvLong s = *viSignState;
  if (!signalling_is_on(s)) return 0;

  korvane::StatusAccumulator status;
  if (call_present_at_switch_off(s)) {
    status.add(RSCMU_GSM_Sig_ProcSignAct(vsHandle, action::kCallDown, korvane::message_buffer));
  }
  status.add(RSCMU_GSM_Sig_ProcSignAct(vsHandle, action::kSignallingOff, korvane::message_buffer));
  return status.value();
}
