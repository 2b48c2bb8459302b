// The simulator: the open testers and their sessions, once per process, and
// the dispatcher every driver operation goes through (session check, fault
// injection, the operation itself, trace).
#ifndef SIM_MODEL_SIMULATOR_H
#define SIM_MODEL_SIMULATOR_H

#include <map>
#include <memory>
#include <string>

#include "operations.h"
#include "sim_call.h"
#include "tester.h"

namespace sim {

class Simulator {
 public:
  static Simulator &instance();

  KvLong init(const char *resource, KvULong *session);
  KvLong close(KvULong session);
  KvLong call(const char *operation, KvULong session, const SimArg *args, KvLong count);
  std::string error_message(KvULong session, KvLong status) const;

  // The tester a session belongs to, caught up with the clock; `band` is
  // set for a band session. Null for a session that is not open.
  Tester *find(KvULong session, BandUnit **band = nullptr);

 private:
  struct Entry {
    Tester *tester;
    BandUnit *band;  // null for a base session
  };

  KvLong run(const Operation &op, Tester &tester, BandUnit *band, const Args &args);
  KvLong open_band(Tester &tester, const Args &args);
  static const StatusFault *find_fault(const Tester &tester, const char *operation, KvLong nth);
  KvLong init_failure(KvLong status, std::string message, KvULong *session);
  void inject_readings(Tester &tester, const char *operation, KvLong nth, const Args &args);
  std::string render(const char *operation, KvULong session, const Args &args, KvLong status,
                     const Tester &tester, const BandUnit *band) const;

  KvULong next_handle_ = 0x1000;
  std::map<KvULong, std::unique_ptr<Tester>> testers_;  // by base session
  std::map<KvULong, Entry> sessions_;                   // base and band sessions
  std::string last_init_error_;
};

}  // namespace sim

#endif
