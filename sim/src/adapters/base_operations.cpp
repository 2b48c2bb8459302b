// The base driver (librscmu200 / rscmu200.dll): the host's session calls,
// the raw command and status checking, and rscmu_sim_call, through which the
// GSM operations of rscmuk2g reach the one device model of the process.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>

#include <rscmu/operations.h>
#include "model/simulator.h"
#include "model/status.h"
#include "pack.h"
#include "sim_testing.h"
#include <rscmu/host.h>

using sim::Simulator;
using namespace sim::pack;

namespace {

// No C++ exception may cross into the caller, which is C: anything the model
// throws (out of memory, a container's range check) becomes a status.
template <typename Body>
RsLong guarded(Body body) noexcept {
  try {
    return body();
  } catch (...) {
    return sim::status::kSimulatorFault;
  }
}

}  // namespace

namespace {

std::atomic<sim::testing::CallHook> g_call_hook{nullptr};

}  // namespace

void sim::testing::set_call_hook(CallHook hook) { g_call_hook.store(hook); }

extern "C" RsLong RSCMU_CALL rscmu_sim_call(const char *operation, RsULong session, const SimArg *args,
                                              RsLong count) {
  const sim::testing::CallHook hook = g_call_hook.load();
  if (hook) hook(operation, session, false);
  const RsLong status = guarded([&] { return Simulator::instance().call(operation, session, args, count); });
  if (hook) hook(operation, session, true);
  return status;
}

extern "C" RsLong RSCMU_CALL RSCMU_init(char *resourceName, RsLong, RsLong, RsULong *session) {
  return guarded([&] { return Simulator::instance().init(resourceName, session); });
}

extern "C" RsLong RSCMU_CALL RSCMU_close(RsULong session) {
  return guarded([&] { return Simulator::instance().close(session); });
}

extern "C" RsLong RSCMU_CALL RSCMU_error_message(RsULong session, RsLong status, char message[256]) {
  if (!message) return sim::status::kNullPointer;
  return guarded([&] {
    const std::string text = Simulator::instance().error_message(session, status);
    std::snprintf(message, 256, "%s", text.c_str());
    return sim::status::kOk;
  });
}

extern "C" RsStatus RSCMU_CALL RSCMU_Write(RsSession s, char *command, RsLong flag, RsLong length, char *) {
  return call("Write", s, {text(command, std::max<RsLong>(length, 0)), integer(flag), integer(length)});
}

extern "C" RsStatus RSCMU_CALL RSCMU_setCheckStatus(RsSession s, RsLong check) {
  return call("setCheckStatus", s, {integer(check)});
}
