/*
 * Collects the tests during static initialisation, runs them one after another, and judges each by
 * whether the shared failure count grew meanwhile.
 */
#include "check.h"

#include <cstdio>
#include <cstring>

namespace check {

namespace {

struct Test {
  const char *name;
  void (*run)();
};

// Built on first use, so static initialisers in other files can register tests whatever the
// initialisation order.
std::vector<Test> &tests() {
  static std::vector<Test> all;
  return all;
}

int g_failures = 0;

}  // namespace

int add(const char *name, void (*test)()) {
  tests().push_back({name, test});
  return 0;
}

void fail(const char *file, int line, const std::string &what) {
  ++g_failures;
  std::printf("%s:%d: failed: %s\n", file, line, what.c_str());
}

void print(std::ostream &out, const std::vector<std::string> &lines) {
  out << "{";
  for (const std::string &line : lines) out << "\n      " << line;
  out << " }";
}

int run(int argc, char **argv) {
  const char *filter = argc > 1 ? argv[1] : "";
  int failed_tests = 0, ran = 0;
  for (const Test &test : tests()) {
    if (std::strstr(test.name, filter) == nullptr) continue;
    // However many checks fail in one test, it counts as one failed test.
    const int before = g_failures;
    test.run();
    ++ran;
    const bool ok = g_failures == before;
    failed_tests += !ok;
    std::printf("[%s] %s\n", ok ? "  OK  " : "FAILED", test.name);
    std::fflush(stdout);
  }
  std::printf("%d of %d tests passed\n", ran - failed_tests, ran);
  // A filter that matches no test also gives 1, so a mistyped name cannot pass.
  return failed_tests == 0 && ran > 0 ? 0 : 1;
}

}  // namespace check

int main(int argc, char **argv) { return check::run(argc, argv); }
