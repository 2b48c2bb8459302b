// Opening and closing simulated testers and their band sessions.
#include <set>

#include "sim_fixture.h"

namespace {

using SessionsTest = SimTest;

TEST_F(SessionsTest, OnlySimulatorResourcesWithKnownOptionsOpen) {
  struct Case {
    const char *resource;
    bool opens;
    const char *message_part;  // of the error text when it does not open
  };
  // The name must be exactly SIM in any case, alone or followed by two colons: a longer word or a
  // single colon makes it another resource. Once the name matches, a bad option is an error and is
  // not ignored.
  const Case cases[] = {
      {"SIM", true, ""},
      {"SIM::", true, ""},
      {"SIM::seed=7;scenario=poor-receiver", true, ""},
      {"GPIB0::20::INSTR", false, "not a simulator resource"},
      {"SIMULATOR", false, "not a simulator resource"},
      {"sim", true, ""},
      {"Sim::seed=7", true, ""},
      {"sim:scenario=absent", false, "not a simulator resource"},
      {"sim::colour=red", false, "unknown option 'colour'"},
      {"SIM::colour=red", false, "unknown option 'colour'"},
      {"SIM::seed=x", false, "seed is not a number"},
      {"SIM::seed", false, "option without a value"},
      {"SIM::scenario=no-such-file.txt", false, "cannot open scenario 'no-such-file.txt'"},
      {"SIM::trace=/no/such/dir/trace.txt", false, "cannot open trace file"},
  };
  for (const Case &c : cases) {
    std::string name = c.resource;
    // Starts non-zero, so the 0 expected after a refusal must have been written by RSCMU_init.
    KvULong session = 0xDEAD;
    const KvLong status = RSCMU_init(name.data(), 1, 1, &session);
    if (c.opens) {
      EXPECT_EQ(status, 0) << c.resource;
      EXPECT_NE(session, 0u) << c.resource;
      EXPECT_EQ(RSCMU_close(session), 0);
    } else {
      EXPECT_NE(status, 0) << c.resource;
      EXPECT_EQ(session, 0u) << c.resource;
      // There is no session to ask, so the text is looked up with handle 0. Just a part is
      // searched for, which leaves the rest of the wording free.
      EXPECT_NE(error(0, status).find(c.message_part), std::string::npos) << c.resource << ": " << error(0, status);
    }
  }
  KvULong session = 0;
  // A null name must come back as a status, not be dereferenced.
  EXPECT_NE(RSCMU_init(nullptr, 0, 0, &session), 0);
}

// Resource names are case-insensitive on a tester's bus: "sim::..." is the
// simulator with its options, not a resource that merely opens.
TEST_F(SessionsTest, TheSimulatorsNameInAnyCaseTakesItsOptions) {
  for (const char *name : {"sim", "Sim", "SIM"}) {
    SCOPED_TRACE(name);
    // Both options have a visible effect, so a name that opened but dropped its options would fail
    // below: the handset would camp, and nothing would be traced.
    std::string resource = std::string(name) + "::trace=stderr;scenario=absent";
    KvULong base = 0, gsm = 0;
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(RSCMU_init(resource.data(), 0, 0, &base), 0) << error(0, -1);
    ASSERT_EQ(RSCMU_Init_GSM_Sig(base, &gsm, kGsm900, buffer_), 0);
    ASSERT_EQ(RSCMU_GSM_Sig_ProcSignAct(gsm, 1, buffer_), 0);
    after(10.0);
    // State 1 is reached by switching the signal on. Ten seconds is twice the wait after which the
    // seed test places its call.
    EXPECT_EQ(state(gsm), 1) << "the absent handset never camps";
    EXPECT_TRUE(sim::inspect::is_tracing(base));
    RSCMU_close(base);
    // Fetching the text also ends this round's capture. GoogleTest allows one stderr capture at a
    // time, so it has to end before the next round starts another.
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("init("), std::string::npos);
  }
}

TEST_F(SessionsTest, BandHandlesAreUniqueAndNonZeroAndAReopenFindsTheSameBand) {
  // The set drops duplicates, so a size of 5 below means that the base and the four bands all have
  // different handles.
  std::set<KvULong> handles{open()};
  for (KvLong number : {kGsm900, kDcs1800, kPcs1900, kGsm850}) handles.insert(band(number));
  EXPECT_EQ(handles.size(), 5u);
  EXPECT_EQ(handles.count(0), 0u);
  // The set is sorted, so its third element is DCS1800 just as long as handles grow in the order
  // of opening: base, GSM900, DCS1800. A change in how handles are numbered would break this line,
  // even with reopening intact.
  EXPECT_EQ(band(kDcs1800), *std::next(handles.begin(), 2)) << "the same band, the same session";
  EXPECT_EQ(settings(band(kPcs1900)).band, sim::Band::kPcs1900);

  // A second tester gets handles of its own.
  std::string name = "SIM";
  KvULong other = 0, other_band = 0;
  ASSERT_EQ(RSCMU_init(name.data(), 0, 0, &other), 0);
  ASSERT_EQ(RSCMU_Init_GSM_Sig(other, &other_band, kGsm900, buffer_), 0);
  // Handles are unique across testers and not just within one, so a handle alone is enough to find
  // its session.
  EXPECT_EQ(handles.count(other), 0u);
  EXPECT_EQ(handles.count(other_band), 0u);
  RSCMU_close(other);
}

