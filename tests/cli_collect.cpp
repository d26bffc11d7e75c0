#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/run.h"
#include "cli/collect.h"

namespace tessarca::test {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

Strings Paths(const std::vector<FileRecord>& records) {
  Strings paths;
  for (const FileRecord& record : records) paths.push_back(record.path);
  return paths;
}

Strings Paths(const Collection& collection) { return Paths(collection.records); }

// Each event of a collection as "kind path", the kinds as numbers.
Strings Events(const Collection& collection) {
  Strings lines;
  for (const ArchiveEvent& event : collection.events) {
    lines.push_back(std::to_string(static_cast<int>(event.kind)) + " " + event.path);
  }
  return lines;
}

std::string Line(EventKind kind, const std::string& path) {
  return std::to_string(static_cast<int>(kind)) + " " + path;
}

// root/
//   .hidden  Makefile  a.txt  b.bmp
//   sub/      c.txt  deep/d.txt
//   sub2.bmp/ e.c
// The root is written with "/" throughout, as the collector writes paths.
class CollectTest : public ::testing::Test {
 protected:
  CollectTest() : root_((scratch_.path() / "root").generic_string()) {
    for (const char* name : {".hidden", "Makefile", "a.txt", "b.bmp", "sub/c.txt", "sub/deep/d.txt", "sub2.bmp/e.c"}) {
      test::WriteFile(root_ + "/" + name, name);  // each file holds its own name: sizes differ
    }
  }
  std::string In(const std::string& relative) const { return root_ + "/" + relative; }
  Strings InAll(const Strings& relatives) const {
    Strings paths;
    for (const std::string& relative : relatives) paths.push_back(In(relative));
    return paths;
  }

  test::ScratchDir scratch_;
  std::string root_;
};

TEST_F(CollectTest, PatternsWithAndWithoutRecursion) {
  struct Case {
    std::string pattern;
    bool recurse;
    Strings expected;  // relative to root
  };
  const Case cases[] = {
      {In("*"), false, {".hidden", "Makefile", "a.txt", "b.bmp"}},
      {In("*"), true,
       {".hidden", "Makefile", "a.txt", "b.bmp", "sub/c.txt", "sub/deep/d.txt", "sub2.bmp/e.c"}},
      {In("*.bmp"), false, {"b.bmp"}},
      {In("*.bmp"), true, {"b.bmp", "sub2.bmp/e.c"}},  // the name filters only the top level
      {In("*.TXT"), true, {}},                          // case-sensitive
      {In("?.txt"), false, {"a.txt"}},
      {In("a.txt"), false, {"a.txt"}},
      {In("sub/*"), false, {"sub/c.txt"}},
      {In("missing/*"), true, {}},
      {In("a.txt/*"), true, {}},  // not a directory
  };
  for (const Case& c : cases) {
    const std::vector<FileRecord> records = CollectFiles({c.pattern}, {.recurse = c.recurse}).records;
    EXPECT_EQ(Paths(records), InAll(c.expected)) << c.pattern << " recurse=" << c.recurse;
  }
}

TEST_F(CollectTest, DirectoryNamedWithoutWildcardNeedsRecursion) {
  EXPECT_TRUE(CollectFiles({root_}, {.recurse = false}).records.empty());
  EXPECT_EQ(Paths(CollectFiles({root_}, {.recurse = true})),
            InAll({".hidden", "Makefile", "a.txt", "b.bmp", "sub/c.txt", "sub/deep/d.txt", "sub2.bmp/e.c"}));
}

TEST_F(CollectTest, RecordsCarrySizes) {
  const std::vector<FileRecord> records = CollectFiles({In("sub/*")}, {.recurse = true}).records;
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].size, static_cast<std::int64_t>(std::string("sub/c.txt").size()));
  EXPECT_EQ(records[1].size, static_cast<std::int64_t>(std::string("sub/deep/d.txt").size()));
}

