// Scenario files: parsing, the errors that name FILE:LINE, and the faults and
// handsets they produce. Deterministic under a seed.
#include <cmath>
#include <fstream>
#include <sstream>

#include "model/scenario.h"
#include "sim_fixture.h"
#include "support/scratch_dir.h"

namespace {

// The name is appended directly to scratch::dir(), so the directory string has to bring any
// separator itself. The ofstream is a temporary that dies at the end of its statement, which
// flushes and closes the file before the path is returned. A simulator that opens the path next
// therefore finds the whole text. A second call with the same name replaces the file.
std::string write_file(const std::string &name, const std::string &text) {
  const std::string path = scratch::dir() + name;
  std::ofstream(path) << text;
  return path;
}

// Parses from memory, so "s.txt" is no real file but the label the parser puts before the line
// number in its messages. The result holds either a Scenario or the error text; check which one
// before std::get, which throws on the wrong alternative.
std::variant<sim::Scenario, std::string> parse(const std::string &text) {
  std::istringstream in(text);
  return sim::parse_scenario(in, "s.txt");
}

TEST(ScenarioParse, AFileSetsTheHandsetAndTheFaults) {
  const auto parsed = parse(
      "# a poor handset that drops its call\n"
      "handset poor-receiver\n"
      "set drop_after 12.5   # seconds\n"
      "set answers no\n"
      "set path_loss 3\n"
      "set imei 0012345600000001\n"
      "\n"
      "fail RSCMU_GSM_Sig_CallToMobile 2 -77\n"
      "fail Sig_ProcSignAct * 5\n"
      "noresult Sig_ReadPow 1\n"
      "nan Sig_Res_Rfer.fer\n"
      "state DCS1800 5 at 10\n"
      "state 1 -1 at 2.5\n");
  // The streamed text is evaluated just when the assertion fails, and then the variant holds the
  // string, so this std::get cannot throw. The assertion also ends the test before the next line
  // would ask for a Scenario that is not there.
  ASSERT_TRUE(std::holds_alternative<sim::Scenario>(parsed)) << std::get<std::string>(parsed);
  const sim::Scenario &s = std::get<sim::Scenario>(parsed);
  // No set line mentions the sensitivity, so this value has to outlast the set lines that follow
  // the handset line.
  EXPECT_EQ(s.handset.sensitivity, -98.0);
  EXPECT_EQ(s.handset.drop_after, 12.5);
  EXPECT_FALSE(s.handset.answers);
  EXPECT_EQ(s.handset.path_loss, 3.0);
  // The IMEI is kept as text: as a number it would lose its two leading zeros.
  EXPECT_EQ(s.handset.imei, "0012345600000001");
  ASSERT_EQ(s.status_faults.size(), 2u);
  // The file wrote RSCMU_GSM_Sig_CallToMobile. The prefix is dropped on parsing, so the long and
  // the short spelling name the same operation.
  EXPECT_EQ(s.status_faults[0].operation, "Sig_CallToMobile");
  EXPECT_EQ(s.status_faults[0].nth, 2);
  EXPECT_EQ(s.status_faults[0].status, -77);
  // The asterisk is stored as call number 0. That cannot clash with a real call number, since the
  // parser refuses 0 there and counts from 1.
  EXPECT_EQ(s.status_faults[1].nth, 0) << "every call";
  ASSERT_EQ(s.reading_faults.size(), 2u);
  // The noresult and nan lines share one list in file order, told apart by the nan flag. Index 1
  // is therefore the nan line, with the part after the dot split off as its output.
  EXPECT_EQ(s.reading_faults[1].output, "fer");
  EXPECT_TRUE(s.reading_faults[1].nan);
  ASSERT_EQ(s.forced_states.size(), 2u);
  EXPECT_EQ(s.forced_states[0].band, sim::Band::kDcs1800);
  // The file gave this band as the number 1 and the previous one by its name; both forms are
  // accepted. A negative state value is accepted too.
  EXPECT_EQ(s.forced_states[1].band, sim::Band::kGsm900);
  EXPECT_EQ(s.forced_states[1].value, -1);
}

TEST(ScenarioParse, ABadLineIsNamedWithItsFileAndLine) {
  struct Case {
    const char *line;
    const char *message;
  };
  // Several cases sit just past a rule: call number 0 where counting starts at 1, status 0 because
  // that means success, and 99999999999 because it exceeds 2147483647. The text "nan" needs a
  // refusal of its own, since the standard number conversions accept it.
  const Case cases[] = {
      {"Foo 1", "unknown directive 'Foo'"},
      {"fail Foo 1 -5", "unknown operation 'Foo'"},
      {"fail Sig_ReadPow 0 -5", "expected a call number from 1, or *: '0'"},
      {"fail Sig_ReadPow 1 0", "a failure status is not 0"},
      {"fail Sig_ReadPow 1", "expected: fail OPERATION N|* STATUS"},
      {"fail Sig_ReadPow 1 99999999999", "not a 32-bit integer: '99999999999'"},
      {"noresult Sig_ProcSignAct", "'Sig_ProcSignAct' is not a reading"},
      {"noresult Sig_ReadPow.volume", "'Sig_ReadPow' has no output 'volume'"},
      {"nan Sig_SensRrepRxl", "nan needs a real output; 'rxlev' is not one"},
      {"state GSM1800 3 at 1", "unknown band 'GSM1800'"},
      {"state GSM900 3 after 1", "expected: state BAND VALUE at SECONDS"},
      {"set sensitivity loud", "not a number: 'loud'"},
      {"set sensitivity nan", "not a number: 'nan'"},
      {"set colour red", "unknown handset setting 'colour'"},
      {"set answers maybe", "expected yes or no: 'maybe'"},
      {"set camp_delay -1", "negative time: '-1'"},
      {"set imei 123", "an IMEI is 16 digits: '123'"},
      {"handset robot", "unknown handset 'robot'"},
      {"loss GSM1800 uplink 1", "unknown band 'GSM1800'"},
      {"loss GSM900 sideways 1", "expected: loss BAND uplink|downlink DB [slope DB]"},
      {"loss GSM900 uplink 1 tilt 2", "expected: loss BAND uplink|downlink DB [slope DB]"},
      {"loss GSM900 uplink", "expected: loss BAND uplink|downlink DB [slope DB]"},
      {"loss GSM900 uplink much", "not a number: 'much'"},
  };
  for (const Case &c : cases) {
    const auto parsed = parse(std::string("# header\n\n") + c.line + "\nset answers yes\n");
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.line;
    // The message is compared whole, so any change of wording in the parser has to be made in the
    // table as well.
    EXPECT_EQ(std::get<std::string>(parsed), std::string("s.txt:3: ") + c.message);
  }
}

using ScenarioTest = SimTest;

TEST_F(ScenarioTest, AMalformedScenarioKeepsTheSessionClosedAndExplainsWhy) {
  const std::string path = write_file("bad_scenario.txt", "set answers no\n\nfail Foo 1 -5\n");
  std::string resource = "SIM::scenario=" + path;
  // Starts as a non-zero value so that the 0 checked below must have been written by the failed
  // call.
  KvULong session = 0xDEAD;
  const KvLong status = RSCMU_init(resource.data(), 0, 0, &session);
  EXPECT_NE(status, 0);
  EXPECT_EQ(session, 0u);
  EXPECT_EQ(error(0, status), path + ":3: unknown operation 'Foo'");
}

TEST_F(ScenarioTest, TheNthCallOfAnOperationFailsWithTheGivenStatusAndDoesNothing) {
  open("SIM::scenario=" + write_file("fail.txt", "fail Sig_ProcSignAct 2 -77\nfail Sig_ConfBssTchTim * 9\n"));
  const KvULong h = band(kGsm900);
  ASSERT_EQ(RSCMU_GSM_Sig_ProcSignAct(h, 1, buffer_), 0);
  // The second call meets the fault. Call 1 switched on and gave 0, call 2 returns -77 and leaves
  // state 1, and call 3 is past the fault, so the same request now succeeds and the state becomes
  // 0.
  EXPECT_EQ(RSCMU_GSM_Sig_ProcSignAct(h, 0, buffer_), -77);
  EXPECT_EQ(state(h), 1) << "the failed switch-off did nothing";
  EXPECT_EQ(RSCMU_GSM_Sig_ProcSignAct(h, 0, buffer_), 0);
  EXPECT_EQ(state(h), 0);
  EXPECT_EQ(RSCMU_GSM_Sig_ConfBssTchTim(h, 1, buffer_), 9);
  EXPECT_EQ(RSCMU_GSM_Sig_ConfBssTchTim(h, 2, buffer_), 9);
  // Timeslots 1 and 2 were both asked for and both refused by the asterisk fault, so neither may
  // show here.
  EXPECT_EQ(settings(h).timeslot, 3) << "the default stays";
  EXPECT_EQ(error(h, 9), "Sig_ConfBssTchTim: failure injected by the scenario") << "names the setting that failed";
}

TEST_F(ScenarioTest, ReadingsCanBeMadeToReportNoResultOrNaN) {
  open("SIM::scenario=" + write_file("readings.txt",
                                     "noresult Sig_ReadPow 1\n"
                                     "nan Sig_Res_Rfer.fer\n"
                                     "noresult Sig_SensRrepRxl\n"
                                     "noresult Sig_SensMssImei 1\n"));
  const KvULong h = band(kGsm900);
  call_up(h);
  // x and i take the outputs this test does not look at; one address serves for several of them.
  double power = 0, x = 0;
  KvLong i = 0;
  // A reading without a result still returns status 0. The caller learns of it from the value
  // KV_NO_RESULT, not from a failure.
  ASSERT_EQ(RSCMU_GSM_Sig_ReadPow(h, &power, &x, &i, &x, &x, &i, &x, buffer_), 0);
  EXPECT_EQ(power, KV_NO_RESULT);
  ASSERT_EQ(RSCMU_GSM_Sig_ReadPow(h, &power, &x, &i, &x, &x, &i, &x, buffer_), 0);
  // The fault named call 1, so call 2 measures normally: 33 dBm nominal plus 0.3 dB, with 0.2 dB
  // left for noise.
  EXPECT_NEAR(power, 33.3, 0.2) << "only the first reading";

  double class_ii = 0, class_ib = 0, fer = 0;
  ASSERT_EQ(RSCMU_GSM_Sig_Res_Rfer(h, 5, &x, &class_ii, &class_ib, &fer, &i, &i, &i, &i, &x, buffer_), 0);
  // NaN compares unequal even to itself, so EXPECT_EQ could not check this.
  EXPECT_TRUE(std::isnan(fer));
  EXPECT_FALSE(std::isnan(class_ii) || class_ii == KV_NO_RESULT) << "only the FER";

  KvLong rx = 0;
  ASSERT_EQ(RSCMU_GSM_Sig_SensRrepRxl(h, &rx, buffer_), 0);
  // The level is an integer and cannot hold NaN, so it has a no-result value of its own. This is
  // also why the parser refuses a nan line for it.
  EXPECT_EQ(rx, KV_NO_RX_LEVEL);

  // The 16 digits come in groups of 6, 2, 6 and 2, each buffer having one more character for the
  // terminator.
  char g1[7], g2[3], g3[7], g4[3];
  ASSERT_EQ(RSCMU_GSM_Sig_SensMssImei(h, g1, g2, g3, g4, buffer_), 0);
  EXPECT_STREQ(g1, "NAN");
}

TEST_F(ScenarioTest, ForcedStatesArriveAtTheirTimeAndTheMachineCarriesOnFromThem) {
  open("SIM::scenario=" + write_file("states.txt", "state GSM900 5 at 10\nstate DCS1800 7 at 4\n"));
  const KvULong gsm = band(kGsm900);
  const KvULong dcs = band(kDcs1800);
  // The DCS1800 line stands second in the file but is due first, so the order of lines does not
  // matter. The waits add up to 3.9, 4.0 and 10.0 s, and a state is already in force at exactly
  // its time.
  after(3.9);
  EXPECT_EQ(state(dcs), 0);
  after(0.1);
  EXPECT_EQ(state(dcs), 7);
  after(6.0);
  EXPECT_EQ(state(gsm), 5);
  // State 5 carries a call: it can be released, and readings are taken in it.
  double power = 0, x = 0;
  KvLong i = 0;
  ASSERT_EQ(RSCMU_GSM_Sig_ReadPow(gsm, &power, &x, &i, &x, &x, &i, &x, buffer_), 0);
  EXPECT_NE(power, KV_NO_RESULT);
  ASSERT_EQ(RSCMU_GSM_Sig_ReleaseCallFromCMU(gsm, buffer_), 0);
  // The release leads on to state 2, so a forced state is a starting point and is not held against
  // later calls.
  EXPECT_EQ(state(gsm), 2);
}

// The real cable loss differs from the configured attenuation: the readings show it.
TEST_F(ScenarioTest, AnUncorrectedPathLossLowersPowerAndReportedLevel) {
  open("SIM::scenario=" + write_file("loss.txt", "set path_loss 3\n"));
  const KvULong h = band(kGsm900);
  call_up(h);
  // This order is refused outside a call, so it has to come after call_up().
  ASSERT_EQ(RSCMU_GSM_Sig_ProcBssTchLevUtim(h, -80.0, buffer_), 0);
  // The reported level is an average over a finished period and lags behind the change, so reading
  // it at once could still give the old level.
  settle();
  double power = 0, x = 0;
  KvLong i = 0, rx = 0;
  ASSERT_EQ(RSCMU_GSM_Sig_ReadPow(h, &power, &x, &i, &x, &x, &i, &x, buffer_), 0);
  EXPECT_NEAR(power, 33.3 - 3.0, 0.2);
  ASSERT_EQ(RSCMU_GSM_Sig_SensRrepRxl(h, &rx, buffer_), 0);
  // The handset receives -80 - 3 = -83 dBm. Noise and rounding down to whole dBm make that -84 or
  // -83.
  EXPECT_GE(rx, -84);
  EXPECT_LE(rx, -83);
  // Configuring the 3 dB as external attenuation corrects both.
  ASSERT_EQ(RSCMU_GSM_NSig_SensCorrLossInp(h, 2, 3.0, buffer_), 0);
  // The two corrections are separate: the input one raises the measured power, the output one the
  // level that reaches the handset. Just the power is read again below.
  ASSERT_EQ(RSCMU_GSM_NSig_SourCorrLossOutp(h, 2, 3.0, buffer_), 0);
  ASSERT_EQ(RSCMU_GSM_Sig_ReadPow(h, &power, &x, &i, &x, &x, &i, &x, buffer_), 0);
  EXPECT_NEAR(power, 33.3, 0.2);
}

// The bench fixture: a loss per band and direction, at the middle channel and
// sloping across the band; it replaces the path loss on its band and
// direction only, and the configured attenuation still corrects it.
TEST_F(ScenarioTest, AFixtureLossSlopesAcrossTheBandPerDirection) {
  // The last uplink line must win: with 1.7 dB the middle channel would read 31.6 dBm instead of
  // 31.3, far outside the 0.06 dB tolerance. Adding the path loss on top would give 30.3.
  open("SIM::scenario=" + write_file("fixture.txt",
                                     "set path_loss 1\n"
                                     "loss GSM900 uplink 1.7 slope 0.4\n"
                                     "loss GSM900 downlink 5 slope 0\n"
                                     "loss GSM900 uplink 2.0 slope 0.4   # a later line replaces it\n"));
  const KvULong h = band(kGsm900);
  call_up(h);
  ASSERT_EQ(RSCMU_GSM_Sig_ProcBssTchLevUtim(h, -80.0, buffer_), 0);
  // One reading is checked to 0.2 dB elsewhere, which is as much as the slope moves the power from
  // the middle to an edge. Averaging 50 cuts random noise about sevenfold and allows 0.06 dB. The
  // lambda uses EXPECT because ASSERT returns without a value and would not compile here.
  auto mean_power = [&] {
    double sum = 0, power = 0, x = 0;
    KvLong i = 0;
    for (int n = 0; n < 50; ++n) {
      EXPECT_EQ(RSCMU_GSM_Sig_ReadPow(h, &power, &x, &i, &x, &x, &i, &x, buffer_), 0);
      sum += power;
    }
    return sum / 50;
  };
  // 0.3 dB above nominal, less the fixture's uplink loss at each channel.
  const struct { KvLong channel; double loss; } channels[] = {{62, 2.0}, {1, 2.0 - 0.4 * 61 / 123}, {124, 2.0 + 0.4 * 62 / 123}};
  // The slope is the total change over the band's 123 channel steps, with channel 62 as its
  // middle. Channel 1 loses 2.0 - 0.198 = 1.802 dB and channel 124 loses 2.0 + 0.202 = 2.202 dB,
  // so the means should be about 31.5 and 31.1 dBm.
  for (const auto &c : channels) {
    ASSERT_EQ(RSCMU_GSM_Sig_ProcSignTchChan(h, c.channel, buffer_), 0);
    // Until the handset has arrived on the new channel a reading gives no result, and that value
    // would ruin the mean.
    settle();
    EXPECT_NEAR(mean_power(), 33.3 - c.loss, 0.06) << "channel " << c.channel;
  }
  KvLong rx = 0;
  ASSERT_EQ(RSCMU_GSM_Sig_SensRrepRxl(h, &rx, buffer_), 0);
  EXPECT_GE(rx, -86);  // -85 at the handset, reported in whole dBm
  EXPECT_LE(rx, -85);
  ASSERT_EQ(RSCMU_GSM_NSig_SourCorrLossOutp(h, 2, 5.0, buffer_), 0);
  // The loop ended on channel 124, so the correction must be the loss there, not the 2.0 dB of the
  // middle channel.
  ASSERT_EQ(RSCMU_GSM_NSig_SensCorrLossInp(h, 2, 2.0 + 0.4 * 62 / 123, buffer_), 0);
  settle();
  EXPECT_NEAR(mean_power(), 33.3, 0.06);
  ASSERT_EQ(RSCMU_GSM_Sig_SensRrepRxl(h, &rx, buffer_), 0);
  EXPECT_GE(rx, -81);
  EXPECT_LE(rx, -80);
  // Another band keeps the handset's path loss.
  const KvULong dcs = band(kDcs1800);
  // GSM900 is switched off before the call is set up on the other band.
  ASSERT_EQ(RSCMU_GSM_Sig_ProcSignAct(h, 0, buffer_), 0);
  call_up(dcs);
  double power = 0, x = 0;
  KvLong i = 0;
  ASSERT_EQ(RSCMU_GSM_Sig_ReadPow(dcs, &power, &x, &i, &x, &x, &i, &x, buffer_), 0);
  // 30 dBm nominal plus 0.3, less the general path loss of 1 dB. The GSM900 lines must leave no
  // trace here.
  EXPECT_NEAR(power, 30.3 - 1.0, 0.2);
}

TEST_F(ScenarioTest, ReadingsAreDeterministicUnderASeed) {
  // Each run opens and closes a tester of its own, so no state is carried from one run to the
  // next. The order of calls and waits is fixed, since the runs can be compared just when they do
  // the same things.
  auto readings = [this](const std::string &resource) {
    std::string name = resource;
    KvULong base = 0, h = 0;
    EXPECT_EQ(RSCMU_init(name.data(), 0, 0, &base), 0);
    EXPECT_EQ(RSCMU_Init_GSM_Sig(base, &h, kGsm900, buffer_), 0);
    RSCMU_GSM_Sig_ProcSignAct(h, 1, buffer_);
    after(5.0);
    RSCMU_GSM_Sig_CallToMobile(h, buffer_);
    after(5.0);
    std::vector<double> values;
    for (int n = 0; n < 5; ++n) {
      double power = 0, x = 0;
      KvLong i = 0;
      RSCMU_GSM_Sig_ReadPow(h, &power, &x, &i, &x, &x, &i, &x, buffer_);
      values.push_back(power);
    }
    RSCMU_close(base);
    return values;
  };
  const auto first = readings("SIM::seed=5");
  // The vectors are compared exactly, without a tolerance: the same seed must give the same noise
  // in every reading.
  EXPECT_EQ(readings("SIM::seed=5"), first);
  // Without this check, readings that ignored the seed altogether would pass.
  EXPECT_NE(readings("SIM::seed=6"), first);
}

}  // namespace
