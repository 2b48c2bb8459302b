// korvane-run: a handset test host program; see docs/plan-format.md.
//
// Built three times from this file:
//   korvane-run        the program users start. It links neither the library
//                      nor the tester's driver: help, version, --import and
//                      --flush-outbox need no tester; a dry run goes to
//                      korvane-run-dry, a run against a tester to
//                      korvane-run-bench, installed next to it.
//   korvane-run-bench  (KORVANE_RUN_BENCH) links libKorvane and the driver
//                      libraries like any host, and runs the plan in real time.
//   korvane-run-dry    (KORVANE_RUN_DRY) the library's code and the simulated
//                      tester linked in, on a virtual clock.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "launch.h"
#include "run/run_clock.h"
#include "sys/prompt_input.h"
#include "sys/standard_output.h"
#include "sys/stop_requests.h"

#if defined(KORVANE_RUN_DRY)
#include "run/executor.h"
#include "sim_clock.h"
#elif defined(KORVANE_RUN_BENCH)
#include "run/executor.h"
#endif

int main(int argc, char **argv) {
  using namespace korvane::run;
  std::vector<std::string> arguments(argv + 1, argv + argc);
  install_stop_handlers();
#if defined(KORVANE_RUN_DRY)
  if (!asks_for_dry_run(arguments)) arguments.push_back("--dry-run");
  sim::set_time_source(dry_run_now);
  sim::set_wait(dry_run_wait);
  RunClock &clock = dry_run_clock();
  const RunPlan runner = run_plan;
#else
  if (asks_for_dry_run(arguments)) return launch(argv[0], kDryRunProgram, arguments);
  RealClock real_clock;
  RunClock &clock = real_clock;
#if defined(KORVANE_RUN_BENCH)
  const RunPlan runner = run_plan;
#else
  const RunPlan runner = nullptr;
#endif
#endif
  auto end_process = [](int status) {
    standard_output().flush();
    std::cerr.flush();
    std::fflush(nullptr);
    stop_handlers_done();
    std::_Exit(status);
  };
  auto hand_off = [&] { return launch(argv[0], kBenchProgram, arguments); };
  const int status = run_command_line(
      arguments, Console{standard_output(), std::cerr, clock, end_process, &prompt_input(), runner, hand_off});
  stop_handlers_done();
  return status;
}
