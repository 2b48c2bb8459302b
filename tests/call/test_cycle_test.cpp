// A whole handset test cycle through the exports, against a scripted tester:
// sessions opened, cell configured, call set up, released, cell switched off.
#include <korvane/korvane.h>

#include <string>
#include <vector>

#include "support/fixture.h"
#include "call/call_log.h"

using call_log::Log;
using call_log::times;

namespace {

using TestCycle = DriverTest;

TEST_F(TestCycle, FromInitToSwitchOffOnTheGsm900Band) {
  driver().script("Init_GSM_Sig", {{0, {KvULong{11}}}, {0, {KvULong{44}}}, {0, {KvULong{22}}}, {0, {KvULong{33}}}});
  // The GSM900 cell starts off; the mobile camps, synchronises, is called
  // (6, then 3), and is left merely on after the release.
  driver().script_states(11, {0, 1, 2, 6, 3, 3, 1});

  KvULong gsm850 = 0, gsm900 = 0, dcs1800 = 0, pcs1900 = 0;
  InitGSM(100, &gsm850, &gsm900, &dcs1800, &pcs1900);
  ASSERT_EQ(gsm900, 11u);

  const std::size_t config_start = driver().calls().size();
  EXPECT_EQ(ConfigCmuGSM(gsm900, 0, 123, 1, 2, 0.5, 1.5, -60.0, 62, -80.0), 0);
  const std::size_t call_start = driver().calls().size();
  ASSERT_GT(call_start, config_start);
  EXPECT_EQ(log()[call_start - 1], "Sig_ConfNetwIdenLac(11, 123)");

  KvLong state = 0;
  EXPECT_EQ(CallToMobileGSM(gsm900, &state, 3), 0);
  EXPECT_EQ(state, 3);
  EXPECT_EQ(ReleaseCallGSM(gsm900, &state), 0);
  EXPECT_EQ(SwitchOffCMU(gsm900, &state), 0);
  EXPECT_EQ(state, 1);

  // Everything after InitGSM goes to the GSM900 session.
  for (std::size_t i = config_start; i < driver().calls().size(); ++i) {
    const fake::Call &call = driver().calls()[i];
    if (call.op != "wait") {
      EXPECT_EQ(call.args[0].integer, 11) << call.render();
    }
  }
  const std::string read = "Sig_SensSignStat(11)", wait = "wait(5)";
  const Log call_control = {read, "Sig_ProcSignAct(11, 1)",
                            read, wait, read, wait,
                            "Sig_CallToMobile(11)", wait, read,
                            "Sig_CallToMobile(11)", wait, read,
                            read, "Sig_ReleaseCallFromCMU(11)",
                            read, "Sig_ProcSignAct(11, 0)"};
  const Log whole = log();
  EXPECT_EQ(Log(whole.begin() + static_cast<std::ptrdiff_t>(call_start), whole.end()), call_control);
  EXPECT_EQ(virtual_clock::now(), 20.0);  // four 5 s passes, nothing else waits
}

}  // namespace
