// Output files appear complete or not at all, and every failure says why.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "output/output_file.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using korvane::output::OutputFile;

// Gives a test an empty folder of its own and a string stream that takes the place of standard
// output. The tests build an OutputFile on these, write through stream(), and compare the folder
// before and after commit(), so stray temporary files show up as well as wrong contents.
class OutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::path(scratch::dir()) /
              (std::string("output_file-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run that died before TearDown may have left; remove_all accepts a
    // path that does not exist.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string path(const std::string &name) const { return (folder_ / name).string(); }
  static std::string read(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static void write(const std::string &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }
  // The order of directory_iterator is unspecified, so comparing the result as a vector works
  // while at most one name is expected.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename().string());
    return names;
  }

  fs::path folder_;
  std::ostringstream standard_output_;
};

TEST_F(OutputFileTest, CommitReplacesTheFileAndLeavesNothingElse) {
  write(path("run.json"), "old record");
  OutputFile output(path("run.json"), standard_output_);
  ASSERT_TRUE(output.ok()) << output.error();
  output.stream() << "new record\n";
  EXPECT_EQ(read(path("run.json")), "old record");  // nothing is seen before the commit
  ASSERT_TRUE(output.commit()) << output.error();
  EXPECT_EQ(read(path("run.json")), "new record\n");
  EXPECT_EQ(files(), std::vector<std::string>{"run.json"});
  EXPECT_TRUE(standard_output_.str().empty());
}

// A run that stops before it writes its outputs, or while writing them.
TEST_F(OutputFileTest, AnExistingFileSurvivesAnOutputThatIsNotCommitted) {
  write(path("run.json"), "old record");
  {
    // The inner block ends the object's life without a commit, so the checks below see what its
    // destructor leaves behind.
    OutputFile output(path("run.json"), standard_output_);
    ASSERT_TRUE(output.ok()) << output.error();
    output.stream() << "half a rec";
  }
  EXPECT_EQ(read(path("run.json")), "old record");
  EXPECT_EQ(files(), std::vector<std::string>{"run.json"});
}

TEST_F(OutputFileTest, DashIsStandardOutput) {
  const fs::path here = fs::current_path();
  // From inside the empty folder, a file literally named "-" would turn up in files() at the end.
  fs::current_path(folder_);
  {
    OutputFile output("-", standard_output_);
    output.stream() << "record\n";
    EXPECT_TRUE(standard_output_.str().empty());
    EXPECT_TRUE(output.commit()) << output.error();
  }
  // Must run before TearDown removes the folder. The block above uses EXPECT, which carries on
  // after a failure, where ASSERT would return and skip this line.
  fs::current_path(here);
  EXPECT_EQ(standard_output_.str(), "record\n");
  EXPECT_TRUE(files().empty());
}

// A symbolic link stays a link: the file it points to is replaced.
TEST_F(OutputFileTest, ALinkIsFollowed) {
  write(path("real.json"), "old");
  fs::create_symlink(path("real.json"), path("link.json"));
  OutputFile output(path("link.json"), standard_output_);
  output.stream() << "new";
  ASSERT_TRUE(output.commit()) << output.error();
  EXPECT_TRUE(fs::is_symlink(path("link.json")));
  EXPECT_EQ(read(path("real.json")), "new");
}

TEST_F(OutputFileTest, AFolderThatCannotBeWrittenIsReportedAtOnce) {
  const std::string missing = path("no-such-folder/run.json");
  OutputFile output(missing, standard_output_);
  EXPECT_FALSE(output.ok());
  // The parent folder is missing, so the system's reason is ENOENT, already known after
  // construction and before a byte is written.
  EXPECT_EQ(output.error(), missing + ": cannot be written: " + std::strerror(ENOENT));
  EXPECT_FALSE(output.commit());
}

// A device is written directly (it cannot be replaced), and a full one says so.
TEST_F(OutputFileTest, WriteErrorsGiveTheSystemsReason) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const std::string full_reason = std::strerror(ENOSPC);
  OutputFile device("/dev/full", standard_output_);
  // Opening /dev/full succeeds and writing to it gives ENOSPC, so the fault must come out at
  // commit(), not here.
  ASSERT_TRUE(device.ok()) << device.error();
  device.stream() << "record\n";
  EXPECT_FALSE(device.commit());
  EXPECT_EQ(device.error(), "/dev/full: writing failed: " + full_reason);
  EXPECT_TRUE(fs::is_character_file("/dev/full"));

  // The short record can wait in this stream's buffer, so commit() has to flush it to learn of the
  // failure.
  std::ofstream full_stdout("/dev/full");
  OutputFile dash("-", full_stdout);
  dash.stream() << "record\n";
  EXPECT_FALSE(dash.commit());
  EXPECT_EQ(dash.error(), "standard output: writing failed: " + full_reason);
}

}  // namespace
