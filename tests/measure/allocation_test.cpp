// The measurements allocate nothing, on their longest paths.
#include <string>

#include <korvane/korvane.h>

#include "support/alloc_counter.h"
#include "support/fixture.h"

namespace {

using MeasurementAllocationTest = DriverTest;

TEST_F(MeasurementAllocationTest, NoMeasurementAllocates) {
  if (!alloc_counter::supported()) GTEST_SKIP() << "allocation counting is off in this build";
  using namespace std::string_literals;
  // The no-result reply leaves the power missing, so ReadPowerGSM runs through its wait and second
  // read. The receive level below takes its second try in the same way.
  driver().script("Sig_ReadPow", {{0, {KV_NO_RESULT}}});
  driver().script("Sig_SensRrepRxl", {{0, {KvLong{KV_NO_RX_LEVEL}}}});
  driver().script("Sig_Res_BER", {{0, {0.0, 0.01}}});
  driver().script("Sig_Res_Rfer", {{0, {0.0, 0.01, 0.02, 0.03}}});
  // Groups of 3, 1, 5 and 0 digits all fall short of their 6, 2, 6 and 2, so the zero filling runs
  // for each.
  driver().script("Sig_SensMssImei", {{0, {"123\0"s, "4\0"s, "56789\0"s, "\0"s}}});
  driver().script_states({3});
  double power = 0.0, level = -90.0, a = 0.0, b = 0.0, c = 0.0;
  KvLong rx_level = 0, state = 0, measure_status = 0;
  char imei[20];
  char text[8] = "12";

  // Counting starts here because the scripting above builds strings and vectors, which may
  // allocate on their own account.
  alloc_counter::Scope scope;
  ReadPowerGSM(7, &power, 1.0);
  ReadRxLevelGSM(7, &rx_level, 1.0);
  ReadPhaseFreqErrorGSM(7, 0, &a, &b, &c);
  ReadBER_GSM(7, &state, 100, &level, &a);
  ReadFERGSM(7, &state, 100, &level, &a, &b, &c);
  InitSensitivityMeas(7, 100, &level);
  SensitivityMeasStatusGSM(7, &measure_status);
  FetchSensitivityMeasGSM(7, 100, &level, &a, &b, &c);
  ReadImeiGSM(7, imei);
  FormatString(text, 6);
  EXPECT_EQ(scope.count(), 0u);
}

}  // namespace
