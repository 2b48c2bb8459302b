// A test plan: the steps korvane-run takes, one per line of a plan file
// (format in docs/plan-format.md), or the default handset test.
#ifndef KORVANE_TOOLS_PLAN_H
#define KORVANE_TOOLS_PLAN_H

#include <istream>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <korvane/korvane.h>

#include "bands/bands.h"
#include "limits/frame_counts.h"
#include "limits/limits.h"

namespace korvane::plan {

using bands::Band;
using bands::CellSettings;
using limits::LimitOverride;
using limits::LimitSet;
using limits::Quantity;

// Makes `band` the band the following steps work on.
struct SelectBand {
  Band band;
};

// Configures the cell of the current band (settings not named keep the
// band's defaults).
struct ConfigureCell {
  CellSettings cell;
};

// Calls the mobile; `attempts` bounds the library's wait (0: no bound, the
// step's deadline alone ends it).
struct CallMobile {
  KvInt attempts = 3;
};

// Sets each power control level in turn and measures the transmit power.
struct MeasurePower {
  std::vector<KvLong> pcls;
};

struct MeasureModulation {};
struct MeasureRxLevel {};

// Class Ib and class II bit error ratios and the frame error ratio at a
// level; by default over the frames the built-in FER limit needs
// (limits/frame_counts.h).
struct MeasureErrorRatios {
  double level_dbm = -102.0;
  KvLong frames = limits::default_error_frames();
};

// Lowers the level from `from_dbm` towards `to_dbm` in `step_db` steps while
// the error ratios stay within their limits.
struct SearchSensitivity {
  double from_dbm = 0.0;
  double to_dbm = 0.0;
  double step_db = 1.0;
  KvLong frames = limits::default_error_frames();
};

struct ReadImei {};

// Hands the call over to another band, which becomes the current band.
struct Handover {
  Band target;
};

struct ReleaseCall {};
struct SwitchOff {};

// Moves the traffic channel of the band in force (the call's, when one is up)
// and, when given, its level; the external attenuations follow the channel.
struct ChangeChannel {
  KvLong tch_channel = 0;
  std::optional<double> tch_level_dbm;
};

// Shows `text` to the operator (on the page, at the terminal) and waits for
// them to continue: a manual step of the bench, such as closing the shield box.
struct OperatorPrompt {
  std::string text;
};

using Action = std::variant<SelectBand, ConfigureCell, CallMobile, MeasurePower,
                            MeasureModulation, MeasureRxLevel, MeasureErrorRatios,
                            SearchSensitivity, ReadImei, Handover, ReleaseCall, SwitchOff, ChangeChannel,
                            OperatorPrompt>;

struct Step {
  Action action;
  // The band the step works on: the one in force when it starts (for a
  // handover, the band the call leaves).
  Band band = Band::kGsm900;
  int line = 0;      // line in the plan file; 0 in the default plan
  std::string text;  // the step as written, without comment or extra blanks
  std::optional<double> timeout;  // `timeout=SECONDS`: the step's own deadline
  // `low=`, `high=`, `QUANTITY.low=`, `QUANTITY.high=`: the step's own limits,
  // over those of the limits file.
  std::vector<std::pair<Quantity, LimitOverride>> limits;

  // The step's own change to the limits of `quantity` (none when it has none).
  LimitOverride limits_of(Quantity quantity) const;
};


struct Plan {
  std::string source;  // the file name, or "default plan"
  Band start_band = Band::kGsm900;  // the band before the first `band` step
  std::vector<Step> steps;
};

// The typical handset test on `band`: cell set-up, call, transmit power at
// three levels, modulation, receive level, error ratios at the reference
// sensitivity level `reference_dbm` (that of the handset's class on the
// band), IMEI, release and switch-off.
Plan default_plan(Band band, double reference_dbm);
// The text default_plan(band, reference_dbm) reads.
std::string default_plan_text(Band band, double reference_dbm);

// Reads a plan; `band` is the band until a `band` step changes it. On a bad
// line the error reads "FILE:LINE: what is wrong". The steps' kinds are in
// step_kinds.h.
struct PlanError {
  std::string message;
};
std::variant<Plan, PlanError> parse_plan(std::istream &in, const std::string &file_name, Band band);

// "FILE:LINE: low 40 is above high 35 for power on GSM900 PCL 5" for the
// first step whose own limits, over `limits`, leave a low limit above the
// high one; "" when there is none. Checked before the tester opens, as the
// limits file's own lines are.
std::string check_step_limits(const Plan &plan, const LimitSet &limits);

// The bands whose sessions the plan uses, in order of first use.
std::vector<Band> bands_used(const Plan &plan);

// The plan's `prompt` steps, in order.
std::vector<const Step *> prompts_of(const Plan &plan);

}  // namespace korvane::plan

#endif
