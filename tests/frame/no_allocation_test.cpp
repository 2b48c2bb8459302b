// No export touches the heap: one row per export, each on its longest path
// (retries, polling passes, both branches of a state-dependent setting), the
// driver scripted before the count starts. The table covers every name of the
// export list.
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <korvane/korvane.h>

#include "call/call_log.h"
#include "support/alloc_counter.h"
#include "support/fixture.h"

namespace {

using namespace std::string_literals;
using call_log::kOtherSession;
using call_log::kSession;

// The caller's variables and buffers, one set for every row.
struct Caller {
  // The four handles are written by the InitGSM row alone; the other rows that take a session use
  // kSession or kOtherSession, so no row depends on InitGSM having run.
  KvULong gsm850 = 0, gsm900 = 0, dcs1800 = 0, pcs1900 = 0;
  KvLong state = KV_STATE_OFF, rx_level = 0, measure_status = 0;
  double power = 0.0, level = -90.0, a = 0.0, b = 0.0, c = 0.0;
  // These are writable arrays because the exports take char pointers, not string literals.
  char hopping[8] = "1 3 5";
  char ba_list[8] = "62 70";
  // A full identity in the form "351234 05 012345 01" is 19 characters, so 20 bytes hold it with
  // its terminator and nothing to spare.
  char imei[20] = {};
  char text[8] = "12";
};

// Plain function pointers suffice because none of the lambdas captures anything. A row must
// therefore get all its state through the Driver or Caller reference, and calling it adds no
// allocation of its own to the count.
struct Row {
  const char *name;
  // May allocate freely, since it builds vectors and strings for the fake; it has returned before
  // the counting scope opens.
  void (*script)(fake::Driver &driver);  // before counting
  void (*run)(Caller &caller);
};

// For rows whose longest path needs no scripted answer: the driver then replies with its defaults.
void nothing(fake::Driver &) {}
// Scripts the signalling states that successive state reads return, in the order given. Retry and
// polling rows depend on that order: {0, 2, 6, 3} takes a call from signalling off, through
// synchronised and setting up, to established.
void states(fake::Driver &driver, std::vector<KvLong> values) { driver.script_states(std::move(values)); }

// Row order is free, but each name must match the export list letter for letter, unusual spellings
// such as Set_Hooping_Seq_GSM included, because the table test below compares the two as sets.
// Where one scripted answer stands for several driver calls, as with the four opens of InitGSM, it
// is repeated for the later ones.
const Row kRows[] = {
    // Sessions and state
    {"InitGSM", [](fake::Driver &d) { d.script("Init_GSM_Sig", {{0, {KvULong{11}}}}); },
     [](Caller &c) { InitGSM(100, &c.gsm850, &c.gsm900, &c.dcs1800, &c.pcs1900); }},
    {"ReadDeviceStateGSM", nothing, [](Caller &c) { ReadDeviceStateGSM(kSession, &c.state); }},
    // Single settings
    {"Set_Mode_GSM", nothing, [](Caller &) { Set_Mode_GSM(kSession, 1); }},
    {"Set_Freq_Offset_GSM", nothing, [](Caller &) { Set_Freq_Offset_GSM(kSession, -3); }},
    {"Set_Timeslot_GSM", nothing, [](Caller &) { Set_Timeslot_GSM(kSession, 3); }},
    {"Set_Traffic_Mode_GSM", nothing, [](Caller &) { Set_Traffic_Mode_GSM(kSession, 1); }},
    {"Set_Bit_Stream_GSM", nothing, [](Caller &) { Set_Bit_Stream_GSM(kSession, 1); }},
    {"Set_BSPAMFRMS_GSM", nothing, [](Caller &) { Set_BSPAMFRMS_GSM(kSession, 2); }},
    {"Set_MS_Sigl_Slot_Mode_GSM", nothing, [](Caller &) { Set_MS_Sigl_Slot_Mode_GSM(kSession, 0); }},
    {"Set_MS_Signal_DTX_GSM", nothing, [](Caller &) { Set_MS_Signal_DTX_GSM(kSession, 0); }},
    {"Set_MS_Sigl_Timing_Adv_GSM", nothing, [](Caller &) { Set_MS_Sigl_Timing_Adv_GSM(kSession, 1); }},
    {"Set_MS_Sigl_Loop_GSM", nothing, [](Caller &) { Set_MS_Sigl_Loop_GSM(kSession, 1); }},
    {"Set_Hooping_Seq_GSM", nothing, [](Caller &c) { Set_Hooping_Seq_GSM(kSession, c.hopping); }},
    {"Set_BA_List_GSM", nothing, [](Caller &c) { Set_BA_List_GSM(kSession, c.ba_list); }},
    {"ActivateHoopingGSM", nothing, [](Caller &) { ActivateHoopingGSM(kSession, 1); }},
    {"ActivateTriggerClock", nothing, [](Caller &) { ActivateTriggerClock(kSession, 2); }},
    {"TriggerDelayState", nothing, [](Caller &) { TriggerDelayState(kSession, 2, 1); }},
    {"TriggerDelayValue", nothing, [](Caller &) { TriggerDelayValue(kSession, 1); }},
    {"SetIQ_PathGSM", nothing, [](Caller &) { SetIQ_PathGSM(kSession, 1); }},
    {"Set_BurstNumber", nothing, [](Caller &) { Set_BurstNumber(kSession, 1); }},
    {"Set_MeasuredSlot", nothing, [](Caller &) { Set_MeasuredSlot(kSession, 1); }},
    {"Set_MtcTimeout", nothing, [](Caller &) { Set_MtcTimeout(kSession, 1); }},
    {"SetTimeLimitForTestSetGSM", nothing, [](Caller &) { SetTimeLimitForTestSetGSM(kSession, 30); }},
    // Network identity and cell set-up in bulk
    {"Set_MNC_MCC_GSM", nothing, [](Caller &) { Set_MNC_MCC_GSM(kSession, 3, 0); }},
    {"SetMncAndMccGSM", nothing, [](Caller &) { SetMncAndMccGSM(kSession, 1, 1, 2); }},
    {"SetAttnGSM", nothing, [](Caller &) { SetAttnGSM(kSession, 2, 3, 1.0, 1.0); }},
    {"ConfigCmuGSM", nothing,  // with a random location area code
     [](Caller &) { ConfigCmuGSM(kSession, 1, 0, 2, 3, 1.0, 1.0, -60.0, 62, -70.0); }},
    {"AdvanceConfigCmuGSM", nothing,
     [](Caller &c) {
       AdvanceConfigCmuGSM(kSession, 1, 0.5, 3, 1, 1, 2, 0, 0, 1, 1, 0, 1, c.hopping, c.ba_list);
     }},
    // Traffic-channel settings: outside a call (the raw command), then in one
    {"SetPclGSM", [](fake::Driver &d) { states(d, {KV_STATE_ON, KV_STATE_CALL_ESTABLISHED}); },
     [](Caller &c) {
       // The repeated call is deliberate: the first finds KV_STATE_ON and the second
       // KV_STATE_CALL_ESTABLISHED, so one row covers both branches. With a single call the
       // in-call branch would go uncounted.
       SetPclGSM(kSession, &c.state, 7);
       SetPclGSM(kSession, &c.state, 7);
     }},
    {"SetTchNumberGSM", [](fake::Driver &d) { states(d, {KV_STATE_ON, KV_STATE_CALL_ESTABLISHED}); },
     [](Caller &c) {
       SetTchNumberGSM(kSession, &c.state, 62);
       SetTchNumberGSM(kSession, &c.state, 62);
     }},
    {"SetTchLevelGSM", [](fake::Driver &d) { states(d, {KV_STATE_ON, KV_STATE_CALL_ESTABLISHED}); },
     [](Caller &c) {
       SetTchLevelGSM(kSession, &c.state, -70.0);
       SetTchLevelGSM(kSession, &c.state, -70.0);
     }},
    // Call control: from signalling off through the polling passes
    {"CallToMobileGSM", [](fake::Driver &d) { states(d, {0, 2, 6, 3}); },
     [](Caller &c) { CallToMobileGSM(kSession, &c.state, 1); }},
    {"ManualCallToMobileGSM", [](fake::Driver &d) { states(d, {6, 6, 3}); },
     [](Caller &c) { ManualCallToMobileGSM(kSession, &c.state); }},
    {"SynchroniseMobileGSM", [](fake::Driver &d) { states(d, {0, 1, 2}); },
     [](Caller &c) { SynchroniseMobileGSM(kSession, &c.state, 1); }},
    {"WaitCallFromMobileGSM", [](fake::Driver &d) { states(d, {2, 2, 3}); },
     [](Caller &c) { WaitCallFromMobileGSM(kSession, &c.state); }},
    {"ResumeCallFromMobileGSM", [](fake::Driver &d) { states(d, {1, 3, 3, 2}); },
     [](Caller &c) { ResumeCallFromMobileGSM(kSession, &c.state); }},
    {"ResumeCallToMobileGSM", [](fake::Driver &d) { states(d, {1, 2, 6, 3}); },
     [](Caller &c) { ResumeCallToMobileGSM(kSession, &c.state, 1); }},
    {"ReleaseCallGSM", [](fake::Driver &d) { states(d, {3}); },
     [](Caller &c) { ReleaseCallGSM(kSession, &c.state); }},
    {"HandoverGSM", [](fake::Driver &d) { states(d, {5, 1, 2, 3}); },  // the order, then by re-call
     [](Caller &c) {
       // The third argument picks the path: 2 orders a handover of the running call, while -1
       // tears the first cell down and calls again on the other session. Both run in one row,
       // since the table test allows a name only once.
       HandoverGSM(kSession, kOtherSession, 2, &c.state);
       HandoverGSM(kSession, kOtherSession, -1, &c.state);
     }},
    {"SwitchOffCMU", [](fake::Driver &d) { states(d, {3}); },  // with a call: action 4 first
     [](Caller &c) { SwitchOffCMU(kSession, &c.state); }},
    // Readings, missing twice: the retry and the sentinel
    {"ReadPowerGSM", [](fake::Driver &d) { d.script("Sig_ReadPow", {{0, {KV_NO_RESULT}}}); },
     [](Caller &c) { ReadPowerGSM(kSession, &c.power, 1.0); }},
    {"ReadRxLevelGSM",
     [](fake::Driver &d) { d.script("Sig_SensRrepRxl", {{0, {KvLong{KV_NO_RX_LEVEL}}}}); },
     [](Caller &c) { ReadRxLevelGSM(kSession, &c.rx_level, 1.0); }},
    {"ReadPhaseFreqErrorGSM", [](fake::Driver &d) { d.script("NSig_ReadMod", {{0, {KV_NO_RESULT}}}); },
     [](Caller &c) { ReadPhaseFreqErrorGSM(kSession, 0, &c.a, &c.b, &c.c); }},
    // Error ratios and the sensitivity measurement, in a call
    {"ReadBER_GSM",
     [](fake::Driver &d) {
       // The answer and the state are scripted separately because the reading uses both: state 3
       // says the call is still up, which keeps the row on the path that delivers a ratio.
       d.script("Sig_Res_BER", {{0, {0.0, 0.01}}});
       states(d, {3});
     },
     [](Caller &c) { ReadBER_GSM(kSession, &c.state, 100, &c.level, &c.a); }},
    {"ReadFERGSM",
     [](fake::Driver &d) {
       d.script("Sig_Res_Rfer", {{0, {0.0, 0.01, 0.02, 0.03}}});
       states(d, {3});
     },
     [](Caller &c) { ReadFERGSM(kSession, &c.state, 100, &c.level, &c.a, &c.b, &c.c); }},
    {"InitSensitivityMeas", nothing, [](Caller &c) { InitSensitivityMeas(kSession, 100, &c.level); }},
    {"SensitivityMeasStatusGSM", nothing,
     [](Caller &c) { SensitivityMeasStatusGSM(kSession, &c.measure_status); }},
    {"FetchSensitivityMeasGSM",
     [](fake::Driver &d) {
       // Without state 3 a finished result would end as KV_RATIO_NO_CALL, and the code that hands
       // over valid ratios would not be counted.
       d.script("Sig_Res_Rfer", {{0, {0.0, 0.01, 0.02, 0.03}}});
       states(d, {3});
     },
     [](Caller &c) { FetchSensitivityMeasGSM(kSession, 100, &c.level, &c.a, &c.b, &c.c); }},
    // Mobile identity
    {"ReadImeiGSM",
     [](fake::Driver &d) { d.script("Sig_SensMssImei", {{0, {"123\0"s, "4\0"s, "56789\0"s, "\0"s}}}); },
     [](Caller &c) { ReadImeiGSM(kSession, c.imei); }},
    {"FormatString", nothing, [](Caller &c) { FormatString(c.text, 6); }},
};

using NoAllocationTest = DriverTest;

// Runs each row in turn against a freshly scripted driver and counts only the export call itself.
// The trace names the failing row, as all rows share these assertions.
TEST_F(NoAllocationTest, NoExportAllocates) {
  // Without a working counter a result of zero would prove nothing, so the test is skipped rather
  // than passed.
  if (!alloc_counter::supported()) GTEST_SKIP() << "allocation counting is off in this build";
  for (const Row &row : kRows) {
    SCOPED_TRACE(row.name);
    // Must come before the row's script, and is needed for each row: leftover answers would send
    // the next export down another path, and leftover recorded calls would satisfy the check that
    // the driver was reached.
    driver().reset();
    driver().set_call_budget(1000);  // a row whose loop never ends fails instead of hanging
    row.script(driver());
    // A new set per row keeps one export's outputs from becoming the next one's inputs, such as a
    // level or state already overwritten.
    Caller caller;
    std::size_t allocations = 0;
    {
      // The scope encloses nothing but the export and the reading of the count. The assertions and
      // the std::string below may allocate themselves, so they stay outside, and the count is
      // carried out in a variable.
      alloc_counter::Scope scope;
      row.run(caller);
      allocations = scope.count();
    }
    EXPECT_EQ(allocations, 0u);
    // FormatString works on text alone and takes no session, so for it the call log must be empty.
    // For any other row the log must not be empty, which guards against a zero count from an
    // export that returned early without doing its work.
    const bool driverless = std::string(row.name) == "FormatString";
    EXPECT_NE(driver().calls().empty(), !driverless) << "the row reached the driver";
  }
}

// The first word of every line of the export list that is not a comment.
std::set<std::string> listed_exports() {
  // The path is a macro supplied by the build. If the file can't be opened the loop reads nothing
  // and the set stays empty, which the size check in the table test then reports.
  std::ifstream list(KORVANE_EXPORTS_LIST);
  std::set<std::string> names;
  for (std::string line; std::getline(list, line);) {
    std::istringstream words(line);
    std::string name;
    // Extraction skips leading blanks and fails on an empty line, so name[0] is read only when
    // there is a word. "InitGSM # note" gives InitGSM, and an indented "# note" gives "#" and is
    // dropped.
    if (words >> name && name[0] != '#') names.insert(name);
  }
  return names;
}

TEST(NoAllocationTable, HasOneRowForEveryExport) {
  std::set<std::string> rows;
  // A set silently merges duplicates, so a repeated row has to be caught here, by insert reporting
  // that the name was already present.
  for (const Row &row : kRows) EXPECT_TRUE(rows.insert(row.name).second) << "twice: " << row.name;
  const std::set<std::string> exports = listed_exports();
  // Pins the size as well, so that dropping a name from both the list and the table doesn't pass
  // unnoticed. A new export needs a row, a list entry and a new number here.
  EXPECT_EQ(exports.size(), 50u);
  // Equality works both ways: it fails for an export without a row and for a row whose name is not
  // exported.
  EXPECT_EQ(rows, exports);
}

}  // namespace
