// What the figures make of a run and of its rows, each spelled once here as
// SQL both databases understand. The views of schema version 6 are built
// from these (docs/results.md), and korvane-report and the store's queries
// read the views:
//   run_facts   every run, with its handset, day, kind (and whether it is a
//               bench run) and time slot
//   row_facts   every row, with its time slot and its value near the limits
//   yield_runs  the runs of run_facts that count in the handsets and yields
//               (version 9: production runs only)
// The index runs_handset and the summaries' upkeep are built from them too:
// the index's expression must be the view's for the planner to use it, and
// the migration to version 5 fills the summaries before the views exist.
//
// Each term takes the alias of its table, or "" for its bare columns.
#ifndef KORVANE_TOOLS_STORE_RUN_FACTS_H
#define KORVANE_TOOLS_STORE_RUN_FACTS_H

#include <string>

namespace korvane::store::facts {

// A verdict's name (record/record_format.h) as an SQL string.
std::string quoted(const char *verdict);

// A handset is its serial, else its IMEI, else the run (docs/station.md).
std::string handset(const std::string &runs);
// The day of a run: the date of its start (record times are UTC).
std::string day(const std::string &runs);
// The kind of a run, as kDry, kSimulated or kBench: a dry run, a run against
// the simulated tester (a resource that starts with SIM), or a bench run.
constexpr const char *kDry = "dry";
constexpr const char *kSimulated = "simulated";
constexpr const char *kBench = "bench";
std::string kind(const std::string &runs);
// Whether a run is a bench run, as two conditions the planner estimates
// from the columns' statistics (a test of kind() it cannot estimate).
std::string bench(const std::string &runs);

// A production run: not one of the station's own (a calibration or a
// golden check, run_kind), which measure the station, not a handset.
constexpr const char *kProduction = "production";
std::string production(const std::string &runs);
// A run of the figures: a production run that neither the retest rule
// (REWORK) nor the station (REFUSED: it may not test handsets) refused.
std::string tested(const std::string &runs);
// A run that counts in the handsets and the yields: tested, and not stopped
// (ABORTED: it tested no handset to its end).
std::string counts_in_yields(const std::string &runs);

// The 10-ms bin of a duration in seconds (an expression): its whole part of
// hundredths, -1 outside [0, 10^7) s, which the step times leave out. The
// view time_slot_width gives the bin's width in seconds.
constexpr int kTimeSlotsPerSecond = 100;
std::string time_slot(const std::string &seconds);

// A measured row's value when it lies within twice its tolerance of its
// limits (any value of a one-sided quantity, or of limits beyond 1e300),
// else NULL: the window of the quantity's histogram in the report.
std::string near_value(const std::string &rows);

}  // namespace korvane::store::facts

#endif
