#include "bench/typical_test.h"

#include <korvane/korvane.h>
#include <malloc.h>

#include <ostream>
#include <streambuf>
#include <vector>

#include "plan/plan.h"
#include "result/report.h"
#include "run/executor.h"
#include <rscmu/host.h>
#include "sim_clock.h"
#include "support/virtual_clock.h"

namespace bench {

namespace {

// The run's progress lines are not part of what is measured.
class Discard : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
};

}  // namespace

TypicalTestRun run_typical_test(const std::string &resource) {
  virtual_clock::reset();
  sim::set_time_source(virtual_clock::now);
  Discard discard;
  std::ostream progress(&discard);
  const korvane::run::Report report = korvane::run::run_plan(
      korvane::run::default_plan(korvane::run::Band::kGsm900, -102.0),
      {resource, progress, virtual_clock::now});
  TypicalTestRun run;
  run.passed = report.verdict() == korvane::run::Verdict::kPass;
  run.verdict = korvane::run::verdict_name(report.verdict());
  run.simulated_seconds = virtual_clock::now();
  return run;
}

double simulator_bytes_per_tester(int testers) {
  char resource[] = "SIM";
  std::vector<KvULong> bases;
  bases.reserve(static_cast<std::size_t>(testers));
  const auto before = mallinfo2().uordblks;
  for (int i = 0; i < testers; ++i) {
    KvULong base = 0, bands[4];
    if (RSCMU_init(resource, 0, 1, &base) != 0) break;
    InitGSM(base, &bands[0], &bands[1], &bands[2], &bands[3]);
    bases.push_back(base);
  }
  const auto open = mallinfo2().uordblks;
  for (KvULong base : bases) RSCMU_close(base);
  if (bases.empty()) return 0.0;
  return static_cast<double>(open - before) / static_cast<double>(bases.size());
}

}  // namespace bench
