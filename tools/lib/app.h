// The korvane-run command: options, plan, run, results table, JSON report
// and exit status, with the streams and the clock handed in so that tests
// can run it in virtual time.
#ifndef KORVANE_TOOLS_APP_H
#define KORVANE_TOOLS_APP_H

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace korvane::run {

// Exit statuses.
constexpr int kExitPass = 0;
constexpr int kExitFail = 1;
constexpr int kExitError = 2;  // also bad options and bad plans
constexpr int kExitAborted = 3;  // stopped by a signal or past a deadline

struct Console {
  std::ostream &out;  // progress and the results table
  std::ostream &err;  // usage and plan errors
  std::function<double()> clock;
};

// `arguments` excludes the program name.
int run_command_line(const std::vector<std::string> &arguments, const Console &console);

}  // namespace korvane::run

#endif
