// A scenario never stops the tester's clock: a call that comes in and drops
// again repeats while the cell is on, so each of its two times must move
// time on. Values that cannot are refused with FILE:LINE; every accepted
// value lets the tester go on from one call to the next.
#include <fstream>
#include <set>
#include <sstream>

#include "model/scenario.h"
#include "sim_fixture.h"
#include "support/scratch_dir.h"

namespace {

struct Row {
  const char *value;
  const char *refusal;  // the message after "s.txt:2: "; null when accepted
};

const Row kRows[] = {
    {"0", "'0' is shorter than 0.001 s (or never)"},
    {"-0", "negative time: '-0'"},
    {"1e-300", "'1e-300' is shorter than 0.001 s (or never)"},
    {"1e-320", "'1e-320' is shorter than 0.001 s (or never)"},  // below the normal doubles
    {"0.0009", "'0.0009' is shorter than 0.001 s (or never)"},
    {"-1", "negative time: '-1'"},
    {"nan", "not a number: 'nan'"},
    {"inf", "not a number: 'inf'"},
    {"1e400", "not a number: '1e400'"},
    {"0.001", nullptr},
    {"2.5", nullptr},
    {"1e300", nullptr},
    {"never", nullptr},
};

TEST(ScenarioPeriods, ATimeThatCannotMoveTheClockOnIsRefusedWithItsLine) {
  for (const char *key : {"drop_after", "call_in_after"}) {
    for (const Row &row : kRows) {
      std::istringstream in(std::string("handset calls-in\nset ") + key + " " + row.value + "\n");
      const auto parsed = sim::parse_scenario(in, "s.txt");
      if (row.refusal) {
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << key << " " << row.value;
        EXPECT_EQ(std::get<std::string>(parsed), std::string("s.txt:2: ") + row.refusal);
      } else {
        EXPECT_TRUE(std::holds_alternative<sim::Scenario>(parsed)) << key << " " << row.value;
      }
    }
  }
}

class ClockTest : public SimTest {
 protected:
  // A tester whose handset calls in and drops after the same `seconds`.
  KvULong repeating_calls(const std::string &seconds) {
    const std::string path = scratch::dir() + "repeating_calls.txt";
    std::ofstream(path) << "set call_in_after " << seconds << "\nset drop_after " << seconds << "\n";
    open("SIM::scenario=" + path);
    const KvULong h = band(kGsm900);
    EXPECT_EQ(RSCMU_GSM_Sig_ProcSignAct(h, 1, buffer_), 0);
    return h;
  }
  // The states seen over `steps` reads, `step` seconds apart; a tester that
  // stopped its clock would never return from the first read.
  std::set<KvLong> states_over(KvULong h, int steps, double step) {
    std::set<KvLong> seen;
    for (int n = 0; n < steps; ++n) {
      after(step);
      seen.insert(state(h));
    }
    return seen;
  }
};

TEST_F(ClockTest, EveryAcceptedTimeLetsTheCallsComeAndGo) {
  struct Case {
    const char *seconds;
    double step;
    std::set<KvLong> seen;
  };
  const Case cases[] = {
      {"0.001", 0.0005, {2, 3}},
      {"2.5", 1.0, {2, 3}},
      {"1e300", 1e6, {2}},  // waits for ever, and time still goes on
  };
  for (const Case &c : cases) {
    const KvULong h = repeating_calls(c.seconds);
    after(3.0);  // camped: synchronised
    EXPECT_EQ(states_over(h, 200, c.step), c.seen) << c.seconds;
    RSCMU_close(base_);
    base_ = 0;
  }
}

// Far into virtual time the shortest period is lost in rounding (1e17 s is
// 16 s from the next double): the tester still moves on by one step.
TEST_F(ClockTest, TimeGoesOnWhereThePeriodIsLostInRounding) {
  after(1e17);
  const KvULong h = repeating_calls("0.001");
  after(64.0);
  EXPECT_EQ(states_over(h, 20, 16.0), (std::set<KvLong>{2, 3}));
}

TEST_F(ClockTest, ASeedTooLargeForTheSeedIsRefusedNotSaturated) {
  std::string largest = "SIM::seed=18446744073709551615";
  KvULong session = 0;
  ASSERT_EQ(RSCMU_init(largest.data(), 0, 0, &session), 0);
  RSCMU_close(session);
  for (std::string resource : {"SIM::seed=18446744073709551616", "SIM::seed=99999999999999999999999"}) {
    EXPECT_NE(RSCMU_init(resource.data(), 0, 0, &session), 0) << resource;
    EXPECT_EQ(session, 0u);
    EXPECT_NE(error(0, -1).find("seed too large"), std::string::npos) << error(0, -1);
  }
  std::string signed_seed = "SIM::seed=+5";
  EXPECT_NE(RSCMU_init(signed_seed.data(), 0, 0, &session), 0);
}

}  // namespace
