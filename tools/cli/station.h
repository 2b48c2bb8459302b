// Handset after handset: a station runs the plan once per handset, asking for
// the next one on the terminal (or a fixed number of times, for automation),
// and ends with a summary of the session: runs and handsets by verdict,
// first-pass yield and the steps that failed most.
#ifndef KORVANE_TOOLS_STATION_H
#define KORVANE_TOOLS_STATION_H

#include <functional>
#include <istream>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "result/report.h"

namespace korvane::run {

// What the station needs to know of one run.
struct RunSummary {
  using Outcome = Verdict;  // a run's verdict: pass, fail, error or aborted
  Outcome outcome = Outcome::kPass;
  int exit_status = kExitPass;      // the run's exit status
  std::optional<std::string> imei;  // when the plan read a valid one
  std::vector<std::string> failed_steps;  // the steps with a failed or erroneous row
  // The records waiting in the outbox after the run was stored; unset
  // without --db and --outbox.
  std::optional<int> waiting_in_outbox;
};

struct StationOptions {
  // Runs this many times without asking; unset: asks after every run.
  std::optional<int> runs;
  // Asked before every run after the first: true (a stop request came while
  // the station waited for the next handset) ends the session.
  std::function<bool()> stop_requested;
};

struct StationSummary {
  int runs = 0;
  std::map<RunSummary::Outcome, int> runs_by_outcome;
  // Stopped (aborted) runs tested no handset to its end: they count among
  // the runs, not among the handsets, the yield or the failed steps.
  int stopped = 0;
  int handsets = 0;   // an IMEI is one handset; a run without one is a handset of its own
  std::map<RunSummary::Outcome, int> handsets_by_outcome;  // by each handset's last run
  int first_pass = 0;  // handsets that passed on their first run
  std::vector<std::pair<std::string, int>> most_failed;  // up to 5 steps, most runs first
  int exit_status = kExitPass;  // aborted if a run was aborted or a stop request ended the session, else the worst run's
  std::optional<int> waiting_in_outbox;  // after the last run, when it has one
};

// Calls `run_once` for each handset; after a run asks on `out` and reads a
// line from `in`: an empty line tests the next handset, "q" (or the end of
// the input) stops. An aborted run ends the session, and so does a stop
// request between runs; one that ends the read at the prompt is answered
// with "stopping: no handset is being tested". Prints the summary on `out` and returns it.
StationSummary run_station(const StationOptions &options, const std::function<RunSummary()> &run_once,
                           std::istream &in, std::ostream &out);

}  // namespace korvane::run

#endif
