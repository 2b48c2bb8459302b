// The upkeep of the report's summaries (schema version 5, docs/results.md):
// the statements that add the runs r that `runs_chosen` (an SQL condition)
// chooses to the counts. The same statements keep the summaries as each run
// is stored ("r.id = $1") and fill them from the runs already there, so that
// the two can never disagree. Each inserts in key order, so that stations
// that write the same summary rows at once take their locks in one order
// and never deadlock.
#ifndef KORVANE_TOOLS_STORE_SUMMARIES_H
#define KORVANE_TOOLS_STORE_SUMMARIES_H

#include <string>
#include <vector>

namespace korvane::store {

// The tables of the runs' figures, in the order they are kept:
// summary_runs, summary_failing, summary_steps, summary_quantities and,
// after it, summary_values, whose rows refer to its ids.
std::vector<std::string> figures_upkeep(const std::string &runs_chosen);
// The same in two parts: summary_runs, summary_failing and summary_steps;
// summary_quantities and summary_values.
std::vector<std::string> counts_upkeep(const std::string &runs_chosen);
std::vector<std::string> quantities_upkeep(const std::string &runs_chosen);
// A row's ARFCN as summary_quantities keys it (schema version 8): -1 for a
// row without one, since no column of a key is NULL.
std::string arfcn_key(const std::string &rows);
// summary_handsets: each handset's first run of each day and kind of run
// that counts in the yields, and its passed runs of that day.
std::string handsets_upkeep(const std::string &runs_chosen);

}  // namespace korvane::store

#endif
