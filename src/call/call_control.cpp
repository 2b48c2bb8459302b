/*
 * Switches signalling on and polls for the mobile, leaving the last state read in sign_state for
 * the caller to test.
 */
#include "call/call_control.h"

#include <rscmu/operations.h>
#include "frame/message_buffer.h"
#include "frame/platform.h"
#include "frame/signalling.h"

namespace korvane {

void switch_on_if_off(KvULong session, KvLong *sign_state) {
  ReadDeviceStateGSM(session, sign_state);
  if (*sign_state == KV_STATE_OFF) {
    RSCMU_GSM_Sig_ProcSignAct(session, action::kSignallingOn, message_buffer);  // status not used
  }
}

void wait_for_synchronisation(KvULong session, KvLong *sign_state, KvInt attempts) {
  repeat_with_attempts(attempts, [&] {
    ReadDeviceStateGSM(session, sign_state);
    // Runs even after a read that reached the goal; with attempts 2, three failed passes take 15
    // s.
    platform::wait_seconds(kPassSeconds);
    return Pass{*sign_state == KV_STATE_SYNCHRONISED || *sign_state == KV_STATE_CALL_ESTABLISHED};
  });
}

}  // namespace korvane
