// The base of tests that run korvane-run's code in-process on the dry run's
// virtual clock, which the library's waits, the simulated tester's time and
// its measuring time follow.
#ifndef KORVANE_TESTS_TOOLS_DRY_RUN_FIXTURE_H
#define KORVANE_TESTS_TOOLS_DRY_RUN_FIXTURE_H

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "run/executor.h"
#include "run/run_clock.h"
#include "sim_clock.h"

class DryRunTest : public ::testing::Test {
 public:
  void SetUp() override {
    korvane::run::dry_run_clock().reset();
    sim::set_time_source(korvane::run::dry_run_now);
    sim::set_wait(korvane::run::dry_run_wait);
  }
  void TearDown() override {
    sim::set_time_source(nullptr);
    sim::set_wait(nullptr);
  }

  struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
  };

  // The command line run as the program runs it, with its plans run here.
  static Outcome run_program(const std::vector<std::string> &arguments) {
    std::ostringstream out, err;
    Outcome outcome;
    outcome.status = korvane::cli::run_command_line(
        arguments, {out, err, korvane::run::dry_run_clock(), nullptr, nullptr, korvane::run::run_plan});
    outcome.out = out.str();
    outcome.err = err.str();
    return outcome;
  }
};

#endif
