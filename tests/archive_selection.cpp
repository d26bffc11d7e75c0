#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/selection.h"
#include "support/row_name.h"

namespace tessarca::test {
namespace {

struct MatchCase {
  const char* pattern;
  const char* stored_path;
  bool fold_case;
  bool matches;
};

// A pattern without a separator sees the file name, one with a separator
// the whole stored path, "\" and "/" alike and runs of them as one.
TEST(EntryPattern, Table) {
  const MatchCase cases[] = {
      {"*.h", "usr/include/a.h", false, true},
      {"a.h", "usr/include/a.h", false, true},
      {"include*", "usr/include/a.h", false, false},     // the name alone
      {"usr/include/*.h", "usr/include/a.h", false, true},
      {"usr/include/*.h", "usr/include/sys/b.h", false, true},  // "*" runs across separators
      {"usr/*", "usr/include/a.h", false, true},
      {"include/*", "usr/include/a.h", false, false},    // the whole path, from its start
      {"*/include/*", "usr/include/a.h", false, true},
      {"usr\\include\\a.h", "usr/include/a.h", false, true},
      {"usr/include/a.h", "usr\\include\\a.h", false, true},
      {"usr//include///a.h", "usr/include/a.h", false, true},
      {"usr/include/a.h", "usr//include\\/a.h", false, true},
      {"usr/?nclude/a.h", "usr/include/a.h", false, true},
      {"usr?include/a.h", "usr/include/a.h", false, true},  // "?" takes a separator too
      {"usr/include/", "usr/include/a.h", false, false},
      {"USR/include/*.H", "usr/include/a.h", false, false},
      {"USR/include/*.H", "usr/include/a.h", true, true},
      {"*.H", "usr/include/a.h", true, true},
      {"*.H", "usr/include/a.h", false, false},
      {"usr/include/a.h", "USR/Include/A.H", true, true},
  };
  for (const MatchCase& c : cases) {
    const EntryPattern pattern = MakeEntryPattern(c.pattern, c.fold_case);
    EXPECT_EQ(PatternMatches(pattern, c.stored_path), c.matches) << c.pattern << " " << c.stored_path;
  }
  // A path pattern sees the whole path even without a separator.
  EXPECT_FALSE(PatternMatches(MakePathPattern("a.h", true), "usr/include/a.h"));
  EXPECT_TRUE(PatternMatches(MakePathPattern("*A.H", true), "usr/include/a.h"));
}

// An entry is taken when it matches a name pattern (any, when there is
// none) and a path pattern (any, when there is none); only the patterns of
// a taken entry count as having matched.
TEST(Selection, TakesAndMarks) {
  Selection selection;
  selection.names = {MakeEntryPattern("*.c", true), MakeEntryPattern("*.h", true), MakeEntryPattern("*.md", true)};
  selection.paths = {MakePathPattern("src/*", true), MakePathPattern("doc/*", true)};
  EXPECT_TRUE(TakeEntry(selection, "src/a.c"));
  EXPECT_FALSE(TakeEntry(selection, "include/b.h"));  // no path pattern takes it
  EXPECT_FALSE(TakeEntry(selection, "doc/guide.txt"));  // no name pattern takes it
  EXPECT_TRUE(Selects(selection, "src/x.h"));  // asks without marking
  EXPECT_EQ(UnmatchedPatterns(selection.names), (std::vector<std::string>{"*.h", "*.md"}));
  EXPECT_EQ(UnmatchedPatterns(selection.paths), (std::vector<std::string>{"doc/*"}));

  Selection every;
  EXPECT_TRUE(TakeEntry(every, "any/thing"));
  every.names = {MakeEntryPattern("x*", false, false)};  // given by the command, not the user
  EXPECT_FALSE(TakeEntry(every, "y"));
  EXPECT_TRUE(UnmatchedPatterns(every.names).empty());
}

struct ExclusionRow {
  const char* what;
  const char* pattern;
  const char* path;
  bool directory;
  bool fold_case;
  bool excludes;
};

// An exclusion matches the path or a directory above it, by the rules of
// the patterns; one with a final separator only directories.
const ExclusionRow kExclusionRows[] = {
    {"a name pattern, the file's name", "*.o", "src/a.o", false, false, true},
    {"a name pattern, another name", "*.o", "src/a.c", false, false, false},
    {"a name pattern, a directory above", "build", "src/build/a.c", false, false, true},
    {"a name pattern, the directory itself", "build", "src/build", true, false, true},
    {"a name pattern, a file of that name", "build", "src/build", false, false, true},
    {"a name pattern, a name that only begins so", "build", "src/builder/a.c", false, false, false},
    {"a name pattern sees components, not their runs", "src*c", "src/a.c", false, false, false},
    {"a directory pattern, a directory", ".git/", "repo/.git", true, false, true},
    {"a directory pattern, below one", ".git/", "repo/.git/config", false, false, true},
    {"a directory pattern, a file of that name", ".git/", "repo/.git", false, false, false},
    {"a directory pattern, a link of that name", ".git/", ".git", false, false, false},
    {"a directory pattern with wildcards", "*.d/", "etc/conf.d/x", false, false, true},
    {"a directory pattern, several separators", "tmp//", "a/tmp/b", false, false, true},
    {"a directory pattern written with a backslash", "tmp\\", "a/tmp/b", false, false, true},
    {"a path pattern, the whole path", "src/*.o", "src/sub/a.o", false, false, true},
    {"a path pattern, from the path's start", "sub/*.o", "src/sub/a.o", false, false, false},
    {"a path pattern, a directory above", "src/gen", "src/gen/x/y.c", false, false, true},
    {"a path pattern, separators alike", "src\\gen", "src//gen/y.c", false, false, true},
    {"a path pattern, only a prefix of a name", "src/ge", "src/gen/y.c", false, false, false},
    {"a path directory pattern, the directory", "src/gen/", "src/gen", true, false, true},
    {"a path directory pattern, a file there", "src/gen/", "src/gen", false, false, false},
    {"a path pattern under its star", "src/*", "src", true, false, false},
    {"case counts", "*.O", "a.o", false, false, false},
    {"case folded", "*.O", "A.o", false, true, true},
    {"case folded, a directory above", "BUILD/", "src/Build/a.c", false, true, true},
    {"every name", "*", "a/b/c", false, false, true},
    {"separators alone name nothing", "/", "a/b", false, false, false},
};

class ExclusionRows : public testing::TestWithParam<ExclusionRow> {};

TEST_P(ExclusionRows, Excludes) {
  const ExclusionRow& row = GetParam();
  const std::vector<EntryPattern> exclusions = {MakeExclusion(row.pattern, row.fold_case)};
  EXPECT_EQ(Excludes(exclusions, row.path, row.directory), row.excludes);
  EXPECT_EQ(exclusions[0].typed, row.pattern);
}

std::string ExclusionRowName(const testing::TestParamInfo<ExclusionRow>& row) { return TestNameOf(row.param.what); }

INSTANTIATE_TEST_SUITE_P(Exclusions, ExclusionRows, testing::ValuesIn(kExclusionRows), ExclusionRowName);

// Exclusions win over the patterns, which still count as having matched:
// an entry that an exclusion takes out makes no pattern fail.
TEST(Selection, ExclusionsWin) {
  Selection selection;
  selection.names = {MakeEntryPattern("*.c", true), MakeEntryPattern("*.h", true)};
  selection.paths = {MakePathPattern("src/*", true)};
  selection.excluded = {MakeExclusion("GEN/", true), MakeExclusion("*.h", true)};
  EXPECT_TRUE(TakeEntry(selection, "src/a.c"));
  EXPECT_FALSE(TakeEntry(selection, "src/gen/b.c"));
  EXPECT_FALSE(TakeEntry(selection, "src/b.h"));
  EXPECT_FALSE(Selects(selection, "src/gen", EntryKind::kDirectory));
  EXPECT_TRUE(Selects(selection, "src/gen.c", EntryKind::kFile));
  EXPECT_TRUE(UnmatchedPatterns(selection.names).empty());
  EXPECT_TRUE(UnmatchedPatterns(selection.excluded).empty());  // an exclusion is never required

  // A directory entry is selected by its path without the final "/", and
  // a directory pattern knows it by its kind.
  EntryHeader directory;
  directory.dir = "src/gen/";
  directory.record.state = RecordState::kPresent;
  directory.record.kind = EntryKind::kDirectory;
  EXPECT_FALSE(Selects(selection, directory));
  Selection exclusions_alone;
  exclusions_alone.excluded = selection.excluded;
  EXPECT_FALSE(Selects(exclusions_alone, directory));
  EntryHeader file;
  file.dir = "src/";
  file.name = "gen";
  EXPECT_TRUE(Selects(exclusions_alone, file));
  EXPECT_TRUE(TakeEntry(exclusions_alone, file));
}

}  // namespace
}  // namespace tessarca::test
