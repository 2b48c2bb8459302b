// korvane-run against the simulated tester on the dry run's virtual clock,
// but not as a dry run: a station's losses and golden-check state are written
// and read as on a tester, in virtual time. Built for the station's process
// tests (calibration_process_test.py) only; never installed.
#include <iostream>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "run/executor.h"
#include "run/run_clock.h"
#include "sim_clock.h"
#include "sys/prompt_input.h"
#include "sys/standard_output.h"
#include "sys/stop_requests.h"

int main(int argc, char **argv) {
  using namespace korvane;
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  sys::install_stop_handlers();
  sim::set_time_source(run::dry_run_now);
  sim::set_wait(run::dry_run_wait);
  const int status = cli::run_command_line(
      arguments, cli::Console{sys::standard_output(), std::cerr, run::dry_run_clock(), nullptr, &sys::prompt_input(),
                              run::run_plan});
  sys::standard_output().flush();
  sys::stop_handlers_done();
  return status;
}
