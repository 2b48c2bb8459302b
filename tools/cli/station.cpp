/*
 * Runs a test callback once per handset and totals the results of the session. run_station drives
 * the loop: each run's summary goes into a Tally, then either the prompt or the fixed run count
 * decides whether another follows. After the loop the Tally is finished once, a stop request may
 * override its exit status, and the summary is printed and returned.
 */
#include "cli/station.h"

#include <algorithm>
#include <iomanip>
#include <set>


namespace korvane::run {

namespace {

constexpr size_t kMostFailedShown = 5;

// Counts outcomes of runs and of handsets; a handset is its IMEI, or the
// run's own number when the plan read none.
class Tally {
 public:
  // An aborted run adds to the run counts and the exit status, then returns before it can touch
  // the handset, yield or step figures.
  void add(const RunSummary &run) {
    ++summary_.runs;
    ++summary_.runs_by_outcome[run.outcome];
    summary_.exit_status = std::max(summary_.exit_status, run.exit_status);
    if (run.waiting_in_outbox) summary_.waiting_in_outbox = run.waiting_in_outbox;
    if (run.outcome == RunSummary::Outcome::kAborted) {
      ++summary_.stopped;
      return;
    }
    // The prefixes keep the two kinds of key apart. The run count is already raised here, so a
    // third run without an IMEI becomes "run 3" and matches no earlier handset.
    const std::string handset = run.imei ? "imei " + *run.imei : "run " + std::to_string(summary_.runs);
    // insert leaves an existing entry alone, so a handset that fails and then passes ends as
    // passed but never adds to first_pass.
    const auto [last, first_run] = last_outcome_.insert({handset, run.outcome});
    if (first_run) {
      if (run.outcome == RunSummary::Outcome::kPass) ++summary_.first_pass;
    } else {
      last->second = run.outcome;
    }
    // The set drops repeated names, so a step that failed in three rows of one run counts once.
    for (const std::string &step : std::set<std::string>(run.failed_steps.begin(), run.failed_steps.end())) {
      ++failures_[step];
    }
  }

  StationSummary finish() {
    summary_.handsets = static_cast<int>(last_outcome_.size());
    // Adds to the stored summary, so a second call would double these counts.
    for (const auto &[handset, outcome] : last_outcome_) ++summary_.handsets_by_outcome[outcome];
    summary_.most_failed.assign(failures_.begin(), failures_.end());
    // The map hands the steps over in name order, and the stable sort keeps that order among equal
    // counts.
    std::stable_sort(summary_.most_failed.begin(), summary_.most_failed.end(),
                     [](const auto &a, const auto &b) { return a.second > b.second; });
    if (summary_.most_failed.size() > kMostFailedShown) summary_.most_failed.resize(kMostFailedShown);
    return summary_;
  }

 private:
  StationSummary summary_;
  std::map<std::string, RunSummary::Outcome> last_outcome_;
  std::map<std::string, int> failures_;
};

std::string by_outcome(const std::map<RunSummary::Outcome, int> &counts, bool with_aborted = true) {
  auto count = [&counts](RunSummary::Outcome outcome) {
    const auto it = counts.find(outcome);
    return std::to_string(it == counts.end() ? 0 : it->second);
  };
  return count(RunSummary::Outcome::kPass) + " passed, " + count(RunSummary::Outcome::kFail) +
         " failed, " + count(RunSummary::Outcome::kError) + " errored" +
         (with_aborted ? ", " + count(RunSummary::Outcome::kAborted) + " aborted" : "");
}

void print_summary(const StationSummary &s, std::ostream &out) {
  out << "Station summary\n"
      << "  runs: " << s.runs << " (" << by_outcome(s.runs_by_outcome) << ")\n"
      << "  handsets tested: " << s.handsets << " (" << by_outcome(s.handsets_by_outcome, false)
      << ", by their last run)\n";
  if (s.stopped > 0) out << "  stopped runs: " << s.stopped << " (no handset tested to the end: not counted above)\n";
  const double yield = s.handsets ? 100.0 * s.first_pass / s.handsets : 0.0;
  out << "  first-pass yield: " << std::fixed << std::setprecision(1) << yield << " % ("
      << s.first_pass << " of " << s.handsets << " handsets passed on their first run)\n";
  if (s.most_failed.empty()) {
    out << "  steps that failed most: none\n";
  } else {
    out << "  steps that failed most (runs):\n";
    for (const auto &[step, runs] : s.most_failed) out << "    " << std::setw(4) << runs << "  " << step << "\n";
  }
  if (s.waiting_in_outbox) out << "  records waiting in the outbox: " << *s.waiting_in_outbox << "\n";
}

// Asks for the next handset: true for Enter, false for q or the end of the input.
bool next_handset(std::istream &in, std::ostream &out) {
  out << "Next handset: Enter to test, q to stop: " << std::flush;
  std::string answer;
  if (!std::getline(in, answer)) return false;
  const size_t first = answer.find_first_not_of(" \t\r");
  // A blank line, or one holding just the "\r" of a CRLF ending, goes on; so does other text
  // unless its first visible character is q.
  return first == std::string::npos || (answer[first] != 'q' && answer[first] != 'Q');
}

}  // namespace

StationSummary run_station(const StationOptions &options, const std::function<RunSummary()> &run_once,
                           std::istream &in, std::ostream &out) {
  Tally tally;
  bool stopped = false;
  for (int run = 1; !options.runs || run <= *options.runs; ++run) {
    const RunSummary summary = run_once();
    tally.add(summary);
    if (summary.outcome == RunSummary::Outcome::kAborted) break;
    const bool asked = !options.runs;
    // With a fixed count of 3, this is false after run 3 and the stop request is not consulted, so
    // a completed series keeps its own exit status.
    const bool more = asked ? next_handset(in, out) : run < *options.runs;
    // A stop request at the prompt ends the read at once (prompt_input).
    stopped = (more || asked) && options.stop_requested && options.stop_requested();
    if (stopped && asked) out << "\nstopping: no handset is being tested\n" << std::flush;
    if (!more || stopped) break;
  }
  StationSummary summary = tally.finish();
  if (stopped) summary.exit_status = kExitAborted;
  print_summary(summary, out);
  return summary;
}

}  // namespace korvane::run
