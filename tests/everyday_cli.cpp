// Help, version, and the -j switch of a, x and t.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run.h"
#include "cli/command_line.h"
#include "cli/options.h"

namespace tessarca {
namespace {

// Runs the program in a scratch directory and compares exit code, standard output and standard
// error in full, and also calls the switch parsers directly. The banner opens standard output in
// each run here, whether it succeeds or fails. Usage text goes to standard output when asked for
// and to standard error when the command line has the wrong shape, while the other errors tested
// follow the banner on standard output.
const std::string kBanner = std::string("Tessarca Archiver ") + TESSARCA_VERSION + "\n";

TEST(EverydayCli, HelpAndVersion) {
  const test::ScratchDir scratch;
  // Asking for help counts as success, so the usage text joins the banner on standard output and
  // standard error stays empty.
  for (const std::string help : {"--help", "-h"}) {
    const test::RunResult run = test::RunTessarca(scratch.str(), {help});
    EXPECT_EQ(run.exit_code, 0) << help;
    EXPECT_EQ(run.out, kBanner + UsageText()) << help;
    EXPECT_EQ(run.err, "") << help;
  }
  const test::RunResult version = test::RunTessarca(scratch.str(), {"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, kBanner);
  EXPECT_EQ(version.err, "");

  // Only these exact words: anything else about the first argument is as
  // it was, the usage text on standard error and code 1.
  for (const std::string other : {"-H", "--helpme", "-help", "--Version", "-v"}) {
    const test::RunResult run = test::RunTessarca(scratch.str(), {other});
    EXPECT_EQ(run.exit_code, 1) << other;
    EXPECT_EQ(run.out, kBanner) << other;
    EXPECT_EQ(run.err, UsageText()) << other;
  }
}

TEST(EverydayCli, UsageNamesTheTestCommandAndThreads) {
  const std::string usage = UsageText();
  // Both descriptions are padded to 60 characters, 12 + 48 and 22 + 38, so the lines end in the
  // same column. Searching for them as one string also requires t to come directly after l.
  EXPECT_NE(usage.find("\n l                 List archive" + std::string(48, ' ') +
                       "\n t                 Test archive integrity" + std::string(38, ' ') + "\n"),
            std::string::npos);
  EXPECT_NE(usage.find("\n j                [default: all cores] Threads     (-j1 ... -j64)"), std::string::npos);
}

// When known is false the other two expected values are not compared. A jobs value of 0 means that
// no count was given.
struct JobsCase {
  std::vector<std::string> arguments;
  bool known;
  unsigned jobs;
  bool verbose;
};

TEST(EverydayCli, JobsSwitch) {
  // The table also fixes that the last of two counts wins and that scanning stops at the first
  // argument that is not a switch, which leaves -j4 after arc unread. The 21-digit number does not
  // fit 64 bits and must be refused, not wrapped into a valid count.
  const JobsCase cases[] = {
      {{"-j1", "arc"}, true, 1, false},
      {{"-j8", "arc"}, true, 8, false},
      {{"-J64", "arc"}, true, 64, false},
      {{"-j08", "arc"}, true, 8, false},
      {{"-j12x", "arc"}, true, 12, false},  // the rest of the argument is ignored
      {{"-vj3", "arc"}, true, 3, true},
      {{"-j2", "-j5", "arc"}, true, 5, false},
      {{"-jv", "arc"}, true, 0, true},  // no digit: the next character is a letter
      {{"arc", "-j4"}, true, 0, false},
      {{"-j0", "arc"}, false, 0, false},
      {{"-j65", "arc"}, false, 0, false},
      {{"-j100000000000000000000", "arc"}, false, 0, false},
      {{"-j", "arc"}, false, 0, false},
      {{"-jq", "arc"}, false, 0, false},
  };
  for (const JobsCase& c : cases) {
    std::string label;
    for (const std::string& argument : c.arguments) label += "[" + argument + "]";
    for (const bool add : {true, false}) {
      // Fresh options for each parser, so that a count or verbose flag from the previous pass
      // cannot satisfy this one.
      Options options;
      const SwitchScan scan =
          add ? ParseAddSwitches(c.arguments, options) : ParseExtractSwitches(c.arguments, options);
      EXPECT_EQ(scan.known, c.known) << label << (add ? " a" : " x");
      if (!c.known) continue;
      EXPECT_EQ(options.jobs, c.jobs) << label;
      EXPECT_EQ(options.verbose, c.verbose) << label;
    }
  }
}

TEST(EverydayCli, TestCommandSwitchesAndShape) {
  const test::ScratchDir scratch;
  const std::string cwd = scratch.str();
  // A file of zero bytes is accepted as an archive without entries, which gives a successful run
  // without having to build an archive first.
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
}  // namespace tessarca
