// The judge: what a step read, against the limits in force, gives the step's
// rows with their verdicts. A pure function of its inputs: no driver, no
// clock.
#ifndef KORVANE_TOOLS_RUN_JUDGE_H
#define KORVANE_TOOLS_RUN_JUDGE_H

#include <string>
#include <vector>

#include "limits/limits.h"
#include "plan/plan.h"
#include "result/report.h"
#include "run/readings.h"

namespace korvane::run {

using limits::LimitSet;
using limits::Limits;
using plan::Step;
using result::Row;

// The rows of `step` from what it read; `started` is when the step began
// (seconds since the run began), each row then lasts until its reading ended.
std::vector<Row> judge(const Step &step, const Readings &readings, const LimitSet &limits, double started);

// The error-ratio limits a sensitivity search holds at each level.
struct SensitivityLimits {
  Limits class_ib, class_ii, fer;
};
SensitivityLimits sensitivity_limits_of(const Step &step, const LimitSet &limits);
// The reading has all three ratios, each within its limit.
bool meets(const ErrorRatios &ratios, const SensitivityLimits &limits);

// Why a call did not come up, from the state it ended in.
std::string call_failure(KvLong state);

// A 6-2-6-2 group IMEI as ReadImeiGSM writes it.
bool is_imei(const std::string &text);

}  // namespace korvane::run

#endif
