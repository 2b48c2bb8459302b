// What the worker and the watchdog of one run share, under one mutex: the
// report with its rows, the unit under way, the sessions open, and whether
// the run was stopped or its worker given up. Every row has one writer at a
// time: the worker keeps the rows of its unit to itself until the unit ends,
// and adds them only while the run is not stopped; the watchdog adds its own
// rows here; once the worker is given up, only the watchdog writes.
//
// Each side waits for the other on `changed`, which is told (wake()) after
// every change the other waits for, made under the mutex: from the worker a
// unit begun or ended, a handset check settled and the worker's return, and
// a wait of the run's clock stopped at its mark (RunClock::wake_when_held);
// from the watchdog the stop, the switch-off and giving the worker up.
#ifndef KORVANE_TOOLS_RUN_RUN_SHARED_H
#define KORVANE_TOOLS_RUN_RUN_SHARED_H

#include <atomic>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

#include "plan/plan.h"
#include "result/report.h"
#include "run/observers.h"

namespace korvane::run {

using bands::Band;
using result::Report;
using result::Row;

struct RunShared {
  std::mutex mutex;
  std::condition_variable changed;
  Report report;
  Unit unit;
  double deadline = std::numeric_limits<double>::infinity();  // of the unit, on the run's clock
  bool cleaning_up = false;  // the worker is leaving the tester safe: no stop or deadline holds then
  std::size_t steps_begun = 0;
  KvULong base = 0;  // the base session, until one of the two closes it
  std::vector<std::pair<Band, KvULong>> open_bands;  // the used bands' sessions, once open
  bool stopping = false;
  bool switched_off = false;  // the watchdog has switched signalling off after a stop
  bool given_up = false;
  std::atomic<bool> finished{false};  // the worker has returned (set under the mutex)

  // Wakes the other side after a change made under the mutex (called once
  // the mutex is released).
  void wake() { changed.notify_all(); }
  // The same for a change made without the mutex (the clock's): taking it
  // once orders the change before a waiter's next look, or the waiter is
  // already waiting and is woken.
  void wake_unlocked() {
    { std::lock_guard<std::mutex> lock(mutex); }
    changed.notify_all();
  }

  // The base session for the one who closes it; 0 when it is closed or
  // being closed already.
  KvULong take_base() {
    std::lock_guard<std::mutex> lock(mutex);
    return std::exchange(base, 0);
  }
  void add_rows(std::vector<Row> rows) {
    std::lock_guard<std::mutex> lock(mutex);
    for (Row &row : rows) report.rows.push_back(std::move(row));
  }
};

}  // namespace korvane::run

#endif
