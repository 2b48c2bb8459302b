// Every export of Korvane.dll through the DLL boundary: the test calls the
// library through its import library, the library calls the recording fake
// in rscmuk2g.dll (and through the forwarders of rscmu200.dll), and its waits
// go to the virtual clock in the fake. One case of each export: the log of
// driver calls and waits, the result and the outputs are those the library
// gives on every platform.
#include <korvane/korvane.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "check.h"
#include "support/fake_driver.h"
#include "support/virtual_clock.h"

namespace {

using Log = std::vector<std::string>;

constexpr std::time_t kCalendarStart = 1'700'000'000;

fake::Driver &driver() { return fake::Driver::instance(); }

// A fresh fake and virtual clock, the clock's waits in the fake's log.
void fresh() {
  driver().reset();
  virtual_clock::reset(kCalendarStart);
  virtual_clock::set_listener([](double seconds) { fake::Driver::instance().record_wait(seconds); });
}

// The random location area code drawn in calendar second `second`.
KvLong lac_drawn_in(std::time_t second) {
  std::srand(static_cast<unsigned>(second));
  return std::rand() % 1000;
}

std::string lac_call(KvLong code) { return "Sig_ConfNetwIdenLac(7, " + std::to_string(code) + ")"; }

}  // namespace

#define CHECK_LOG(...) CHECK_EQ(driver().log(), (Log{__VA_ARGS__}))

KV_TEST(SessionsAndState) {
  fresh();
  // The GSM850 open fails: its handle reads 0 and gets no check-status call.
  driver().script("Init_GSM_Sig", {{0, {KvULong{11}}}, {-5, {KvULong{44}}}, {0, {KvULong{22}}}, {0, {KvULong{33}}}});
  KvULong gsm850 = 9, gsm900 = 9, dcs1800 = 9, pcs1900 = 9;
  InitGSM(100, &gsm850, &gsm900, &dcs1800, &pcs1900);
  CHECK_LOG("Init_GSM_Sig(100, 1)", "setCheckStatus(11, 0)", "Init_GSM_Sig(100, 4)",
            "Init_GSM_Sig(100, 2)", "setCheckStatus(22, 0)", "Init_GSM_Sig(100, 3)",
            "setCheckStatus(33, 0)");
  CHECK_EQ(gsm900, 11u);
  CHECK_EQ(gsm850, 0u);
  CHECK_EQ(dcs1800, 22u);
  CHECK_EQ(pcs1900, 33u);

  fresh();
  driver().script("Sig_SensSignStat", {{-3, {}}});
  driver().script_states({5});
  KvLong state = -1;
  CHECK_EQ(ReadDeviceStateGSM(7, &state), -3);
  CHECK_EQ(state, 5);
  CHECK_LOG("Sig_SensSignStat(7)");
}

