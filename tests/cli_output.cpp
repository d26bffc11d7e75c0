// Runs of the built binary: banner, help, version, usage text, unknown
// switches, the lines of each command and the exit codes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run.h"
#include "cli/command_line.h"

namespace tessarca::test {
namespace {

// Printed on standard output right after the banner, unlike the usage text, which goes to standard
// error when the arguments are incomplete.
const std::string kUnknown = "\n Unknown option! \n";

// The usage text, transcribed line by line with the width of each.
std::string ExpectedUsage() {
  const std::pair<const char*, std::size_t> lines[] = {
      {"Usage: Tessarca <command> -<switch ..> <archive> <files...> <in path> <out path>", 80},
      {"<Commands>", 79},
      {" a                 Add files to archive", 79},
      {" x                 Extract files in destination path", 79},
      {" l                 List archive", 79},
      {" t                 Test archive integrity", 79},
      {" d                 Delete entries (d archive patterns...)", 79},
      {"", 79},
      {"<Switches>", 79},
      {" r                Recurse subdirectories", 79},
      {" s                Solid Mode ON", 79},
      {" v                Verbose Mode", 79},
      {" m                [default -m0] Compression Method (-m0 ... -m2)", 79},
      {" c                [default -c3] Max match keys     (-c1 ... -c7)", 79},
      {" b                [default -b3] Buffer Read/Write  (-b1 ... -b8)", 79},
      {" j                [default: all cores] Threads     (-j1 ... -j64)", 79},
      {" p                Plain entries: no checksums, times or permissions", 79},
      {" l                Keep links, hard links and directories as they are", 79},
      {" u                Update: add only files changed since their entries", 79},
      {" i                [a] Add the paths a list names, one a line (-i@<list>, -i@-)", 79},
      {" i                [x and t] Only stored paths matching (-i<pattern>, -i@<list>)", 79},
      {" x                Exclude names or paths matching (-x<pattern>, -x@<list>)", 79},
      {" 0                Lists are NUL-separated, as find -print0 writes them", 79},
      {" --json           [l] One JSON object per entry, for scripts", 79},
      {"", 79},
      {"< Examples of compression >", 79},
      {"Tessarca a c:\\archive c:\\infile", 77},
      {"Tessarca a -m0 -b1 -c2 c:\\archive c:\\infile", 77},
      {"Tessarca a -r c:\\archive c:\\path", 77},
      {"Tessarca a -r archive path", 79},
      {"Tessarca a -r archive path\\*.bmp", 78},
      {"Tessarca a -rl archive path", 79},
      {"Tessarca a -r -x.git/ archive path", 79},
      {"< Example of decompression >", 79},
      {"Tessarca x c:\\archive c:\\outpath", 77},
      {"Tessarca x archive outpath", 79},
      {"Tessarca x archive outpath*.bmp", 78},
      {"Tessarca x -isrc/* archive outpath", 79},
      {"", 79},
      {"<System Requirements>", 79},
      {" Min 10 Mb - Max 1 GB for compression", 79},
      {" Min 6 Mb  - Max 512 Mb for decompression", 79},
      {"", 79},
  };
  std::string text;
  for (const auto& [line, width] : lines) {
    std::string padded = line;
    padded.resize(width, ' ');
    text += padded + "\n";
  }
  return text;
}

TEST(Cli, UsageTextBytes) {
  const std::string usage = ExpectedUsage();
  ASSERT_EQ(usage.size(), 81u + 36 * 80 + 4 * 78 + 2 * 79);  // 43 lines with their newlines

  const test::ScratchDir scratch;
  const std::vector<std::vector<std::string>> usage_runs = {
      {}, {"A"}, {"e"}, {""}, {"a"}, {"a", "-r"}, {"x"}, {"x", "-v"}, {"l"},
  };
  for (const auto& arguments : usage_runs) {
    const test::RunResult run = test::RunTessarca(scratch.str(), arguments);
    const std::string label = arguments.empty() ? "(none)" : arguments[0] + " " + std::to_string(arguments.size());
    EXPECT_EQ(run.exit_code, 1) << label;
    EXPECT_EQ(run.out, kBanner) << label;
    EXPECT_EQ(run.err, usage) << label;
  }
}

// The bare format's line, then the switch argument that holds the unknown
// letter or value, as typed.
TEST(Cli, UnknownOptions) {
  const test::ScratchDir scratch;
  struct Unknown {
    std::vector<std::string> arguments;
    std::string named;
  };
  const Unknown runs[] = {
      {{"a", "-c8", "arc", "f"}, "-c8"}, {{"a", "-b0", "arc"}, "-b0"},       {{"a", "-q", "arc"}, "-q"},
      {{"a", "-m", "arc"}, "-m"},         {{"x", "-r", "arc"}, "-r"},
      {{"a", "-rV", "-sQ", "arc"}, "-sQ"}, {{"t", "-j65", "arc"}, "-j65"},
      {{"l", "-isrc/*", "arc"}, "-isrc/*"}, {{"a", "-m9", "arc"}, "-m9"},
  };
  for (const Unknown& c : runs) {
    const test::RunResult run = test::RunTessarca(scratch.str(), c.arguments);
    EXPECT_EQ(run.exit_code, 1) << c.named;
    EXPECT_EQ(run.out, kBanner + kUnknown + "Error: unknown switch " + c.named + "\n") << c.named;
    EXPECT_EQ(run.err, "") << c.named;
  }
}

TEST(Cli, AddPrintsArchive) {
  const test::ScratchDir scratch;
  const std::string cwd = scratch.str();

  // No file named f: the pattern is named, the warning runs into the
  // summary, and nothing added is a failure.
  test::RunResult run = test::RunTessarca(cwd, {"add", "-rs", "sub//arc", "f"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, kBanner + "Archive=" + cwd + test::kJoin +
                         "sub/arc \nError: no files match f\nWARNING: No files0 bytes, 0 files.\n");
  EXPECT_EQ(run.err, "");

  run = test::RunTessarca(cwd, {"a", "backup"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, kBanner + "Archiver not defined: Activate File-Folder control..  \n" + "Archive=" + cwd +
                         test::kJoin + "backup \nError: no files match " + cwd + test::kJoin +
                         "*\nWARNING: No files0 bytes, 0 files.\n");
}

TEST(Cli, ExtractPrintsEachDestination) {
  const test::ScratchDir scratch;
  const std::string cwd = scratch.str();
  test::WriteFile(scratch / "arc", "");
  test::WriteFile(scratch / "sub/arc", "");

  test::RunResult run = test::RunTessarca(cwd, {"x", "-v", "arc"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, kBanner + "ARGV=*\n" + "Archive=" + cwd + test::kJoin + "arc Wild=* DEST=" + cwd + test::kJoin +
                         "\n OK! \n");

  // A wildcard that selects nothing is an error; a folder destination over
  // an empty archive is not.
  const std::string elsewhere = test::Native("/dst/*.BMP");
  run = test::RunTessarca(cwd, {"x", cwd + "/sub//arc", "out", elsewhere});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, kBanner + "ARGV=out\nArchive=" + cwd + "/sub/arc Wild=* DEST=" + cwd + test::kJoin + "out" +
                         test::kJoin + "\nARGV=" + elsewhere + "\nArchive=" + cwd +
                         "/sub/arc Wild=*.bmp DEST=" + test::Native("/dst/") + "\nError: no entry matches " +
                         elsewhere + "\n");

  run = test::RunTessarca(cwd, {"x", "missing"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, kBanner + "ARGV=*\nArchive=" + cwd + test::kJoin + "missing Wild=* DEST=" + cwd + test::kJoin +
                         "\nError: cannot open Archive file " + cwd + test::kJoin + "missing\n");
}

TEST(Cli, ListPrintsHeadingAndCount) {
  const test::ScratchDir scratch;
  const std::string cwd = scratch.str();
  test::WriteFile(scratch / "a/arc", "");
  const std::string archive = cwd + test::kJoin + "a//arc";
  test::RunResult run = test::RunTessarca(cwd, {"l", "a//arc"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, kBanner + "Archive List ... " + archive + " \n n.0 files in archive " + archive + "  \n");
  // After the archive name "-v" is a pattern, which selects nothing here;
  // the line before says it would have been a switch.
  run = test::RunTessarca(cwd, {"l", "a//arc", "-v"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, kBanner + "Warning: switches go before the archive name: -v\nArchive List ... " + archive +
                         " \nError: no entry matches -v\n n.0 files in archive " + archive + "  \n");
}

TEST(Cli, HelpAndVersion) {
  const test::ScratchDir scratch;
  for (const std::string help : {"--help", "-h"}) {
    const test::RunResult run = test::RunTessarca(scratch.str(), {help});
    EXPECT_EQ(run.exit_code, 0) << help;
    // Help that was asked for goes to standard output with code 0. The expected text comes from
    // UsageText() itself, so this checks the stream and the code; the bytes are checked in
    // UsageTextBytes.
    EXPECT_EQ(run.out, kBanner + UsageText()) << help;
    EXPECT_EQ(run.err, "") << help;
  }
  const test::RunResult version = test::RunTessarca(scratch.str(), {"--version"});
  EXPECT_EQ(version.exit_code, 0);
  // The banner is the whole answer to --version, with nothing after it.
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

TEST(Cli, UsageNamesTheTestCommandAndThreads) {
  const std::string usage = UsageText();
  // Searching for both lines as one string also proves that t directly follows l. The spaces fill
  // each line to 79 characters: 31 + 48 for l and 41 + 38 for t.
  EXPECT_NE(usage.find("\n l                 List archive" + std::string(48, ' ') +
                       "\n t                 Test archive integrity" + std::string(38, ' ') + "\n"),
            std::string::npos);
  EXPECT_NE(usage.find("\n j                [default: all cores] Threads     (-j1 ... -j64)"), std::string::npos);
}

}  // namespace
}  // namespace tessarca::test
