// The library's exports driving a simulated tester: the library's waits
// advance the virtual clock, and the simulator reads the same clock.
#ifndef KORVANE_TESTS_E2E_FIXTURE_H
#define KORVANE_TESTS_E2E_FIXTURE_H

#include <gtest/gtest.h>

#include <string>

#include <korvane/korvane.h>

#include <rscmu/host.h>
#include "sim_clock.h"
#include "sim_readback.h"
#include "support/simulator_fixture.h"
#include "support/virtual_clock.h"

class EndToEndTest : public SimulatorFixture {
 protected:
  // Opens the tester and its four bands, as a host does.
  void start(const std::string &resource = "SIM") {
    std::string name = resource;
    ASSERT_EQ(RSCMU_init(name.data(), 1, 1, &base_), 0);
    InitGSM(base_, &gsm850_, &gsm900_, &dcs1800_, &pcs1900_);
    ASSERT_NE(gsm900_, 0u);
    ASSERT_NE(dcs1800_, 0u);
  }

  // ConfigCmuGSM and AdvanceConfigCmuGSM as a typical test calls them:
  // RF2 in and out, no attenuation, BCCH at -60 dBm, LAC 123, operator 0.
  static void configure(KvULong h, KvLong bcch, const char *hopping) {
    ASSERT_EQ(ConfigCmuGSM(h, 0, 123, 2, 2, 0.0, 0.0, -60.0, bcch, -70.0), 0);
    std::string hop = hopping, ba = "10 20 30";
    ASSERT_EQ(AdvanceConfigCmuGSM(h, 0, 0.0, 3, 0, 0, 2, 0, 0, 0, 0, 0, 1, hop.data(), ba.data()), 0);
  }

  static KvLong sim_state(KvULong h) { return sim::inspect::state(h).value_or(-99); }
  static double now() { return virtual_clock::now(); }

  KvULong gsm850_ = 0, gsm900_ = 0, dcs1800_ = 0, pcs1900_ = 0;
};

#endif