KV_TEST(SingleSettingsPassTheirOneDriverStatus) {
  struct Row {
    KvLong (*call)();
    const char *expected;
  };
  static char hopping[] = "1 3 5";
  static char ba_list[] = "10 20";
  const Row rows[] = {
      {+[] { return Set_Mode_GSM(7, 3); }, "Sig_ConfBssCchMode(7, 3)"},
      {+[] { return Set_Freq_Offset_GSM(7, -3); }, "Sig_ConfBssFmDev(7, -3)"},
      {+[] { return Set_Timeslot_GSM(7, 4); }, "Sig_ConfBssTchTim(7, 4)"},
      {+[] { return Set_Traffic_Mode_GSM(7, 2); }, "Sig_ConfNetwSmodTraf(7, 2)"},
      {+[] { return Set_Bit_Stream_GSM(7, 1); }, "Sig_ConfNetwSmodBits(7, 1)"},
      {+[] { return Set_BSPAMFRMS_GSM(7, 5); }, "Sig_ConfNetwSystBsp(7, 5)"},
      {+[] { return Set_MS_Sigl_Slot_Mode_GSM(7, 1); }, "Sig_ConfSlotMode(7, 1)"},
      {+[] { return Set_MS_Signal_DTX_GSM(7, 1); }, "Sig_ConfMssDtx(7, 1)"},
      {+[] { return Set_MS_Sigl_Timing_Adv_GSM(7, 63); }, "Sig_ConfMssTadv(7, 63)"},
      {+[] { return Set_MS_Sigl_Loop_GSM(7, 2); }, "Sig_ConfMssSslLoop(7, 2)"},
      {+[] { return Set_Hooping_Seq_GSM(7, hopping); }, "Sig_ConfBssTchFhopChan(7, 4, \"1 3 5\")"},
      {+[] { return Set_BA_List_GSM(7, ba_list); }, "Sig_ConfNetwBal(7, \"10 20\")"},
      {+[] { return ActivateHoopingGSM(7, -1); }, "Sig_ProcBssTchFhopSeq(7, 4)"},
      // Caller pins are two above the driver's.
      {+[] { return ActivateTriggerClock(7, 2); }, "Sig_ExtTrigOutSignal(7, 0, 1)"},
      {+[] { return TriggerDelayState(7, 3, 0); }, "Sig_ExtTrigOutDelayEnable(7, 1, 0)"},
      {+[] { return TriggerDelayValue(7, 9); }, "Sig_ExtTrigOutDelayValue(7, 9)"},
      {+[] { return SetIQ_PathGSM(7, 2); }, "SigNSig_ConfIQIFRXTX(7, 2)"},
      {+[] { return Set_BurstNumber(7, 6); }, "NSig_ConfModCont(7, 0, 6)"},
      {+[] { return Set_MeasuredSlot(7, 3); }, "Sig_ConfMssMconMesl(7, 3)"},
      {+[] { return Set_MtcTimeout(7, 30); }, "Sig_ConfNetwTimMtc(7, 1, 30)"},
      {+[] { return SetTimeLimitForTestSetGSM(7, 30); }, "Sig_ConfNetwTim(7, 24, 30, 1, 10, 1)"},
  };
  KvLong status = -100;
  for (const Row &row : rows) {
    fresh();
    const std::string op = std::string(row.expected).substr(0, std::string(row.expected).find('('));
    driver().script_status(op, {--status});  // a status of its own for every row
    CHECK_EQ(row.call(), status);
    CHECK_LOG(row.expected);
  }
  // Texts reach the driver as the caller's own pointers.
  fresh();
  Set_BA_List_GSM(7, ba_list);
  CHECK(driver().calls()[0].args[1].pointer == ba_list);
}

KV_TEST(NetworkIdentityOrsItsStatuses) {
  fresh();
  driver().script_status("Sig_ConfNetwIdenMncDig", {2});
  driver().script_status("Sig_ConfNetwIdenMnc", {1});
  CHECK_EQ(Set_MNC_MCC_GSM(7, 3, 0), 3);
  CHECK_LOG("Sig_ConfNetwIdenMcc(7, 1)", "Sig_ConfNetwIdenMncDig(7, 0)", "Sig_ConfNetwIdenMnc(7, 1)");

  fresh();
  driver().script_status("Sig_ConfNetwIdenMcc", {4});
  CHECK_EQ(SetMncAndMccGSM(7, 262, 1, 3), 4);
  CHECK_LOG("Sig_ConfNetwIdenMcc(7, 262)", "Sig_ConfNetwIdenMncDig(7, 1)", "Sig_ConfNetwIdenMnc(7, 1)");
}

