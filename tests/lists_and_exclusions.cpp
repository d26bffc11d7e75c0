// Lists of files and patterns, and exclusions, end to end: a with -i@<list>
// (each line a literal path, in addition to the patterns), x and t with
// -i@<list> (each line a pattern), -x<pattern> and -x@<list> for a, x, t
// and l, -0 for NUL-separated lists, and the runs that would read standard
// input twice.
//
// One table of runs over a small tree that the test writes. Each row names
// the lists it writes, the command, the lines it must print (each a whole
// line, in this order, among others), the lines it must not print, its exit
// code, and what came of it: for a, the stored paths of the archive, which
// must then extract to the same bytes as the tree's (or no archive at all);
// for x, the files extracted.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/row_name.h"
#include "support/run.h"

namespace tessarca::test {
namespace {

using namespace std::string_literals;  // "..."s keeps the NULs inside

// Blanks and brackets in a name, as find prints it.
const Tree kSources = {
    {"notes.txt", "notes"},        {"src/a.c", "int a;"},          {"src/b.h", "int b();"},
    {"src/sub/c.c", "int c;"},     {"src/.git/config", "[core]"},  {"src/build/x.o", "\x7f" "ELF"},
    {"src/we ird [1].c", "weird"},
};

enum class Setup {
  kTree,     // the files of kSources
  kArchive,  // and arc.tca holding src (a -r)
};

struct Row {
  const char* what;
  Setup setup;
  Tree lists;  // more files, written before the run: the lists
  Strings command;
  Strings lines;
  Strings absent;
  int exit_code;
  // a: the archive's stored paths, in any order; none: no archive. x: the
  // files below out/.
  Strings result = {};
  bool messages_on_error = false;  // the lines go to standard error (data goes to standard output)
};

const Strings kAllOfSrc = {"src/.git/config", "src/a.c", "src/b.h", "src/build/x.o", "src/sub/c.c",
                           "src/we ird [1].c"};

const Row kRows[] = {
    // a: the paths of a list, each as it is.
    {"a list with CR LF lines and missing paths", Setup::kTree,
     {{"list.txt", "src/a.c\r\nsrc/gone.c\r\nsrc/we ird [1].c\r\n\r\nsrc/sub/c.c\r\nnone\r\n"}},
     {"a", "-i@list.txt", "arc.tca"},
     {"Archive=@arc.tca ", "Error: no files match src/gone.c", "Error: no files match none", "17 bytes, 3 files."},
     {}, 1, {"src/a.c", "src/sub/c.c", "src/we ird [1].c"}},
    {"a list besides the patterns", Setup::kTree, {{"list.txt", "src/b.h\n"}},
     {"a", "-i@list.txt", "arc.tca", "notes.txt"}, {"13 bytes, 2 files."}, {}, 0, {"notes.txt", "src/b.h"}},
    {"two lists", Setup::kTree, {{"one", "src/a.c"}, {"two", "src/b.h\n"}},
     {"a", "-i@one", "-I@two", "arc.tca"}, {"14 bytes, 2 files."}, {}, 0, {"src/a.c", "src/b.h"}},
    {"a path is no wildcard", Setup::kTree, {{"list.txt", "src/*.c\nsrc/?.h\n"}}, {"a", "-i@list.txt", "arc.tca"},
     {"Error: no files match src/*.c", "Error: no files match src/?.h", "WARNING: No files0 bytes, 0 files."}, {}, 1},
    {"a NUL-separated list", Setup::kTree, {{"list0", "src/a.c\0src/b.h\0\0"s}}, {"a", "-0", "-i@list0", "arc.tca"},
     {"14 bytes, 2 files."}, {}, 0, {"src/a.c", "src/b.h"}},
    {"a list of lines that holds a NUL", Setup::kTree, {{"list0", "src/a.c\0src/b.h\0"s}},
     {"a", "-i@list0", "arc.tca"}, {"Error: list list0 holds a NUL byte (a NUL-separated list needs -0)"},
     {"Archive=@arc.tca "}, 1},
    {"a list in UTF-16", Setup::kTree, {{"wide.txt", "\xFF\xFEs\0r\0c\0"s}}, {"a", "-i@wide.txt", "arc.tca"},
     {"Error: list wide.txt is UTF-16 text (lists are read as UTF-8)"}, {}, 1},
    {"a list that cannot be read", Setup::kTree, {}, {"a", "-i@nolist", "arc.tca", "notes.txt"},
     {"Error: cannot read list nolist"}, {"Archive=@arc.tca "}, 1},
    {"a listed directory without -r", Setup::kTree, {{"list.txt", "src/sub\nnotes.txt\n"}},
     {"a", "-i@list.txt", "arc.tca"}, {"Error: src/sub is a directory (add -r to include it)", "5 bytes, 1 files."}, {},
     1, {"notes.txt"}},
    {"a listed directory with -r", Setup::kTree, {{"list.txt", "src/sub/\n"}}, {"a", "-r", "-i@list.txt", "arc.tca"},
     {"6 bytes, 1 files."}, {}, 0, {"src/sub/c.c"}},
    {"a of a list alone has no single-argument form", Setup::kTree, {{"empty", ""}}, {"a", "-i@empty", "arc.tca"},
     {"Archive=@arc.tca ", "WARNING: No files0 bytes, 0 files."}, {"Archiver not defined: Activate File-Folder control..  "},
     1},
    {"-i of a takes lists alone", Setup::kTree, {}, {"a", "-isrc/a.c", "arc.tca"},
     {"Error: unknown switch -isrc/a.c"}, {}, 1},

    // a: exclusions, each path seen as it would be stored.
    {"a excludes by name and by directory", Setup::kTree, {}, {"a", "-r", "-x*.o", "-x.git/", "arc.tca", "src"},
     {"25 bytes, 4 files."}, {}, 0, {"src/a.c", "src/b.h", "src/sub/c.c", "src/we ird [1].c"}},
    {"a excludes by stored path", Setup::kTree, {}, {"a", "-r", "-xsrc/sub", "-xsrc\\build\\", "arc.tca", "src"},
     {}, {}, 0, {"src/.git/config", "src/a.c", "src/b.h", "src/we ird [1].c"}},
    {"a excludes from a list", Setup::kTree, {{"skip", "*.o\r\n.git/\r\n"}}, {"a", "-r", "-x@skip", "arc.tca", "src"},
     {}, {}, 0, {"src/a.c", "src/b.h", "src/sub/c.c", "src/we ird [1].c"}},
    {"a, an exclusion that removes every file", Setup::kTree, {}, {"a", "-r", "-x*", "arc.tca", "src", "notes.txt"},
     {"WARNING: No files0 bytes, 0 files."}, {"Error: no files match src", "Error: no files match notes.txt"}, 1},
    {"a, exclusions win over a list", Setup::kTree, {{"list.txt", "src/a.c\nsrc/b.h\n"}},
     {"a", "-x*.h", "-i@list.txt", "arc.tca"}, {"6 bytes, 1 files."}, {"Error: no files match src/b.h"}, 0,
     {"src/a.c"}},
    {"a, case counts in exclusions", Setup::kTree, {}, {"a", "-r", "-x*.C", "-xSUB", "arc.tca", "src"}, {}, {}, 0,
     kAllOfSrc},
    {"a, a directory pattern spares a file", Setup::kTree, {}, {"a", "-x*.h/", "arc.tca", "src/b.h"}, {}, {}, 0,
     {"src/b.h"}},

    // x: patterns from lists, and exclusions, without regard to case.
    {"x excludes, case aside", Setup::kArchive, {}, {"x", "-x*.C", "-xBUILD/", "arc.tca", "out"}, {" OK! "}, {}, 0,
     {"src/.git/config", "src/b.h"}},
    {"x takes -i patterns from a list", Setup::kArchive, {{"pats", "src/sub/*\r\n*.H\r\n"}},
     {"x", "-i@pats", "arc.tca", "out"}, {" OK! "}, {}, 0, {"src/b.h", "src/sub/c.c"}},
    {"x, a listed pattern that selects nothing", Setup::kArchive, {{"pats", "src/a.c\nnothing/*\n"}},
     {"x", "-i@pats", "arc.tca", "out"}, {"Error: no entry matches nothing/*"}, {" OK! "}, 1, {"src/a.c"}},
    {"x, a pattern that begins with @ comes from a list", Setup::kArchive, {{"pats", "@odd\n"}},
     {"x", "-i@pats", "arc.tca", "out"}, {"Error: no entry matches @odd"}, {}, 1, {}},
    {"x, an exclusion that removes every entry", Setup::kArchive, {}, {"x", "-x*", "arc.tca", "out"}, {" OK! "}, {},
     0, {}},
    {"x, a pattern whose entries are excluded has matched", Setup::kArchive, {},
     {"x", "-i*.c", "-xsrc/sub", "-xsrc/A.C", "-x*]*", "arc.tca", "out/*.C"}, {" OK! "},
     {"Error: no entry matches *.c", "Error: no entry matches out/*.C"}, 0, {}},
    {"x, exclusions from a NUL-separated list", Setup::kArchive, {{"skip0", "*.c\0.git\0src/build/\0"s}},
     {"x", "-0", "-x@skip0", "arc.tca", "out"}, {" OK! "}, {}, 0, {"src/b.h"}},

    // t and l.
    {"t excludes", Setup::kArchive, {}, {"t", "-v", "-x*.c", "-x.GIT", "arc.tca"},
     {" src/b.h ", " src/build/x.o ", " 2 entries OK, 0 damaged "}, {" src/a.c ", " src/.git/config "}, 0},
    {"t takes -i patterns from a list", Setup::kArchive, {{"pats", "*/sub/*\n"}}, {"t", "-v", "-i@pats", "arc.tca"},
     {" src/sub/c.c ", " 1 entries OK, 0 damaged "}, {}, 0},
    {"l excludes, case counting", Setup::kArchive, {}, {"l", "-x*.c", "-xsrc/.git/", "-x*.H", "arc.tca"},
     {"src/b.h ", "src/build/x.o ", " n.2 files in archive @arc.tca  "}, {"src/a.c ", "src/.git/config "}, 0},
    {"l excludes from a list", Setup::kArchive, {{"skip", "build\n*.c\n"}}, {"l", "-x@skip", "arc.tca", "*.o", "*.h"},
     {"src/b.h ", " n.1 files in archive @arc.tca  "}, {"Error: no entry matches *.o"}, 0},

    // Standard input is read once.
    {"x, a list and the archive from standard input", Setup::kArchive, {}, {"x", "-i@-", "-", "out"},
     {"Error: -i@- and the archive - both read standard input"}, {"ARGV=out"}, 1},
    {"t, an exclusion list and the archive from standard input", Setup::kArchive, {}, {"t", "-x@-", "-"},
     {"Error: -x@- and the archive - both read standard input"}, {}, 1},
    {"l, an exclusion list and the archive from standard input", Setup::kArchive, {}, {"l", "-0x@-", "-"},
     {"Error: -x@- and the archive - both read standard input"}, {}, 1},
    {"a, two lists from standard input", Setup::kTree, {}, {"a", "-x@-", "-i@-", "arc.tca"},
     {"Error: -i@- and -x@- both read standard input"}, {"Archive=@arc.tca "}, 1},
    {"a, a list from standard input and the archive to standard output", Setup::kTree, {},
     {"a", "-i@-", "-", "notes.txt"}, {"Archive=- ", "5 bytes, 1 files."}, {}, 0, {"notes.txt"}, true},
};

class ListRows : public EndToEnd, public testing::WithParamInterface<Row> {};

void PrintTo(const Row& row, std::ostream* out) { *out << row.what; }

std::string RowTestName(const testing::TestParamInfo<Row>& info) { return TestNameOf(info.param.what); }

std::string Expand(std::string text, const std::string& cwd) {
  for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at)) {
    // Only the archive's path is written so in the lines; a pattern's "@" stays.
    if (text.compare(at, 8, "@arc.tca") != 0) {
      ++at;
      continue;
    }
    text.replace(at, 1, cwd + kJoin);
    at += cwd.size() + kJoin.size();
  }
  return text;
}

