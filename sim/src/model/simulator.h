// The simulator: the open testers and their sessions, once per process, and
// the dispatcher every driver operation goes through (session check, fault
// injection, the operation itself, trace). Its calls are serialised: a host
// may call the driver from several threads (a watchdog that switches the
// signalling off while an export polls on another thread), and each call
// runs whole before the next begins.
#ifndef SIM_MODEL_SIMULATOR_H
#define SIM_MODEL_SIMULATOR_H

#include <map>
#include <memory>
#include <string>

#include "operations.h"
#include "serial_lock.h"
#include "sim_call.h"
#include "tester.h"

namespace sim {

class Simulator {
 public:
  static Simulator &instance();

  RsLong init(const char *resource, RsULong *session);
  RsLong close(RsULong session);
  RsLong call(const char *operation, RsULong session, const SimArg *args, RsLong count);
  std::string error_message(RsULong session, RsLong status) const;

  // The tester a session belongs to, caught up with the clock; `band` is
  // set for a band session. Null for a session that is not open.
  Tester *find(RsULong session, BandUnit **band = nullptr);

 private:
  struct Entry {
    Tester *tester;
    BandUnit *band;  // null for a base session
  };

  RsLong run(const Operation &op, Tester &tester, BandUnit *band, const Args &args);
  double measuring_seconds(const Operation &op, RsULong session, const Args &args);
  RsLong open_band(Tester &tester, const Args &args);
  static const StatusFault *find_fault(const Tester &tester, const char *operation, RsLong nth);
  RsLong init_failure(RsLong status, std::string message, RsULong *session);
  void inject_readings(Tester &tester, const char *operation, RsLong nth, const Args &args);
  std::string render(const char *operation, RsULong session, const Args &args, RsLong status,
                     const Tester &tester, const BandUnit *band) const;

  RsULong next_handle_ = 0x1000;
  std::map<RsULong, std::unique_ptr<Tester>> testers_;  // by base session
  std::map<RsULong, Entry> sessions_;                   // base and band sessions
  std::string last_init_error_;
  // Recursive: a call finds its session through find(), which also locks.
  mutable SerialLock lock_;
};

}  // namespace sim

#endif
