// A simulated tester opened fresh for each test, on the virtual clock.
#ifndef KORVANE_TESTS_SIM_FIXTURE_H
#define KORVANE_TESTS_SIM_FIXTURE_H

#include <gtest/gtest.h>

#include <string>

#include <rscmu/operations.h>
#include <rscmu/host.h>
#include "sim_clock.h"
#include "sim_readback.h"
#include "support/simulator_fixture.h"
#include "support/virtual_clock.h"

constexpr KvLong kGsm900 = 1, kDcs1800 = 2, kPcs1900 = 3, kGsm850 = 4;

class SimTest : public SimulatorFixture {
 protected:
  // Opens the tester (once per test) and returns its base session.
  KvULong open(const std::string &resource = "SIM") {
    std::string name = resource;
    EXPECT_EQ(RSCMU_init(name.data(), 0, 0, &base_), 0) << error(0, -1);
    return base_;
  }
  KvULong band(KvLong number) {
    if (!base_) open();
    KvULong handle = 0;
    EXPECT_EQ(RSCMU_Init_GSM_Sig(base_, &handle, number, buffer_), 0);
    return handle;
  }
  static KvLong state(KvULong session) {
    KvLong s = -99;
    RSCMU_GSM_Sig_SensSignStat(session, &s, nullptr);
    return s;
  }
  static std::string error(KvULong session, KvLong status) {
    char text[256] = {};
    RSCMU_error_message(session, status, text);
    return text;
  }
  static void after(double seconds) { virtual_clock::advance(seconds); }
  // Long enough for the handset in a call to follow any change (model/link.h):
  // the PCL range from the next reporting period, a report of a level three
  // periods on, a channel change.
  static void settle() { after(2.0); }
  static sim::BandSettings settings(KvULong session) { return sim::inspect::band(session).value(); }

  // Signalling on, and waits until the default handset has synchronised.
  void synchronise(KvULong session) {
    ASSERT_EQ(RSCMU_GSM_Sig_ProcSignAct(session, 1, buffer_), 0);
    after(5.0);
    ASSERT_EQ(state(session), 2);
  }
  // A call to the mobile, answered.
  void call_up(KvULong session) {
    synchronise(session);
    ASSERT_EQ(RSCMU_GSM_Sig_CallToMobile(session, buffer_), 0);
    after(5.0);
    ASSERT_EQ(state(session), 3);
  }

  char buffer_[512] = {};
};

#endif
