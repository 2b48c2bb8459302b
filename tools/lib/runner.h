// Runs a plan against a tester through the library's exports: opens the
// sessions, takes each step, judges what it measured and reports progress as
// it goes. Nothing here knows whether the tester is real or simulated.
#ifndef KORVANE_TOOLS_RUNNER_H
#define KORVANE_TOOLS_RUNNER_H

#include <functional>
#include <ostream>
#include <string>

#include "plan.h"
#include "report.h"

namespace korvane::run {

struct RunContext {
  std::string resource;            // the driver resource of the tester
  std::ostream &progress;          // one line per step while it runs
  std::function<double()> clock;   // seconds; only differences are used
};

// Runs every step of `plan` and returns the rows with their verdicts. The
// base session is closed at the end; a session that does not open ends the
// run with an error row.
Report run_plan(const Plan &plan, const RunContext &context);

}  // namespace korvane::run

#endif
