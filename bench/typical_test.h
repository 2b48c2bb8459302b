// The typical handset test against the simulated tester, in virtual time.
#ifndef KORVANE_BENCH_TYPICAL_TEST_H
#define KORVANE_BENCH_TYPICAL_TEST_H

#include <string>

#include "run/run_clock.h"

namespace bench {

// The run's clock: the tests' virtual clock, which the library's waits (the
// tests' platform) and the simulator follow.
class BenchClock : public korvane::run::RunClock {
 public:
  double now() const override;
  void wait(double seconds) override;
  bool is_virtual() const override { return true; }
};

struct TypicalTestRun {
  bool passed = false;  // every row of the report passed
  std::string verdict;  // the report's verdict
  double simulated_seconds = 0.0;
};

// Runs korvane-run's default plan on GSM900 against a simulated tester opened
// on `resource` ("SIM" or "SIM::..."). The library's waits advance virtual
// time, which the simulator reads, so about a minute of tester time runs in
// a fraction of a millisecond.
TypicalTestRun run_typical_test(const std::string &resource);

// korvane-run --calibrate GOLDEN --losses LOSSES as a dry run on a simulated
// bench with the losses of the scenario file (a dry run writes no LOSSES).
struct CalibrationRun {
  bool passed = false;  // the golden handset was identified and every row passed
  std::string verdict;
  double simulated_seconds = 0.0;
};
CalibrationRun run_calibration(const std::string &golden, const std::string &scenario, const std::string &losses);

// The bytes of heap the simulator holds per open tester with its four band
// sessions, measured over `testers` testers open at once.
double simulator_bytes_per_tester(int testers);

}  // namespace bench

#endif