TEST_F(SessionsTest, BadBandNumbersAndBadHandlesGetANonZeroStatus) {
  const KvULong base = open();
  for (KvLong number : {0, 5, -1, 1000}) {
    KvULong handle = 0xDEAD;
    EXPECT_NE(RSCMU_Init_GSM_Sig(base, &handle, number, buffer_), 0) << number;
    EXPECT_EQ(handle, 0u);
  }
  const KvULong gsm = band(kGsm900);
  KvULong handle = 0;
  // A band handle is live but of the wrong kind here, and must not pass for a base.
  EXPECT_NE(RSCMU_Init_GSM_Sig(gsm, &handle, kGsm900, buffer_), 0) << "bands open on the base only";
  EXPECT_NE(RSCMU_Init_GSM_Sig(base, nullptr, kGsm900, buffer_), 0);
  // Besides numbers that belong to no session, the list has the base itself, which is open but has
  // no band to act on.
  for (KvULong bad : {KvULong{0}, base, KvULong{0xFFFFFFFF}, gsm + 1000}) {
    KvLong s = 0;
    double power = 0;
    EXPECT_NE(RSCMU_GSM_Sig_SensSignStat(bad, &s, buffer_), 0) << bad;
    EXPECT_NE(RSCMU_GSM_Sig_ProcSignAct(bad, 1, buffer_), 0) << bad;
    EXPECT_NE(RSCMU_GSM_Sig_ReadPow(bad, &power, &power, &s, &power, &power, &s, &power, buffer_), 0) << bad;
    // The command is valid and 18 is its exact length, so the handle is the one thing left to
    // refuse. The cast is needed because the function takes a non-const pointer.
    EXPECT_NE(RSCMU_Write(bad, const_cast<char *>("CONF:MSS:MS:PCL  7"), 0, 18, buffer_), 0) << bad;
  }
  EXPECT_NE(RSCMU_setCheckStatus(0, 0), 0);
  EXPECT_EQ(RSCMU_setCheckStatus(gsm, 0), 0);
  EXPECT_FALSE(settings(gsm).check_status);
  EXPECT_NE(RSCMU_GSM_Sig_SensSignStat(gsm, nullptr, buffer_), 0) << "a null output is refused";
}

TEST_F(SessionsTest, ClosingTheBaseClosesItsBandsAndClosingABandOnlyThatBand) {
  const KvULong base = open();
  const KvULong gsm = band(kGsm900);
  const KvULong dcs = band(kDcs1800);
  ASSERT_EQ(RSCMU_close(dcs), 0);
  EXPECT_FALSE(sim::inspect::is_open(dcs));
  EXPECT_TRUE(sim::inspect::is_open(gsm));
  // The handle is dead after the first close, so a second close is reported as an error.
  EXPECT_NE(RSCMU_close(dcs), 0) << "already closed";

  ASSERT_EQ(RSCMU_close(base), 0);
  // The test has closed the session itself, so the fixture's record of it is cleared.
  base_ = 0;
  EXPECT_FALSE(sim::inspect::is_open(base));
  // This band was never closed by itself; it went with its base. The call below checks that its
  // old handle is refused and does not reach a closed session.
  EXPECT_FALSE(sim::inspect::is_open(gsm));
  KvLong s = 0;
  EXPECT_NE(RSCMU_GSM_Sig_SensSignStat(gsm, &s, buffer_), 0);
}

TEST_F(SessionsTest, ErrorMessagesExplainTheLastFailure) {
  const KvULong gsm = band(kGsm900);
  // 130 lies in the gap between the two GSM900 ranges, 0 to 124 and 975 to 1023. The message names
  // the value, the band and both ranges.
  const KvLong status = RSCMU_GSM_Sig_ConfBssTchChan(gsm, 130, buffer_);
  ASSERT_NE(status, 0);
  EXPECT_EQ(error(gsm, status), "traffic channel 130 outside GSM900 (0-124, 975-1023)");
  // A text must be available without a session, since a failed open leaves none to ask.
  EXPECT_FALSE(error(0, -1008).empty());
  EXPECT_FALSE(error(gsm, 12345).empty()) << "any status gets a text";
  EXPECT_NE(RSCMU_error_message(gsm, status, nullptr), 0);
}

}  // namespace
