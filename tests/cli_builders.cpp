/*
 * Checks the same kind of argument building with expected paths spelled out with "/", so these
 * expectations hold only where "/" joins paths and begins an absolute one. A lone argument to
 * BuildAddRequest can be a folder, a wildcard or an archive name, and the fixture's directory on
 * disk decides between the first and the last. The extraction and archive path tests pass the
 * current directory in as plain text, so it can be invented.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_support.h"
#include "frontend/arguments.h"

namespace tessarca {
namespace {

using Strings = std::vector<std::string>;

// A current directory holding a folder "docs" and a file "notes.txt".
class AddRequestTest : public ::testing::Test {
 protected:
  AddRequestTest() : cwd_(scratch_.str()) {
    std::filesystem::create_directory(scratch_ / "docs");
    test::WriteFile(scratch_ / "notes.txt", "n");
  }
  // Must stay declared before cwd_, whose initializer reads it: members are built in declaration
  // order.
  test::ScratchDir scratch_;
  std::string cwd_;
};

TEST_F(AddRequestTest, ArchiveAndPatterns) {
  const AddRequest request = BuildAddRequest({"arc", "x\\*.txt", "-m1", "y/*.txt"}, cwd_);
  EXPECT_EQ(request.archive_path, cwd_ + "/arc");
  EXPECT_EQ(request.patterns, (Strings{"x\\*.txt", "-m1", "y/*.txt"}));
  EXPECT_TRUE(request.store_paths);
  EXPECT_FALSE(request.single_argument);
  EXPECT_EQ(request.entry_dir, "");

  EXPECT_EQ(BuildAddRequest({"/srv//backups\\\\a.tca", "f"}, cwd_).archive_path, "/srv/backups\\a.tca");
  // A relative path is joined to the current directory and collapsed as well; no ".tca" is added
  // to a name given this way.
  EXPECT_EQ(BuildAddRequest({"sub//arc", "f"}, cwd_).archive_path, cwd_ + "/sub/arc");
}

TEST_F(AddRequestTest, SingleArgumentFolder) {
  for (const char* argument : {"docs", "docs/"}) {
    const AddRequest request = BuildAddRequest({argument}, cwd_);
    EXPECT_TRUE(request.single_argument);
    EXPECT_EQ(request.archive_path, cwd_ + "/docs.tca") << argument;
    EXPECT_EQ(request.patterns, Strings{std::string(argument) + "/*"}) << argument;
    EXPECT_TRUE(request.store_paths);
  }
  const AddRequest absolute = BuildAddRequest({scratch_ / "docs"}, "/elsewhere");
  // Only the folder's last component is used, so the archive goes to the current directory rather
  // than next to the folder.
  EXPECT_EQ(absolute.archive_path, "/elsewhere/docs.tca");
  EXPECT_EQ(absolute.patterns, Strings{scratch_ / "docs/*"});
}

TEST_F(AddRequestTest, SingleArgumentWildcardNamesArchiveAfterItsDirectory) {
  // The scratch directory's name is read at run time. "*.txt" has no directory part, so the
  // archive is named after the current directory itself.
  const std::string folder = scratch_.path().filename().string();
  const AddRequest request = BuildAddRequest({"*.txt"}, cwd_);
  EXPECT_EQ(request.archive_path, cwd_ + "/" + folder + ".tca");
  EXPECT_EQ(request.patterns, Strings{"*.txt"});
  EXPECT_TRUE(request.store_paths);

  const AddRequest nested = BuildAddRequest({"docs/*.md"}, cwd_);
  EXPECT_EQ(nested.archive_path, cwd_ + "/docs.tca");
  EXPECT_EQ(nested.patterns, Strings{"docs/*.md"});
}

TEST_F(AddRequestTest, SingleArgumentOtherwiseNamesTheArchiveAndStoresFlat) {
  const AddRequest request = BuildAddRequest({"backup"}, cwd_);
  EXPECT_EQ(request.archive_path, cwd_ + "/backup");
  // "backup" is neither a folder here nor a text with a ".", so it names the archive as it stands,
  // and all of the current directory becomes the input.
  EXPECT_EQ(request.patterns, Strings{cwd_ + "/*"});
  EXPECT_FALSE(request.store_paths);
  EXPECT_EQ(request.entry_dir, "");

  // A "." sends the text through the directory step first, whose result stays
  // behind as the stored directory text.
  const AddRequest missing = BuildAddRequest({"nosuch/x.txt"}, cwd_);
  EXPECT_EQ(missing.archive_path, cwd_ + "/nosuch/x.txt");
  EXPECT_EQ(missing.patterns, Strings{cwd_ + "/*"});
  EXPECT_FALSE(missing.store_paths);
  EXPECT_EQ(missing.entry_dir, cwd_ + "/nosuch/");
}

TEST_F(AddRequestTest, DotInCurrentDirectoryMakesEveryArgumentAWildcard) {
  const std::string dotted = scratch_ / "my.proj";
  std::filesystem::create_directory(dotted);
  // The same "backup" named an archive two tests above. Only the "." in the current directory
  // differs, and it turns the argument into a pattern and the directory's name into the archive's.
  const AddRequest request = BuildAddRequest({"backup"}, dotted);
  EXPECT_EQ(request.archive_path, dotted + "/my.proj.tca");
  EXPECT_EQ(request.patterns, Strings{"backup/*"});
  EXPECT_TRUE(request.store_paths);
}

TEST(ArchivePath, CollapsedForExtractNotForList) {
  // The last argument switches collapsing on; with false the doubled separator survives, as the
  // next line shows.
  EXPECT_EQ(BuildArchivePath("a//b", "/h", true), "/h/a/b");
  EXPECT_EQ(BuildArchivePath("a//b", "/h", false), "/h/a//b");
  EXPECT_EQ(BuildArchivePath("/x/arc", "/h", false), "/x/arc");
}

TEST(ExtractTarget, Table) {
  struct Case {
    const char* argument;
    const char* current_dir;
    const char* dest_path;
    const char* wildcard;
  };
  const Case cases[] = {
      {"out", "/home/u", "/home/u/out/", "*"},
      {"/out", "/home/u", "/out/", "*"},
      {"/out/", "/home/u", "/out//", "*"},  // collapsed later, when output paths are joined
      {"/Out/*.BMP", "/home/u", "/Out/", "*.bmp"},
      {"\\Out\\A?.TXT", "/home/u", "\\Out\\", "a?.txt"},
      {"*", "/home/u", "/home/u/", "*"},
      {"/out/a.txt", "/home/u", "/out/", "a.txt"},
      {"out*.bmp", "/home/u", "/home/u/", "out*.bmp"},
      {"out", "/home/my.d", "/home/my.d/", "out"},  // a "." in the current directory
      {"", "/home/u", "/home/u//", "*"},
  };
  for (const Case& c : cases) {
    const ExtractTarget target = BuildExtractTarget(c.argument, c.current_dir);
    EXPECT_EQ(target.dest_path, c.dest_path) << c.argument;
    EXPECT_EQ(target.wildcard, c.wildcard) << c.argument;
  }
}

TEST(ArgumentsOrStar, DefaultsToStar) {
  EXPECT_EQ(ArgumentsOrStar({"arc"}, 1), Strings{"*"});
  // Patterns that are present pass through in order, and no "*" is added to them.
  EXPECT_EQ(ArgumentsOrStar({"arc", "a", "b"}, 1), (Strings{"a", "b"}));
}

}  // namespace
}  // namespace tessarca
