// The IMEI text and the zero filling behind it, down to the bytes written.
#include <climits>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <korvane/korvane.h>

#include "support/fixture.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

using IdentityTest = DriverTest;

// Bytes the library must leave alone.
constexpr char kUntouched = '\x7f';

struct ImeiCase {
  const char *name;
  // Written into the four group areas byte for byte: a group without "\0"
  // is left unterminated. Empty: the driver writes nothing.
  std::vector<fake::Output> groups;
  KvLong status;
  const char *expected;
};

TEST_F(IdentityTest, ImeiJoinsTheZeroFilledGroupsOrSaysNan) {
  using namespace std::string_literals;
  const ImeiCase cases[] = {
      {"full groups", {"123456\0"s, "78\0"s, "901234\0"s, "56\0"s}, 0, "123456 78 901234 56"},
      {"short first group", {"123\0"s, "78\0"s, "901234\0"s, "56\0"s}, 0, "000123 78 901234 56"},
      {"short second group", {"123456\0"s, "7\0"s, "901234\0"s, "56\0"s}, 0, "123456 07 901234 56"},
      {"short third and fourth", {"123456\0"s, "78\0"s, "9\0"s, "\0"s}, 0, "123456 78 000009 00"},
      {"nothing written, status kept", {}, 5, "000000 00 000000 00"},
      {"NAN, whatever follows", {"NAN\0"s, "9\0"s, "x\0"s, "\0"s}, 3, "NAN"},
      // The comparison is byte-wise and of the whole text.
      {"lower-case nan is digits", {"nan\0"s, "12\0"s, "345678\0"s, "90\0"s}, 0, "000nan 12 345678 90"},
      {"NAN with more after it", {"NAN1\0"s, "12\0"s, "345678\0"s, "90\0"s}, 0, "00NAN1 12 345678 90"},
      // Unterminated groups end at the edge of their areas (7 and 3 bytes).
      {"every group unterminated", {"1234567"s, "890"s, "ABCDEFG"s, "XYZ"s}, 0, "123456 89 ABCDEF XY"},
      {"unterminated NAN-like first group", {"NANNNNN"s, "1\0"s, "2\0"s, "3\0"s}, 0,
       "NANNNN 01 000002 03"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    driver().reset();
    driver().script("Sig_SensMssImei", {{c.status, c.groups}});
    char imei[32];
    std::memset(imei, kUntouched, sizeof imei);
    EXPECT_EQ(ReadImeiGSM(7, imei), c.status);
    ASSERT_NE(std::memchr(imei, '\0', sizeof imei), nullptr);
    EXPECT_STREQ(imei, c.expected);
    for (std::size_t i = std::strlen(c.expected) + 1; i < sizeof imei; ++i) {
      EXPECT_EQ(imei[i], kUntouched) << "byte " << i << " written";
    }
    EXPECT_THAT(log(), ElementsAre("Sig_SensMssImei(7)"));
  }
}

TEST_F(IdentityTest, ImeiGivesTheDriverFourSeparateAreas) {
  char imei[32];
  ReadImeiGSM(7, imei);
  const auto &args = driver().calls()[0].args;
  const auto area = [&](std::size_t i) { return static_cast<const char *>(args[i].pointer); };
  // Areas of 7, 3, 7 and 3 bytes may sit anywhere, but never overlap.
  const std::pair<const char *, std::size_t> areas[] = {
      {area(1), 7}, {area(2), 3}, {area(3), 7}, {area(4), 3}};
  for (const auto &a : areas) {
    for (const auto &b : areas) {
      if (a.first == b.first) continue;
      EXPECT_TRUE(a.first + a.second <= b.first || b.first + b.second <= a.first);
    }
  }
  EXPECT_EQ(driver().calls()[0].buffer, shared_buffer());
}

struct FillCase {
  const char *text;
  KvInt width;
  const char *expected;
};

// Zeros go on the left when the shortfall is 1 to 6; nothing is ever cut.
// Exactly strlen(expected) + 1 bytes may change, never more than width + 1.
TEST(FormatStringTest, FillsWithOneToSixZerosAndWritesNothingBeyondTheText) {
  const FillCase cases[] = {
      {"", 6, "000000"},
      {"", 2, "00"},
      {"", 7, ""},  // a shortfall of 7 is too many
      {"5", 7, "0000005"},
      {"123", 6, "000123"},
      {"7", 2, "07"},
      {"123456", 6, "123456"},
      {"1234567", 6, "1234567"},
      {"12", 0, "12"},
      {"", 0, ""},
      {"12", -3, "12"},
      {"", -1, ""},
      {"12", INT_MIN, "12"},
      {"x", INT_MAX, "x"},
      // Widths above 7 fill like any other.
      {"ab", 8, "000000ab"},
      {"abc", 9, "000000abc"},
      {"ab", 9, "ab"},  // shortfall 7
      {"abcdefghij", 12, "00abcdefghij"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\" to " + std::to_string(c.width));
    char buffer[64];
    std::memset(buffer, kUntouched, sizeof buffer);
    std::memcpy(buffer, c.text, std::strlen(c.text) + 1);
    char expected[64];
    std::memcpy(expected, buffer, sizeof buffer);
    std::memcpy(expected, c.expected, std::strlen(c.expected) + 1);

    FormatString(buffer, c.width);
    EXPECT_STREQ(buffer, c.expected);
    EXPECT_THAT(buffer, ElementsAreArray(expected));
  }
}

// A buffer of exactly width + 1 bytes: any write past it is a heap overflow
// that the sanitizer build reports.
TEST(FormatStringTest, FillsABufferOfExactlyWidthPlusOneBytes) {
  for (const KvInt width : {3, 6, 7, 8, 11, 40}) {
    std::vector<char> buffer(static_cast<std::size_t>(width) + 1, kUntouched);
    const std::size_t length = static_cast<std::size_t>(width) - 3;
    std::memset(buffer.data(), 'd', length);
    buffer[length] = '\0';
    FormatString(buffer.data(), width);
    EXPECT_EQ(std::string(buffer.data()), std::string(3, '0') + std::string(length, 'd'));
  }
}

}  // namespace
