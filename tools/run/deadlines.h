// The deadlines of a run: each step's (and the opening's), as the plan, the
// command line or the step's default sets it, and the longest the whole run
// may take. The executor holds a run to them (run/watchdog.h); the station
// reserves a serial's attempt for as long (station/retest_rule.h).
#ifndef KORVANE_TOOLS_RUN_DEADLINES_H
#define KORVANE_TOOLS_RUN_DEADLINES_H

#include <optional>

#include "plan/plan.h"

namespace korvane::run {

using plan::Plan;
using plan::Step;

// Opening the tester (identity query and reset).
constexpr double kOpenSeconds = 30.0;

struct Timeouts {
  std::optional<double> step;  // --step-timeout: every step without timeout=
  std::optional<double> run;   // --run-timeout: the whole run, from its start
};

// The deadline of a step (of the opening, for none) in seconds, and what
// set it, for the note of a step past it.
struct Bound {
  double seconds;
  const char *source;  // "its timeout=", "--step-timeout", "its default deadline"
};
Bound bound_of(const Step *step, const Timeouts &timeouts);

// The longest a run of the plan may take before its deadlines end it: the
// opening's and every step's deadline, or --run-timeout when that is
// shorter, the prompts' waits for the operator, which the run's deadline
// does not count, and the grace the watchdog gives the export under way at
// the last one. The switch-off after it is not counted.
double longest_run_seconds(const Plan &plan, const Timeouts &timeouts);

}  // namespace korvane::run

#endif
