// One format on both builds: the Linux program and the 32-bit Windows
// program (run through Wine) add the same files with the same switches into
// archives that must be equal byte for byte, and each extracts what the other
// wrote.
//
// The Windows program is the one named by TESSARCA_WINDOWS_BINARY (the test
// script sets it once the Windows build exists); without it these tests are
// skipped. Both programs run in the same directory with relative arguments,
// so that they collect the same paths; the collector joins them with "/" on
// both systems.

#ifndef _WIN32

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "support/run.h"
#include "support/data.h"

namespace tessarca::test {
namespace {

namespace fs = std::filesystem;

// The shell command that starts the Windows program, or empty.
std::string WindowsCommand() {
  const char* binary = std::getenv("TESSARCA_WINDOWS_BINARY");
  if (binary == nullptr || *binary == '\0') return std::string();
  return "wine " + test::ShellQuote(binary);
}

std::string Describe(const Tree& tree) {
  std::string text;
  for (const auto& [path, bytes] : tree) text += path + " (" + std::to_string(bytes.size()) + ") ";
  return text;
}

class CrossBuildTest : public EndToEnd {
 protected:
  void SetUp() override {
    windows_ = WindowsCommand();
    if (windows_.empty()) GTEST_SKIP() << "no Windows build: TESSARCA_WINDOWS_BINARY is not set";
    const char* binary = std::getenv("TESSARCA_WINDOWS_BINARY");
    ASSERT_TRUE(fs::is_regular_file(binary)) << binary;
  }

  test::RunResult RunWindows(const std::vector<std::string>& arguments) const {
    test::RunResult run = test::RunProgram(windows_, cwd_, arguments);
    run.out = test::WithoutCarriageReturns(run.out);
    run.err = test::WithoutCarriageReturns(run.err);
    return run;
  }
  test::RunResult RunLinux(const std::vector<std::string>& arguments) const { return Run(arguments); }

  std::string windows_;
};

// Without its 32-bit part Wine ends at once with status 0 and prints
// nothing; every comparison below would then fail for a reason that is hard
// to see.
TEST_F(CrossBuildTest, WindowsProgramRuns) {
  const test::RunResult run = RunWindows({});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, kBanner);
  EXPECT_TRUE(run.err.starts_with("Usage: Tessarca")) << run.err;
}

struct CrossCase {
  std::string name;
  Strings switches;
  Strings patterns;
};

void PrintTo(const CrossCase& c, std::ostream* os) { *os << c.name; }

class CrossBuildFormat : public CrossBuildTest, public ::testing::WithParamInterface<CrossCase> {
 protected:
  // in/ holds the golden inputs, some of them one and two levels down;
  // big/ holds the one that spans several 4 MiB blocks.
  void SetUp() override {
    CrossBuildTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const Strings places = {"in/", "in/", "in/sub/", "in/", "in/sub/deep/", "in/sub/"};
    std::size_t i = 0;
    for (const std::string& name : GoldenFileNames()) {
      const std::vector<std::uint8_t> bytes = GoldenFile(name);
      const std::string place = name == "long.txt" ? "big/" : places[i++ % places.size()];
      const std::string path = scratch_ / (place + name);
      test::WriteFile(path, std::string(bytes.begin(), bytes.end()));
      // The record keeps each file's time and permission bits: a whole
      // second and 0644, which both systems store alike (Windows keeps
      // time in steps of 100 ns, and bits only as read-only or not).
      std::filesystem::last_write_time(
          path, std::chrono::time_point_cast<std::filesystem::file_time_type::duration>(
                    std::filesystem::file_time_type::clock::from_sys(
                        std::chrono::sys_seconds{std::chrono::seconds(1700000000)})));
      std::filesystem::permissions(path, std::filesystem::perms(0644));
    }
  }
};

TEST_P(CrossBuildFormat, SameArchiveAndEachExtractsTheOther) {
  const CrossCase& c = GetParam();
  auto add = [&](const std::string& archive) {
    Strings arguments = {"a"};
    arguments.insert(arguments.end(), c.switches.begin(), c.switches.end());
    arguments.push_back(archive);
    arguments.insert(arguments.end(), c.patterns.begin(), c.patterns.end());
    return arguments;
  };
  const test::RunResult linux_add = RunLinux(add("linux.tca"));
  const test::RunResult windows_add = RunWindows(add("windows.tca"));
  ASSERT_EQ(linux_add.exit_code, 0) << linux_add.out;
  ASSERT_EQ(windows_add.exit_code, 0) << windows_add.out << windows_add.err;

  const std::string linux_archive = test::ReadWholeFile(scratch_ / "linux.tca");
  const std::string windows_archive = test::ReadWholeFile(scratch_ / "windows.tca");
  ASSERT_FALSE(linux_archive.empty());
  EXPECT_EQ(windows_archive.size(), linux_archive.size());
  EXPECT_TRUE(windows_archive == linux_archive) << "the archives differ";

  const test::RunResult linux_extract = RunLinux({"x", "windows.tca", "by_linux"});
  const test::RunResult windows_extract = RunWindows({"x", "linux.tca", "by_windows"});
  EXPECT_EQ(linux_extract.exit_code, 0) << linux_extract.out;
  EXPECT_EQ(windows_extract.exit_code, 0) << windows_extract.out << windows_extract.err;

  Tree expected;
  for (const char* top : {"in", "big"}) {
    for (const auto& [path, bytes] : ReadTree(scratch_ / top)) expected[std::string(top) + "/" + path] = bytes;
  }
  // Only what the patterns named comes back.
  Tree named;
  for (const auto& [path, bytes] : expected) {
    const bool in_big = path.starts_with("big/");
    const bool wanted = c.name == "blocks" ? in_big || path.ends_with(".txt") || path.ends_with(".e2") : !in_big;
    if (wanted) named[path] = bytes;
  }
  const Tree by_linux = ReadTree(scratch_ / "by_linux");
  const Tree by_windows = ReadTree(scratch_ / "by_windows");
  EXPECT_TRUE(by_linux == named) << Describe(by_linux);
  EXPECT_TRUE(by_windows == named) << Describe(by_windows);
}

INSTANTIATE_TEST_SUITE_P(
    CrossBuild, CrossBuildFormat,
    ::testing::Values(CrossCase{"tree", {"-r"}, {"in"}}, CrossCase{"tree_m1_c5", {"-r", "-m1", "-c5"}, {"in"}},
                      CrossCase{"tree_m2", {"-rv", "-m2"}, {"in"}},
                      CrossCase{"solid", {"-rs", "-m1"}, {"in"}},
                      // Backslashes in the patterns; several blocks in one file.
                      CrossCase{"blocks", {"-b1", "-m1"}, {"big\\*", "in\\*.txt", "in\\sub\\*.e2"}}),
    [](const ::testing::TestParamInfo<CrossCase>& row) { return row.param.name; });

}  // namespace
}  // namespace tessarca::test

#endif  // _WIN32
