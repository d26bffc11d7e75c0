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

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "support/run.h"
#include "support/data.h"
#include "support/names.h"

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

// Gives a file the time and permission bits that both systems store alike:
// a whole second and 0644 (Windows keeps time in steps of 100 ns, and bits
// only as read-only or not), so that both archives of it are equal.
void SetSharedMetadata(const std::string& path) {
  fs::last_write_time(path, std::chrono::time_point_cast<fs::file_time_type::duration>(
                                fs::file_time_type::clock::from_sys(
                                    std::chrono::sys_seconds{std::chrono::seconds(1700000000)})));
  fs::permissions(path, fs::perms(0644));
}

// Writes the files of `tree` below `root` with the shared metadata.
void WriteSharedTree(const std::string& root, const Tree& tree) {
  test::WriteTree(root, tree);
  for (const auto& [path, bytes] : tree) SetSharedMetadata(root + "/" + path);
}

Strings Sorted(Strings texts) {
  std::sort(texts.begin(), texts.end());
  return texts;
}

// Names beyond ASCII, in a directory beyond it too: both programs store
// their UTF-8, so the archives of one tree are equal byte for byte, and each
// program extracts the other's archive under the same names, as the bytes
// of the names on the Linux side show (Wine keeps Windows names there as
// UTF-8).
TEST_F(CrossBuildTest, NamesBeyondAsciiBetweenTheSystems) {
  Tree tree;
  for (const NameRow& row : NamesBeyondAscii()) {
    tree[row.utf8] = row.row + "\n";
    tree[kDirectoryBeyondAscii + "/" + row.utf8] = "deep " + row.row + "\n";
  }
  WriteSharedTree(scratch_ / "names", tree);
  const test::RunResult linux_add = RunLinux({"a", "-r", "linux.tca", "names"});
  const test::RunResult windows_add = RunWindows({"a", "-r", "windows.tca", "names"});
  ASSERT_EQ(linux_add.exit_code, 0) << linux_add.out;
  ASSERT_EQ(windows_add.exit_code, 0) << windows_add.out << windows_add.err;
  Strings stored;
  for (const auto& [path, bytes] : tree) stored.push_back("names/" + path);
  EXPECT_EQ(Sorted(test::StoredPaths(scratch_ / "windows.tca")), Sorted(stored));
  EXPECT_TRUE(test::ReadWholeFile(scratch_ / "windows.tca") == test::ReadWholeFile(scratch_ / "linux.tca"))
      << "the archives differ";

  const test::RunResult linux_extract = RunLinux({"x", "windows.tca", "by_linux"});
  const test::RunResult windows_extract = RunWindows({"x", "linux.tca", "by_windows"});
  EXPECT_EQ(linux_extract.exit_code, 0) << linux_extract.out;
  EXPECT_EQ(windows_extract.exit_code, 0) << windows_extract.out << windows_extract.err;
  const Tree by_linux = ReadTree(scratch_ / "by_linux/names");
  const Tree by_windows = ReadTree(scratch_ / "by_windows/names");
  EXPECT_TRUE(by_linux == tree) << Describe(by_linux);
  EXPECT_TRUE(by_windows == tree) << Describe(by_windows);
}

// Arguments beyond ASCII: Wine hands the host's UTF-8 arguments to the
// Windows program as its UTF-16 command line, and the program takes them as
// typed: the same archive as the Linux program's of the same arguments, and
// a destination of such a name.
TEST_F(CrossBuildTest, ArgumentsBeyondAsciiMakeTheSameArchive) {
  Tree tree;
  Strings patterns;
  for (const NameRow& row : NamesBeyondAscii()) {
    tree[row.utf8] = row.row + "\n";
    patterns.push_back("names/" + row.utf8);
  }
  WriteSharedTree(scratch_ / "names", tree);
  const std::string mixed = NamesBeyondAscii().back().utf8;
  const auto add = [&patterns](const std::string& archive) {
    Strings arguments = {"a", archive};
    arguments.insert(arguments.end(), patterns.begin(), patterns.end());
    return arguments;
  };
  const test::RunResult linux_add = RunLinux(add("linux " + mixed));
  const test::RunResult windows_add = RunWindows(add("windows " + mixed));
  ASSERT_EQ(linux_add.exit_code, 0) << linux_add.out;
  ASSERT_EQ(windows_add.exit_code, 0) << windows_add.out << windows_add.err;
  const std::string windows_archive = test::ReadWholeFile(scratch_ / ("windows " + mixed));
  ASSERT_FALSE(windows_archive.empty());
  EXPECT_TRUE(windows_archive == test::ReadWholeFile(scratch_ / ("linux " + mixed))) << "the archives differ";

  const test::RunResult extract = RunWindows({"x", "linux " + mixed, kDirectoryBeyondAscii});
  EXPECT_EQ(extract.exit_code, 0) << extract.out << extract.err;
  const Tree extracted = ReadTree(scratch_ / (kDirectoryBeyondAscii + "/names"));
  EXPECT_TRUE(extracted == tree) << Describe(extracted);
}

