// The integrity test `t`: its switches and argument forms; good, damaged,
// mis-sized and truncated archives, solid and not, on one thread and on
// several. It creates nothing, names each damaged entry as extraction does,
// and ends with 0 only when nothing was damaged.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/codec_run.h"
#include "support/run.h"
#include "cli/command_line.h"

namespace tessarca::test {
namespace {

namespace fs = std::filesystem;

class TestCommand : public EndToEnd {
 protected:
  void SetUp() override {
    test::WriteTree(In("in"), {{"e1.a", AsText(WordText(11, 3000))},
                               {"e2.b", AsText(RandomBytes(12, 5000))},
                               {"e3.c", AsText(WordText(13, 4000))},
                               {"dd/e4.d", AsText(WordText(14, 700))}});
    ASSERT_EQ(test::RunTessarca(In("in"), {"a", "../arc", "e1.a", "e2.b", "e3.c", "dd/e4.d"}).exit_code, 0);
    ASSERT_EQ(test::RunTessarca(In("in"), {"a", "-s", "../solid", "e1.a", "e2.b", "e3.c", "dd/e4.d"}).exit_code, 0);
  }

  // Runs `t` on `archive` with each thread count and checks that every run
  // prints the same and leaves the directory as it was.
  RunResult Check(const std::string& archive, const Strings& patterns = {}, const std::string& flags = "") const {
    const auto before = test::ReadTree(cwd_);
    RunResult first;
    for (const std::string jobs : {"-j1", "-j8"}) {
      Strings arguments = {"t", jobs};
      if (!flags.empty()) arguments.push_back(flags);
      arguments.push_back(archive);
      arguments.insert(arguments.end(), patterns.begin(), patterns.end());
      const RunResult run = test::RunTessarca(cwd_, arguments);
      EXPECT_EQ(test::ReadTree(cwd_), before) << jobs;
      EXPECT_EQ(run.err, "") << jobs;
      if (jobs == std::string("-j1")) {
        first = run;
      } else {
        EXPECT_EQ(run.out, first.out) << jobs;
        EXPECT_EQ(run.exit_code, first.exit_code) << jobs;
      }
    }
    return first;
  }

  std::string Heading(const std::string& archive) const {
    return kBanner + "Archive Test ... " + cwd_ + test::kJoin + archive + " \n";
  }

