// Calls from the mobile and cell restarts: WaitCallFromMobileGSM,
// ResumeCallFromMobileGSM and ResumeCallToMobileGSM.
#include <optional>

#include <korvane/korvane.h>

#include "call/call_control.h"
#include "frame/random_lac.h"
#include <rscmu/operations.h>
#include "frame/message_buffer.h"
#include "frame/platform.h"
#include "frame/signalling.h"

namespace {

using korvane::Pass;
namespace action = korvane::action;

// The wait that follows every draw of a location area code.
constexpr double kAfterDrawSeconds = 1.0;

// Reads the state, draws a new location area code and, with signalling off or
// on without a synchronised mobile, puts the cell back on air under that code.
// Gives the status of setting the code, or nothing when the state called for
// no restart.
std::optional<KvLong> restart_cell(KvULong session, KvLong *sign_state) {
  ReadDeviceStateGSM(session, sign_state);
  const KvLong code = korvane::draw_random_lac();
  korvane::platform::wait_seconds(kAfterDrawSeconds);

  const KvLong entry_state = *sign_state;
  if (entry_state != KV_STATE_OFF && entry_state != KV_STATE_ON) return std::nullopt;
  if (entry_state == KV_STATE_ON) {
    RSCMU_GSM_Sig_ProcSignAct(session, action::kSignallingOff, korvane::message_buffer);
  }
  const KvLong code_status = RSCMU_GSM_Sig_ConfNetwIdenLac(session, code, korvane::message_buffer);
  RSCMU_GSM_Sig_ProcSignAct(session, action::kSignallingOn, korvane::message_buffer);
  return code_status;
}

}  // namespace

extern "C" KvLong KORVANE_CALL WaitCallFromMobileGSM(KvULong vsHandle, KvLong *viSignState) {
  korvane::switch_on_if_off(vsHandle, viSignState);
  KvLong read_status = 0;
  do {
    read_status = ReadDeviceStateGSM(vsHandle, viSignState);
    korvane::platform::wait_seconds(korvane::kPassSeconds);
  } while (*viSignState != KV_STATE_CALL_ESTABLISHED);
  return read_status;
}

extern "C" KvLong KORVANE_CALL ResumeCallFromMobileGSM(KvULong vsHandle, KvLong *viSignState) {
  const KvLong result = restart_cell(vsHandle, viSignState).value_or(KV_NO_RESTART);
  // Waits for as long as a call is up.
  do {
    ReadDeviceStateGSM(vsHandle, viSignState);
    korvane::platform::wait_seconds(korvane::kPassSeconds);
  } while (*viSignState == KV_STATE_CALL_ESTABLISHED);
  return result;
}

extern "C" KvLong KORVANE_CALL ResumeCallToMobileGSM(KvULong vsHandle, KvLong *viSignState,
                                                     KvInt iCallAttempt) {
  restart_cell(vsHandle, viSignState);  // the code setting's status is not reported here
  korvane::wait_for_synchronisation(vsHandle, viSignState, iCallAttempt);
  if (*viSignState == KV_STATE_CALL_ESTABLISHED) return KV_OK;

  KvLong attempt_result = 0;
  korvane::repeat_with_attempts(iCallAttempt, [&] {
    attempt_result = ManualCallToMobileGSM(vsHandle, viSignState);
    ReadDeviceStateGSM(vsHandle, viSignState);
    // An attempt whose set-up started and failed costs no attempt.
    return Pass{*viSignState == KV_STATE_CALL_ESTABLISHED, attempt_result != KV_SETUP_FAILED};
  });
  return *viSignState == KV_STATE_CALL_ESTABLISHED ? KV_OK : attempt_result;
}
