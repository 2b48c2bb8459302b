#include "station/station.h"

#include <algorithm>
#include <iomanip>
#include <set>
#include <stdexcept>

namespace korvane::run {

namespace {

constexpr size_t kMostFailedShown = 5;

// Counts outcomes of runs and of handsets; a handset is its serial, else
// its IMEI, or the run's own number when the plan read none.
class Tally {
 public:
  void add(const RunSummary &run) {
    if (run.rework) {
      ++summary_.reworked;
      summary_.exit_status = std::max(summary_.exit_status, run.exit_status);
      return;
    }
    ++summary_.runs;
    ++summary_.runs_by_outcome[run.outcome];
    summary_.exit_status = std::max(summary_.exit_status, run.exit_status);
    if (run.waiting_in_outbox) summary_.waiting_in_outbox = run.waiting_in_outbox;
    if (run.outcome == RunSummary::Outcome::kAborted) {
      ++summary_.stopped;
      return;
    }
    const std::string handset = run.serial ? "serial " + *run.serial
                                : run.imei ? "imei " + *run.imei
                                           : "run " + std::to_string(summary_.runs);
    const auto [last, first_run] = last_outcome_.insert({handset, run.outcome});
    // The first-pass yield counts first attempts only: a handset that failed
    // at another station before is no first pass here.
    if (first_run && run.attempt.value_or(1) == 1) {
      ++summary_.first_attempts;
      if (run.outcome == RunSummary::Outcome::kPass) ++summary_.first_pass;
      values_.first_attempts.push_back(run.outcome == RunSummary::Outcome::kPass);
    }
    values_.measured.insert(values_.measured.end(), run.measured.begin(), run.measured.end());
    values_.step_times.insert(values_.step_times.end(), run.step_times.begin(), run.step_times.end());
    if (!first_run) last->second = run.outcome;
    if (run.outcome == RunSummary::Outcome::kPass && passed_.insert(handset).second) ++summary_.final_pass;
    for (const std::string &step : std::set<std::string>(run.failed_steps.begin(), run.failed_steps.end())) {
      ++failures_[step];
    }
  }

  StationSummary finish() {
    summary_.handsets = static_cast<int>(last_outcome_.size());
    for (const auto &[handset, outcome] : last_outcome_) ++summary_.handsets_by_outcome[outcome];
    summary_.most_failed.assign(failures_.begin(), failures_.end());
    std::stable_sort(summary_.most_failed.begin(), summary_.most_failed.end(),
                     [](const auto &a, const auto &b) { return a.second > b.second; });
    if (summary_.most_failed.size() > kMostFailedShown) summary_.most_failed.resize(kMostFailedShown);
    return summary_;
  }

  const SessionValues &values() const { return values_; }