KV_TEST(BulkSetUp) {
  fresh();
  driver().script_status("NSig_SourCorrLossOutp", {8});
  CHECK_EQ(SetAttnGSM(7, 2, 3, 1.5, 2.5), 8);
  CHECK_LOG("NSig_SensCorrLossInp(7, 2, 1.5)", "NSig_SourCorrLossOutp(7, 3, 2.5)");

  // A random code, drawn in the calendar second of the call, then 1.0 s.
  fresh();
  driver().script_status("Sig_Inp", {1});
  driver().script_status("NSig_SourCorrLossOutp", {2});
  CHECK_EQ(ConfigCmuGSM(7, 1, 123, 2, 3, 1.5, 2.5, -63.0, 62, -70.5), 3);
  CHECK_LOG("Sig_Inp(7, 2)", "Sig_Outp(7, 3)", "NSig_SensCorrLossInp(7, 2, 1.5)",
            "NSig_SourCorrLossOutp(7, 3, 2.5)", "Sig_ConfBssCchLevAbs(7, -63)",
            "Sig_ConfBssCchChan(7, 62)", "Sig_ConfBssTchLevUnt(7, -70.5)",
            lac_call(lac_drawn_in(kCalendarStart)), "wait(1)");

  // Slot mode 0 picks the single-slot loop; preset 0 with a long MNC sends length code 1.
  fresh();
  driver().script_status("Sig_ConfNetwBal", {16});
  char hopping[] = "1 2";
  char ba_list[] = "3 4";
  CHECK_EQ(AdvanceConfigCmuGSM(7, 1, 0.5, 3, 2, 1, 4, 0, 1, 5, 2, 0, 0, hopping, ba_list), 16);
  CHECK_LOG("Sig_ConfBssCchMode(7, 1)", "Sig_ConfBssFmDev(7, 0.5)", "Sig_ConfBssTchTim(7, 3)",
            "Sig_ConfNetwSmodTraf(7, 2)", "Sig_ConfNetwSmodBits(7, 1)", "Sig_ConfNetwSystBsp(7, 4)",
            "Sig_ConfSlotMode(7, 0)", "Sig_ConfMssDtx(7, 1)", "Sig_ConfMssTadv(7, 5)",
            "Sig_ConfMssSslLoop(7, 2)", "Sig_ConfNetwIdenMcc(7, 208)", "Sig_ConfNetwIdenMncDig(7, 1)",
            "Sig_ConfNetwIdenMnc(7, 200)", "Sig_ConfBssTchFhopChan(7, 4, \"1 2\")",
            "Sig_ConfNetwBal(7, \"3 4\")");
}

KV_TEST(TrafficChannelSettingsFollowTheState) {
  fresh();
  driver().script_states({5});
  driver().script_status("Sig_ProcSignTchChan", {-9});
  KvLong state = -1;
  CHECK_EQ(SetTchNumberGSM(7, &state, 30), -9);
  CHECK_EQ(state, 5);
  CHECK_LOG("Sig_SensSignStat(7)", "Sig_ProcSignTchChan(7, 30)");

  fresh();
  driver().script_states({2});
  driver().script_status("Sig_ConfBssTchLevUtim", {6});
  CHECK_EQ(SetTchLevelGSM(7, &state, -85.5), 6);
  CHECK_LOG("Sig_SensSignStat(7)", "Sig_ConfBssTchLevUtim(7, -85.5)");

  // Outside a call: the raw command, whose failure is not reported.
  fresh();
  driver().script_states({0});
  driver().script_status("Write", {5});
  CHECK_EQ(SetPclGSM(7, &state, -1), 0);
  CHECK_LOG("Sig_SensSignStat(7)", "Write(7, \"CONF:MSS:MS:PCL  -1\", 0, 19)");
}

KV_TEST(CallSetUpTowardsTheMobile) {
  // Off at entry: switched on, synchronised on the second pass, then one call request.
  fresh();
  driver().script_states({0, 1, 2, 3});
  KvLong state = -1;
  CHECK_EQ(CallToMobileGSM(7, &state, 3), 0);
  CHECK_EQ(state, 3);
  CHECK_LOG("Sig_SensSignStat(7)", "Sig_ProcSignAct(7, 1)", "Sig_SensSignStat(7)", "wait(5)",
            "Sig_SensSignStat(7)", "wait(5)", "Sig_CallToMobile(7)", "wait(5)", "Sig_SensSignStat(7)");

  // Set-up under way twice, then established; one more 0.1 s after the success.
  fresh();
  driver().script_states({6, 6, 3});
  CHECK_EQ(ManualCallToMobileGSM(7, &state), 0);
  CHECK_LOG("Sig_ProcSignAct(7, 2)", "wait(0.1)", "Sig_SensSignStat(7)", "wait(0.1)",
            "Sig_SensSignStat(7)", "wait(0.1)", "Sig_SensSignStat(7)", "wait(0.1)");
  // It passes a buffer of its own, not the shared one of the state reads.
  CHECK(driver().calls()[0].buffer != driver().calls()[2].buffer);

  // Synchronised is 1, not 0.
  fresh();
  driver().script_states({0, 1, 2});
  CHECK_EQ(SynchroniseMobileGSM(7, &state, 2), KV_SYNCHRONISED);
  CHECK_EQ(state, 2);
  CHECK_LOG("Sig_SensSignStat(7)", "Sig_ProcSignAct(7, 1)", "Sig_SensSignStat(7)", "wait(5)",
            "Sig_SensSignStat(7)", "wait(5)");
}

