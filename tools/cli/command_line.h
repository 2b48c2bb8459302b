// The korvane-run command: options, plan, run, results table, JSON report,
// the results database and the outbox, handset after handset, and exit
// status, with the streams and the clock handed in so that tests and the dry
// run can run it in virtual time.
#ifndef KORVANE_TOOLS_CLI_COMMAND_LINE_H
#define KORVANE_TOOLS_CLI_COMMAND_LINE_H

#include <functional>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "run/executor.h"  // RunPlan
#include "run/run_clock.h"
#include "sys/exit_status.h"

namespace korvane::cli {

using run::RunClock;
using run::RunPlan;

struct Console {
  std::ostream &out;  // progress and the results table
  std::ostream &err;  // usage and plan errors
  RunClock &clock;    // real time, or the dry run's virtual clock
  // Ends the process with the status once everything is written, when an
  // export did not return after a stop. Without it, run_command_line returns.
  std::function<void(int status)> end_process;
  // The answers at --loop's prompt; without it, the prompt sees the end of
  // the input at once.
  std::istream *in = nullptr;
  // What runs the plans. A program without the library (korvane-run
  // itself, which needs no tester's driver for what needs no tester) has
  // none: a command that runs a plan is then handed on with `hand_off`, once
  // its options are known to be good, and its exit status is the hand-off's.
  RunPlan run_plan = nullptr;
  std::function<int()> hand_off = nullptr;
  // `in` can answer the operator at a plan's prompt: a terminal, or a pipe
  // a program writes the answers into (sys::standard_input_is_interactive).
  bool interactive = false;
};

// `arguments` excludes the program name.
int run_command_line(const std::vector<std::string> &arguments, const Console &console);

// True when `arguments` ask for a dry run (the shipped program hands those
// to the dry-run program).
bool asks_for_dry_run(const std::vector<std::string> &arguments);

}  // namespace korvane::cli

#endif
