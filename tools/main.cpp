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

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#if defined(KORVANE_RUN_DRY)
#include <optional>

#include "run/executor.h"
#include "sim_clock.h"
#include "util/text.h"
#elif defined(KORVANE_RUN_BENCH)
#include "run/executor.h"
#endif

int main(int argc, char **argv) {
  using namespace korvane;
  using run::RunClock;
  using run::RunPlan;
  std::vector<std::string> arguments(argv + 1, argv + argc);
  sys::install_stop_handlers();
#if defined(__GLIBC__)
  // Each run of a station allocates and frees the same memory again (the
  // results database's sorts and caches, the record's values): the heap
  // keeps up to 8 MB it freed instead of giving it back to the system at
  // once and taking page faults for it at the next run (33 a run with a
  // database), and blocks up to 4 MB come from it as glibc's adaptive
  // threshold, which setting the first turns off, would have them.
  mallopt(M_TRIM_THRESHOLD, 8 << 20);
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
#endif
#if defined(KORVANE_RUN_DRY)
  if (!cli::asks_for_dry_run(arguments)) arguments.push_back("--dry-run");
  sim::set_time_source(run::dry_run_now);
  sim::set_wait(run::dry_run_wait);
  RunClock &clock = run::dry_run_clock();
  const RunPlan runner = run::run_plan;
  // For tests of what watches a run (the operator's page): the virtual clock
  // paced at N times real time, so that steps are seen live and a Stop comes
  // mid-run, in a fraction of a bench's time.
  if (const char *pace = std::getenv("KORVANE_DRY_RUN_PACE")) {
    const std::optional<double> times = util::parse_real(pace);
    if (!times || !(*times > 0.0)) {
      std::cerr << "korvane-run: KORVANE_DRY_RUN_PACE takes a number above 0 (times real time), not '"
                << util::shown_word(pace) << "'\n";
      return sys::kExitError;
    }
    run::dry_run_clock().pace(*times);
  }
#else
  if (cli::asks_for_dry_run(arguments)) return cli::launch(argv[0], cli::kDryRunProgram, arguments);
  run::RealClock real_clock;
  RunClock &clock = real_clock;
#if defined(KORVANE_RUN_BENCH)
  const RunPlan runner = run::run_plan;
#else
  const RunPlan runner = nullptr;
#endif
#endif
  auto end_process = [](int status) {
    sys::standard_output().flush();
    std::cerr.flush();
    std::fflush(nullptr);
    sys::stop_handlers_done();
    std::_Exit(status);
  };
  auto hand_off = [&] { return cli::launch(argv[0], cli::kBenchProgram, arguments); };
  const int status = cli::run_command_line(
      arguments, cli::Console{sys::standard_output(), std::cerr, clock, end_process, &sys::prompt_input(), runner,
                              hand_off, sys::standard_input_is_interactive()});
  sys::stop_handlers_done();
  return status;
}