TEST_P(ListRows, LinesAndResult) {
  const Row& row = GetParam();
  WriteTree(cwd_, kSources);
  if (row.setup == Setup::kArchive) {
    ASSERT_EQ(Run({"a", "-r", "arc.tca", "src"}).exit_code, 0);
  }
  WriteTree(cwd_, row.lists);
  const RunResult run = Run(row.command);
  Strings lines;
  Strings absent;
  for (const std::string& line : row.lines) lines.push_back(Expand(line, cwd_));
  for (const std::string& line : row.absent) absent.push_back(Expand(line, cwd_));
  ExpectPrintedLines(row.messages_on_error ? run.err : run.out, lines, absent);
  EXPECT_EQ(run.exit_code, row.exit_code) << run.out << run.err;
  // The archive that went to standard output is the one to look at.
  if (row.messages_on_error) WriteFile(In("arc.tca"), run.out);

  if (row.command[0] == "a") {
    if (row.result.empty()) {
      EXPECT_FALSE(std::filesystem::exists(In("arc.tca")));
      return;
    }
    Strings stored = StoredPaths(In("arc.tca"));
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, row.result);
    // What went in comes back.
    ASSERT_EQ(Run({"x", "arc.tca", "back"}).exit_code, 0);
    Tree expected;
    for (const std::string& path : row.result) expected[path] = kSources.at(path);
    EXPECT_EQ(ReadTree(In("back")), expected);
  } else if (row.command[0] == "x") {
    Strings extracted;
    for (const auto& [path, bytes] : ReadTree(In("out"))) {
      extracted.push_back(path);
      EXPECT_EQ(bytes, kSources.at(path)) << path;
    }
    EXPECT_EQ(extracted, row.result);
  }
}

