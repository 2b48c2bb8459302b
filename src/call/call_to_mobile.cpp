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
namespace state = korvane::state;

// ManualCallToMobileGSM follows the set-up at this interval.
constexpr double kSetUpPollSeconds = 0.1;

// Results of ManualCallToMobileGSM besides 0.
constexpr KvLong kSetUpDidNotStart = -1;
constexpr KvLong kSetUpFailed = -2;

// Results of SynchroniseMobileGSM.
constexpr KvLong kSynchronised = 1;
constexpr KvLong kNotSynchronised = -1;

}  // namespace

extern "C" KvLong KORVANE_CALL CallToMobileGSM(KvULong vsHandle, KvLong *viSignState,
                                               KvInt iCallAttempt) {
  korvane::switch_on_if_off(vsHandle, viSignState);
  korvane::wait_for_synchronisation(vsHandle, viSignState, iCallAttempt);
  if (*viSignState == state::kCallEstablished) return 0;

  KvLong request_status = 0;
  korvane::repeat_with_attempts(iCallAttempt, [&] {
    request_status = RSCMU_GSM_Sig_CallToMobile(vsHandle, korvane::message_buffer);
    korvane::platform::wait_seconds(korvane::kPassSeconds);
    ReadDeviceStateGSM(vsHandle, viSignState);
    // A pass that leaves the mobile synchronised again costs no attempt.
    return Pass{*viSignState == state::kCallEstablished, *viSignState != state::kSynchronised};
  });
  return *viSignState == state::kCallEstablished ? 0 : request_status;
}

extern "C" KvLong KORVANE_CALL SynchroniseMobileGSM(KvULong vsHandle, KvLong *viSignState,
                                                    KvInt iAttempt) {
  korvane::switch_on_if_off(vsHandle, viSignState);
  // Only state 2 ends this wait: a mobile in a call keeps it going.
  korvane::repeat_with_attempts(iAttempt, [&] {
    ReadDeviceStateGSM(vsHandle, viSignState);
    korvane::platform::wait_seconds(korvane::kPassSeconds);
    return Pass{*viSignState == state::kSynchronised};
  });
  return *viSignState == state::kSynchronised ? kSynchronised : kNotSynchronised;
}

extern "C" KvLong KORVANE_CALL ManualCallToMobileGSM(KvULong vsHandle, KvLong *viSignState) {
  char call_buffer[korvane::kMessageBufferSize] = {};
  RSCMU_GSM_Sig_ProcSignAct(vsHandle, korvane::action::kCallMobile, call_buffer);  // status not used

  // Once the set-up has been seen under way, any end but success is a failure.
  KvLong result = kSetUpDidNotStart;
  for (;;) {
    korvane::platform::wait_seconds(kSetUpPollSeconds);
    ReadDeviceStateGSM(vsHandle, viSignState);
    if (*viSignState == state::kCallSetUp) {
      result = kSetUpFailed;
    } else if (*viSignState == state::kCallEstablished) {
      korvane::platform::wait_seconds(kSetUpPollSeconds);
      return 0;
    } else {
      return result;
    }
  }
}
