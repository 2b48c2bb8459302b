// The base driver (librscmu200 / rscmu200.dll): the host's session calls,
// the raw command and status checking, and rscmu_sim_call, through which the
// GSM operations of rscmuk2g reach the one device model of the process.
#include <cstdio>
#include <string>

#include "driver/rscmu_driver.h"
#include "model/simulator.h"
#include "model/status.h"
#include "pack.h"
#include "rscmu_host.h"

using sim::Simulator;
using namespace sim::pack;

extern "C" KvLong KORVANE_CALL rscmu_sim_call(const char *operation, KvULong session, const SimArg *args,
                                              KvLong count) {
  return Simulator::instance().call(operation, session, args, count);
}

extern "C" KvLong KORVANE_CALL RSCMU_init(char *resourceName, KvLong, KvLong, KvULong *session) {
  return Simulator::instance().init(resourceName, session);
}

extern "C" KvLong KORVANE_CALL RSCMU_close(KvULong session) { return Simulator::instance().close(session); }

extern "C" KvLong KORVANE_CALL RSCMU_error_message(KvULong session, KvLong status, char message[256]) {
  if (!message) return sim::status::kNullPointer;
  const std::string text = Simulator::instance().error_message(session, status);
  std::snprintf(message, 256, "%s", text.c_str());
  return 0;
}

extern "C" KvStatus KORVANE_CALL RSCMU_Write(KvSession s, char *command, KvLong flag, KvLong length, char *) {
  return call("Write", s, {text(command), integer(flag), integer(length)});
}

extern "C" KvStatus KORVANE_CALL RSCMU_setCheckStatus(KvSession s, KvLong check) {
  return call("setCheckStatus", s, {integer(check)});
}
