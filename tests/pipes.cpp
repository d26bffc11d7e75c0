// Archives through pipes: `a -` writes a new archive to standard output,
// the archive `-` of `x`, `t` and `l` is read from standard input once,
// front to back, and `x archive -` writes the selected files' bytes to
// standard output. Every message goes to standard error then, so that the
// data stream holds nothing else. The runs go through real pipes of a POSIX
// shell.

#ifndef _WIN32

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/data.h"
#include "support/row_name.h"
#include "support/run.h"

namespace tessarca::test {
namespace {

namespace fs = std::filesystem;

class Pipes : public EndToEnd {
 protected:
  void SetUp() override {
    tree_ = {{"tree/a.txt", AsText(WordText(1, 30000))},
             {"tree/b.bin", AsText(RandomBytes(2, 70000))},
             {"tree/sub/c.txt", AsText(WordText(3, 5000))},
             {"tree/sub/empty", ""}};
    WriteTree(cwd_, tree_);
  }

  // Runs shell `text` here with $T naming the program; its exit status.
  int Shell(const std::string& text) const { return RunShellText(cwd_, "T=\"$TESSARCA\"; " + text); }

  Tree tree_;
};

struct SwitchRow {
  const char* what;
  std::string switches;
};

void PrintTo(const SwitchRow& row, std::ostream* out) { *out << row.what; }

const SwitchRow kSwitchRows[] = {
    {"default", ""}, {"one thread", "-j1"}, {"solid", "-s"}, {"method 1", "-m1"}, {"plain", "-p"},
    {"kept as it is", "-l"},
};

class PipeSwitches : public Pipes, public testing::WithParamInterface<SwitchRow> {};

// `a -` writes byte for byte what `a` writes into a file, its messages on
// standard error; `x -` reads it back from a pipe into the same tree.
TEST_P(PipeSwitches, ArchiveThroughAPipe) {
  const std::string s = GetParam().switches;
  ASSERT_EQ(Shell("$T a -r " + s + " file.tca tree >/dev/null"), 0);
  ASSERT_EQ(Shell("$T a -r " + s + " - tree >piped.tca 2>err.txt"), 0);
  EXPECT_TRUE(ReadWholeFile(In("piped.tca")) == ReadWholeFile(In("file.tca"))) << "the archives differ";
  const std::string err = ReadWholeFile(In("err.txt"));
  EXPECT_TRUE(err.starts_with(kBanner + "Archive=- \n")) << err;
  EXPECT_NE(err.find("bytes, 4 files.\n"), std::string::npos) << err;

  ASSERT_EQ(Shell("$T a -r " + s + " - tree 2>/dev/null | $T x - out >out.txt 2>&1"), 0)
      << ReadWholeFile(In("out.txt"));
  EXPECT_EQ(ReadTree(In("out")), tree_);
  // With -l the two directories have entries too.
  const std::size_t entries = s == "-l" ? 6 : 4;
  ASSERT_EQ(Shell("cat file.tca | $T t - >test.txt"), 0) << ReadWholeFile(In("test.txt"));
  EXPECT_NE(ReadWholeFile(In("test.txt")).find(" " + std::to_string(entries) + " entries OK, 0 damaged \n"),
            std::string::npos)
      << ReadWholeFile(In("test.txt"));
  ASSERT_EQ(Shell("cat file.tca | $T l - >list.txt"), 0);
  EXPECT_EQ(ListedPaths(ReadWholeFile(In("list.txt"))).size(), entries) << ReadWholeFile(In("list.txt"));
}

INSTANTIATE_TEST_SUITE_P(Switches, PipeSwitches, testing::ValuesIn(kSwitchRows),
                         [](const testing::TestParamInfo<SwitchRow>& row) { return TestNameOf(row.param.what); });

// x archive - writes the selected files' bytes, in archive order, and
// nothing else; it creates nothing.
TEST_F(Pipes, ExtractToStandardOutput) {
  ASSERT_EQ(Shell("$T a -r arc tree >/dev/null"), 0);
  const Strings order = StoredPaths(In("arc"));
  std::string all;
  for (const std::string& path : order) all += tree_.at(path);
  for (const char* jobs : {"-j1", "-j3"}) {
    SCOPED_TRACE(jobs);
    ASSERT_EQ(Shell(std::string("$T x ") + jobs + " arc - >all.out 2>err.txt"), 0);
    EXPECT_TRUE(ReadWholeFile(In("all.out")) == all);
    const std::string err = ReadWholeFile(In("err.txt"));
    EXPECT_TRUE(err.starts_with(kBanner + "ARGV=-\n")) << err;
    EXPECT_TRUE(err.ends_with(" OK! \n")) << err;
  }
  ASSERT_EQ(Shell("$T x -itree/sub/c.txt arc - >one.out 2>/dev/null"), 0);
  EXPECT_EQ(ReadWholeFile(In("one.out")), tree_.at("tree/sub/c.txt"));
  // From a pipe to a pipe.
  ASSERT_EQ(Shell("cat arc | $T x -i'*.bin' - - 2>/dev/null >bin.out"), 0);
  EXPECT_EQ(ReadWholeFile(In("bin.out")), tree_.at("tree/b.bin"));
  // ".", "..", tree, arc and the four outputs: nothing made but them.
  EXPECT_EQ(ListDirectory(cwd_)->size(), 8u);
}

// A pipe that closes early ends the run at once and without a word (the
// shell's status 141, SIGPIPE); links and directories are named, not
// written.
TEST_F(Pipes, EarlyCloseAndEntriesWithoutBytes) {
  WriteFile(In("big/huge.bin"), AsText(RandomBytes(4, 3 << 20)));
  ASSERT_EQ(Shell("$T a -r arc big >/dev/null"), 0);
  ASSERT_EQ(Shell("{ $T x arc - 2>err.txt; echo $? >rc.txt; } | head -c 100 >/dev/null"), 0);
  EXPECT_EQ(ReadWholeFile(In("rc.txt")), "141\n");
  EXPECT_EQ(ReadWholeFile(In("err.txt")).find("Error:"), std::string::npos) << ReadWholeFile(In("err.txt"));

  fs::create_symlink("a.txt", In("tree/link"));
  ASSERT_EQ(Shell("$T a -r -l kept tree >/dev/null"), 0);
  ASSERT_EQ(Shell("$T x kept - >kept.out 2>err.txt"), 0);
  const std::string err = ReadWholeFile(In("err.txt"));
  EXPECT_NE(err.find("Warning: tree/link is a link: nothing of it written to standard output\n"), std::string::npos)
      << err;
  EXPECT_NE(err.find("Warning: tree/sub/ is a directory: nothing of it written to standard output\n"),
            std::string::npos)
      << err;
}

// What standard input may hold: nothing (an archive without entries), no
// archive, a damaged one (damage costs the damaged entries only, searched
// past forward), one cut short. A stream is read once, so it takes one
// destination.
TEST_F(Pipes, StandardInputThatIsNoSoundArchive) {
  ASSERT_EQ(Shell("$T a -r arc tree >/dev/null"), 0);
  const std::string whole = ReadWholeFile(In("arc"));
  const auto entries = ReadEntries(whole);
  ASSERT_EQ(entries.size(), 4u);
  std::string damaged = whole;
  damaged[entries[1].offset + 12] ^= 0x40;  // a byte of the second entry's name
  WriteFile(In("damaged"), damaged);
  WriteFile(In("cut"), whole.substr(0, entries[3].offset + 20));
  WriteFile(In("text"), "Dear reader, no archive here.\n");
  struct Case {
    const char* what;
    const char* input;
    int exit_code;
    Strings lines;
    std::size_t files;
  };
  const Case cases[] = {
      {"empty", "/dev/null", 0, {" 0 entries OK, 0 damaged "}, 0},
      {"no archive", "text", 1, {"Error: damaged archive -", " 0 entries OK, 1 damaged "}, 0},
      {"damaged", "damaged", 1,
       {"Error: damaged archive -: skipped " + std::to_string(entries[2].offset - entries[1].offset) +
        " bytes at offset " + std::to_string(entries[1].offset)},
       3},
      {"cut short", "cut", 1, {"Error: damaged archive -"}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(Shell(std::string("$T t - <") + c.input + " >t.txt; echo $? >rc.txt"), 0);
    EXPECT_EQ(std::stoi(ReadWholeFile(In("rc.txt"))), c.exit_code) << ReadWholeFile(In("t.txt"));
    ExpectPrintedLines(ReadWholeFile(In("t.txt")), {c.lines.front()}, {});
    fs::remove_all(In("out"));
    ASSERT_EQ(Shell(std::string("cat ") + c.input + " | $T x - out >x.txt; echo $? >rc.txt"), 0);
    EXPECT_EQ(std::stoi(ReadWholeFile(In("rc.txt"))), c.exit_code) << ReadWholeFile(In("x.txt"));
    EXPECT_EQ(ReadTree(In("out")).size(), c.files) << ReadWholeFile(In("x.txt"));
  }
  ASSERT_EQ(Shell("cat damaged | $T x - out/x.txt out/y.txt >x.txt; echo $? >rc.txt"), 0);
  EXPECT_EQ(ReadWholeFile(In("rc.txt")), "1\n");
  EXPECT_NE(ReadWholeFile(In("x.txt")).find("Error: the archive - is read once: give it one destination\n"),
            std::string::npos);
}

// Standard output that is a file is never added to itself; a terminal gets
// no archive.
TEST_F(Pipes, StandardOutputItself) {
  ASSERT_EQ(Shell("$T a -r - '*' >self.tca 2>err.txt"), 0) << ReadWholeFile(In("err.txt"));
  EXPECT_NE(ReadWholeFile(In("err.txt")).find("Warning: self.tca is the archive, skipped\n"), std::string::npos);
  if (Shell("command -v script >/dev/null") != 0) GTEST_SKIP() << "no script to give the run a terminal";
  ASSERT_EQ(Shell("script -qc '\"'$T'\" a - tree' /dev/null >screen.txt </dev/null"), 0);
  EXPECT_NE(ReadWholeFile(In("screen.txt")).find("Error: standard output is a terminal: the archive is not written"),
            std::string::npos)
      << ReadWholeFile(In("screen.txt"));
}

}  // namespace
}  // namespace tessarca::test

#endif  // _WIN32
