// Runs a plan against a tester through the library's exports. The executor's
// worker thread opens the sessions, takes each step (its action reads the
// tester, the judge makes its rows) and leaves the tester safe however the
// run ends; the calling thread is the watchdog (watchdog.h), and observers
// (observers.h) follow the run. Nothing here knows whether the tester is
// real or simulated.
#ifndef KORVANE_TOOLS_RUN_EXECUTOR_H
#define KORVANE_TOOLS_RUN_EXECUTOR_H

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "limits/limits.h"
#include "plan/plan.h"
#include "result/report.h"
#include "run/correction.h"
#include "run/deadlines.h"
#include "run/handset_check.h"
#include "run/observers.h"
#include "run/operator_prompter.h"
#include "run/run_clock.h"

namespace korvane::run {

using limits::LimitSet;
using plan::Plan;
using result::Report;

struct RunContext {
  std::string resource;       // the driver resource of the tester
  std::ostream &progress;     // one line per step while it runs
  RunClock &clock;
  Timeouts timeouts;
  std::ostream *log = nullptr;  // --log: one line per export call
  const LimitSet *limits = nullptr;  // the limits in force; the built-in ones when null
  std::vector<RunObserver *> observers;  // more observers of the run
  // The station's losses (--losses), sent as the external attenuations of
  // every cell and channel step; none: the plan's attenuations.
  const CellCorrection *correction = nullptr;
  // The station's check of the handset by its IMEI (the retest rule); none: no check.
  HandsetCheck *handset_check = nullptr;
  // The simulated tester's noise seed of this run, set as its resource's
  // seed option when the tester is opened (run/simulator_seed.h); the
  // resource is named as given all the same.
  std::optional<long long> seed{};
  // Who answers the plan's prompts; none: a prompt answers itself at once
  // (a dry run, whose bench estimate leaves the operator's time out).
  OperatorPrompter *prompter = nullptr;
};

struct RunResult {
  Report report;
  // The export under way did not return within the grace time: the tester
  // is safe and the report complete, but the process must end (the worker
  // thread is still inside the library).
  bool export_left_running = false;
};

RunResult run_plan(const Plan &plan, const RunContext &context);
// What runs a plan: run_plan, or a stand-in for it.
using RunPlan = RunResult (*)(const Plan &plan, const RunContext &context);

}  // namespace korvane::run

#endif
