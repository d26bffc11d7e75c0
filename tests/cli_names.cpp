// How names reach the user: a stored name holding a line feed, an escape
// sequence, DEL or bytes that are not UTF-8 must never go to the terminal
// as it is, or an archive could rewrite what the user sees. Every line
// shows such a byte as \xHH; names in UTF-8 (accents, scripts that no 8-bit
// code page holds) show as they are; and what is written to disk keeps the
// name's real bytes.
//
// One table of names. Each row adds a file stored as <name>/<name>, then
// runs a -v, l, l -v, t -v and x -v over it, and the error lines that name
// it (a damaged entry in l, t and x, an output file that cannot be made, a
// link where its directory goes, a pattern that selects nothing, in a and
// in l), and checks each line as a whole. No run may print a control byte but its line ends, and no byte
// above ASCII except inside the row's name as shown.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/names.h"
#include "support/row_name.h"
#include "support/run.h"

namespace tessarca::test {
namespace {

namespace fs = std::filesystem;

struct ShownRow {
  std::string what;
  std::string name;   // the bytes of the file's name and its directory's
  std::string shown;  // as the program prints them
  bool posix_only = false;  // no Windows name has these bytes
};

std::vector<ShownRow> Rows() {
  std::vector<ShownRow> rows = {
      {"line feed", "two\nlines", "two\\x0Alines", true},
      {"carriage return", "back\rover", "back\\x0Dover", true},
      {"escape sequence", "\x1b[31mred\x1b[0m", "\\x1B[31mred\\x1B[0m", true},
      {"clear screen", "\x1b[2J\x1b[H", "\\x1B[2J\\x1B[H", true},
      {"tab", "a\tb", "a\\x09b", true},
      {"DEL", "del\x7f", "del\\x7F", true},
  };
  for (const ByteRow& row : TextsThatAreNotUtf8()) rows.push_back({"not UTF-8 " + row.row, row.bytes, row.shown, true});
  for (const NameRow& row : NamesBeyondAscii()) rows.push_back({"UTF-8 " + row.row, row.utf8, row.utf8, false});
  return rows;
}

Strings Lines(const std::string& out) {
  Strings lines;
  for (std::size_t at = 0; at < out.size();) {
    std::size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    lines.push_back(out.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

bool HasLine(const std::string& out, const std::string& line) {
  for (const std::string& printed : Lines(out)) {
    if (printed == line) return true;
  }
  return false;
}

// What a run printed, less every occurrence of `shown`, holds only
// printable ASCII and line ends: nothing of the raw name got through.
void ExpectOnlyShown(const RunResult& run, const std::string& shown) {
  for (const std::string* stream : {&run.out, &run.err}) {
    std::string rest = *stream;
    for (std::size_t at = rest.find(shown); !shown.empty() && at != std::string::npos; at = rest.find(shown, at)) {
      rest.erase(at, shown.size());
    }
    for (const char c : rest) {
      const auto byte = static_cast<unsigned char>(c);
      EXPECT_TRUE(c == '\n' || (byte >= 0x20 && byte < 0x7F)) << "byte " << unsigned{byte} << " in\n" << *stream;
    }
  }
}

class NamesShown : public EndToEnd, public testing::WithParamInterface<ShownRow> {
 protected:
  RunResult RunHere(const Strings& arguments) const { return RunTessarcaUnicode(cwd_, arguments); }
};

void PrintTo(const ShownRow& row, std::ostream* out) { *out << row.what; }

TEST_P(NamesShown, EveryLineShowsTheNameEscapedAndTheDiskKeepsItsBytes) {
  const ShownRow& row = GetParam();
  if (kWindows && row.posix_only) GTEST_SKIP() << "no Windows name has these bytes";
  const std::string stored = row.name + "/" + row.name;
  const std::string shown = row.shown + "/" + row.shown;
  const std::string content = "the file of " + row.what;
  WriteFile(In("src/" + stored), content);

  RunResult run = RunTessarcaUnicode(In("src"), {"a", "-v", "-r", "../arc.tca", "*"});
  ASSERT_EQ(run.exit_code, 0) << run.out;
  bool compressing = false;
  for (const std::string& line : Lines(run.out)) compressing = compressing || line.starts_with("compress.. " + shown + "  ");
  EXPECT_TRUE(compressing) << run.out;
  ExpectOnlyShown(run, row.shown);
  EXPECT_EQ(StoredPaths(In("arc.tca")), Strings{stored});

  run = RunHere({"l", "arc.tca"});
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_EQ(ListedPaths(run.out), Strings{shown}) << run.out;
  ExpectOnlyShown(run, row.shown);

  run = RunHere({"l", "-v", "arc.tca"});
  EXPECT_EQ(run.exit_code, 0) << run.out;
  const Strings listed = ListedPaths(run.out);
  ASSERT_EQ(listed.size(), 2u) << run.out;  // the entry and the totals
  EXPECT_TRUE(listed[0].ends_with("   " + shown)) << listed[0];
  ExpectOnlyShown(run, row.shown);

  run = RunHere({"t", "-v", "arc.tca"});
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_TRUE(HasLine(run.out, " " + shown + " ")) << run.out;
  ExpectOnlyShown(run, row.shown);

  run = RunHere({"x", "-v", "arc.tca", "out"});
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_TRUE(HasLine(run.out, " " + cwd_ + kJoin + "out" + kJoin + shown + " ")) << run.out;
  ExpectOnlyShown(run, row.shown);
  EXPECT_EQ(ReadTree(In("out")), (Tree{{stored, content}}));

  // The error lines.
  fs::create_directories(FileSystemPath(In("blocked/" + stored)));
  run = RunHere({"x", "arc.tca", "blocked"});
  EXPECT_EQ(run.exit_code, 1) << run.out;
  EXPECT_TRUE(HasLine(run.out, "Error: cannot open Output file " + cwd_ + kJoin + "blocked" + kJoin + shown))
      << run.out;
  ExpectOnlyShown(run, row.shown);

  // A link where the entry's directory goes names the local link.
  if (!kWindows) {
    fs::create_directories(In("linked"));
    fs::create_symlink(In("out"), In("linked/" + row.name));
    run = RunHere({"x", "arc.tca", "linked"});
    EXPECT_EQ(run.exit_code, 1) << run.out;
    EXPECT_TRUE(HasLine(run.out, "Error: unsafe path " + shown + ": " + cwd_ + "/linked/" + row.shown + " is a link"))
        << run.out;
    ExpectOnlyShown(run, row.shown);
  }

  run = RunHere({"l", "arc.tca", "no" + row.name});
  EXPECT_EQ(run.exit_code, 1) << run.out;
  EXPECT_TRUE(HasLine(run.out, "Error: no entry matches no" + row.shown)) << run.out;
  ExpectOnlyShown(run, row.shown);

  run = RunTessarcaUnicode(In("src"), {"a", "../other.tca", row.name + "/none"});
  EXPECT_EQ(run.exit_code, 1) << run.out;
  EXPECT_TRUE(HasLine(run.out, "Error: no files match " + row.shown + "/none")) << run.out;
  ExpectOnlyShown(run, row.shown);

  // A changed content checksum fails the header's: the entry is damaged
  // for every reader, which names it.
  std::string archive = ReadWholeFile(In("arc.tca"));
  const std::vector<StoredEntry> entries = ReadEntries(archive);
  ASSERT_EQ(entries.size(), 1u);
  ASSERT_NE(entries[0].record_offset, 0u);
  archive[entries[0].record_offset + 5] = static_cast<char>(archive[entries[0].record_offset + 5] ^ 0x55);
  WriteFile(In("damaged.tca"), archive);
  for (const Strings& command : {Strings{"l", "damaged.tca"}, Strings{"t", "damaged.tca"},
                                 Strings{"x", "damaged.tca", "from_damaged"}}) {
    run = RunHere(command);
    EXPECT_EQ(run.exit_code, 1) << command[0] << "\n" << run.out;
    EXPECT_TRUE(HasLine(run.out, "Error: damaged entry " + shown)) << command[0] << "\n" << run.out;
    ExpectOnlyShown(run, row.shown);
  }
}

std::string RowTestName(const testing::TestParamInfo<ShownRow>& row) { return TestNameOf(row.param.what); }

INSTANTIATE_TEST_SUITE_P(Names, NamesShown, testing::ValuesIn(Rows()), RowTestName);

}  // namespace
}  // namespace tessarca::test
