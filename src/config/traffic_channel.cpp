// Traffic-channel settings that follow the signalling state: each export reads
// the state once, then changes the running call (states 3 and 5) or the
// configuration (any other state) with exactly one driver operation.
#include <korvane/korvane.h>

#include <cstdio>
#include <cstring>

#include <rscmu/operations.h>
#include "frame/message_buffer.h"
#include "frame/signalling.h"

namespace {

using korvane::message_buffer;

// Outside a call the power control level goes to the tester as a raw command,
// formatted "%s %i" from this keyword. The keyword ends in a blank and the
// format adds another, so the text reads "CONF:MSS:MS:PCL  7"; the longest,
// for the lowest 32-bit level, takes 28 characters.
constexpr char kPclKeyword[] = "CONF:MSS:MS:PCL ";
constexpr std::size_t kPclCommandSize = 50;

// The raw write takes this value between the command and its length.
constexpr KvLong kWriteFlag = 0;

// The state read's status is not used: the branch follows whatever the
// variable holds afterwards.
bool call_is_up_now(KvULong session, KvLong *sign_state) {
  ReadDeviceStateGSM(session, sign_state);
  return korvane::call_is_up(*sign_state);
}

}  // namespace

extern "C" KvLong KORVANE_CALL SetTchNumberGSM(KvULong vsHandle, KvLong *viSignState,
                                               KvLong viTchNumber) {
  if (call_is_up_now(vsHandle, viSignState)) {
    return RSCMU_GSM_Sig_ProcSignTchChan(vsHandle, viTchNumber, message_buffer);
  }
  return RSCMU_GSM_Sig_ConfBssTchChan(vsHandle, viTchNumber, message_buffer);
}

extern "C" KvLong KORVANE_CALL SetTchLevelGSM(KvULong vsHandle, KvLong *viSignState,
                                              double vrTchLevel) {
  if (call_is_up_now(vsHandle, viSignState)) {
    return RSCMU_GSM_Sig_ProcBssTchLevUtim(vsHandle, vrTchLevel, message_buffer);
  }
  return RSCMU_GSM_Sig_ConfBssTchLevUtim(vsHandle, vrTchLevel, message_buffer);
}

// Outside a call the result is 0 whatever the raw write returns.
extern "C" KvLong KORVANE_CALL SetPclGSM(KvULong vsHandle, KvLong *viSignState, KvLong viPcl) {
  char command[kPclCommandSize] = {};
  if (call_is_up_now(vsHandle, viSignState)) {
    return RSCMU_GSM_Sig_ProcSignMsPcl(vsHandle, viPcl, message_buffer);
  }
  std::snprintf(command, sizeof command, "%s %i", kPclKeyword, static_cast<int>(viPcl));
  RSCMU_Write(vsHandle, command, kWriteFlag, static_cast<KvLong>(std::strlen(command)),
              message_buffer);
  return 0;
}
