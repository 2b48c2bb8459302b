// The driver's edges as a C caller meets them: no exception crosses an entry
// point, a caller's text is read no further than the longest text the tester
// takes, and a text output is written no further than its capacity.
#include <limits>
#include <string>
#include <vector>

#include "adapters/pack.h"
#include "model/args.h"
#include "model/status.h"
#include "sim_fixture.h"
#include "support/alloc_counter.h"

namespace {

using EdgesTest = SimTest;
using namespace sim::pack;

// Out of memory inside the model: every entry point returns the simulator's
// fault status instead of letting std::bad_alloc unwind into C.
TEST_F(EdgesTest, AnExceptionInTheModelBecomesAStatusAtEveryEntryPoint) {
  if (!alloc_counter::supported()) GTEST_SKIP() << "allocations cannot be refused in this build";
  const KvULong h = band(kGsm900);
  char name[] = "SIM";
  char command[] = "CONF:MSS:MS:PCL 7";
  char message[256] = "untouched";
  KvULong other = 0xDEAD;
  {
    const alloc_counter::Refusal out_of_memory;
    EXPECT_EQ(RSCMU_init(name, 0, 0, &other), sim::status::kSimulatorFault);
    EXPECT_EQ(RSCMU_GSM_Sig_ProcSignAct(h, 1, buffer_), sim::status::kSimulatorFault);
    EXPECT_EQ(RSCMU_Write(h, command, 0, 17, buffer_), sim::status::kSimulatorFault);
    EXPECT_EQ(RSCMU_error_message(h, -1003, message), sim::status::kSimulatorFault);
  }
  EXPECT_STREQ(message, "untouched");
  // The simulator carries on once memory is back.
  EXPECT_EQ(RSCMU_GSM_Sig_ProcSignAct(h, 1, buffer_), 0);
  EXPECT_EQ(RSCMU_Write(h, command, 0, 17, buffer_), 0);
  EXPECT_EQ(settings(h).pcl, 7);
}

// Texts held in exactly their own bytes, without a terminator when asked: a
// read past them is an error the sanitizer build reports.
std::vector<char> text_of(const std::string &s, bool terminated) {
  std::vector<char> bytes(s.begin(), s.end());
  if (terminated) bytes.push_back('\0');
  return bytes;
}

TEST_F(EdgesTest, ACallersTextIsReadNoFurtherThanTheLongestTextTheTesterTakes) {
  const KvULong h = band(kGsm900);
  const std::size_t longest = sim::kMaxCallerText;

  std::vector<char> list = text_of(std::string(longest - 1, ' ') + "7", true);
  EXPECT_EQ(RSCMU_GSM_Sig_ConfNetwBal(h, list.data(), buffer_), 0) << "the longest list";
  EXPECT_EQ(settings(h).ba_list, std::vector<KvLong>{7});

  list = text_of(std::string(2 * longest, '1'), false);
  EXPECT_EQ(RSCMU_GSM_Sig_ConfNetwBal(h, list.data(), buffer_), sim::status::kBadText);
  EXPECT_EQ(error(h, sim::status::kBadText), "channel list longer than 1024 characters");
  EXPECT_EQ(RSCMU_GSM_Sig_ConfBssTchFhopChan(h, 1, list.data(), buffer_), sim::status::kBadText);

  // A command is read up to its length, its terminator or the longest command.
  std::vector<char> command = text_of("CONF:MSS:MS:PCL 9", false);
  EXPECT_EQ(RSCMU_Write(h, command.data(), 0, static_cast<KvLong>(command.size()), buffer_), 0);
  EXPECT_EQ(settings(h).pcl, 9);
  command = text_of("CONF:MSS:MS:PCL 8" + std::string(2 * longest, ' '), false);
  EXPECT_EQ(RSCMU_Write(h, command.data(), 0, 0x7FFFFFFF, buffer_), sim::status::kBadText);
  EXPECT_EQ(settings(h).pcl, 9);

  std::vector<char> resource = text_of("SIM::" + std::string(2 * longest, ';'), false);
  KvULong session = 0xDEAD;
  EXPECT_EQ(RSCMU_init(resource.data(), 0, 0, &session), sim::status::kBadResource);
  EXPECT_EQ(session, 0u);
  EXPECT_EQ(error(0, sim::status::kBadResource), "resource name longer than 1024 characters");
}

// The GSM adapters pass fixed capacities; rscmu_sim_call takes any from its caller.
TEST_F(EdgesTest, ATextOutputIsWrittenWithinItsCapacityAndNotAtAllWithoutOne) {
  const KvULong h = band(kGsm900);
  synchronise(h);
  struct Case {
    KvLong capacity;
    const char *written;  // the group of six digits as it arrives; null: nothing written
  };
  const Case cases[] = {{7, "351234"}, {4, "351"}, {1, ""}, {0, nullptr}, {-1, nullptr},
                        {std::numeric_limits<KvLong>::min(), nullptr}};
  for (const Case &c : cases) {
    char first[8] = "#######", rest[3][8] = {};
    const SimArg args[] = {out_text(first, c.capacity), out_text(rest[0], 3), out_text(rest[1], 7),
                           out_text(rest[2], 3)};
    ASSERT_EQ(call("Sig_SensMssImei", h, args), 0) << c.capacity;
    EXPECT_STREQ(first, c.written ? c.written : "#######") << c.capacity;
    if (c.capacity > 0 && c.capacity < 7) {
      EXPECT_EQ(first[c.capacity], '#') << "written past capacity " << c.capacity;
    }
  }
}

}  // namespace
