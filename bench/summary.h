// The benchmarks' figures side by side: a reporter that keeps every run while
// the console shows it, and the summary of ratios against the goals.
#ifndef KORVANE_BENCH_SUMMARY_H
#define KORVANE_BENCH_SUMMARY_H

#include <benchmark/benchmark.h>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bench {

struct Figure {
  double real_ns = 0.0;  // real time per iteration
  std::map<std::string, double> counters;
};

class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override;
  const Figure *find(const std::string &name) const;

 private:
  std::map<std::string, Figure> figures_;
};

// A pair of the overhead benchmark: the export and its direct driver calls.
struct OverheadPair {
  std::string family;
  std::string operation;
  int driver_calls = 0;
  std::string library_run;  // benchmark names
  std::string direct_run;
};

// Both empty in builds whose allocator belongs to the sanitizers.
struct MemoryFigures {
  std::optional<std::size_t> allocations_over_every_export;
  std::optional<double> simulator_bytes_per_tester;
};

struct Summary {
  std::vector<OverheadPair> overhead;
  std::vector<std::string> wait_runs;
  std::string typical_test_run;
  std::size_t driver_calls_per_typical_test = 0;
  std::string calibration_run;
  MemoryFigures memory;
};

void print_summary(const SummaryReporter &reporter, const Summary &summary);

}  // namespace bench

#endif
