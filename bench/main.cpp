// korvane-bench: the library's costs, measured side by side in one run.
//  1. each family's representative export through the shipped libKorvane.so
//     against the null driver's shared libraries, beside the same driver
//     calls made directly (module korvane_bench_shipped);
//  2. the library's real 0.1 s and 1.0 s waits (module korvane_bench_wait);
//  3. korvane-run's default plan against the simulator in virtual time;
//  4. heap allocations per export call (module korvane_bench_null), and the
//     simulator's heap per tester;
//  5. korvane-run --calibrate of two bands as a dry run.
// Google Benchmark options apply (--benchmark_filter=...); the summary of
// ratios against the goals follows the usual table.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "bench/null_build.h"
#include "bench/summary.h"
#include "bench/typical_test.h"
#include "support/alloc_counter.h"

namespace {

constexpr int kTestersForMemory = 64;

void *open_module(const char *path) {
  void *module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    std::fprintf(stderr, "korvane-bench: %s\n", dlerror());
    std::exit(2);
  }
  return module;
}

template <typename Function>
Function find(void *module, const char *name) {
  void *symbol = dlsym(module, name);
  if (symbol == nullptr) {
    std::fprintf(stderr, "korvane-bench: %s\n", dlerror());
    std::exit(2);
  }
  return reinterpret_cast<Function>(symbol);
}

// The shipped library imports the driver's names from librscmuk2g.so and
// librscmu200.so, which the loader takes from those already loaded before its
// own search path: the null driver's pair is loaded first, as a host whose
// library path leads to its driver, and each name must bind to it.
void *open_shipped_against_null_driver() {
  for (const char *library : {"librscmu200.so", "librscmuk2g.so"}) {
    open_module((std::string(KORVANE_BENCH_NULL_DRIVER_DIR) + "/" + library).c_str());
  }
  void *shipped_module = open_module(KORVANE_BENCH_SHIPPED_MODULE);
  for (const char *operation : {"RSCMU_Write", "RSCMU_GSM_Sig_SensSignStat"}) {
    Dl_info info{};
    void *bound = dlsym(shipped_module, operation);
    const std::string library = bound != nullptr && dladdr(bound, &info) != 0 ? info.dli_fname : "none";
    if (library.rfind(KORVANE_BENCH_NULL_DRIVER_DIR, 0) != 0) {
      std::fprintf(stderr, "korvane-bench: %s is bound to %s, not to the null driver in %s\n",
                   operation, library.c_str(), KORVANE_BENCH_NULL_DRIVER_DIR);
      std::exit(2);
    }
  }
  return shipped_module;
}

void run_operation(benchmark::State &state, KvLong (*operation)()) {
  for (auto _ : state) benchmark::DoNotOptimize(operation());
}

std::vector<bench::OverheadPair> register_overhead(void *shipped_module) {
  int count = 0;
  const KvBenchCase *cases =
      find<const KvBenchCase *(*)(int *)>(shipped_module, "korvane_bench_cases")(&count);
  std::vector<bench::OverheadPair> pairs;
  for (int i = 0; i < count; ++i) {
    const KvBenchCase &c = cases[i];
    const std::string operation(c.operation);
    const std::string export_name = operation.substr(0, operation.find_first_of(" ,"));
    bench::OverheadPair pair{c.family, c.operation, c.driver_calls,
                             "overhead/" + export_name + "/library",
                             "overhead/" + export_name + "/direct"};
    benchmark::RegisterBenchmark(pair.library_run.c_str(), run_operation, c.through_library);
    benchmark::RegisterBenchmark(pair.direct_run.c_str(), run_operation, c.direct);
    pairs.push_back(pair);
  }
  return pairs;
}

void wait_accuracy(benchmark::State &state, void (*wait)(double), double seconds) {
  std::vector<double> overshoot_us;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    wait(seconds);
    const std::chrono::duration<double, std::micro> waited =
        std::chrono::steady_clock::now() - start;
    overshoot_us.push_back(waited.count() - seconds * 1e6);
  }
  std::sort(overshoot_us.begin(), overshoot_us.end());
  state.counters["seconds"] = seconds;
  state.counters["overshoot_median_us"] = overshoot_us[overshoot_us.size() / 2];
  state.counters["overshoot_max_us"] = overshoot_us.back();
}

