/*
 * Holds the table that describes the kinds of step, and the lookups and texts drawn from it. A row
 * joins a keyword to the functions that read the step, estimate its waits and word its progress
 * line; the reading function hands over to a StepParser method. A plan word finds its row by
 * keyword, a parsed action by its position in the Action variant, so rows and alternatives must
 * stand in the same order. The default deadline of a step comes from its row's estimate plus a
 * fixed margin.
 */
#include "plan/step_kinds.h"

#include <algorithm>
#include <cmath>

#include "bands/settling.h"
#include "plan/step_parser.h"
#include "util/text.h"

namespace korvane::plan {

using bands::band_label;
using bands::is_pcl;
using bands::kChannelChangeSeconds;
using bands::kReportSettlingSeconds;
using bands::power_settling_seconds;
using util::fixed;
using util::lower;
using util::seconds_shown;

namespace {

// std::get throws on the wrong alternative. Rows rely on kind_of having picked them by the
// action's index, so that each function meets its own type.
template <typename A>
const A &as(const Action &action) {
  return std::get<A>(action);
}

// With no waits the default deadline is the margin alone, 10 s.
double no_waits(const Action &) { return 0.0; }

// A reading of the handset's transmitter or receiver after a channel change.
double on_channel_waits(const Action &) { return kChannelChangeSeconds; }

// A retry for each PCL, and the handset settling on it: the first may come
// from any other. The action does not say its band: the longest of the
// bands whose PCLs they are.
double power_waits(const Action &action) {
  const auto &pcls = as<MeasurePower>(action).pcls;
  double settling = 0.0;
  for (const Band band : {Band::kGsm850, Band::kGsm900, Band::kDcs1800, Band::kPcs1900}) {
    // A band that lacks one of the PCLs is passed over. The parser has checked the list against
    // the step's band, so a parsed step fits at least that one.
    if (!std::all_of(pcls.begin(), pcls.end(), [&](KvLong pcl) { return is_pcl(band, pcl); })) continue;
    double seconds = 0.0;
    std::optional<KvLong> before;
    for (const KvLong pcl : pcls) {
      seconds += power_settling_seconds(band, before, pcl);
      before = pcl;
    }
    // Keeps the slowest band's total, so the estimate is not too short whichever band the step
    // runs on.
    settling = std::max(settling, seconds);
  }
  // Three PCLs allow 3 x 1 s of retries on top of the settling time.
  return pcls.size() * kPowerRetrySeconds + settling;
}

std::string seconds_text(double seconds) { return seconds_shown(seconds); }

// Row order is part of the contract: kind_of indexes this table with the variant's index, so a row
// out of place would give a step another kind's functions. Fields are filled by position, and the
// final waits_on_operator is left at false except in the prompt row. Keywords must be lower case,
// since kind_named compares them with a lowered word.
const std::vector<StepKind> kKinds{
    {"band", "band B", "", {}, false, false, [](StepParser &p) { return p.select_band(); }, no_waits,
     [](const Step &step, double) { return std::string("working on ") + band_label(as<SelectBand>(step.action).band); }},
    {"cell", "cell [key=value ...]", "configure", {}, false, false, [](StepParser &p) { return p.configure_cell(); },
     [](const Action &a) { return as<ConfigureCell>(a).cell.random_lac ? 1.0 : 0.0; },
     [](const Step &step, double) {
       return std::string("setting up the ") + band_label(step.band) + " cell" +
              (as<ConfigureCell>(step.action).cell.random_lac ? " (waits 1 s after drawing the LAC)" : "");
     }},
    // The attempt rule: N counted passes and one more, for the
    // synchronisation and again for the call, each pass 5 s.
    {"call", "call [N]", "call", {}, false, true, [](StepParser &p) { return p.call(); },
     [](const Action &a) {
       // For `call 0` the margin is subtracted here because default_step_seconds adds it back: 120
       // - 10 + 10 leaves the intended 120 s. `call 3` gives 2 x (3 + 1) x 5 = 40 s, and a
       // deadline of 50 s.
       const KvInt attempts = as<CallMobile>(a).attempts;
       return attempts == 0 ? kUnboundedCallSeconds - kStepMarginSeconds : 2.0 * (attempts + 1) * 5.0;
     },
     // The library polls every 5 s until the handset has synchronised and
     // answered; what bounds the step is its deadline.
     [](const Step &, double bound) {
       return "calling the mobile: up to " + seconds_text(bound) + " s for it to synchronise and answer";
     }},
    {"power", "power PCL ...", "power", {Quantity::kPower, Quantity::kPowerStep}, true, true, [](StepParser &p) { return p.power(); },
     power_waits,
     [](const Step &, double) {
       return std::string("measuring the transmit power at each PCL, once the handset has taken it up");
     }},
    {"modulation", "modulation", "phase_error_rms",
     {Quantity::kPhaseErrorRms, Quantity::kPhaseErrorPeak, Quantity::kFrequencyError}, true, true,
     [](StepParser &p) { return p.bare_in_call<MeasureModulation>(); }, on_channel_waits,
     [](const Step &, double) { return std::string("measuring the phase and frequency error"); }},
    {"rxlevel", "rxlevel", "rx_level", {Quantity::kRxLevel}, true, true,
     [](StepParser &p) { return p.bare_in_call<MeasureRxLevel>(); },
     // A report of the level in force after a channel change, the library's
     // wait before its read among it, and its wait before a second read.
     [](const Action &) {
       return kChannelChangeSeconds + kReportSettlingSeconds + kRxLevelDelaySeconds;
     },
     [](const Step &, double) {
       return std::string("reading the receive level the handset reports, once it reports the level in force");
     }},
    {"errors", "errors LEVEL [frames=N]", "class_ib_ber",
     {Quantity::kClassIbBer, Quantity::kClassIiBer, Quantity::kFer}, true, true,
     [](StepParser &p) { return p.error_ratios(); },
     [](const Action &a) { return on_channel_waits(a) + as<MeasureErrorRatios>(a).frames * kFrameSeconds; },
     [](const Step &step, double) {
       const auto &e = as<MeasureErrorRatios>(step.action);
       return "measuring error ratios over " + std::to_string(e.frames) + " frames at " + fixed(e.level_dbm) + " dBm";
     }},
    {"sensitivity", "sensitivity FROM TO [step=DB] [frames=N]", "sensitivity",
     {Quantity::kSensitivity, Quantity::kClassIbBer, Quantity::kClassIiBer, Quantity::kFer}, true, true,
     [](StepParser &p) { return p.sensitivity(); },
     [](const Action &a) {
       const auto &s = as<SearchSensitivity>(a);
       // Both ends count: -100 to -104 in steps of 1 is 4 + 1 = 5 levels. The 1e-9 makes up for
       // rounding in the division: -100 to -100.3 in steps of 0.1 comes out just under 3, and
       // without it floor would lose a level.
       const double levels = std::floor((s.from_dbm - s.to_dbm) / s.step_db + 1e-9) + 1.0;
       // Assumes that the search goes all the way down: 4 levels of 100 frames take 400 x 0.004615
       // = 1.846 s, plus the channel change.
       return on_channel_waits(a) + levels * s.frames * kFrameSeconds;
     },
     [](const Step &step, double) {
       const auto &s = as<SearchSensitivity>(step.action);
       return "lowering the level from " + fixed(s.from_dbm) + " to " + fixed(s.to_dbm) + " dBm in " +
              fixed(s.step_db) + " dB steps, " + std::to_string(s.frames) + " frames each";
     }},
    {"imei", "imei", "imei", {}, true, true, [](StepParser &p) { return p.bare_in_call<ReadImei>(); }, no_waits,
     [](const Step &, double) { return std::string("reading the IMEI"); }},
    {"handover", "handover B", "handover", {}, true, true, [](StepParser &p) { return p.handover(); }, no_waits,
     [](const Step &step, double) {
       return std::string("handing the call over to ") + band_label(as<Handover>(step.action).target);
     }},
    {"release", "release", "release", {}, false, false, [](StepParser &p) { return p.bare_ending_call<ReleaseCall>(); },
     no_waits, [](const Step &, double) { return std::string("releasing the call"); }},
    {"switchoff", "switchoff", "switch_off", {}, false, false,
     [](StepParser &p) { return p.bare_ending_call<SwitchOff>(); }, no_waits,
     [](const Step &, double) { return std::string("switching the cell off"); }},
    {"channel", "channel TCH [level=DBM]", "channel", {}, false, false,
     [](StepParser &p) { return p.change_channel(); }, no_waits,
     [](const Step &step, double) {
       const auto &c = as<ChangeChannel>(step.action);
       return "moving the traffic channel to " + std::to_string(c.tch_channel) +
              (c.tch_level_dbm ? " at " + fixed(*c.tch_level_dbm) + " dBm" : std::string());
     }},
    {"prompt", "prompt \"TEXT\"", "prompt", {}, false, false, [](StepParser &p) { return p.prompt(); }, no_waits,
     [](const Step &, double bound) {
       // The bound shown is the deadline passed in, so a prompt with its own timeout= can announce
       // that instead of the default.
       return "waiting up to " + seconds_text(bound) + " s for the operator to continue (Enter, or Continue on the page)";
     },
     true},
};

}  // namespace

const std::vector<StepKind> &step_kinds() { return kKinds; }

// at() throws when the index has no row, as when an alternative is added to Action without one
// here.
const StepKind &kind_of(const Action &action) { return kKinds.at(action.index()); }

// The pointer leads into the static table, so callers may keep it and must not free it.
const StepKind *kind_named(std::string_view keyword) {
  const std::string lowered = lower(keyword);
  for (const StepKind &kind : kKinds) {
    if (kind.keyword == lowered) return &kind;
  }
  return nullptr;
}

std::string step_usage(std::size_t width) {
  std::string text, line;
  for (const StepKind &kind : kKinds) {
    const std::string item = std::string(kind.usage);
    // The 3 is the length of " | ": at width 80, a line of 70 takes an item of 7 but not one of 8.
    // An item too long for the width still gets a line to itself, unbroken.
    if (!line.empty() && line.size() + 3 + item.size() > width) {
      text += line + "\n";
      line.clear();
    }
    line += (line.empty() ? "  " : " | ") + item;
  }
  // The last line is still in `line` when the loop ends, so it is added here.
  return text + line + "\n";
}

std::string step_keywords() {
  std::string list;
  for (const StepKind &kind : kKinds) list += (list.empty() ? "" : ", ") + std::string(kind.keyword);
  return list;
}

double default_step_seconds(const Step &step) {
  // Comes first because a prompt's row reports no library waits, and the sum below would leave the
  // operator just 10 s.
  if (kind_of(step.action).waits_on_operator) return kPromptSeconds;
  // Waits of 2.3 s round up to 3 and give a deadline of 13 s.
  return std::ceil(kind_of(step.action).library_waits(step.action)) + kStepMarginSeconds;
}

}  // namespace korvane::plan
