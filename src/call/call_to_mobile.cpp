// Call set-up towards the mobile: CallToMobileGSM, SynchroniseMobileGSM and
// ManualCallToMobileGSM.
#include <korvane/korvane.h>

#include "call/call_control.h"
#include <rscmu/operations.h>
#include "frame/message_buffer.h"
#include "frame/platform.h"
#include "frame/signalling.h"

namespace {

using korvane::Pass;

// ManualCallToMobileGSM follows the set-up at this interval.
constexpr double kSetUpPollSeconds = 0.1;

}  // namespace

extern "C" KvLong KORVANE_CALL CallToMobileGSM(KvULong vsHandle, KvLong *viSignState,
                                               KvInt iCallAttempt) {
  korvane::switch_on_if_off(vsHandle, viSignState);
  korvane::wait_for_synchronisation(vsHandle, viSignState, iCallAttempt);
  if (*viSignState == KV_STATE_CALL_ESTABLISHED) return KV_OK;

  KvLong request_status = 0;
  korvane::repeat_with_attempts(iCallAttempt, [&] {
    request_status = RSCMU_GSM_Sig_CallToMobile(vsHandle, korvane::message_buffer);
    korvane::platform::wait_seconds(korvane::kPassSeconds);
    ReadDeviceStateGSM(vsHandle, viSignState);
    // A pass that leaves the mobile synchronised again costs no attempt.
    return Pass{*viSignState == KV_STATE_CALL_ESTABLISHED, *viSignState != KV_STATE_SYNCHRONISED};
  });
  return *viSignState == KV_STATE_CALL_ESTABLISHED ? KV_OK : request_status;
}

extern "C" KvLong KORVANE_CALL SynchroniseMobileGSM(KvULong vsHandle, KvLong *viSignState,
                                                    KvInt iAttempt) {
  korvane::switch_on_if_off(vsHandle, viSignState);
  // Only state 2 ends this wait: a mobile in a call keeps it going.
  korvane::repeat_with_attempts(iAttempt, [&] {
    ReadDeviceStateGSM(vsHandle, viSignState);
    korvane::platform::wait_seconds(korvane::kPassSeconds);
    return Pass{*viSignState == KV_STATE_SYNCHRONISED};
  });
  return *viSignState == KV_STATE_SYNCHRONISED ? KV_SYNCHRONISED : KV_NOT_SYNCHRONISED;
}

extern "C" KvLong KORVANE_CALL ManualCallToMobileGSM(KvULong vsHandle, KvLong *viSignState) {
  char call_buffer[korvane::kMessageBufferSize] = {};
  RSCMU_GSM_Sig_ProcSignAct(vsHandle, korvane::action::kCallMobile, call_buffer);  // status not used

  // Once the set-up has been seen under way, any end but success is a failure.
  KvLong result = KV_SETUP_NOT_STARTED;
  for (;;) {
    korvane::platform::wait_seconds(kSetUpPollSeconds);
    ReadDeviceStateGSM(vsHandle, viSignState);
    if (*viSignState == KV_STATE_CALL_SETTING_UP) {
      result = KV_SETUP_FAILED;
    } else if (*viSignState == KV_STATE_CALL_ESTABLISHED) {
      korvane::platform::wait_seconds(kSetUpPollSeconds);
      return KV_OK;
    } else {
      return result;
    }
  }
}
