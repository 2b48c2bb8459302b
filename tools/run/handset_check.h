// A check of the handset that the station makes while its run goes on: the
// retest rule asks the results database about the IMEI the plan has read
// (docs/station.md); a calibration and a golden check compare it with the
// golden handset's (docs/calibration.md). The database may be slow or
// locked, so the check never holds up a run on a bench: imei_read() returns
// at once, and the watchdog stops the run when refusal() says so. On the virtual clock of a dry run
// the check takes none of the run's time: the worker waits for its answer
// before the next step, so that a dry run ends as a bench run would.
#ifndef KORVANE_TOOLS_RUN_HANDSET_CHECK_H
#define KORVANE_TOOLS_RUN_HANDSET_CHECK_H

#include <string>

namespace korvane::run {

class HandsetCheck {
 public:
  virtual ~HandsetCheck() = default;
  // The plan has read this valid IMEI (on the worker's thread, once a run).
  virtual void imei_read(const std::string &imei) = 0;
  // False while an answer is awaited.
  virtual bool settled() const = 0;
  // Why the handset is not to be tested further; "" until that is known,
  // and when it may be tested.
  virtual std::string refusal() const = 0;
  // What a refusal does to the run: the retest rule's sends the handset to
  // rework (the run's verdict REWORK); the golden handset's check, finding
  // another handset, makes the run an ERROR before anything is measured.
  virtual bool sends_to_rework() const { return true; }
};

}  // namespace korvane::run

#endif
