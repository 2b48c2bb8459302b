// What the worker and the watchdog of one run share, under one mutex: the
// report with its rows, the unit under way, the sessions open, and whether
// the run was stopped or its worker given up. Every row has one writer at a
// time: the worker keeps the rows of its unit to itself until the unit ends,
// and adds them only while the run is not stopped; the watchdog adds its own
// rows here; once the worker is given up, only the watchdog writes.
#ifndef KORVANE_TOOLS_RUN_RUN_SHARED_H
#define KORVANE_TOOLS_RUN_RUN_SHARED_H

#include <atomic>
#include <limits>
#include <utility>
#include <vector>

#include "plan/plan.h"
#include "result/report.h"
#include "run/observers.h"
#include "sys/threads.h"

namespace korvane::run {

struct RunShared {
  Mutex mutex;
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
  std::atomic<bool> finished{false};  // the worker has returned

  // The base session for the one who closes it; 0 when it is closed or
  // being closed already.
  KvULong take_base() {
    MutexLock lock(mutex);
    return std::exchange(base, 0);
  }
  void add_rows(std::vector<Row> rows) {
    MutexLock lock(mutex);
    for (Row &row : rows) report.rows.push_back(std::move(row));
  }
};

}  // namespace korvane::run

#endif
