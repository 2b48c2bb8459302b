/*
 * Collects the figure of each benchmark run while the usual console table is printed, then sets
 * them against fixed goals. The reporter stores each run under its registered name, and the
 * printing functions look it up by the names that main.cpp put in the Summary, so the two must
 * agree. Printing therefore has to come after the benchmarks have run. A benchmark without a
 * figure, for example one left out by a filter, loses its line or section and does not stop the
 * rest. Memory figures and the driver call count come straight from the Summary, as they are
 * measured outside the benchmark runs.
 */
#include "bench/summary.h"

#include <cstdio>

namespace bench {

namespace {

// Each goal has its own unit, given in its name, and is an upper limit that must be undercut: a
// value equal to the goal is reported as missed.
constexpr double kAddedNsPerDriverCallGoal = 10.0;
constexpr double kMedianOvershootGoalUs = 500.0;
constexpr double kTypicalTestWallGoalMs = 10.0;
constexpr double kCalibrationWallGoalS = 1.0;

const char *verdict(bool met) { return met ? "ok" : "MISSED"; }

// A counter that the run did not set reads as 0.0, so callers cannot tell it from a measured zero.
double counter(const Figure &figure, const std::string &name) {
  const auto it = figure.counters.find(name);
  return it == figure.counters.end() ? 0.0 : it->second;
}

void print_overhead(const SummaryReporter &reporter, const std::vector<OverheadPair> &pairs) {
  std::printf("\n1. Per-export overhead against the null driver (goal: library adds < %.0f ns"
              " per driver call)\n", kAddedNsPerDriverCallGoal);
  std::printf("   %-31s %-33s %6s %10s %10s %7s %12s\n", "family", "export, path", "calls",
              "library ns", "direct ns", "ratio", "added/call");
  for (const OverheadPair &pair : pairs) {
    const Figure *library = reporter.find(pair.library_run);
    const Figure *direct = reporter.find(pair.direct_run);
    // Both halves are needed for a ratio, so a filter that selects only the library or only the
    // direct run drops the row.
    if (library == nullptr || direct == nullptr) continue;
    // With 130 ns through the library, 90 ns direct and 8 driver calls, the library adds 40 / 8 =
    // 5.0 ns per call and meets the goal, at a ratio of 1.44. Timing noise can make the difference
    // negative. The call count must not be zero.
    const double added = (library->real_ns - direct->real_ns) / pair.driver_calls;
    std::printf("   %-31s %-33s %6d %10.1f %10.1f %7.2f %9.1f ns %s\n", pair.family.c_str(),
                pair.operation.c_str(), pair.driver_calls, library->real_ns, direct->real_ns,
                library->real_ns / direct->real_ns, added,
                verdict(added < kAddedNsPerDriverCallGoal));
  }
}

void print_waits(const SummaryReporter &reporter, const std::vector<std::string> &runs) {
  std::printf("\n2. Wait accuracy in real time (goal: median overshoot < %.1f ms)\n",
              kMedianOvershootGoalUs / 1000.0);
  for (const std::string &run : runs) {
    const Figure *figure = reporter.find(run);
    if (figure == nullptr) continue;
    const double seconds = counter(*figure, "seconds");
    const double median = counter(*figure, "overshoot_median_us");
    const double maximum = counter(*figure, "overshoot_max_us");
    // The counters are in microseconds and the wait in seconds: a median of 150 over a 0.1 s wait
    // prints as 0.150 ms and 150 / 100000 * 100 = 0.15 %.
    std::printf("   wait %.1f s: overshoot median %.3f ms (%.2f %% of the wait), max %.3f ms  %s\n",
                seconds, median / 1000.0, median / (seconds * 1e6) * 100.0, maximum / 1000.0,
                verdict(median < kMedianOvershootGoalUs));
  }
}

void print_typical_test(const SummaryReporter &reporter, const Summary &summary) {
  const Figure *figure = reporter.find(summary.typical_test_run);
  if (figure == nullptr) return;
  const double wall_s = figure->real_ns / 1e9;
  // Already an average per iteration, like the wall time, so the two can be divided: 60 simulated
  // seconds in 0.002 s of wall time give 30000 per wall second.
  const double simulated_s = counter(*figure, "simulated_s");
  std::printf("\n3. The typical test (korvane-run's default plan) against the simulator in virtual"
              " time (goal: < %.0f ms wall per test)\n", kTypicalTestWallGoalMs);
  std::printf("   wall %.3f ms per test  %s\n", wall_s * 1e3,
              verdict(wall_s * 1e3 < kTypicalTestWallGoalMs));
  std::printf("   simulated %.1f s per test: %.0f simulated seconds per wall second\n",
              simulated_s, simulated_s / wall_s);
  // The count is zero when the traced run did not pass; the line is then left out.
  if (summary.driver_calls_per_typical_test > 0) {
    std::printf("   %zu driver calls per test: %.0f driver calls per wall second\n",
                summary.driver_calls_per_typical_test,
                static_cast<double>(summary.driver_calls_per_typical_test) / wall_s);
  }
}

void print_calibration(const SummaryReporter &reporter, const Summary &summary) {
  const Figure *figure = reporter.find(summary.calibration_run);
  if (figure == nullptr) return;
  const double wall_s = figure->real_ns / 1e9;
  std::printf("\n5. korvane-run --calibrate of two bands (GSM900, DCS1800) as a dry run"
              " (goal: < %.0f s wall)\n", kCalibrationWallGoalS);
  std::printf("   wall %.1f ms  %s\n", wall_s * 1e3, verdict(wall_s < kCalibrationWallGoalS));
  std::printf("   on a bench: %.0f s (the dry run's estimate)\n", counter(*figure, "simulated_s"));
}

void print_memory(const MemoryFigures &memory) {
  std::printf("\n4. Memory\n");
  // Both values are needed. main.cpp fills them together, or neither when allocation counting is
  // not supported.
  if (!memory.allocations_over_every_export || !memory.simulator_bytes_per_tester) {
    std::printf("   not measured in this build (the sanitizers own the allocator)\n");
    return;
  }
  const std::size_t count = *memory.allocations_over_every_export;
  std::printf("   heap allocations over one call of each of the 50 exports: %zu (goal: 0)  %s\n",
              count, verdict(count == 0));
  std::printf("   simulator heap per open tester with its four band sessions: %.0f bytes\n",
              *memory.simulator_bytes_per_tester);
}

}  // namespace

// The base class is called first, so the console table still appears.
void SummaryReporter::ReportRuns(const std::vector<Run> &runs) {
  ConsoleReporter::ReportRuns(runs);
  for (const Run &run : runs) {
    // Aggregates such as the mean of repeated runs are skipped. With repetitions, each run
    // replaces the one before under the same name, and the last one stands.
    if (run.run_type != Run::RT_Iteration) continue;
    Figure figure;
    // The adjusted time is per iteration in the run's own unit, and the multiplier is that unit's
    // count per second: 100.2 ms / 1e3 * 1e9 gives 1.002e8 ns. Without this step, runs registered
    // in different units could not be compared.
    figure.real_ns = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
    for (const auto &[name, value] : run.counters) figure.counters[name] = value.value;
    figures_[run.run_name.function_name] = figure;  // the registered name, without suffixes
  }
}

// The pointer leads into the reporter's own map, so it is valid only as long as the reporter;
// nullptr means that no such run was kept.
const Figure *SummaryReporter::find(const std::string &name) const {
  const auto it = figures_.find(name);
  return it == figures_.end() ? nullptr : &it->second;
}

void print_summary(const SummaryReporter &reporter, const Summary &summary) {
  std::printf("\n== Korvane benchmarks, side by side\n");
  print_overhead(reporter, summary.overhead);
  print_waits(reporter, summary.wait_runs);
  print_typical_test(reporter, summary);
  // Memory comes before calibration to keep the printed section numbers, 4 and 5, in order.
  print_memory(summary.memory);
  print_calibration(reporter, summary);
  std::fflush(stdout);
}

}  // namespace bench
