// korvane-run --dry-run: the dry run needs the library's code on a virtual
// clock and the simulated tester linked in, which the shipped program, linked
// with libKorvane and the driver like any host, cannot have. It hands the
// whole command line to korvane-run-dry, built next to it.
#ifndef KORVANE_TOOLS_DRY_RUN_LAUNCH_H
#define KORVANE_TOOLS_DRY_RUN_LAUNCH_H

#include <string>
#include <vector>

namespace korvane::run {

// Runs korvane-run-dry from the directory of this program with `arguments`
// and returns its exit status (on Linux it replaces this process).
int launch_dry_run(const char *program, const std::vector<std::string> &arguments);

}  // namespace korvane::run

#endif
