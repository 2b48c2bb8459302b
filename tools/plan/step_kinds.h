// The kinds of plan step, in one table: what a plan line starts with, how it
// is read, what its rows judge, how long the library may wait in it and how
// its progress line reads. Adding a kind is one alternative of Action
// (plan.h), one row here, one step action (run/actions.h) and one judge
// (run/judge.h).
#ifndef KORVANE_TOOLS_PLAN_STEP_KINDS_H
#define KORVANE_TOOLS_PLAN_STEP_KINDS_H

#include <string>
#include <string_view>
#include <vector>

#include "limits/limits.h"
#include "plan/plan.h"

namespace korvane::plan {

using limits::Quantity;

class StepParser;

struct StepKind {
  std::string_view keyword;  // the first word of its plan line
  std::string_view usage;    // its line in --help
  // The key of a row that stands for the whole step (a skipped or stopped
  // step); "" for a step without rows.
  std::string_view row_quantity;
  // What its rows judge against numeric limits, the first being what a
  // plain `low=` or `high=` changes; empty for steps without such rows.
  std::vector<Quantity> judged;
  // It measures or moves a call on its band, and is skipped without one.
  bool needs_call = false;
  // It waits for the handset to do its part: past its deadline, the handset failed.
  bool waits_on_handset = false;
  // Reads the words after the keyword (timeout= and limits taken out).
  Action (*parse)(StepParser &parser);
  // Seconds the library's own waits take in it, at the most, with the
  // station's own for the handset to settle (bands/settling.h).
  double (*library_waits)(const Action &action);
  // What its progress line says it does; `bound` is its deadline in seconds.
  std::string (*describe)(const Step &step, double bound);
  // It waits for the operator, not the tester: its deadline is the
  // operator's (kPromptSeconds unless its own timeout=), which neither
  // --step-timeout nor --run-timeout shortens, and its wait counts against
  // no other deadline.
  bool waits_on_operator = false;
};

// Every kind, in the order of the alternatives of Action.
const std::vector<StepKind> &step_kinds();
const StepKind &kind_of(const Action &action);
// The kind a plan line's first word names (any case); nullptr for none.
const StepKind *kind_named(std::string_view keyword);
// "band, cell, call, ...": every keyword, for messages.
std::string step_keywords();
// Every kind's usage, "  band B | cell [key=value ...] | ...", in lines of
// at most `width` characters.
std::string step_usage(std::size_t width = 80);

// Seconds ReadPowerGSM waits before its second try when the first has no result.
constexpr double kPowerRetrySeconds = 1.0;
// Seconds ReadRxLevelGSM waits before reading, so that a fresh report is in.
constexpr double kRxLevelDelaySeconds = 0.5;
// Seconds per frame of an error-ratio measurement on the tester.
constexpr double kFrameSeconds = 0.004615;

// Seconds a step may take beyond its own waits: driver round trips, and a
// real tester's measuring time.
constexpr double kStepMarginSeconds = 10.0;
// `call 0`: the library has no bound of its own.
constexpr double kUnboundedCallSeconds = 120.0;
// How long a prompt waits for the operator unless its timeout= says.
constexpr double kPromptSeconds = 300.0;
// The deadline a step gets unless the plan or the command line sets one: its
// library waits, rounded up, and the margin.
double default_step_seconds(const Step &step);

}  // namespace korvane::plan

#endif