 private:
  StationSummary summary_;
  SessionValues values_;
  std::map<std::string, RunSummary::Outcome> last_outcome_;
  std::map<std::string, int> failures_;
  std::set<std::string> passed_;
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
  const double yield = s.first_attempts ? 100.0 * s.first_pass / s.first_attempts : 0.0;
  out << "  first-pass yield: " << std::fixed << std::setprecision(1) << yield << " % ("
      << s.first_pass << " of " << s.first_attempts << " handsets passed on their first run)\n";
  const double final_yield = s.handsets ? 100.0 * s.final_pass / s.handsets : 0.0;
  out << "  final yield: " << final_yield << " % (" << s.final_pass << " of " << s.handsets
      << " handsets passed at some run)\n";
  if (s.reworked) out << "  sent to rework: " << s.reworked << " (the retest rule)\n";
  if (s.most_failed.empty()) {
    out << "  steps that failed most: none\n";
  } else {
    out << "  steps that failed most (runs):\n";
    for (const auto &[step, runs] : s.most_failed) out << "    " << std::setw(4) << runs << "  " << step << "\n";
  }
  if (s.waiting_in_outbox) out << "  records waiting in the outbox: " << *s.waiting_in_outbox << "\n";
  if (!s.line_unknown.empty()) out << "  the line's figures: " << s.line_unknown << "\n";
  if (s.alarms.empty()) {
    out << "  alarms: none\n";
  } else {
    out << "  alarms:\n";
    for (const Alarm &alarm : s.alarms) out << "    " << alarm.line() << "\n";
  }
}

// The session's alarms, and the line's when the station has its figures;
// a database that cannot be asked is said, the session's alarms stand.
void find_alarms(const StationOptions &options, const SessionValues &values, StationSummary &summary) {
  summary.alarms = session_alarms(values);
  // The database is asked only when the session holds enough to compare.
  const std::vector<StepKey> steps = steps_to_compare(values);
  if (options.line_figures && (!steps.empty() || values.first_attempts.size() >= kLeastValues)) {
    try {
      const std::vector<Alarm> line = line_alarms(values, options.line_figures(steps));
      summary.alarms.insert(summary.alarms.end(), line.begin(), line.end());
    } catch (const std::runtime_error &e) {
      // On one line of the summary: a client's message may run over several.
      std::string reason;
      for (const char c : std::string(e.what())) {
        const bool blank = c == '\n' || c == '\t' || c == ' ';
        if (!blank) reason += c;
        else if (!reason.empty() && reason.back() != ' ') reason += ' ';
      }
      if (!reason.empty() && reason.back() == ' ') reason.pop_back();
      summary.line_unknown = "not compared, the results database cannot be asked: " + reason;
    }
  }
  order_alarms(summary.alarms);
}

// Asks for the next handset on the terminal; the end of the input stops.
Start next_handset(std::istream &in, std::ostream &out) {
  out << kNextHandsetPrompt << ": " << std::flush;
  std::string answer;
  if (!std::getline(in, answer)) return Start{};
  return start_from_line(answer);
}

}  // namespace

std::vector<std::string> failed_steps(const std::vector<Row> &rows) {
  std::vector<std::string> steps;
  for (const Row &row : rows) {
    if (row.verdict != Verdict::kFail && row.verdict != Verdict::kError) continue;
    // The executor's row for a call found gone (run/executor.cpp) carries
    // the step it was found gone in; the call is what failed.
    const bool call_lost = row.name == "call lost";
    steps.push_back(call_lost || row.step.empty() ? row.name : row.step);
  }
  return steps;
}

Start start_from_line(const std::string &line) {
  const size_t first = line.find_first_not_of(" \t\r");
  if (first == std::string::npos) return Start{true, ""};
  const size_t last = line.find_last_not_of(" \t\r");
  const std::string word = line.substr(first, last - first + 1);
  if (word == "q" || word == "Q") return Start{};
  return Start{true, word};
}

StationSummary run_station(const StationOptions &options, const std::function<RunSummary(const Start &)> &run_once,
                           std::istream &in, std::ostream &out) {
  Tally tally;
  bool stopped = false;
  auto next = [&] { return options.next_start ? options.next_start() : next_handset(in, out); };
  auto stop_requested = [&options] { return options.stop_requested && options.stop_requested(); };
  Start start = options.start_first ? next() : options.first;
  // A start source of its own (the page's) answers a stop request with "stop".
  if (options.start_first && (start.test || options.next_start) && stop_requested()) {
    stopped = true;
    start.test = false;
  }
  for (int run = 1; start.test && (!options.runs || run <= *options.runs); ++run) {
    const RunSummary summary = run_once(start);
    tally.add(summary);
    if (options.alarms_changed) {
      std::vector<Alarm> alarms = session_alarms(tally.values());
      order_alarms(alarms);
      options.alarms_changed(alarms);
    }
    if (summary.outcome == RunSummary::Outcome::kAborted) break;
    const bool asked = !options.runs;
    start = asked ? next() : Start{run < *options.runs, ""};
    const bool more = start.test;
    // A stop request at the prompt ends the read at once (prompt_input).
    stopped = (more || asked) && stop_requested();
    if (stopped && asked) out << "\nstopping: no handset is being tested\n" << std::flush;
    if (!more || stopped) break;
  }
  StationSummary summary = tally.finish();
  if (stopped) summary.exit_status = kExitAborted;
  find_alarms(options, tally.values(), summary);
  if (options.alarms_changed) options.alarms_changed(summary.alarms);
  print_summary(summary, out);
  return summary;
}

StationSummary run_station(const StationOptions &options, const std::function<RunSummary()> &run_once,
                           std::istream &in, std::ostream &out) {
  return run_station(options, [&run_once](const Start &) { return run_once(); }, in, out);
}

}  // namespace korvane::run