TEST_F(CollectTest, BackslashesAndDoubledSeparators) {
  std::string mixed = In("sub\\*.txt");
  EXPECT_EQ(Paths(CollectFiles({mixed}, {.recurse = false})), InAll({"sub/c.txt"}));
  // A folder written with a final separator, as the single-argument form
  // passes it on: the doubled separator stays in the paths.
  EXPECT_EQ(Paths(CollectFiles({root_ + "/sub\\\\*"}, {.recurse = false})), Strings{root_ + "/sub//c.txt"});
}

TEST_F(CollectTest, DuplicatesFromTwoPatternsAreKept) {
  const std::vector<FileRecord> records = CollectFiles({In("a.txt"), In("*.txt"), In("sub/*.txt")}, {.recurse = false}).records;
  EXPECT_EQ(Paths(records), InAll({"a.txt", "a.txt", "sub/c.txt"}));
}

TEST_F(CollectTest, RelativePatternsGiveRelativePaths) {
  const fs::path saved = fs::current_path();
  fs::current_path(root_);
  const Strings star = Paths(CollectFiles({"*.txt", "sub\\deep\\*", "."}, {.recurse = false}));
  const Strings recursive = Paths(CollectFiles({"sub"}, {.recurse = true}));
  fs::current_path(saved);
  EXPECT_EQ(star, (Strings{"a.txt", "sub/deep/d.txt", "./.hidden", "./Makefile", "./a.txt", "./b.bmp"}));
  EXPECT_EQ(recursive, (Strings{"sub/c.txt", "sub/deep/d.txt"}));
}

TEST_F(CollectTest, LinksToFilesAddTheirTargetsAndLoopsEnd) {
  if (test::kWindows) GTEST_SKIP() << "MinGW's std::filesystem makes no links, and Windows has no FIFOs";
  fs::create_symlink(In("a.txt"), In("link.txt"));
  fs::create_symlink(In("missing"), In("dangling.txt"));
  fs::create_directory_symlink(root_, In("sub/deep/up"));    // back to the top
  fs::create_directory_symlink(".", In("sub/self"));         // to itself
  fs::create_directory_symlink(In("sub2.bmp"), In("sub/side"));  // elsewhere: walked
  ASSERT_EQ(std::system(("mkfifo " + test::ShellQuote(In("pipe.txt"))).c_str()), 0);

  const Collection collection = CollectFiles({In("*")}, {.recurse = true});
  const std::vector<FileRecord>& records = collection.records;
  EXPECT_EQ(Paths(records), InAll({".hidden", "Makefile", "a.txt", "b.bmp", "link.txt", "sub/c.txt",
                                   "sub/deep/d.txt", "sub/side/e.c", "sub2.bmp/e.c"}));
  EXPECT_EQ(records[4].size, static_cast<std::int64_t>(std::string("a.txt").size()));
  // Nothing is passed over in silence, and nothing is opened to tell.
  EXPECT_EQ(Events(collection), (Strings{Line(EventKind::kInputUnopenable, In("dangling.txt")),
                                         Line(EventKind::kNotRegularFile, In("pipe.txt")),
                                         Line(EventKind::kLinkLoop, In("sub/deep/up")),
                                         Line(EventKind::kLinkLoop, In("sub/self"))}));

  // Links that lead into one another still end: from sub2.bmp the walk goes
  // through back into sub and up to root, but not again into sub or sub2.bmp,
  // which are on the way down there.
  fs::create_directory_symlink(In("sub"), In("sub2.bmp/back"));
  EXPECT_EQ(Paths(CollectFiles({In("sub2.bmp/*")}, {.recurse = true})),
            InAll({"sub2.bmp/back/c.txt", "sub2.bmp/back/deep/d.txt", "sub2.bmp/back/deep/up/.hidden",
                   "sub2.bmp/back/deep/up/Makefile", "sub2.bmp/back/deep/up/a.txt", "sub2.bmp/back/deep/up/b.bmp",
                   "sub2.bmp/back/deep/up/link.txt", "sub2.bmp/e.c"}));
  // The pattern's own directory counts as on the way: root is not entered again.
  EXPECT_EQ(Paths(CollectFiles({In("sub2.bmp")}, {.recurse = true})),
            InAll({"sub2.bmp/back/c.txt", "sub2.bmp/back/deep/d.txt", "sub2.bmp/e.c"}));
}

