// Lists of paths and patterns: how their bytes become items, and reading
// one from a file.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/lists.h"
#include "support/row_name.h"
#include "support/run.h"

namespace tessarca::test {
namespace {

using namespace std::string_literals;  // "..."s keeps the NULs inside

// One input to SplitList and what must come of it. `what` also becomes the test's name, and
// `bytes` is a std::string so that its length, not the first NUL, ends it.
struct SplitRow {
  const char* what;
  std::string bytes;
  bool null_separated;
  Strings items;
  // Rows that leave this out expect a clean split. The rows that set it expect no items either: a
  // refused list gives nothing, not the names before the bad byte.
  ListProblem problem = ListProblem::kNone;
};

// Some literals are broken in two after a hex escape because "\xBF" followed directly by "a" would
// be read as one longer escape, "a" being a hex digit.
const SplitRow kSplitRows[] = {
    {"lines", "a.txt\nsub/b.txt\n", false, {"a.txt", "sub/b.txt"}},
    {"the last line without a break", "a\nb", false, {"a", "b"}},
    {"CR LF breaks", "a.txt\r\nb c.txt\r\n", false, {"a.txt", "b c.txt"}},
    {"LF and CR LF mixed", "a\r\nb\nc\r\n", false, {"a", "b", "c"}},
    // Only the CR of a break goes; names keep theirs, and their blanks.
    {"a CR that is no break", "a\rb\n c \n", false, {"a\rb", " c "}},
    {"a CR at the very end", "a\r", false, {"a\r"}},
    {"one CR of two", "a\r\r\n", false, {"a\r"}},
    {"wildcards and at signs are text", "*.c\n@x\n?\n", false, {"*.c", "@x", "?"}},
    {"empty lines name nothing", "\n\na\n\r\n\nb\n", false, {"a", "b"}},
    {"nothing at all", "", false, {}},
    {"a byte order mark", "\xEF\xBB\xBF" "a\nb\n", false, {"a", "b"}},
    {"a mark later is a name's", "a\n\xEF\xBB\xBF" "b\n", false, {"a", "\xEF\xBB\xBF" "b"}},
    {"bytes that are not UTF-8", "caf\xE9\n\xFF\n", false, {"caf\xE9", "\xFF"}},
    {"NUL in lines", "a\0b\n"s, false, {}, ListProblem::kNulInLines},
    {"UTF-16, little-endian", "\xFF\xFE" "a\0\n\0"s, false, {}, ListProblem::kUtf16},
    {"UTF-16, big-endian", "\xFE\xFF\0a"s, false, {}, ListProblem::kUtf16},
    // NUL-separated: everything but NUL is part of a name.
    {"NUL-separated", "a\0b c\0"s, true, {"a", "b c"}},
    {"NUL-separated names with line breaks", "a\nb\0c\r\n\0"s, true, {"a\nb", "c\r\n"}},
    {"NUL-separated, the last one unended", "a\0b"s, true, {"a", "b"}},
    {"NUL-separated, empty items", "\0\0a\0\0"s, true, {"a"}},
    {"NUL-separated keeps a mark", "\xEF\xBB\xBF" "a\0"s, true, {"\xEF\xBB\xBF" "a"}},
    {"NUL-separated, lines are one name", "a\nb\n", true, {"a\nb\n"}},
};

class SplitRows : public testing::TestWithParam<SplitRow> {};

TEST_P(SplitRows, Items) {
  const SplitRow& row = GetParam();
  const ListItems list = SplitList(row.bytes, row.null_separated);
  EXPECT_EQ(list.problem, row.problem);
  EXPECT_EQ(list.items, row.items);
}

// gtest wants each name in a suite to be unique, so two rows must not have a `what` that gives the
// same name.
std::string SplitRowName(const testing::TestParamInfo<SplitRow>& row) { return TestNameOf(row.param.what); }

INSTANTIATE_TEST_SUITE_P(Lists, SplitRows, testing::ValuesIn(kSplitRows), SplitRowName);

TEST(Lists, ReadFromAFile) {
  const ScratchDir scratch;
  WriteFile(scratch / "list.txt", "one\r\ntwo words\r\n");
  const ListItems list = ReadList(scratch / "list.txt", false);
  EXPECT_EQ(list.problem, ListProblem::kNone);
  EXPECT_EQ(list.items, (Strings{"one", "two words"}));
  // A list larger than one read.
  std::string many;
  Strings expected;
  for (int i = 0; i < 20000; ++i) {
    expected.push_back("dir/file " + std::to_string(i));
    // The NUL is added as a char; the literal "\0" would count as empty and add nothing. The 20000
    // items come to 288890 bytes.
    many += expected.back() + '\0';
  }
  WriteFile(scratch / "many", many);
  // Comparing whole vectors shows an item lost, or cut in two where one read ends and the next
  // begins.
  EXPECT_EQ(ReadList(scratch / "many", true).items, expected);

  // An unreadable list must differ from an empty one, which splits into no items with kNone.
  EXPECT_EQ(ReadList(scratch / "missing", false).problem, ListProblem::kUnreadable);
  EXPECT_EQ(ReadList(scratch.str(), false).problem, ListProblem::kUnreadable);  // a directory
}

// Just one leading "@" is taken off, so "@@x" names "@x"; an empty result marks an argument that
// names no list.
TEST(Lists, NameOfAList) {
  EXPECT_EQ(ListNameOf("@list.txt"), "list.txt");
  EXPECT_EQ(ListNameOf("@-"), "-");
  EXPECT_EQ(ListNameOf("@@x"), "@x");
  EXPECT_EQ(ListNameOf("*.c"), "");
  EXPECT_EQ(ListNameOf("a@b"), "");
}

}  // namespace
}  // namespace tessarca::test