// A Linux archive may hold a name that is not UTF-8 (names there are
// bytes); the Windows program refuses it with a line that names it (its
// bytes outside UTF-8 shown as \xHH), and writes nothing under another
// name, while the Linux program restores it.
TEST_F(CrossBuildTest, NamesThatAreNotUtf8StayOnLinux) {
  Tree tree = {{"good.txt", "good\n"}};
  for (const ByteRow& row : TextsThatAreNotUtf8()) tree[row.bytes] = row.row + "\n";
  WriteSharedTree(scratch_ / "names", tree);
  ASSERT_EQ(RunLinux({"a", "-r", "linux.tca", "names"}).exit_code, 0);

  const test::RunResult windows_extract = RunWindows({"x", "linux.tca", "by_windows"});
  EXPECT_EQ(windows_extract.exit_code, 1) << windows_extract.out;
  Strings lines;
  for (std::size_t at = 0; at < windows_extract.out.size();) {
    std::size_t end = windows_extract.out.find('\n', at);
    if (end == std::string::npos) end = windows_extract.out.size();
    lines.push_back(windows_extract.out.substr(at, end - at));
    at = end + 1;
  }
  for (const ByteRow& row : TextsThatAreNotUtf8()) {
    SCOPED_TRACE(row.row);
    const std::string named = "names/" + row.shown;
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&named](const std::string& line) {
                              return line.starts_with("Error: ") && line.ends_with(named);
                            }),
              1)
        << windows_extract.out;
  }
  EXPECT_EQ(ReadTree(scratch_ / "by_windows"), (Tree{{"names/good.txt", "good\n"}}));
  EXPECT_EQ(ListDirectory(scratch_ / "by_windows/names"), (Strings{".", "..", "good.txt"}));

  EXPECT_EQ(RunLinux({"x", "linux.tca", "by_linux"}).exit_code, 0);
  EXPECT_EQ(ReadTree(scratch_ / "by_linux/names"), tree);
}

// The Windows suite's console test needs a console, which Wine gives a
// program only on a terminal: here it runs on one, and must run, not skip.
TEST_F(CrossBuildTest, WindowsConsoleTestOnATerminal) {
  const fs::path tests = fs::path(std::getenv("TESSARCA_WINDOWS_BINARY")).parent_path() / "tessarca_tests.exe";
  if (!fs::is_regular_file(tests)) GTEST_SKIP() << "no Windows test program beside the Windows binary: " << tests;
  if (test::RunShellText(cwd_, "command -v script >/dev/null") != 0) GTEST_SKIP() << "no script (util-linux)";
  const std::string test_name = "Win32Console.OutputCodePageIsUtf8UntilTheEnd";
  const std::string inner =
      "wine " + test::ShellQuote(tests.string()) + " --gtest_filter=" + test_name + " --gtest_output=xml:console.xml";
  // script gives the command a terminal of its own; what the terminal
  // shows (drawn with escape sequences) is left aside, the results come
  // from the report.
  const test::RunResult run = test::RunProgram("script -qec " + test::ShellQuote(inner), cwd_, {"/dev/null"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const std::string report = test::ReadWholeFile(scratch_ / "console.xml");
  EXPECT_NE(report.find("name=\"OutputCodePageIsUtf8UntilTheEnd\""), std::string::npos) << report;
  EXPECT_NE(report.find("result=\"completed\""), std::string::npos) << report;
  EXPECT_EQ(report.find("<failure"), std::string::npos) << report;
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