KV_TEST(CallsFromTheMobileAndCellRestarts) {
  // The result is the status of the read that showed the call.
  fresh();
  driver().script_states({1, 2, 3});
  driver().script_status("Sig_SensSignStat", {0, 0, -4});
  KvLong state = -1;
  CHECK_EQ(WaitCallFromMobileGSM(7, &state), -4);
  CHECK_EQ(state, 3);
  CHECK_LOG("Sig_SensSignStat(7)", "Sig_SensSignStat(7)", "wait(5)", "Sig_SensSignStat(7)", "wait(5)");

  // Restart from state 1: off, new code, on; the result is the code setting's status.
  fresh();
  driver().script_states({1, 2});
  driver().script_status("Sig_ConfNetwIdenLac", {12});
  CHECK_EQ(ResumeCallFromMobileGSM(7, &state), 12);
  CHECK_LOG("Sig_SensSignStat(7)", "wait(1)", "Sig_ProcSignAct(7, 0)",
            lac_call(lac_drawn_in(kCalendarStart)), "Sig_ProcSignAct(7, 1)", "Sig_SensSignStat(7)",
            "wait(5)");

  // Restart from state 0, one synchronisation pass, one call attempt that succeeds.
  fresh();
  driver().script_states({0, 2, 6, 3});
  CHECK_EQ(ResumeCallToMobileGSM(7, &state, -1), 0);
  CHECK_EQ(state, 3);
  CHECK_LOG("Sig_SensSignStat(7)", "wait(1)", lac_call(lac_drawn_in(kCalendarStart)),
            "Sig_ProcSignAct(7, 1)", "Sig_SensSignStat(7)", "wait(5)", "Sig_ProcSignAct(7, 2)",
            "wait(0.1)", "Sig_SensSignStat(7)", "wait(0.1)", "Sig_SensSignStat(7)", "wait(0.1)",
            "Sig_SensSignStat(7)");
}

KV_TEST(ReleaseHandoverAndSwitchOff) {
  fresh();
  driver().script_states({5});
  driver().script_status("Sig_ReleaseCallFromCMU", {-6});
  KvLong state = -1;
  CHECK_EQ(ReleaseCallGSM(7, &state), -6);
  CHECK_LOG("Sig_SensSignStat(7)", "Sig_ReleaseCallFromCMU(7)");

  // Selector 3: target code 2 on the first band, no state read.
  fresh();
  driver().script_status("Sig_HandOver", {10});
  state = 99;
  CHECK_EQ(HandoverGSM(7, 8, 3, &state), 10);
  CHECK_EQ(state, 99);
  CHECK_LOG("Sig_ConfHandTarg(7, 2)", "Sig_HandOver(7, 8)");

  // A call present: action 4, then off, the two statuses ORed.
  fresh();
  driver().script_states({4});
  driver().script_status("Sig_ProcSignAct", {1, 2});
  CHECK_EQ(SwitchOffCMU(7, &state), 3);
  CHECK_LOG("Sig_SensSignStat(7)", "Sig_ProcSignAct(7, 4)", "Sig_ProcSignAct(7, 0)");
}

KV_TEST(Readings) {
  // Missing at first: a second read after dDelay, whose status is kept.
  fresh();
  driver().script("Sig_ReadPow", {{0, {KV_NO_RESULT}}, {-2, {-12.5}}});
  double power = 1.0;
  CHECK_EQ(ReadPowerGSM(7, &power, 0.5), -2);
  CHECK_EQ(power, -12.5);
  CHECK_LOG("Sig_ReadPow(7)", "wait(0.5)", "Sig_ReadPow(7)");

  fresh();
  driver().script("Sig_SensRrepRxl", {{0, {KvLong{KV_NO_RX_LEVEL}}}, {3, {KvLong{KV_NO_RX_LEVEL}}}});
  KvLong rx_level = 0;
  CHECK_EQ(ReadRxLevelGSM(7, &rx_level, 0.25), 3);
  CHECK_EQ(rx_level, KV_RX_LEVEL_MISSING);
  CHECK_LOG("wait(0.25)", "Sig_SensRrepRxl(7)", "wait(0.25)", "Sig_SensRrepRxl(7)");

  fresh();
  driver().script("NSig_ReadMod", {{5, {4.5, 1.25, -30.0}}});
  double peak = 0, rms = 0, frequency = 0;
  CHECK_EQ(ReadPhaseFreqErrorGSM(7, 1, &peak, &rms, &frequency), 5);
  CHECK_EQ(peak, 4.5);
  CHECK_EQ(rms, 1.25);
  CHECK_EQ(frequency, -30.0);
  CHECK_LOG("NSig_ReadMod(7, 1)");
}

