/*
 * Runs driver and library calls through call, which times them on the run's clock and hands the
 * observers one record each. switch_off_through_driver and close_base take that path too, while
 * status and the state read-back go straight to the driver and are not told. Records and waits
 * carry the step last given to set_step.
 */
#include "run/tester.h"

#include <rscmu/host.h>
#include <rscmu/operations.h>

#include "util/text.h"

namespace korvane::run {

using util::general;

KvLong Tester::call(const char *name, KvULong session, const std::function<KvLong()> &call,
                    const std::function<std::string()> &arguments, const KvLong *state) {
  ExportCall told;
  told.name = name;
  told.session = session;
  told.step = step_;
  told.started = elapsed();
  told.result = call();
  told.ended = elapsed();
  if (state) told.state = *state;
  observers_.tell([&](RunObserver &observer) {
    // Built for the first observer and kept for the later ones, since told outlives the loop.
    if (told.arguments.empty()) told.arguments = arguments();
    observer.export_called(told);
  });
  return told.result;
}

void Tester::wait(double seconds, const std::string &reason) {
  const double started = elapsed();
  clock_.wait(seconds);
  waited(reason, started);
}

void Tester::waited(const std::string &reason, double started) {
  const SettlingWait told{reason, started, elapsed(), step_};
  observers_.tell([&](RunObserver &observer) { observer.waited(told); });
}

Status Tester::status(KvLong code) const {
  Status status{code, ""};
  if (code == KV_OK) return status;
  char message[256] = {};
  // A failed lookup or an empty message leaves detail empty; the code still reaches the caller.
  if (RSCMU_error_message(base, code, message) == 0 && message[0] != '\0') status.detail = ": " + std::string(message);
  return status;
}

KvULong Tester::session(Band band) const {
  const auto it = bands.find(band);
  // A band missing from the map gives 0, the same as one whose session was not opened.
  return it == bands.end() ? 0 : it->second;
}

Tester::SwitchedOff Tester::switch_off_through_driver(KvULong session) {
  char buffer[512] = {};
  SwitchedOff off;
  off.status = call("RSCMU_GSM_Sig_ProcSignAct", session,
                    [&] { return RSCMU_GSM_Sig_ProcSignAct(session, KV_STATE_OFF, buffer); },
                    [&] { return std::to_string(session) + ", 0"; });
  RSCMU_GSM_Sig_SensSignStat(session, &off.state, buffer);
  return off;
}

Status Tester::close_base(KvULong base) {
  // The base handle is told as the argument, with 0 as the session.
  const KvLong code = call("RSCMU_close", 0, [&] { return RSCMU_close(base); }, [&] { return std::to_string(base); });
  return status(code);
}

std::string log_number(double value) { return general(value, 10); }

}  // namespace korvane::run
