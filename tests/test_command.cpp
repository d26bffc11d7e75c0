// The integrity test `t`: its switches and argument forms; good archives,
// solid and not, and a stored path that climbs, on one thread and on
// several. It creates nothing, names each damaged entry as extraction does,
// and ends with 0 only when nothing was damaged. Damaged, mis-sized and
// truncated archives go through t and x alike in tests/damage.cpp.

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
  // A pattern that selects nothing fails the test.
  run = Check("arc", {"nothing", "*.a"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, Heading("arc") + "Error: no entry matches nothing\n 1 entries OK, 0 damaged \n");
}

// A stored path that climbs out of every destination is one that this
// program never writes and extraction refuses: the test reports it.
TEST_F(TestCommand, UnsafeStoredPath) {
  // Plain entries: a patched header with a record fails its checksum too.
  ASSERT_EQ(test::RunTessarca(In("in"), {"a", "-p", "../plain", "e1.a", "e2.b", "e3.c", "dd/e4.d"}).exit_code, 0);
  std::string bytes = test::ReadWholeFile(In("plain"));
  const test::StoredEntry fourth = test::ReadEntries(bytes).at(3);
  ASSERT_EQ(fourth.dir, "dd/");
  bytes.replace(fourth.dir_length_offset + 2, 3, "../");
  test::WriteFile(In("unsafe"), bytes);
  const RunResult run = Check("unsafe");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, Heading("unsafe") + "Error: unsafe path ../e4.d\n 3 entries OK, 1 damaged \n"
                     " 4 entries had no checksum \n");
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
      {{"test", "empty", "*.txt", "-v"},
       1,
       kBanner + "Warning: switches go before the archive name: -v\nArchive Test ... " + cwd + test::kJoin +
           "empty \nError: no entry matches *.txt\nError: no entry matches -v\n 0 entries OK, 0 damaged \n",
       ""},
      {{"t", "-r", "empty"}, 1, kBanner + "\n Unknown option! \nError: unknown switch -r\n", ""},
      {{"t", "-j0", "empty"}, 1, kBanner + "\n Unknown option! \nError: unknown switch -j0\n", ""},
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