KV_TEST(ErrorRatios) {
  // In a call: the ratio and the OR of the four statuses.
  fresh();
  driver().script_states({3});
  driver().script("Sig_Res_BER", {{0, {0.0, 0.02}}});
  driver().script_status("Sig_ConfSensCont", {2});
  KvLong state = -1;
  double level = -104.0, ber = 0;
  CHECK_EQ(ReadBER_GSM(7, &state, 100, &level, &ber), 2);
  CHECK_EQ(ber, 0.02);
  CHECK_LOG("Sig_ConfSensContLevUtim(7, 1, 1, -104)", "Sig_ConfSensCont(7, 1, 1, 0, 100)",
            "Sig_ConfSensContRep(7, 1, 1, 0, 0)", "Sig_Res_BER(7, 5)", "Sig_SensSignStat(7)");

  // No call: -1 and the class II ratio (the driver's fourth argument) set to -1.0.
  fresh();
  driver().script_states({1});
  driver().script("Sig_Res_Rfer", {{0, {0.0, 0.1, 0.2, 0.3}}});
  level = -100.5;
  double class_ib = 0, class_ii = 0, fer = 0;
  CHECK_EQ(ReadFERGSM(7, &state, 200, &level, &class_ib, &class_ii, &fer), KV_RATIO_NO_CALL);
  CHECK_EQ(class_ii, KV_RATIO_INVALID);
  CHECK_EQ(class_ib, 0.2);
  CHECK_EQ(fer, 0.3);
  CHECK_LOG("Sig_ConfSensContLevUtim(7, 1, 1, -100.5)", "Sig_ConfSensCont(7, 1, 1, 1, 200)",
            "Sig_ConfSensContRep(7, 1, 1, 0, 0)", "Sig_Res_Rfer(7, 5)", "Sig_SensSignStat(7)");
}

KV_TEST(SensitivityMeasurement) {
  fresh();
  driver().script_status("Sig_ConfSensContLevUtim", {1});
  driver().script_status("Sig_InitSens", {4});
  double level = -102.0;
  CHECK_EQ(InitSensitivityMeas(7, 50, &level), 5);
  CHECK_LOG("Sig_ConfSensContLevUtim(7, 1, 1, -102)", "Sig_ConfSensCont(7, 1, 1, 1, 50)",
            "Sig_ConfSensContRep(7, 1, 1, 0, 0)", "Sig_InitSens(7, 1)");

  fresh();
  driver().script("Sig_FetcSensStat", {{-8, {KvLong{2}}}});
  KvLong measure_status = 0;
  CHECK_EQ(SensitivityMeasStatusGSM(7, &measure_status), -8);
  CHECK_EQ(measure_status, 2);
  CHECK_LOG("Sig_FetcSensStat(7, 1)");

  // dOutputPower is never dereferenced: null is fine.
  fresh();
  driver().script_states({5});
  driver().script("Sig_Res_Rfer", {{7, {0.0, 0.01, 0.02, 0.03}}});
  double class_ib = 0, class_ii = 0, fer = 0;
  CHECK_EQ(FetchSensitivityMeasGSM(7, 10, nullptr, &class_ib, &class_ii, &fer), 7);
  CHECK_EQ(class_ii, 0.01);
  CHECK_EQ(class_ib, 0.02);
  CHECK_EQ(fer, 0.03);
  CHECK_LOG("Sig_Res_Rfer(7, 6)", "Sig_SensSignStat(7)");
}

KV_TEST(MobileIdentity) {
  fresh();
  driver().script("Sig_SensMssImei", {{-1, {std::string("35209\0", 6), std::string("3\0", 2),
                                            std::string("12345\0", 6), std::string("7\0", 2)}}});
  char imei[32];
  CHECK_EQ(ReadImeiGSM(7, imei), -1);
  CHECK_EQ(std::string(imei), "035209 03 012345 07");
  CHECK_LOG("Sig_SensMssImei(7)");

  fresh();
  char text[16] = "42";
  FormatString(text, 5);
  CHECK_EQ(std::string(text), "00042");
  CHECK_LOG();
}
