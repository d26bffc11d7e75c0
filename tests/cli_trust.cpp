// What the command line promises and must keep: a destination is judged by
// what was typed, a pattern that selects nothing is a failure said in words,
// an archive lives only in a regular file, " OK! " means every entry asked
// for was written, and a switch after the archive name is not taken in
// silence.
//
// One table of end-to-end runs. Every run happens in a scratch directory
// whose own name holds a ".", which once turned every destination into a
// wildcard. Each row names its setup, the command, the lines the run must
// print (in this order, among others), the lines it must not print, its
// exit code, and the paths that must and must not exist afterwards.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/row_name.h"
#include "support/run.h"

namespace tessarca::test {
namespace {

namespace fs = std::filesystem;

const Tree kInput = {{"in/a.txt", "alpha alpha alpha"}, {"in/b.txt", "bravo"}, {"in/sub/c.bmp", "charlie"}};

// The scratch directory's name ends in ".d".
class CliTrust : public EndToEnd {
 protected:
  CliTrust() : EndToEnd(".d") {}

  // arc.tca holds in/a.txt, in/b.txt and in/sub/c.bmp; the sources are
  // removed, so that whatever appears afterwards was extracted.
  void MakeArchive() {
    WriteTree(cwd_, kInput);
    ASSERT_EQ(Run({"a", "-r", "arc.tca", "in"}).exit_code, 0);
    fs::remove_all(In("in"));
  }
};

enum class Setup {
  kArchive,       // arc.tca as MakeArchive leaves it
  kSources,       // the files of kInput, no archive
  kEmptyArchive,  // empty.tca: an archive of no entries
  kDirectory,     // arc.tca, and a directory dir
  kFifo,          // arc.tca, a FIFO fifo and the files of kInput
  kBlockedOutput, // arc.tca, and a directory where out/in/a.txt would go
};

struct Row {
  const char* what;
  Setup setup;
  Strings command;
  // In the texts below "@" stands for the scratch directory and the
  // separator the program joins it with, and "^" for that separator alone.
  Strings lines;   // printed on standard output, each a whole line, in this order
  Strings absent;  // never printed as a whole line
  int exit_code;
  Strings exist;    // relative to the scratch directory
  Strings missing;
  const char* posix_only = nullptr;  // the reason the row cannot hold on Windows
};

const Row kRows[] = {
    // A destination is judged by its last component, as typed.
    {"folder in a dotted directory", Setup::kArchive, {"x", "arc.tca", "out"},
     {"Archive=@arc.tca Wild=* DEST=@out^", " OK! "}, {}, 0, {"out/in/a.txt", "out/in/sub/c.bmp"}, {}},
    {"folder below ./", Setup::kArchive, {"x", "arc.tca", "./restore"}, {" OK! "}, {}, 0,
     {"restore/in/a.txt", "restore/in/b.txt"}, {}},
    {"the current folder", Setup::kArchive, {"x", "arc.tca", "."}, {"Archive=@arc.tca Wild=* DEST=@.^", " OK! "},
     {}, 0, {"in/a.txt", "in/sub/c.bmp"}, {}},
    {"a folder named by ..", Setup::kArchive, {"x", "arc.tca", "out/.."}, {" OK! "}, {}, 0, {"in/b.txt"},
     {"out/in"}},
    {"a wildcard last component", Setup::kArchive, {"x", "arc.tca", "out/*.BMP"},
     {"Archive=@arc.tca Wild=*.bmp DEST=@out/", " OK! "}, {}, 0, {"out/in/sub/c.bmp"}, {"out/in/a.txt"}},
    {"a file name as wildcard", Setup::kArchive, {"x", "arc.tca", "out/b.txt"}, {" OK! "}, {}, 0,
     {"out/in/b.txt"}, {"out/in/a.txt"}},
    {"single-argument folder in a dotted directory", Setup::kSources, {"a", "in"},
     {"Archive=@in.tca ", "22 bytes, 2 files."}, {}, 0, {"in.tca"}, {}},

    // A pattern that selects nothing fails, in words.
    {"x wildcard selecting nothing", Setup::kArchive, {"x", "arc.tca", "out/*.zip"},
     {"Error: no entry matches out/*.zip"}, {" OK! "}, 1, {}, {"out"}},
    {"x second destination selecting nothing", Setup::kArchive, {"x", "arc.tca", "out", "*.ZIP"},
     {"ARGV=*.ZIP", "Error: no entry matches *.ZIP"}, {" OK! "}, 1, {"out/in/a.txt"}, {}},
    {"t pattern selecting nothing", Setup::kArchive, {"t", "arc.tca", "*.zip", "*.TXT"},
     {"Error: no entry matches *.zip", " 2 entries OK, 0 damaged "}, {}, 1, {}, {}},
    {"l pattern selecting nothing", Setup::kArchive, {"l", "arc.tca", "*.txt", "*.TXT"},
     {"in/a.txt ", "in/b.txt ", "Error: no entry matches *.TXT", " n.2 files in archive @arc.tca  "}, {}, 1, {},
     {}},
    {"x of an empty archive asks for nothing", Setup::kEmptyArchive, {"x", "empty.tca", "out"}, {" OK! "}, {}, 0,
     {}, {}},
    {"t of an empty archive asks for nothing", Setup::kEmptyArchive, {"t", "empty.tca"},
     {" 0 entries OK, 0 damaged "}, {}, 0, {}, {}},
    {"l of an empty archive asks for nothing", Setup::kEmptyArchive, {"l", "empty.tca"},
     {" n.0 files in archive @empty.tca  "}, {}, 0, {}, {}},

    // An archive is a regular file.
    {"x of a directory", Setup::kDirectory, {"x", "dir"}, {"Error: cannot open Archive file @dir"}, {" OK! "}, 1,
     {}, {}},
    {"t of a directory", Setup::kDirectory, {"t", "dir"}, {"Error: cannot open Archive file @dir"}, {}, 1, {}, {}},
    {"l of a directory", Setup::kDirectory, {"l", "dir"}, {"Error: cannot open Archive file @dir"}, {}, 1, {}, {}},
    {"a onto a directory", Setup::kDirectory, {"a", "dir", "arc.tca"}, {"Error: cannot open Output file @dir"},
     {}, 1, {}, {"dir.tca"}},
    {"x of a FIFO", Setup::kFifo, {"x", "fifo", "out"}, {"Error: cannot open Archive file @fifo"}, {" OK! "}, 1, {},
     {"out"}, "no FIFOs"},
    {"t of a FIFO", Setup::kFifo, {"t", "fifo"}, {"Error: cannot open Archive file @fifo"}, {}, 1, {}, {},
     "no FIFOs"},
    {"l of a FIFO", Setup::kFifo, {"l", "fifo"}, {"Error: cannot open Archive file @fifo"}, {}, 1, {}, {},
     "no FIFOs"},
    {"a onto a FIFO nobody reads", Setup::kFifo, {"a", "fifo", "in/a.txt"}, {"Error: cannot open Output file @fifo"},
     {}, 1, {}, {}, "no FIFOs"},
    {"l of a device", Setup::kArchive, {"l", "/dev/zero"}, {"Error: cannot open Archive file /dev/zero"}, {}, 1, {},
     {}, "no /dev"},
    {"a onto a device", Setup::kSources, {"a", "/dev/null", "in/a.txt"},
     {"Error: cannot open Output file /dev/null"}, {"17 bytes, 1 files."}, 1, {}, {}, "no /dev"},

    // " OK! " only when every entry asked for was written.
    {"x with an output that cannot be created", Setup::kBlockedOutput, {"x", "arc.tca", "out"},
     {"Error: cannot open Output file @out^in/a.txt"}, {" OK! "}, 1, {"out/in/b.txt", "out/in/sub/c.bmp"}, {}},

    // A switch after the archive name is named, and its argument keeps its
    // meaning there.
    {"a method after the archive", Setup::kSources, {"a", "new.tca", "-m2", "in/a.txt"},
     {"Warning: switches go before the archive name: -m2", "Archive=@new.tca ", "17 bytes, 1 files."}, {}, 0,
     {"new.tca"}, {}},
    {"x verbose after the archive", Setup::kArchive, {"x", "arc.tca", "-v"},
     {"Warning: switches go before the archive name: -v", "ARGV=-v", " OK! "}, {}, 0, {"-v/in/a.txt"}, {}},
    {"t threads after the archive", Setup::kArchive, {"t", "arc.tca", "-J2"},
     {"Warning: switches go before the archive name: -J2", "Error: no entry matches -J2"}, {}, 1, {}, {}},
    {"x switch before the archive", Setup::kArchive, {"x", "-v", "arc.tca", "out"}, {" OK! "},
     {"Warning: switches go before the archive name: -v"}, 0, {"out/in/a.txt"}, {}},
    {"x unknown letter after the archive", Setup::kArchive, {"x", "arc.tca", "-q"}, {" OK! "},
     {"Warning: switches go before the archive name: -q"}, 0, {"-q/in/a.txt"}, {}},

    // Selection by path: a pattern of l or t with a separator sees the whole
    // stored path; -i narrows x and t by stored path, ignoring case.
    {"l of a subtree", Setup::kArchive, {"l", "arc.tca", "in/sub/*"}, {"in/sub/c.bmp ", " n.1 files in archive @arc.tca  "},
     {"in/a.txt "}, 0, {}, {}},
    {"l by path keeps case", Setup::kArchive, {"l", "arc.tca", "IN/*"}, {"Error: no entry matches IN/*"}, {}, 1, {},
     {}},
    {"t by path, either separator", Setup::kArchive, {"t", "-v", "arc.tca", "IN\\\\*.TXT"},
     {" in/a.txt ", " in/b.txt ", " 2 entries OK, 0 damaged "}, {" in/sub/c.bmp "}, 0, {}, {}},
    {"x -i of a subtree", Setup::kArchive, {"x", "-iIN/SUB/*", "arc.tca", "out"}, {" OK! "}, {}, 0,
     {"out/in/sub/c.bmp"}, {"out/in/a.txt", "out/in/b.txt"}},
    {"x -i and the destination's wildcard", Setup::kArchive, {"x", "-iin/*", "-iother/*", "arc.tca", "out/b*"},
     {"Error: no entry matches other/*"}, {" OK! "}, 1, {"out/in/b.txt"}, {"out/in/a.txt", "out/in/sub"}},
    {"x -i selecting nothing with the wildcard", Setup::kArchive, {"x", "-iin/sub/*", "arc.tca", "out/*.txt"},
     {"Error: no entry matches out/*.txt", "Error: no entry matches in/sub/*"}, {" OK! "}, 1, {}, {"out"}},
    {"t -i", Setup::kArchive, {"t", "-vi*.TXT", "arc.tca", "a*"}, {" in/a.txt ", " 1 entries OK, 0 damaged "}, {},
     0, {}, {}},
    {"an empty -i", Setup::kArchive, {"x", "-i", "arc.tca"}, {"", " Unknown option! ", "Error: unknown switch -i"}, {},
     1, {}, {"in"}},
    // l selects by its patterns: a pattern with a separator is its -i.
    {"l -i", Setup::kArchive, {"l", "-iin/*", "arc.tca"}, {"", " Unknown option! ", "Error: unknown switch -iin/*"},
     {"Archive List ... @arc.tca "}, 1, {}, {}},
    {"-i after the archive", Setup::kArchive, {"t", "arc.tca", "-iin/*"},
     {"Warning: switches go before the archive name: -iin/*", "Error: no entry matches -iin/*"}, {}, 1, {}, {}},
};

std::string Expand(const std::string& text, const std::string& cwd) {
  std::string out;
  for (const char c : text) {
    if (c == '@') {
      out += cwd + kJoin;
    } else if (c == '^') {
      out += kJoin;
    } else {
      out += c;
    }
  }
  return out;
}

class CliTrustTable : public CliTrust, public testing::WithParamInterface<Row> {};

void PrintTo(const Row& row, std::ostream* out) { *out << row.what; }

TEST_P(CliTrustTable, Row) {
  const Row& row = GetParam();
  ASSERT_NE(cwd_.find('.'), std::string::npos);
  if (kWindows && row.posix_only != nullptr) GTEST_SKIP() << row.posix_only;
  switch (row.setup) {
    case Setup::kArchive:
      MakeArchive();
      break;
    case Setup::kSources:
      WriteTree(cwd_, kInput);
      break;
    case Setup::kEmptyArchive:
      WriteFile(In("empty.tca"), "");
      break;
    case Setup::kDirectory:
      MakeArchive();
      fs::create_directory(In("dir"));
      break;
    case Setup::kFifo:
      MakeArchive();
      WriteTree(cwd_, kInput);
      ASSERT_EQ(RunShellText(cwd_, "mkfifo fifo"), 0);
      break;
    case Setup::kBlockedOutput:
      MakeArchive();
      fs::create_directories(In("out/in/a.txt"));
      break;
  }
  // A run that waits for a FIFO's peer is ended rather than left hanging.
  const RunResult run = kWindows ? Run(row.command) : RunWith("timeout -s KILL 60", row.command);
  EXPECT_EQ(run.exit_code, row.exit_code) << run.out;

  Strings wanted, unwanted;
  for (const std::string& line : row.lines) wanted.push_back(Expand(line, cwd_));
  for (const std::string& line : row.absent) unwanted.push_back(Expand(line, cwd_));
  ExpectPrintedLines(run.out, wanted, unwanted);
  for (const std::string& path : row.exist) EXPECT_TRUE(fs::exists(In(path))) << path;
  for (const std::string& path : row.missing) EXPECT_FALSE(fs::exists(In(path))) << path;
}

INSTANTIATE_TEST_SUITE_P(CliTrust, CliTrustTable, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& row) { return TestNameOf(row.param.what); });

// An archive written to standard output would never be readable, and a pipe
// there must not stop the run.
TEST_F(CliTrust, AddToStandardOutputDoesNotBlock) {
  if (kWindows) GTEST_SKIP() << "needs /dev/stdout";
  WriteTree(cwd_, kInput);
  // Both lines reach the pipe: the message, and the status the run ended with.
  EXPECT_EQ(RunShellText(cwd_, "(timeout -s KILL 60 \"$TESSARCA\" a /dev/stdout in/a.txt; echo \"rc=$?\") | "
                               "grep -c -x -e 'Error: cannot open Output file /dev/stdout' -e 'rc=1' | grep -q -x 2"),
            0);
}

// On Windows a device name stands for the device in every directory.
TEST_F(CliTrust, WindowsDeviceIsNoArchive) {
  if (!kWindows) GTEST_SKIP() << "device names are Windows'";
  WriteTree(cwd_, kInput);
  RunResult run = Run({"a", "NUL", "in/a.txt"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.out.find("\nError: cannot open Output file " + In("NUL") + "\n"), std::string::npos) << run.out;
  for (const char* command : {"l", "t", "x"}) {
    run = Run({command, "nul"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.out.find("\nError: cannot open Archive file " + In("nul") + "\n"), std::string::npos) << run.out;
  }
}

// The switch after the archive name is dropped as before: the entry is
// coded with the default method.
TEST_F(CliTrust, LateMethodSwitchKeepsItsOldMeaning) {
  WriteTree(cwd_, kInput);
  ASSERT_EQ(Run({"a", "late.tca", "-m2", "in/a.txt"}).exit_code, 0);
  ASSERT_EQ(Run({"a", "-m0", "plain.tca", "in/a.txt"}).exit_code, 0);
  EXPECT_EQ(ReadWholeFile(In("late.tca")), ReadWholeFile(In("plain.tca")));
  const auto entries = ReadEntriesOf(In("late.tca"));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].method, 0);
}

}  // namespace
}  // namespace tessarca::test
