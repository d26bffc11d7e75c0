// The lines that name the problem, with the exit code each leaves: an
// unknown switch is named as typed; characters of a switch argument that no
// switch takes are named, and a warning never changes the exit code; a file
// that changed while it was read is an error; the summary of an add counts
// only the files the archive now holds; a link below the destination is
// named by its local path.
//
// One table of end-to-end runs. Each row names its setup, the command, the
// lines the run must print on standard output (each a whole line, in this
// order, among others), the lines it must not print, and its exit code.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/row_name.h"
#include "support/run.h"

namespace tessarca::test {
namespace {

const Tree kInput = {{"in/a.txt", "alpha"}, {"in/sub/b.txt", "bravo"}};

enum class Setup {
  kSources,    // the files of kInput
  kArchive,    // and arc.tca holding them (a -r)
  kShortFile,  // kSources, on a system whose kShortFile yields fewer bytes than its size
  kLinkInDest, // kArchive, and dest/in a symbolic link to a directory elsewhere (POSIX only)
};

// A sysfs attribute reports a size of a page but yields a few bytes, as a
// file does that shrinks while it is read.
const std::string kShortFile = "/sys/devices/system/cpu/online";

struct Row {
  const char* what;
  Setup setup;
  Strings command;
  // "@" stands for the scratch directory and the separator the program
  // joins it with.
  Strings lines;
  Strings absent;
  int exit_code;
  const char* from = "";  // where the command runs, below the scratch directory
  Strings missing = {};   // paths that must not exist afterwards, relative to the scratch directory
};

const Row kRows[] = {
    // An unknown switch: the bare format's line, then the argument as typed.
    {"a with an unknown letter", Setup::kSources, {"a", "-rq", "arc.tca", "in"},
     {"", " Unknown option! ", "Error: unknown switch -rq"}, {"Archive=@arc.tca "}, 1},
    {"a with a value out of range", Setup::kSources, {"a", "-r", "-C8", "arc.tca", "in"},
     {"", " Unknown option! ", "Error: unknown switch -C8"}, {}, 1},
    {"x with a switch of a", Setup::kArchive, {"x", "-v", "-r", "arc.tca"},
     {"", " Unknown option! ", "Error: unknown switch -r"}, {" OK! "}, 1},
    {"t with no threads", Setup::kArchive, {"t", "-j0", "arc.tca"},
     {"", " Unknown option! ", "Error: unknown switch -j0"}, {}, 1},
    {"l with -i", Setup::kArchive, {"l", "-i*.txt", "arc.tca"},
     {"", " Unknown option! ", "Error: unknown switch -i*.txt"}, {}, 1},
    // The run does not start, so nothing it would have ignored is named.
    {"an unknown switch after one with an ignored part", Setup::kSources, {"a", "-m1r", "-q", "arc.tca", "in"},
     {"Error: unknown switch -q"}, {"Warning: ignored r in switch -m1r"}, 1},

    // What a switch argument holds beyond what its switches take is named,
    // as typed; the run goes on, and its exit code is its own.
    {"a value ends its argument", Setup::kSources, {"a", "-m1R", "arc.tca", "in/a.txt"},
     {"Warning: ignored R in switch -m1R", "Archive=@arc.tca ", "5 bytes, 1 files."}, {}, 0},
    {"a value switch without its value", Setup::kSources, {"a", "-mr", "arc.tca", "in"},
     {"Warning: ignored m in switch -mr", "10 bytes, 2 files."}, {}, 0},
    {"every argument's pieces in order", Setup::kSources, {"a", "-cb2xy", "-j2z", "arc.tca", "in/a.txt"},
     {"Warning: ignored c in switch -cb2xy", "Warning: ignored xy in switch -cb2xy", "Warning: ignored z in switch -j2z",
      "5 bytes, 1 files."},
     {}, 0},
    {"x with threads and more", Setup::kArchive, {"x", "-j4x", "arc.tca", "out"},
     {"Warning: ignored x in switch -j4x", " OK! "}, {}, 0},
    {"t with a -j that takes no digit", Setup::kArchive, {"t", "-jv", "arc.tca"},
     {"Warning: ignored j in switch -jv", " 2 entries OK, 0 damaged "}, {}, 0},
    {"l with threads and more", Setup::kArchive, {"l", "-vJ2Z", "arc.tca"},
     {"Warning: ignored Z in switch -vJ2Z", " n.2 files in archive @arc.tca  "}, {}, 0},
    {"a pattern of -i takes the rest", Setup::kArchive, {"x", "-vi*.TXTx", "arc.tca", "out"},
     {"Error: no entry matches *.TXTx"}, {"Warning: ignored x in switch -vi*.TXTx"}, 1},
    {"a warning leaves a failing run failing", Setup::kSources, {"a", "-b1x", "arc.tca", "none"},
     {"Warning: ignored x in switch -b1x", "Error: no files match none"}, {}, 1},

    // A file that changed while it was read: its entry is kept, but does not
    // hold the file, which fails the run.
    {"a file shorter than its size", Setup::kShortFile, {"a", "arc.tca", "in/a.txt", kShortFile},
     {"Error: " + kShortFile + " changed while being read"}, {"Warning: " + kShortFile + " changed while being read"},
     1},

    // The summary counts what the archive holds, not what was named.
    {"a file left out is not counted", Setup::kSources, {"a", "../../arc.tca", "../a.txt", "b.txt"},
     {"Error: unsafe path ../a.txt", "5 bytes, 1 files."}, {"10 bytes, 2 files."}, 1, "in/sub"},
    {"no file added, none counted", Setup::kSources, {"a", "arc.tca", "../a.txt"},
     {"Error: unsafe path ../a.txt", "0 bytes, 0 files."}, {"5 bytes, 1 files."}, 1, "in/sub", {"in/sub/arc.tca"}},

    // A link below the destination: the local link is what to look at.
    {"a stored directory that is a link at the destination", Setup::kLinkInDest, {"x", "arc.tca", "dest"},
     {"Error: unsafe path in/a.txt: @dest/in is a link", "Error: unsafe path in/sub/b.txt: @dest/in is a link"},
     {"Error: unsafe path in/a.txt", " OK! "}, 1, "", {"elsewhere/a.txt", "elsewhere/sub"}},
    {"only the entries through the link are refused", Setup::kLinkInDest, {"x", "arc.tca", "dest/b.txt"},
     {"Error: unsafe path in/sub/b.txt: @dest/in is a link"}, {"Error: unsafe path in/a.txt: @dest/in is a link"}, 1,
     "", {"elsewhere/sub"}},
};

class MessageRows : public EndToEnd, public testing::WithParamInterface<Row> {};

void PrintTo(const Row& row, std::ostream* out) { *out << row.what; }

std::string RowTestName(const testing::TestParamInfo<Row>& info) { return TestNameOf(info.param.what); }

std::string Expand(std::string text, const std::string& cwd) {
  for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at)) {
    text.replace(at, 1, cwd + kJoin);
    at += cwd.size() + kJoin.size();
  }
  return text;
}

