// The general helpers: SHA-256, UTC times, valid UTF-8 and the atomic file.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "support/scratch_dir.h"
#include "util/atomic_file.h"
#include "util/sha256.h"
#include "util/text.h"
#include "util/utc_time.h"
#include "util/utf8.h"

namespace {

namespace fs = std::filesystem;
using korvane::util::sha256_hex;

// FIPS 180-2, appendix B, plus a message of exactly one block with its
// padding in a second block, and one that crosses many blocks.
TEST(UtilTest, Sha256MatchesTheStandardsVectors) {
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(sha256_hex(std::string(64, 'a')), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb");
  EXPECT_EQ(sha256_hex(std::string(1000000, 'a')),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(UtilTest, TimesAreUtcToTheMillisecond) {
  struct Case {
    double unix_seconds;
    const char *text;
  };
  const Case cases[] = {
      {0.0, "1970-01-01T00:00:00.000Z"},
      {1797938185.123, "2026-12-22T11:16:25.123Z"},
      {1709164800.0, "2024-02-29T00:00:00.000Z"},  // a leap day
      {951868800.0, "2000-03-01T00:00:00.000Z"},   // after 2000's leap day
      {946684799.9996, "2000-01-01T00:00:00.000Z"},  // rounding carries into the next year
      {-0.001, "1969-12-31T23:59:59.999Z"},
  };
  for (const Case &c : cases) EXPECT_EQ(korvane::util::utc_iso8601(c.unix_seconds), c.text) << c.unix_seconds;
}

// Each byte that is not part of a well-formed sequence becomes U+FFFD.
TEST(UtilTest, TextIsMadeValidUtf8) {
  struct Case {
    std::string text, valid;
  };
  const std::string bad = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"plain", "plain"},
      {"\xC2\xB5 \xE2\x82\xAC \xF0\x9F\x98\x80", "\xC2\xB5 \xE2\x82\xAC \xF0\x9F\x98\x80"},  // 2, 3 and 4 bytes
      {"a\xFF" "b", "a" + bad + "b"},
      {"\xC0\xAF", bad + bad},                 // overlong '/'
      {"\xED\xA0\x80", bad + bad + bad},       // a surrogate
      {"\xF4\x90\x80\x80", bad + bad + bad + bad},  // above U+10FFFF
      {"\xE2\x82", bad + bad},                 // cut short
      {"\xE2\x82" "A", bad + bad + "A"},
  };
  for (const Case &c : cases) EXPECT_EQ(korvane::util::valid_utf8(c.text), c.valid) << c.text;
}

// The outbox's records are written so (the run's outputs too, output_file_test):
// the whole text replaces the file, and a folder that cannot be written says why.
// A path in a message cannot write on the terminal; on Linux a '\' is a
// file name's own character, shown escaped as in any word (Windows, where it
// separates, shows it as itself: tests/windows/korvane_run_test.cmake).
TEST(UtilTest, APathIsShownWithoutWhatWouldWriteOnTheTerminal) {
  EXPECT_EQ(korvane::util::shown_path("outbox/\x1b[2Jrun\\1.json"), "outbox/\\x1b[2Jrun\\x5c1.json");
  EXPECT_EQ(korvane::util::shown_path("outbox/run.json", 6), "outbox...");
}

TEST(UtilTest, AnAtomicFileIsReplacedWholeOrNotAtAll) {
  const fs::path folder = fs::path(scratch::dir()) / "atomic_file";
  fs::remove_all(folder);
  fs::create_directories(folder);
  const auto read = [](const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const fs::path target = folder / "run.json";
  std::ofstream(target) << "old record";
  korvane::util::write_file_atomically(target, "new record\n");
  EXPECT_EQ(read(target), "new record\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

  const fs::path missing = folder / "no-such-folder" / "run.json";
  try {
    korvane::util::write_file_atomically(missing, "record");
    ADD_FAILURE() << "written into a folder that does not exist";
  } catch (const std::runtime_error &e) {
    EXPECT_EQ(e.what(), missing.string() + ": cannot be written: " + std::strerror(ENOENT));
  }
  fs::remove_all(folder);
}

}  // namespace
