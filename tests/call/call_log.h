// Log entries of the call-control exports on band session 7 (and 8, the other
// band of a handover), and a way to write expected logs pass by pass.
#ifndef KORVANE_TESTS_CALL_CALL_LOG_H
#define KORVANE_TESTS_CALL_CALL_LOG_H

#include <string>
#include <vector>

#include <korvane/korvane.h>

namespace call_log {

using Log = std::vector<std::string>;

constexpr KvULong kSession = 7;
constexpr KvULong kOtherSession = 8;

inline const std::string kRead = "Sig_SensSignStat(7)";
inline const std::string kOn = "Sig_ProcSignAct(7, 1)";
inline const std::string kOff = "Sig_ProcSignAct(7, 0)";
inline const std::string kCallAction = "Sig_ProcSignAct(7, 2)";
inline const std::string kCallDown = "Sig_ProcSignAct(7, 4)";
inline const std::string kRequest = "Sig_CallToMobile(7)";
inline const std::string kRelease = "Sig_ReleaseCallFromCMU(7)";
inline const std::string kPassWait = "wait(5)";
inline const std::string kPollWait = "wait(0.1)";
inline const std::string kDrawWait = "wait(1)";

inline std::string lac(KvLong code) { return "Sig_ConfNetwIdenLac(7, " + std::to_string(code) + ")"; }

// One pass of the synchronisation wait and of the call loop.
inline const Log kSyncPass = {kRead, kPassWait};
inline const Log kRequestPass = {kRequest, kPassWait, kRead};

inline Log operator+(Log a, const Log &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline Log times(int n, const Log &pass) {
  Log out;
  for (int i = 0; i < n; ++i) out = out + pass;
  return out;
}

}  // namespace call_log

#endif
