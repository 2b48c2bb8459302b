// korvane-run: a handset test host program. Links the library like any host
// and drives the tester through it; see docs/plan-format.md.
//
// Built twice: korvane-run on the real platform (libKorvane and the driver
// libraries), and with KORVANE_RUN_DRY as korvane-run-dry, the library's
// code and the simulated tester linked in, on a virtual clock. The first hands
// a --dry-run to the second.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "run/run_clock.h"
#include "sys/prompt_input.h"
#include "sys/standard_output.h"
#include "sys/stop_requests.h"

#ifdef KORVANE_RUN_DRY
#include "sim_clock.h"
#else
#include "dry_run_launch.h"
#endif

int main(int argc, char **argv) {
  using namespace korvane::run;
  std::vector<std::string> arguments(argv + 1, argv + argc);
  install_stop_handlers();
#ifdef KORVANE_RUN_DRY
  if (!asks_for_dry_run(arguments)) arguments.push_back("--dry-run");
  sim::set_time_source(dry_run_now);
  sim::set_wait(dry_run_wait);
  RunClock &clock = dry_run_clock();
#else
  if (asks_for_dry_run(arguments)) return launch_dry_run(argv[0], arguments);
  RealClock real_clock;
  RunClock &clock = real_clock;
#endif
  auto end_process = [](int status) {
    standard_output().flush();
    std::cerr.flush();
    std::fflush(nullptr);
    stop_handlers_done();
    std::_Exit(status);
  };
  const int status = run_command_line(arguments, Console{standard_output(), std::cerr, clock, end_process, &prompt_input()});
  stop_handlers_done();
  return status;
}