// Each pattern that names nothing at all is said once, as given; a pattern
// that named something left out with a line of its own is not said again
// (a directory without recursion among them).
TEST_F(CollectTest, PatternsThatNameNothing) {
  if (!test::kWindows) {
    ASSERT_EQ(std::system(("mkfifo " + test::ShellQuote(In("pipe"))).c_str()), 0);
  }
  const Strings patterns = {In("missing.txt"), In("a.txt"), In("*.TXT"), In("missing/*"), In("sub")};
  const Collection collection = CollectFiles(patterns, {.recurse = false});
  EXPECT_EQ(Paths(collection), InAll({"a.txt"}));
  EXPECT_EQ(Events(collection), (Strings{Line(EventKind::kNoFilesMatch, In("missing.txt")),
                                         Line(EventKind::kNoFilesMatch, In("*.TXT")),
                                         Line(EventKind::kNoFilesMatch, In("missing/*")),
                                         Line(EventKind::kDirectoryNamed, In("sub"))}));
  if (!test::kWindows) {
    EXPECT_EQ(Events(CollectFiles({In("pipe")}, {.recurse = false})), Strings{Line(EventKind::kNotRegularFile, In("pipe"))});
  }
  // With recursion a folder is walked, and an empty one names nothing.
  fs::create_directory(In("empty"));
  EXPECT_EQ(Events(CollectFiles({In("sub"), In("empty")}, {.recurse = true})),
            Strings{Line(EventKind::kNoFilesMatch, In("empty"))});
}

TEST_F(CollectTest, NamesWithABackslashAreRefused) {
  if (test::kWindows) GTEST_SKIP() << "no Windows name holds a backslash";
  test::WriteFile(In("sub/x\\y.txt"), "x");
  const Collection collection = CollectFiles({In("sub/*")}, {.recurse = false});
  EXPECT_EQ(Paths(collection), InAll({"sub/c.txt"}));
  EXPECT_EQ(Events(collection), (Strings{Line(EventKind::kDirectoryNotEntered, In("sub/deep")),
                                         Line(EventKind::kNameUnstorable, In("sub/x\\y.txt"))}));
}

// Without the sizes, a regular file that the listing names costs no status
// query: its size is left to the add. The same files come in the same order.
TEST_F(CollectTest, SizesAreAskedOnlyWhenWanted) {
  const Strings patterns = {In("*")};
  const Collection asked = CollectFiles(patterns, {.recurse = true, .sizes = true});
  const Collection not_asked = CollectFiles(patterns, {.recurse = true, .sizes = false});
  EXPECT_EQ(Paths(asked), Paths(not_asked));
  for (const FileRecord& record : asked.records) EXPECT_GT(record.size, 0) << record.path;
  if (!test::kWindows) {  // Windows listings tell no types
    for (const FileRecord& record : not_asked.records) {
      EXPECT_EQ(record.size, kSizeNotAsked) << record.path;
    }
  }
}