  // The archive with a few bytes in the middle of entry `index`'s coded
  // stream flipped.
  std::string WithDamagedStream(const std::string& archive, std::size_t index) const {
    std::string bytes = test::ReadWholeFile(In(archive));
    const auto entries = test::ReadEntries(bytes);
    const test::StoredEntry& e = entries.at(index);
    const std::uint64_t stream = e.offset + e.header_bytes;
    const std::uint64_t length = e.entry_size - e.header_bytes;
    for (std::uint64_t i = length / 2; i < length / 2 + 8; ++i) bytes[stream + i] ^= 0x5A;
    return bytes;
  }
};

TEST_F(TestCommand, GoodArchives) {
  for (const std::string archive : {"arc", "solid"}) {
    SCOPED_TRACE(archive);
    RunResult run = Check(archive);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, Heading(archive) + " 4 entries OK, 0 damaged \n");

    run = Check(archive, {}, "-v");
    EXPECT_EQ(run.out, Heading(archive) + " e1.a \n e2.b \n e3.c \n dd/e4.d \n 4 entries OK, 0 damaged \n");
  }
  // Patterns select by file name without regard to case, and an entry that
  // two patterns name is tested once; a solid archive is decoded whole.
  RunResult run = Check("arc", {"*.B", "E1*", "e1.a"}, "-v");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, Heading("arc") + " e1.a \n e2.b \n 2 entries OK, 0 damaged \n");
  run = Check("solid", {"*.c"});
  EXPECT_EQ(run.out, Heading("solid") + " 4 entries OK, 0 damaged \n");
  run = Check("arc", {"nothing"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, Heading("arc") + " 0 entries OK, 0 damaged \n");
}

TEST_F(TestCommand, DamagedCodedStream) {
  test::WriteFile(In("bad"), WithDamagedStream("arc", 1));
  RunResult run = Check("bad");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, Heading("bad") + "Error: damaged entry e2.b\n 3 entries OK, 1 damaged \n");
  // An unselected entry of a non-solid archive is never read.
  run = Check("bad", {"*.c"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, Heading("bad") + " 1 entries OK, 0 damaged \n");

  // In a solid archive every entry after a damaged one is lost with it.
  test::WriteFile(In("bad"), WithDamagedStream("solid", 1));
  run = Check("bad", {"e1.a"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, Heading("bad") + "Error: damaged entry e2.b\nError: damaged entry e3.c\nError: damaged entry dd/e4.d\n"
                                      " 1 entries OK, 3 damaged \n");
}

// A coded stream that decodes but is longer or shorter than what its
// decoder consumes is damaged too.
TEST_F(TestCommand, StreamOfTheWrongLength) {
  const std::string good = test::ReadWholeFile(In("arc"));
  const test::StoredEntry third = test::ReadEntries(good).at(2);
  const std::uint64_t stream_end = third.offset + third.entry_size;
  for (const int delta : {3, -1}) {
    SCOPED_TRACE(delta);
    std::string bytes = good;
    if (delta > 0) {
      bytes.insert(stream_end, static_cast<std::size_t>(delta), '\x55');
    } else {
      bytes.erase(stream_end + delta, static_cast<std::size_t>(-delta));
    }
    test::PutLittleEndian(bytes, third.offset, 8, third.entry_size + delta);
    test::WriteFile(In("bad"), bytes);
    const RunResult run = Check("bad");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, Heading("bad") + "Error: damaged entry e3.c\n 3 entries OK, 1 damaged \n");
  }
}

TEST_F(TestCommand, TruncatedArchive) {
  for (const std::string archive : {"arc", "solid"}) {
    SCOPED_TRACE(archive);
    const std::string good = test::ReadWholeFile(In(archive));
    const test::StoredEntry third = test::ReadEntries(good).at(2);
    for (const std::uint64_t cut : {third.offset + third.entry_size / 2, third.offset + 5}) {
      test::WriteFile(In("cut"), good.substr(0, cut));
      const RunResult run = Check("cut");
      EXPECT_EQ(run.exit_code, 1);
      EXPECT_EQ(run.out,
                Heading("cut") + "Error: damaged archive " + cwd_ + test::kJoin + "cut\n 2 entries OK, 1 damaged \n");
    }
  }
}

// A stored path that climbs out of every destination is one that this
// program never writes and extraction refuses: the test reports it.
TEST_F(TestCommand, UnsafeStoredPath) {
  std::string bytes = test::ReadWholeFile(In("arc"));
  const test::StoredEntry fourth = test::ReadEntries(bytes).at(3);
  ASSERT_EQ(fourth.dir, "dd/");
  bytes.replace(fourth.dir_length_offset + 2, 3, "../");
  test::WriteFile(In("unsafe"), bytes);
  const RunResult run = Check("unsafe");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, Heading("unsafe") + "Error: unsafe path ../e4.d\n 3 entries OK, 1 damaged \n");
}

TEST(TestCommandArguments, SwitchesAndShape) {
  const test::ScratchDir scratch;
  const std::string cwd = scratch.str();
  test::WriteFile(scratch / "empty", "");
  struct Case {
    std::vector<std::string> arguments;
    int exit_code;
    std::string out;
    std::string err;
  };
  // The archive's name joined to the current directory, as the program joins it.
  const std::string heading = kBanner + "Archive Test ... " + cwd + test::kJoin;
  const Case cases[] = {
      {{"t", "-v", "-j3", "empty"}, 0, heading + "empty \n 0 entries OK, 0 damaged \n", ""},
      {{"test", "empty", "*.txt", "-v"}, 0, heading + "empty \n 0 entries OK, 0 damaged \n", ""},
      {{"t", "-r", "empty"}, 1, kBanner + "\n Unknown option! \n", ""},
      {{"t", "-j0", "empty"}, 1, kBanner + "\n Unknown option! \n", ""},
      {{"t"}, 1, kBanner, UsageText()},
      {{"t", "-v"}, 1, kBanner, UsageText()},
      {{"t", "missing"},
       1,
       heading + "missing \nError: cannot open Archive file " + cwd + test::kJoin + "missing\n",
       ""},
  };
  for (const Case& c : cases) {
    const test::RunResult run = test::RunTessarca(cwd, c.arguments);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.arguments.back();
    EXPECT_EQ(run.out, c.out) << c.arguments.back();
    EXPECT_EQ(run.err, c.err) << c.arguments.back();
  }
}

}  // namespace
}  // namespace tessarca::test
