// Network identity: operator presets and explicit codes, MCC always before
// MNC, the length code (when sent) between them, statuses ORed.
#include <korvane/korvane.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/fixture.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

using NetworkIdentityTest = DriverTest;

// Checks Set_MNC_MCC_GSM, which picks its codes from an operator number, and SetMncAndMccGSM,
// which is given them. Two tests walk a table: each row clears the fake driver, makes one call and
// compares the whole log, so a missing, extra or misplaced call fails. The other tests script
// statuses to show how they are combined and that a failing call does not end the sequence.
struct PresetCase {
  KvInt operator_number;
  KvInt short_mnc;
  std::vector<std::string> expected;
};

// The short flag matters for operator 0 alone, where 1 gives the MNC 20 and other values give 200.
// Operators 1 to 3 are run with both 1 and 0 to show that the flag changes nothing there.
TEST_F(NetworkIdentityTest, PresetsSendTheirCodesAndOnlyPresetThreeTheLength) {
  const PresetCase cases[] = {
      {0, 1, {"Sig_ConfNetwIdenMcc(7, 208)", "Sig_ConfNetwIdenMnc(7, 20)"}},
      // Only exactly 1 selects the short MNC of operator 0.
      {0, 0, {"Sig_ConfNetwIdenMcc(7, 208)", "Sig_ConfNetwIdenMnc(7, 200)"}},
      {0, 2, {"Sig_ConfNetwIdenMcc(7, 208)", "Sig_ConfNetwIdenMnc(7, 200)"}},
      {0, -1, {"Sig_ConfNetwIdenMcc(7, 208)", "Sig_ConfNetwIdenMnc(7, 200)"}},
      {1, 1, {"Sig_ConfNetwIdenMcc(7, 208)", "Sig_ConfNetwIdenMnc(7, 1)"}},
      {1, 0, {"Sig_ConfNetwIdenMcc(7, 208)", "Sig_ConfNetwIdenMnc(7, 1)"}},
      {2, 1, {"Sig_ConfNetwIdenMcc(7, 208)", "Sig_ConfNetwIdenMnc(7, 10)"}},
      {2, 0, {"Sig_ConfNetwIdenMcc(7, 208)", "Sig_ConfNetwIdenMnc(7, 10)"}},
      {3, 1, {"Sig_ConfNetwIdenMcc(7, 1)", "Sig_ConfNetwIdenMncDig(7, 0)", "Sig_ConfNetwIdenMnc(7, 1)"}},
      {3, 0, {"Sig_ConfNetwIdenMcc(7, 1)", "Sig_ConfNetwIdenMncDig(7, 0)", "Sig_ConfNetwIdenMnc(7, 1)"}},
  };
  for (const PresetCase &c : cases) {
    SCOPED_TRACE("operator " + std::to_string(c.operator_number) + " short " + std::to_string(c.short_mnc));
    // Without this the log would still hold the calls of the rows before.
    driver().reset();
    EXPECT_EQ(Set_MNC_MCC_GSM(7, c.operator_number, c.short_mnc), 0);
    EXPECT_THAT(log(), ElementsAreArray(c.expected));
  }
}

TEST_F(NetworkIdentityTest, AnOperatorOutsideThePresetsSendsNothingAndReturnsZero) {
  // Scripted failures would show if any call were made.
  driver().script_status("Sig_ConfNetwIdenMcc", {9});
  // 4 and -1 lie just outside the presets, and the two extremes show that neither end of the range
  // is mistaken for one.
  for (KvInt operator_number : {4, -1, 7, INT32_MIN, INT32_MAX}) {
    EXPECT_EQ(Set_MNC_MCC_GSM(7, operator_number, 1), 0);
  }
  EXPECT_THAT(log(), IsEmpty());
}

TEST_F(NetworkIdentityTest, PresetStatusesAreOredAndAFailureStopsNothing) {
  driver().script_status("Sig_ConfNetwIdenMcc", {1});
  driver().script_status("Sig_ConfNetwIdenMncDig", {2});
  driver().script_status("Sig_ConfNetwIdenMnc", {4});
  // Preset 3 is the one that makes all three calls, so the result is 1 | 2 | 4 = 7.
  EXPECT_EQ(Set_MNC_MCC_GSM(7, 3, 0), 7);
  // The driver is not reset in between: the one-entry scripts answer this second call as well.
  EXPECT_EQ(Set_MNC_MCC_GSM(7, 1, 0), 5);  // no length call, so no 2
  // Three calls for preset 3 and two for preset 1.
  EXPECT_EQ(driver().calls().size(), 5u);
}

// The digit count passed in and the calls it must lead to; the codes themselves stay 1 and 1 in
// all rows.
struct DigitCase {
  KvLong digits;
  std::vector<std::string> expected;
};

// The driver is not sent the digit count itself: 2 becomes 0 and 3 becomes 1. For 0, 1 and 4 the
// length call is left out, while both codes are still sent.
TEST_F(NetworkIdentityTest, ExplicitCodesSendTheLengthForTwoOrThreeDigitsOnly) {
  const DigitCase cases[] = {
      // The same three calls as operator preset 3.
      {2, {"Sig_ConfNetwIdenMcc(9, 1)", "Sig_ConfNetwIdenMncDig(9, 0)", "Sig_ConfNetwIdenMnc(9, 1)"}},
      {3, {"Sig_ConfNetwIdenMcc(9, 1)", "Sig_ConfNetwIdenMncDig(9, 1)", "Sig_ConfNetwIdenMnc(9, 1)"}},
      {0, {"Sig_ConfNetwIdenMcc(9, 1)", "Sig_ConfNetwIdenMnc(9, 1)"}},
      {1, {"Sig_ConfNetwIdenMcc(9, 1)", "Sig_ConfNetwIdenMnc(9, 1)"}},
      {4, {"Sig_ConfNetwIdenMcc(9, 1)", "Sig_ConfNetwIdenMnc(9, 1)"}},
  };
  for (const DigitCase &c : cases) {
    SCOPED_TRACE("digits " + std::to_string(c.digits));
    driver().reset();
    EXPECT_EQ(SetMncAndMccGSM(9, 1, 1, c.digits), 0);
    EXPECT_THAT(log(), ElementsAreArray(c.expected));
  }
}

TEST_F(NetworkIdentityTest, ExplicitCodesGoUnchangedAndStatusesAreOred) {
  driver().script_status("Sig_ConfNetwIdenMcc", {-8});
  driver().script_status("Sig_ConfNetwIdenMncDig", {1});
  driver().script_status("Sig_ConfNetwIdenMnc", {2});
  // The OR keeps the sign of the failing status: -8 | 1 | 2 is -5. The three digits appear as the
  // length code 1.
  EXPECT_EQ(SetMncAndMccGSM(9, 262, 123, 3), -8 | 1 | 2);
  EXPECT_THAT(log(), ElementsAre("Sig_ConfNetwIdenMcc(9, 262)", "Sig_ConfNetwIdenMncDig(9, 1)",
                                 "Sig_ConfNetwIdenMnc(9, 123)"));
  for (const fake::Call &call : driver().calls()) EXPECT_EQ(call.buffer, shared_buffer());
}

}  // namespace
