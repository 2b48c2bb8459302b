// Runs a plan against a tester through the library's exports: opens the
// sessions, takes each step, judges what it measured and reports progress as
// it goes, and leaves the tester safe however the run ends. Nothing here
// knows whether the tester is real or simulated.
//
// The steps run on a worker thread; the calling thread is the watchdog. It
// waits for each step to end, for a stop request or for the step's deadline;
// on a stop it switches signalling off through the driver on every band the
// run uses, so that the export under way ends at its next state read, and
// gives it a grace time to return (docs/plan-format.md, "Stopping").
#ifndef KORVANE_TOOLS_RUN_EXECUTOR_H
#define KORVANE_TOOLS_RUN_EXECUTOR_H

#include <optional>
#include <ostream>
#include <string>

#include "limits/limits.h"
#include "plan/plan.h"
#include "result/report.h"
#include "run/run_clock.h"

namespace korvane::run {

// Seconds a step may take beyond its own waits: driver round trips, and a
// real tester's measuring time.
constexpr double kStepMarginSeconds = 10.0;
// Opening the tester (identity query and reset).
constexpr double kOpenSeconds = 30.0;
// `call 0`: the library has no bound of its own.
constexpr double kUnboundedCallSeconds = 120.0;
// How long the watchdog waits, once signalling is off, for the export under
// way to return: one 5 s polling pass of the library, and a margin.
constexpr double kGraceSeconds = 6.0;
// The same when the console is being closed, which Windows follows with the
// end of the process about 5 s later: time enough to write the records.
constexpr double kFinalGraceSeconds = 1.0;

// The deadline a step gets unless the plan or the command line sets one.
double default_step_seconds(const Step &step);

struct Timeouts {
  std::optional<double> step;  // --step-timeout: every step without timeout=
  std::optional<double> run;   // --run-timeout: the whole run, from its start
};

struct RunContext {
  std::string resource;       // the driver resource of the tester
  std::ostream &progress;     // one line per step while it runs
  RunClock &clock;
  Timeouts timeouts;
  std::ostream *log = nullptr;  // --log: one line per export call
  const LimitSet *limits = nullptr;  // the limits in force; the built-in ones when null
};

struct RunResult {
  Report report;
  // The export under way did not return within the grace time: the tester
  // is safe and the report complete, but the process must end (the worker
  // thread is still inside the library).
  bool export_left_running = false;
};

RunResult run_plan(const Plan &plan, const RunContext &context);

}  // namespace korvane::run

#endif