// What exclusions take out of a walk: each path as it would be stored, a
// directory with all below it, without entering it; and a pattern whose
// every name was excluded names something, so it is not said to name
// nothing.
TEST_F(CollectTest, Exclusions) {
  struct Case {
    const char* what;
    Strings exclusions;
    bool recurse;
    Strings expected;  // relative to root
    Strings events = {};
  };
  const Strings every = {".hidden", "Makefile", "a.txt", "b.bmp", "sub/c.txt", "sub/deep/d.txt", "sub2.bmp/e.c"};
  const Case cases[] = {
      {"none", {}, true, every},
      {"a name, files and directories", {"*.bmp"}, true, {".hidden", "Makefile", "a.txt", "sub/c.txt", "sub/deep/d.txt"}},
      {"directories only", {"*.bmp/"}, true, {".hidden", "Makefile", "a.txt", "b.bmp", "sub/c.txt", "sub/deep/d.txt"}},
      {"a directory deeper down", {"deep"}, true, {".hidden", "Makefile", "a.txt", "b.bmp", "sub/c.txt", "sub2.bmp/e.c"}},
      {"files alike", {"?.txt", ".*"}, true, {"Makefile", "b.bmp", "sub2.bmp/e.c"}},
      // The stored path of an absolute one has no leading separator, and
      // neither has the pattern then.
      {"the whole path, typed absolute", {test::ForwardSlashes(In("sub/*"))}, true,
       {".hidden", "Makefile", "a.txt", "b.bmp", "sub2.bmp/e.c"}},
      {"a directory by its whole path", {StoredDirectory(In("sub/deep/x"))}, true,
       {".hidden", "Makefile", "a.txt", "b.bmp", "sub/c.txt", "sub2.bmp/e.c"}},
      {"case counts", {"A.TXT", "SUB/"}, true, every},
      {"a directory not entered is not named either", {"sub*"}, false, {".hidden", "Makefile", "a.txt", "b.bmp"}},
      {"every file", {"*"}, true, {}},
  };
  for (const Case& c : cases) {
    CollectSettings settings{.recurse = c.recurse};
    for (const std::string& typed : c.exclusions) settings.exclusions.push_back(MakeAddExclusion(typed));
    const Collection collection = CollectFiles({In("*")}, settings);
    EXPECT_EQ(Paths(collection), InAll(c.expected)) << c.what;
    EXPECT_EQ(Events(collection), c.events) << c.what;
  }
  // A literal pattern or a path from a list that an exclusion takes out
  // names something.
  CollectSettings settings;
  settings.exclusions.push_back(MakeAddExclusion("a.txt"));
  EXPECT_TRUE(Events(CollectFiles({In("a.txt")}, settings, {In("a.txt")})).empty());
  // Where no paths are stored, a file is seen by the name it is stored
  // under.
  settings = CollectSettings{.recurse = true, .store_paths = false, .entry_dir = "kept/"};
  settings.exclusions.push_back(MakeAddExclusion("kept/c.txt"));
  settings.exclusions.push_back(MakeAddExclusion("sub/d.txt"));
  EXPECT_EQ(Paths(CollectFiles({In("sub")}, settings)), InAll({"sub/deep/d.txt"}));
}

// A path from a list is taken as it is, wildcards and all: the file,
// link or directory it names, or a line that it names nothing.
TEST_F(CollectTest, ListedPaths) {
  test::WriteFile(In("lit/*.txt"), "star");
  test::WriteFile(In("lit/x.txt"), "x");
  test::WriteFile(In("lit/a b "), "blanks");
  const Strings listed = {In("a.txt"), In("lit/*.txt"), In("lit/a b "), In("missing.txt"), In("sub"),
                          In("sub\\c.txt"), In("sub/deep/d.txt"), In("a.txt\0b"s)};
  Collection collection = CollectFiles({}, {}, listed);
  // No Windows name holds a "*": there the line names nothing, and never
  // lit/x.txt.
  Strings paths = InAll({"a.txt", "lit/*.txt", "lit/a b ", "sub/c.txt", "sub/deep/d.txt"});
  Strings events = {Line(EventKind::kNoFilesMatch, In("missing.txt")), Line(EventKind::kDirectoryNamed, In("sub")),
                    Line(EventKind::kNoFilesMatch, In("a.txt\0b"s))};
  if (test::kWindows) {
    paths.erase(paths.begin() + 1);
    events.insert(events.begin(), Line(EventKind::kNoFilesMatch, In("lit/*.txt")));
  }
  EXPECT_EQ(Paths(collection), paths);
  EXPECT_EQ(Events(collection), events);
  // With recursion a listed directory is walked whole, also written with a
  // final separator; the patterns come first.
  collection = CollectFiles({In("*.bmp")}, {.recurse = true}, {In("sub/"), In("b.bmp")});
  EXPECT_EQ(Paths(collection), InAll({"b.bmp", "sub2.bmp/e.c", "sub/c.txt", "sub/deep/d.txt", "b.bmp"}));
  EXPECT_TRUE(Events(collection).empty());
  // "." is a directory like any other, walked as a folder argument is.
  const fs::path saved = fs::current_path();
  fs::current_path(In("sub"));
  const Collection here = CollectFiles({}, {.recurse = true}, {"."});
  const Collection named = CollectFiles({}, {.recurse = false}, {"."});
  fs::current_path(saved);
  EXPECT_EQ(Paths(here), (Strings{"./c.txt", "./deep/d.txt"}));
  EXPECT_EQ(Events(named), Strings{Line(EventKind::kDirectoryNamed, ".")});
}

