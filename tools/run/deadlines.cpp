/*
 * Picks one deadline per step by precedence, then sums those deadlines into a ceiling for the
 * whole run.
 */
#include "run/deadlines.h"

#include <algorithm>

#include "plan/step_kinds.h"
#include "run/watchdog.h"

namespace korvane::run {

// A step waiting on the operator skips --step-timeout; only its own timeout= replaces its default.
Bound bound_of(const Step *step, const Timeouts &timeouts) {
  if (!step) return {timeouts.step.value_or(kOpenSeconds), timeouts.step ? "--step-timeout" : "its default deadline"};
  if (step->timeout) return {*step->timeout, "its timeout="};
  if (timeouts.step && !plan::kind_of(step->action).waits_on_operator) return {*timeouts.step, "--step-timeout"};
  return {plan::default_step_seconds(*step), "its default deadline"};
}

double longest_run_seconds(const Plan &plan, const Timeouts &timeouts) {
  double seconds = bound_of(nullptr, timeouts).seconds, operator_seconds = 0.0;
  for (const Step &step : plan.steps) {
    const double bound = bound_of(&step, timeouts).seconds;
    (plan::kind_of(step.action).waits_on_operator ? operator_seconds : seconds) += bound;
  }
  // Capped before the operator's time is added: 100 s of steps, a 60 s run limit and a 40 s prompt
  // give 100 s plus kGraceSeconds.
  if (timeouts.run) seconds = std::min(seconds, *timeouts.run);
  return seconds + operator_seconds + kGraceSeconds;
}

}  // namespace korvane::run
