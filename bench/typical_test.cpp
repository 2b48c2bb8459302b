/*
 * Runs whole plans against the simulated tester in virtual time and measures the simulator's heap.
 * Both plan runs first reset the one shared virtual clock and make it the simulator's time source,
 * then hand the executor a clock that advances it, so waiting takes no real time. The clock's
 * final reading is the simulated duration. Because that clock is shared state, runs must follow
 * one another and not overlap.
 */
#include "bench/typical_test.h"

#include <korvane/korvane.h>
#include <malloc.h>

#include <ostream>
#include <sstream>
#include <streambuf>
#include <vector>

#include "plan/plan.h"
#include "result/report.h"
#include "calibration/station_run.h"
#include "run/executor.h"
#include <rscmu/host.h>
#include "sim_clock.h"
#include "support/virtual_clock.h"

namespace bench {

namespace {

// The run's progress lines are not part of what is measured.
class Discard : public std::streambuf {
 protected:
  // Without a buffer each character lands here; returning it reports success, so the stream stays
  // good while the text is dropped.
  int overflow(int c) override { return c; }
};

}  // namespace

double BenchClock::now() const { return virtual_clock::now(); }

void BenchClock::wait(double seconds) { virtual_clock::advance(seconds); }

TypicalTestRun run_typical_test(const std::string &resource) {
  virtual_clock::reset();
  sim::set_time_source(virtual_clock::now);
  Discard discard;
  std::ostream progress(&discard);
  BenchClock clock;
  const korvane::result::Report report =
      korvane::run::run_plan(korvane::plan::default_plan(korvane::bands::Band::kGsm900, -102.0),
                             korvane::run::RunContext{resource, progress, clock, {}, nullptr, nullptr, {}, nullptr})
          .report;
  TypicalTestRun run;
  run.passed = report.verdict() == korvane::result::Verdict::kPass;
  run.verdict = korvane::result::verdict_name(report.verdict());
  run.simulated_seconds = virtual_clock::now();
  return run;
}

CalibrationRun run_calibration(const std::string &golden, const std::string &scenario, const std::string &losses) {
  virtual_clock::reset();
  sim::set_time_source(virtual_clock::now);
  Discard discard;
  std::ostream progress(&discard);
  korvane::calibration::CalibrationOptions options;
  options.calibrate = golden;
  options.losses = losses;
  CalibrationRun run;
  // A dry run: it writes no loss file, and the example golden file's age is no reason to stop.
  const korvane::calibration::StationPlace here{"bench", "SIM", true};
  // On an error text the run ends here with passed still false and zero simulated seconds.
  auto prepared = korvane::calibration::StationRun::prepare(options, here, 0.0, progress);
  if (const auto *error = std::get_if<std::string>(&prepared)) {
    run.verdict = *error;
    return run;
  }
  // The station is still owned by prepared, which must outlive this reference.
  auto &station = *std::get<std::unique_ptr<korvane::calibration::StationRun>>(prepared);
  std::istringstream text(station.plan()->text);
  // std::get throws if the station's plan text did not parse into a Plan.
  const auto plan = std::get<korvane::plan::Plan>(korvane::plan::parse_plan(text, "calibration", korvane::bands::Band::kGsm900));
  BenchClock clock;
  korvane::result::Report report =
      korvane::run::run_plan(plan, korvane::run::RunContext{"SIM::scenario=" + scenario, progress, clock, {}, nullptr,
                                                            nullptr, {}, station.correction(),
                                                            station.handset_check()})
          .report;
  // Comes before the verdict is read, so whatever it does to the report counts towards passed.
  station.finish(report, progress, 0.0);
  run.passed = report.verdict() == korvane::result::Verdict::kPass;
  run.verdict = korvane::result::verdict_name(report.verdict());
  run.simulated_seconds = virtual_clock::now();
  return run;
}

double simulator_bytes_per_tester(int testers) {
  char resource[] = "SIM";
  std::vector<KvULong> bases;
  // Reserved before the first heap reading, so the vector's own storage stays out of the
  // difference.
  bases.reserve(static_cast<std::size_t>(testers));
  const auto before = mallinfo2().uordblks;
  for (int i = 0; i < testers; ++i) {
    KvULong base = 0, bands[4];
    // A failed open ends the loop; the average then covers only the testers opened.
    if (RSCMU_init(resource, 0, 1, &base) != 0) break;
    InitGSM(base, &bands[0], &bands[1], &bands[2], &bands[3]);
    bases.push_back(base);
  }
  const auto open = mallinfo2().uordblks;
  // Closing a base session also closes its four band sessions, so their handles need not be kept.
  for (KvULong base : bases) RSCMU_close(base);
  if (bases.empty()) return 0.0;
  return static_cast<double>(open - before) / static_cast<double>(bases.size());
}

}  // namespace bench
