// The trace: one line per driver call with time, operation, arguments,
// status and the band's signalling state.
#include <fstream>
#include <vector>

#include "sim_fixture.h"
#include "support/scratch_dir.h"

namespace {

using TraceTest = SimTest;

std::vector<std::string> lines_of(const std::string &path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST_F(TraceTest, EveryDriverCallLeavesOneLineWhenTracingIsOn) {
  const std::string path = scratch::dir() + "sim_trace.txt";
  const KvULong base = open("SIM::trace=" + path);
  const KvULong h = band(kGsm900);
  ASSERT_EQ(RSCMU_GSM_Sig_ProcSignAct(h, 1, buffer_), 0);
  after(3.5);
  KvLong s = 0;
  ASSERT_EQ(RSCMU_GSM_Sig_SensSignStat(h, &s, buffer_), 0);
  EXPECT_NE(RSCMU_GSM_Sig_ConfBssTchTim(h, 9, buffer_), 0);
  ASSERT_EQ(RSCMU_GSM_Sig_ConfNetwBal(h, const_cast<char *>("1 3"), buffer_), 0);

  const std::string b = std::to_string(base), g = std::to_string(h);
  const std::vector<std::string> expected{
      "     0.000 init(" + b + ") -> 0 \"SIM::trace=" + path + "\"",
      "     0.000 Init_GSM_Sig(" + b + ", ->" + g + ", 1) -> 0",
      "     0.000 Sig_ProcSignAct(" + g + ", 1) -> 0 [state 1]",
      "     3.500 Sig_SensSignStat(" + g + ", ->2) -> 0 [state 2]",
      "     3.500 Sig_ConfBssTchTim(" + g + ", 9) -> -1003 [state 2]",
      "     3.500 Sig_ConfNetwBal(" + g + ", \"1 3\") -> 0 [state 2]",
  };
  EXPECT_EQ(lines_of(path), expected);
  EXPECT_EQ(sim::inspect::last_trace_line(h), expected.back());
}

// Tracing on by default would write to stderr or to some file: neither
// happens, and the tester says it writes no trace, while a traced tester does.
TEST_F(TraceTest, TracingIsOffByDefault) {
  ::testing::internal::CaptureStderr();
  const KvULong base = open();
  const KvULong h = band(kGsm900);
  ASSERT_EQ(RSCMU_GSM_Sig_ProcSignAct(h, 1, buffer_), 0);
  EXPECT_NE(RSCMU_GSM_Sig_ConfBssTchTim(h, 9, buffer_), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(sim::inspect::is_tracing(base));
  EXPECT_FALSE(sim::inspect::is_tracing(h));
  EXPECT_NE(sim::inspect::last_trace_line(h), "") << "the line is made, only not written";
  RSCMU_close(base);

  ::testing::internal::CaptureStderr();
  open("SIM::trace=stderr");
  EXPECT_TRUE(sim::inspect::is_tracing(base_));
  EXPECT_NE(::testing::internal::GetCapturedStderr(), "") << "the check sees a trace on stderr";
}

}  // namespace