std::vector<std::string> register_waits(void *wait_module) {
  auto wait = find<void (*)(double)>(wait_module, "korvane_bench_real_wait");
  const struct { const char *name; double seconds; int waits; } kWaits[] = {
      {"wait/0.1s", 0.1, 21}, {"wait/1.0s", 1.0, 5}};  // about 7 s in all
  std::vector<std::string> names;
  for (const auto &w : kWaits) {
    benchmark::RegisterBenchmark(w.name, wait_accuracy, wait, w.seconds)
        ->Iterations(w.waits)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    names.push_back(w.name);
  }
  return names;
}

void typical_test(benchmark::State &state) {
  double simulated = 0.0;
  for (auto _ : state) {
    const bench::TypicalTestRun run = bench::run_typical_test("SIM");
    if (!run.passed) {
      state.SkipWithError(("the default plan did not pass: " + run.verdict).c_str());
      break;
    }
    simulated += run.simulated_seconds;
  }
  state.counters["simulated_s"] =
      benchmark::Counter(simulated, benchmark::Counter::kAvgIterations);
}

// The golden handset of tools/plans on a simulated bench of known losses on GSM900 and DCS1800.
void calibration(benchmark::State &state) {
  const std::string dir = "/tmp/korvane-bench-calibration." + std::to_string(getpid());
  const std::string scenario = dir + ".scn", losses = dir + ".toml";
  std::ofstream(scenario) << "loss GSM900 uplink 1.7 slope 0.4\nloss GSM900 downlink 2.3\n"
                             "loss DCS1800 uplink 3.1 slope -0.6\nloss DCS1800 downlink 4.0 slope 0.5\n";
  double simulated = 0.0;
  for (auto _ : state) {
    const bench::CalibrationRun run = bench::run_calibration(KORVANE_BENCH_GOLDEN, scenario, losses);
    if (!run.passed) {
      state.SkipWithError(("the calibration did not pass: " + run.verdict).c_str());
      break;
    }
    simulated += run.simulated_seconds;
  }
  state.counters["simulated_s"] = benchmark::Counter(simulated, benchmark::Counter::kAvgIterations);
  std::remove(scenario.c_str());
  std::remove(losses.c_str());
}

// One traced run: the simulator writes a line per call, "<time> <operation>(...".
// The host's own opening and closing of the tester are not the library's calls.
std::size_t driver_calls_per_typical_test() {
  const std::string trace = "/tmp/korvane-bench-trace." + std::to_string(getpid());
  const std::string resource = "SIM::trace=" + trace;
  const bool passed = bench::run_typical_test(resource).passed;
  std::ifstream lines(trace);
  std::size_t count = 0;
  for (std::string time, operation; lines >> time >> operation;) {
    if (operation.rfind("init(", 0) != 0 && operation.rfind("close(", 0) != 0) ++count;
    lines.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
  std::remove(trace.c_str());
  return passed ? count : 0;
}

bench::MemoryFigures measure_memory(void *null_module) {
  bench::MemoryFigures memory;
  auto call_every_export = find<void (*)()>(null_module, "korvane_bench_call_every_export");
  if (!alloc_counter::supported()) return memory;
  call_every_export();  // first calls: lazy binding and the like are not the library's
  {
    alloc_counter::Scope scope;
    call_every_export();
    memory.allocations_over_every_export = scope.count();
  }
  memory.simulator_bytes_per_tester = bench::simulator_bytes_per_tester(kTestersForMemory);
  return memory;
}

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  void *shipped_module = open_shipped_against_null_driver();
  void *null_module = open_module(KORVANE_BENCH_NULL_MODULE);
  void *wait_module = open_module(KORVANE_BENCH_WAIT_MODULE);

  bench::Summary summary;
  summary.overhead = register_overhead(shipped_module);
  summary.wait_runs = register_waits(wait_module);
  summary.typical_test_run = "default_plan/simulator";
  benchmark::RegisterBenchmark(summary.typical_test_run.c_str(), typical_test)
      ->UseRealTime()
      ->Unit(benchmark::kMicrosecond);
  summary.driver_calls_per_typical_test = driver_calls_per_typical_test();
  summary.calibration_run = "calibration/two_bands";
  benchmark::RegisterBenchmark(summary.calibration_run.c_str(), calibration)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  summary.memory = measure_memory(null_module);

  bench::SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bench::print_summary(reporter, summary);
  benchmark::Shutdown();
  return 0;
}
