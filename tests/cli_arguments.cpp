/*
 * Checks how command-line arguments become an archive path, a list of patterns to add and an
 * extraction target, by comparing the built strings and flags. The AddRequestTest cases start from
 * a directory with known contents, because a lone argument is read differently when it names an
 * existing folder. The other tests use made-up paths and need no fixture. Absolute paths go
 * through test::Native and joins are written with test::kJoin, so the same expectations hold for
 * drive paths on Windows.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/run.h"
#include "cli/arguments.h"

namespace tessarca::test {
namespace {


// A current directory holding a folder "docs" and a file "notes.txt".
class AddRequestTest : public EndToEnd {
 protected:
  // Runs anew for each test. "docs" must be on disk, or the folder cases would be read like
  // "backup" below, as the name of an archive.
  AddRequestTest() {
    std::filesystem::create_directory(scratch_ / "docs");
    test::WriteFile(scratch_ / "notes.txt", "n");
  }
};

TEST_F(AddRequestTest, ArchiveAndPatterns) {
  // With several arguments the first is the archive and the rest are handed on unchanged and in
  // order, even "-m1", which is not taken out at this stage.
  const AddRequest request = BuildAddRequest({"arc", "x\\*.txt", "-m1", "y/*.txt"}, cwd_);
  EXPECT_EQ(request.archive_path, cwd_ + test::kJoin + "arc");
  EXPECT_EQ(request.patterns, (Strings{"x\\*.txt", "-m1", "y/*.txt"}));
  EXPECT_TRUE(request.store_paths);
  EXPECT_FALSE(request.single_argument);
  EXPECT_EQ(request.entry_dir, "");

  // An absolute path gets no current directory in front. Each run of separators shrinks to one of
  // its own kind: "//" to "/", two backslashes to one.
  EXPECT_EQ(BuildAddRequest({test::Native("/srv") + "//backups\\\\a.tca", "f"}, cwd_).archive_path,
            test::Native("/srv") + "/backups\\a.tca");
  EXPECT_EQ(BuildAddRequest({"sub//arc", "f"}, cwd_).archive_path, cwd_ + test::kJoin + "sub/arc");
}

TEST_F(AddRequestTest, SingleArgumentFolder) {
  // The folder may end with the separator the program writes itself.
  for (const std::string& argument : {std::string("docs"), "docs" + test::kJoin}) {
    const AddRequest request = BuildAddRequest({argument}, cwd_);
    EXPECT_TRUE(request.single_argument);
    EXPECT_EQ(request.archive_path, cwd_ + test::kJoin + "docs.tca") << argument;
    // The final separator is dropped for the archive name but stays in the pattern, which then
    // holds two separators before the "*".
    EXPECT_EQ(request.patterns, Strings{argument + test::kJoin + "*"}) << argument;
    EXPECT_TRUE(request.store_paths);
  }
  const AddRequest absolute = BuildAddRequest({scratch_ / "docs"}, test::Native("/elsewhere"));
  EXPECT_EQ(absolute.archive_path, test::Native("/elsewhere/docs.tca"));
  EXPECT_EQ(absolute.patterns, Strings{scratch_ / "docs" + test::kJoin + "*"});
}

TEST_F(AddRequestTest, SingleArgumentWildcardNamesArchiveAfterItsDirectory) {
  const std::string folder = scratch_.path().filename().string();
  const AddRequest request = BuildAddRequest({"*.txt"}, cwd_);
  EXPECT_EQ(request.archive_path, cwd_ + test::kJoin + folder + ".tca");
  EXPECT_EQ(request.patterns, Strings{"*.txt"});
  EXPECT_TRUE(request.store_paths);

  // The directory part supplies only the name: docs.tca is placed in the current directory, not
  // inside docs.
  const std::string pattern = "docs" + test::kJoin + "*.md";
  const AddRequest nested = BuildAddRequest({pattern}, cwd_);
  EXPECT_EQ(nested.archive_path, cwd_ + test::kJoin + "docs.tca");
  EXPECT_EQ(nested.patterns, Strings{pattern});
}

TEST_F(AddRequestTest, SingleArgumentOtherwiseNamesTheArchiveAndStoresFlat) {
  const AddRequest request = BuildAddRequest({"backup"}, cwd_);
  EXPECT_EQ(request.archive_path, cwd_ + test::kJoin + "backup");
  EXPECT_EQ(request.patterns, Strings{cwd_ + test::kJoin + "*"});
  EXPECT_FALSE(request.store_paths);
  EXPECT_EQ(request.entry_dir, "");

  // A "." sends the text through the directory step first, whose result stays
  // behind as the stored directory text.
  const AddRequest missing = BuildAddRequest({"nosuch/x.txt"}, cwd_);
  EXPECT_EQ(missing.archive_path, cwd_ + test::kJoin + "nosuch/x.txt");
  // The argument is used up as the archive name, so the pattern falls back to everything in the
  // current directory.
  EXPECT_EQ(missing.patterns, Strings{cwd_ + test::kJoin + "*"});
  EXPECT_FALSE(missing.store_paths);
  EXPECT_EQ(missing.entry_dir, cwd_ + test::kJoin + "nosuch/");
}

TEST_F(AddRequestTest, DotInCurrentDirectoryMakesEveryArgumentAWildcard) {
  const std::string dotted = scratch_ / "my.proj";
  // Made on disk because a directory that does not exist, like "nosuch" above, leads to the
  // archive-name reading instead.
  std::filesystem::create_directory(dotted);
  const AddRequest request = BuildAddRequest({"backup"}, dotted);
  EXPECT_EQ(request.archive_path, dotted + test::kJoin + "my.proj.tca");
  EXPECT_EQ(request.patterns, Strings{"backup" + test::kJoin + "*"});
  EXPECT_TRUE(request.store_paths);
}

TEST(ArchivePath, CollapsedForExtractNotForList) {
  const std::string home = test::Native("/h");
  EXPECT_EQ(BuildArchivePath("a//b", home, true), home + test::kJoin + "a/b");
  EXPECT_EQ(BuildArchivePath("a//b", home, false), home + test::kJoin + "a//b");
  const std::string elsewhere = test::Native("/x") + "/arc";
  EXPECT_EQ(BuildArchivePath(elsewhere, home, false), elsewhere);
}

TEST(ExtractTarget, Table) {
  struct Case {
    const char* argument;
    const char* current_dir;
    const char* dest_path;
    const char* wildcard;
  };
  // Written with POSIX paths; test::Native turns them into drive paths on
  // Windows.
  const Case cases[] = {
      {"out", "/home/u", "/home/u/out/", "*"},
      {"/out", "/home/u", "/out/", "*"},
      {"/out/", "/home/u", "/out//", "*"},  // collapsed later, when output paths are joined
      {"/Out/*.BMP", "/home/u", "/Out/", "*.bmp"},
      {"*", "/home/u", "/home/u/", "*"},
      {"/out/a.txt", "/home/u", "/out/", "a.txt"},
      {"out*.bmp", "/home/u", "/home/u/", "out*.bmp"},
      {"out", "/home/my.d", "/home/my.d/", "out"},  // a "." in the current directory
      {"", "/home/u", "/home/u//", "*"},
  };
  for (const Case& c : cases) {
    const ExtractTarget target = BuildExtractTarget(test::Native(c.argument), test::Native(c.current_dir));
    EXPECT_EQ(target.dest_path, test::Native(c.dest_path)) << c.argument;
    EXPECT_EQ(target.wildcard, c.wildcard) << c.argument;
  }
  // A leading "\" makes a path absolute only where there are no drives.
  const ExtractTarget rooted = BuildExtractTarget("\\Out\\A?.TXT", test::Native("/home/u"));
  EXPECT_EQ(rooted.dest_path, test::kWindows ? "C:\\home\\u\\\\Out\\" : "\\Out\\");
  EXPECT_EQ(rooted.wildcard, "a?.txt");
}

TEST(ArgumentsOrStar, DefaultsToStar) {
  // The 1 skips the archive name. Nothing is left after it, so "*" stands in for the missing
  // patterns.
  EXPECT_EQ(ArgumentsOrStar({"arc"}, 1), Strings{"*"});
  EXPECT_EQ(ArgumentsOrStar({"arc", "a", "b"}, 1), (Strings{"a", "b"}));
}

}  // namespace
}  // namespace tessarca::test
