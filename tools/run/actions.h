// The step actions: one per kind of step, each the export calls that the
// step makes, giving what they read (readings.h) for the judge.
#ifndef KORVANE_TOOLS_RUN_ACTIONS_H
#define KORVANE_TOOLS_RUN_ACTIONS_H

#include <functional>
#include <map>
#include <optional>

#include "limits/limits.h"
#include "plan/plan.h"
#include "run/operator_prompter.h"
#include "run/readings.h"
#include "run/tester.h"

namespace korvane::run {

using bands::Band;
using bands::CellSettings;
using limits::LimitSet;
using plan::Step;

// When the handset on a band has followed what was changed in its call
// (bands/settling.h), in seconds since the run began.
struct Settling {
  std::optional<KvLong> pcl;  // the PCL last ordered on the band; none: not known
  double on_channel = 0.0;    // it is on the traffic channel ordered
  double transmitter = 0.0;   // and transmits at the power ordered
  double reports = 0.0;       // the tester holds its report of the level it receives now
};

// What the steps before this one left on the tester.
struct TesterState {
  std::map<Band, CellSettings> cells;  // each band's cell as last set up
  std::map<Band, std::string> cells_not_set_up;  // why, for a band whose last cell step failed
  std::optional<Band> call_band;       // the band a call is up on
  std::optional<KvLong> call_lost_in;  // the state a read showed when the call went
  // "call lost (state 2) during rxlevel", on the band it went on, until a call comes up again.
  std::string call_lost;
  Band call_lost_band = Band::kGsm900;
  std::map<Band, Settling> settling;

  const CellSettings &cell(Band band);
  // A state read on `band` that shows its call has gone.
  void follow(Band band, KvLong state);
};

struct ActionContext {
  Tester &tester;
  TesterState &state;
  const LimitSet &limits;  // a sensitivity search stops where the limits are exceeded
  std::function<bool()> stopping;  // the watchdog has stopped the run: a step's own loop ends early
  const CellCorrection *correction = nullptr;  // the station's losses (--losses); none: the plan's attenuations
  OperatorPrompter *prompter = nullptr;  // who answers a prompt; none: it answers itself
  double bound = 0.0;  // seconds the step may take: the operator's time, for a prompt
};

Readings take_action(const Step &step, ActionContext &context);

}  // namespace korvane::run

#endif
