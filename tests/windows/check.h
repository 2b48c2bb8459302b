// A small test runner for the Windows tests, which run without a test
// framework under Wine: KV_TEST registers a test, CHECK and CHECK_EQ report a
// failure and let the test go on, and the runner's exit code is the verdict.
#ifndef KORVANE_TESTS_WINDOWS_CHECK_H
#define KORVANE_TESTS_WINDOWS_CHECK_H

#include <sstream>
#include <string>
#include <vector>

namespace check {

int add(const char *name, void (*test)());
void fail(const char *file, int line, const std::string &what);
// Runs every test, or those whose name contains argv[1]; 0 when all passed.
int run(int argc, char **argv);

template <typename T>
void print(std::ostream &out, const T &value) {
  out << value;
}
void print(std::ostream &out, const std::vector<std::string> &lines);

template <typename A, typename B>
void expect_eq(const char *file, int line, const char *a_text, const char *b_text, const A &a,
               const B &b) {
  if (a == b) return;
  std::ostringstream what;
  what << a_text << " == " << b_text << "\n  actual:   ";
  print(what, a);
  what << "\n  expected: ";
  print(what, b);
  fail(file, line, what.str());
}

}  // namespace check

#define KV_TEST(name)                                           \
  static void name();                                           \
  [[maybe_unused]] static const int name##_registered = check::add(#name, name); \
  static void name()

#define CHECK(condition) \
  ((condition) ? (void)0 : check::fail(__FILE__, __LINE__, "CHECK(" #condition ")"))
#define CHECK_EQ(actual, expected) \
  check::expect_eq(__FILE__, __LINE__, #actual, #expected, (actual), (expected))

#endif
