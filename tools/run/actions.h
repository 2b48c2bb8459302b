// The step actions: one per kind of step, each the export calls that the
// step makes, giving what they read (readings.h) for the judge.
#ifndef KORVANE_TOOLS_RUN_ACTIONS_H
#define KORVANE_TOOLS_RUN_ACTIONS_H

#include <functional>
#include <map>
#include <optional>

#include "limits/limits.h"
#include "plan/plan.h"
#include "run/readings.h"
#include "run/tester.h"

namespace korvane::run {

// What the steps before this one left on the tester.
struct TesterState {
  std::map<Band, CellSettings> cells;  // each band's cell as last set up
  std::optional<Band> call_band;       // the band a call is up on

  const CellSettings &cell(Band band);
  // A state read on `band` that shows its call has gone.
  void follow(Band band, KvLong state);
};

struct ActionContext {
  Tester &tester;
  TesterState &state;
  const LimitSet &limits;  // a sensitivity search stops where the limits are exceeded
  std::function<bool()> stopping;  // the watchdog has stopped the run: a step's own loop ends early
};

Readings take_action(const Step &step, ActionContext &context);

}  // namespace korvane::run

#endif
