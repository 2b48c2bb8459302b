// The base of tests that run against the simulated tester: the simulator reads
// the virtual clock, so the library's waits advance its time, and the base
// session a test opened into base_ is closed after it.
#ifndef KORVANE_TESTS_SIMULATOR_FIXTURE_H
#define KORVANE_TESTS_SIMULATOR_FIXTURE_H

#include <gtest/gtest.h>

#include <korvane/korvane.h>

#include <rscmu/host.h>
#include "sim_clock.h"
#include "support/virtual_clock.h"

class SimulatorFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    virtual_clock::reset();
    sim::set_time_source(virtual_clock::now);
  }
  void TearDown() override {
    if (base_) RSCMU_close(base_);
    sim::set_time_source(nullptr);
  }

  KvULong base_ = 0;
};

#endif
