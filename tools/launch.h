// korvane-run hands a command line to one of the programs installed next to
// it: korvane-run-dry for a dry run (the library's code on a virtual clock
// with the simulated tester linked in), korvane-run-bench for a run against a
// tester (linked with libKorvane and the tester's driver like any host). So
// korvane-run itself needs no driver, and what needs no tester (help,
// version, import, flush) works on a machine without one.
#ifndef KORVANE_TOOLS_LAUNCH_H
#define KORVANE_TOOLS_LAUNCH_H

#include <string>
#include <vector>

namespace korvane::cli {

// "korvane-run-dry", "korvane-run-bench" (".exe" is added on Windows).
constexpr const char *kDryRunProgram = "korvane-run-dry";
constexpr const char *kBenchProgram = "korvane-run-bench";

// Runs `name` from the directory of this program with `arguments` and
// returns its exit status (on Linux it replaces this process).
int launch(const char *self, const char *name, const std::vector<std::string> &arguments);

}  // namespace korvane::cli

#endif