TEST_P(MessageRows, LineAndExitCode) {
  const Row& row = GetParam();
  if (row.setup == Setup::kShortFile) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(kShortFile, error);
    const std::size_t yields = ReadWholeFile(kShortFile).size();
    if (kWindows || error || yields == 0 || yields >= size) GTEST_SKIP() << "no sysfs attribute to read";
  }
  if (kWindows && row.setup == Setup::kLinkInDest) GTEST_SKIP() << "MinGW makes no links";
  WriteTree(cwd_, kInput);
  if (row.setup == Setup::kArchive || row.setup == Setup::kLinkInDest) {
    ASSERT_EQ(Run({"a", "-r", "arc.tca", "in"}).exit_code, 0);
  }
  if (row.setup == Setup::kLinkInDest) {
    std::filesystem::create_directories(In("elsewhere"));
    std::filesystem::create_directories(In("dest"));
    std::filesystem::create_symlink("../elsewhere", In("dest/in"));
  }
  const RunResult run = RunTessarca(In(row.from), row.command);
  Strings lines;
  Strings absent;
  for (const std::string& line : row.lines) lines.push_back(Expand(line, cwd_));
  for (const std::string& line : row.absent) absent.push_back(Expand(line, cwd_));
  ExpectPrintedLines(run.out, lines, absent);
  EXPECT_EQ(run.exit_code, row.exit_code) << run.out;
  for (const std::string& path : row.missing) EXPECT_FALSE(std::filesystem::exists(In(path))) << path;
}

INSTANTIATE_TEST_SUITE_P(Messages, MessageRows, testing::ValuesIn(kRows), RowTestName);

}  // namespace
}  // namespace tessarca::test
