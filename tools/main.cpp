// korvane-run: a handset test host program. Links the library like any host
// and drives the tester through it; see docs/plan-format.md.
#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "lib/app.h"

int main(int argc, char **argv) {
  const auto start = std::chrono::steady_clock::now();
  const korvane::run::Console console{std::cout, std::cerr, [start] {
                                        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
                                            .count();
                                      }};
  return korvane::run::run_command_line(std::vector<std::string>(argv + 1, argv + argc), console);
}