TEST(RemoveMethodPattern, TakesOutTheFirstOnly) {
  struct Case {
    Strings patterns;
    Strings expected;
  };
  const Case cases[] = {
      {{"a", "-m1", "b", "-m2"}, {"a", "b", "-m2"}},
      {{"-m"}, {}},
      {{"-M1", "-r"}, {"-M1", "-r"}},
      {{"x-m1"}, {"x-m1"}},
      {{}, {}},
  };
  for (Case c : cases) {
    RemoveMethodPattern(c.patterns);
    EXPECT_EQ(c.patterns, c.expected);
  }
}

TEST(OrderFiles, ExtensionKeys) {
  const std::pair<const char*, const char*> cases[] = {
      {"a.tar.gz", "gz"},         {"docs/Makefile", "docs/Makefile"}, {"C:/old.d/readme", "d/readme"},
      {"C:/my.dir/readme", "dir/readme"}, {"x.", ""},                  {"/a/.hidden", "hidden"},
  };
  for (const auto& [path, key] : cases) EXPECT_EQ(ExtensionKey(path), key) << path;
}

TEST(OrderFiles, SortsByKeyUnsignedAndStably) {
  std::vector<FileRecord> records = {
      {"z.txt", 1}, {"a.bmp", 2}, {"b.txt", 3}, {"Makefile", 4}, {"c.t", 5},
      {"d.\xe9", 6}, {"e.bmp", 7}, {"f.tx", 8}, {"g.", 9},
  };
  OrderFiles(records);
  EXPECT_EQ(Paths(records),
            (Strings{"g.", "Makefile", "a.bmp", "e.bmp", "c.t", "f.tx", "z.txt", "b.txt", "d.\xe9"}));
  EXPECT_EQ(records[6].size, 1);  // sizes travel with their paths
}

TEST(OrderFiles, EqualKeysKeepTheirOrderInLongLists) {
  // Long enough that a sort which is not stable reorders equal keys.
  const char* extensions[] = {"txt", "bmp", "c"};
  std::vector<FileRecord> records;
  for (int i = 0; i < 300; ++i) {
    std::string path = "f";  // one append at a time: GCC 12 warns of a false overlap in "f" + text
    path += std::to_string(i);
    path += '.';
    path += extensions[(i * 7) % 3];
    records.push_back({path, i});
  }
  OrderFiles(records);
  for (std::size_t i = 1; i < records.size(); ++i) {
    const std::string_view previous = ExtensionKey(records[i - 1].path);
    const std::string_view current = ExtensionKey(records[i].path);
    ASSERT_LE(previous, current);
    if (previous == current) {
      ASSERT_LT(records[i - 1].size, records[i].size) << records[i].path;
    }
  }
}

TEST(OrderFiles, AddOrderOfTheReferenceSet) {
  // Files named in this order on the command line are already in add order;
  // picture.bmp stays before gray.bmp because the sort is stable.
  const Strings names = {"noise.bin", "picture.bmp", "gray.bmp", "zeros.dat", "prog.dll",
                         "empty.e0",  "one.e1",      "s64.e2",   "s65.e3",    "image.ppm",
                         "picture.tga", "notes.txt", "sound.wav"};
  std::vector<FileRecord> records;
  for (auto it = names.rbegin(); it != names.rend(); ++it) records.push_back({*it, 0});
  std::vector<FileRecord> given;
  for (const std::string& name : names) given.push_back({name, 0});
  OrderFiles(given);
  EXPECT_EQ(Paths(given), names);
  OrderFiles(records);  // reversed input: equal keys keep the reversed order
  Strings expected = names;
  std::swap(expected[1], expected[2]);
  EXPECT_EQ(Paths(records), expected);
}

}  // namespace
}  // namespace tessarca::test