INSTANTIATE_TEST_SUITE_P(Lists, ListRows, testing::ValuesIn(kRows), RowTestName);

// The lists of pipelines: what find prints, with names that hold a "*", a
// line break and a CR, into a over standard input; patterns into x the same
// way. Needs a POSIX shell and names Windows cannot have.
TEST_F(EndToEnd, ListsFromPipelines) {
  if (kWindows) GTEST_SKIP() << "a POSIX shell and names with * and line breaks";
  const Tree tree = {{"src/st*r.c", "star"}, {"src/line\nbreak.c", "line"}, {"src/cr\r", "cr"},
                     {"src/build/x.o", "object"}, {"src/keep.h", "keep"}};
  WriteTree(cwd_, tree);
  ASSERT_EQ(RunShellText(cwd_, "find src -type f -print0 | \"$TESSARCA\" a -0 -i@- -x'*.o' arc.tca >run.txt 2>&1"), 0)
      << ReadWholeFile(In("run.txt"));
  Strings stored = StoredPaths(In("arc.tca"));
  std::sort(stored.begin(), stored.end());
  EXPECT_EQ(stored, (Strings{"src/cr\r", "src/keep.h", "src/line\nbreak.c", "src/st*r.c"}));
  ASSERT_EQ(Run({"x", "arc.tca", "back"}).exit_code, 0);
  Tree expected = tree;
  expected.erase("src/build/x.o");
  EXPECT_EQ(ReadTree(In("back")), expected);

  // Lines from printf, CR LF and all, as -i patterns of x.
  ASSERT_EQ(RunShellText(cwd_, "printf 'src/st*\\r\\n*.H\\r\\n' | \"$TESSARCA\" x -i@- arc.tca out >run.txt 2>&1"), 0)
      << ReadWholeFile(In("run.txt"));
  EXPECT_EQ(ReadTree(In("out")), (Tree{{"src/st*r.c", "star"}, {"src/keep.h", "keep"}}));
}

}  // namespace
}  // namespace tessarca::test
