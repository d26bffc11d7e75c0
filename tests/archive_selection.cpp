#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/selection.h"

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

}  // namespace
}  // namespace tessarca::test
