// The tester as a run drives it: the base session, one session per band,
// and every call to the library's exports or the driver timed on the run's
// clock and told to the observers.
#ifndef KORVANE_TOOLS_RUN_TESTER_H
#define KORVANE_TOOLS_RUN_TESTER_H

#include <functional>
#include <map>
#include <optional>
#include <string>

#include <korvane/korvane.h>

#include "bands/bands.h"
#include "run/observers.h"
#include "run/run_clock.h"

namespace korvane::run {

using bands::Band;
using plan::Step;

// The library's result of a call, with the driver's words for it.
struct Status {
  KvLong code = KV_OK;
  std::string detail;  // ": the driver's message" for a failure that has one, else ""
  bool ok() const { return code == KV_OK; }
};

class Tester {
 public:
  Tester(RunClock &clock, double run_start, Observers &observers)
      : clock_(clock), run_start_(run_start), observers_(observers) {}

  // Seconds since the run began.
  double elapsed() const { return clock_.now() - run_start_; }
  // The run's clock, for a wait that is no wait for the tester (the operator's).
  RunClock &clock() const { return clock_; }

  // The step that the following calls belong to, for the log.
  void set_step(const Step *step) { step_ = step; }

  // Runs `call` on `session` and tells it, with the arguments `arguments()`
  // gives after it (outputs included) and the state it wrote, if any.
  KvLong call(const char *name, KvULong session, const std::function<KvLong()> &call,
              const std::function<std::string()> &arguments, const KvLong *state = nullptr);

  // The station's own wait of `seconds` on the run's clock, told with why.
  void wait(double seconds, const std::string &reason);
  // A wait that something else ended (the operator's answer to a prompt),
  // from `started` (seconds since the run began) until now, told with why.
  void waited(const std::string &reason, double started);

  // The status with the driver's message (asked of the base session).
  Status status(KvLong code) const;

  KvULong base = 0;
  std::map<Band, KvULong> bands;  // every band's session; 0 where InitGSM opened none
  KvULong session(Band band) const;

  // The driver-level way to leave the tester safe, used by the worker's
  // clean-up and by the watchdog alike (the worker's own way goes through
  // the exports first: ReleaseCallGSM, SwitchOffCMU).
  //
  // Signalling off on one band's session through the driver: the program's
  // RSCMU_GSM_Sig_ProcSignAct(session, 0), told, then the state read back
  // with RSCMU_GSM_Sig_SensSignStat, not told. Safe from another thread while
  // an export is under way on the worker (the driver serialises the calls).
  struct SwitchedOff {
    KvLong status = KV_OK;  // of RSCMU_GSM_Sig_ProcSignAct
    KvLong state = -1;      // read back after it; -1 when the read wrote nothing
  };
  SwitchedOff switch_off_through_driver(KvULong session);
  // The base session closed: RSCMU_close(base), told.
  Status close_base(KvULong base);

 private:
  RunClock &clock_;
  const double run_start_;
  Observers &observers_;
  const Step *step_ = nullptr;
};

// A real number as the log shows it: "33.31".
std::string log_number(double value);

}  // namespace korvane::run

#endif
