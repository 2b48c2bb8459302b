/*
 * Turns a session's runs, handed over one at a time, into the counts of its summary. Tally::add
 * raises plain counters at once and records outcomes by handset and failures by step in maps;
 * Tally::figures copies the counters and derives the rest from those maps, so it can be asked
 * after any run. Runs must be added in the order they happened, since first attempts and last
 * outcomes depend on it.
 */
#include "station/tally.h"

#include <algorithm>

namespace korvane::station {

namespace {

constexpr size_t kMostFailedShown = 5;

}  // namespace

std::vector<std::string> failed_steps(const std::vector<Row> &rows) {
  // Two failed rows of one step give its name twice here; Tally::add counts it once per run.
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

int TallyFigures::runs_with(RunSummary::Outcome outcome) const {
  const auto it = runs_by_outcome.find(outcome);
  return it == runs_by_outcome.end() ? 0 : it->second;
}

void Tally::add(const RunSummary &run) {
  if (run.rework) {
    ++figures_.reworked;
    return;
  }
  if (run.outcome == RunSummary::Outcome::kRefused) {
    ++figures_.refused;
    return;
  }
  ++figures_.runs;
  ++figures_.runs_by_outcome[run.outcome];
  if (run.outcome == RunSummary::Outcome::kAborted) {
    ++figures_.stopped;
    return;
  }
  // The run counter is already raised, so a third run without serial or IMEI becomes "run 3", a
  // handset of its own. The prefixes keep a serial apart from an IMEI of the same digits.
  const std::string handset = run.serial ? "serial " + *run.serial
                              : run.imei ? "imei " + *run.imei
                                         : "run " + std::to_string(figures_.runs);
  const auto [last, first_run] = last_outcome_.insert({handset, run.outcome});
  if (!first_run) last->second = run.outcome;
  // A handset new to this tally but on attempt 2 is left out of the first-pass yield altogether.
  if (first_run && run.attempt.value_or(1) == 1) {
    ++figures_.first_attempts;
    if (run.outcome == RunSummary::Outcome::kPass) ++figures_.first_pass;
    values_.first_attempts.push_back(run.outcome == RunSummary::Outcome::kPass);
  }
  // Fail, pass, pass raises final_pass once, at the second run; a later failure does not lower it.
  if (run.outcome == RunSummary::Outcome::kPass && passed_.insert(handset).second) ++figures_.final_pass;
  values_.add(run.measured, run.step_times);
  for (const std::string &step : std::set<std::string>(run.failed_steps.begin(), run.failed_steps.end())) {
    ++failures_[step];
  }
}

TallyFigures Tally::figures() const {
  TallyFigures figures = figures_;
  figures.handsets = static_cast<int>(last_outcome_.size());
  for (const auto &[handset, outcome] : last_outcome_) ++figures.handsets_by_outcome[outcome];
  figures.most_failed.assign(failures_.begin(), failures_.end());
  // The map hands the steps over by name and the stable sort keeps that order among equals: a 2, b
  // 3, c 2 becomes b, a, c.
  std::stable_sort(figures.most_failed.begin(), figures.most_failed.end(),
                   [](const auto &a, const auto &b) { return a.second > b.second; });
  if (figures.most_failed.size() > kMostFailedShown) figures.most_failed.resize(kMostFailedShown);
  return figures;
}

}  // namespace korvane::station
