/*
 * Checks the path helpers against tables of input and expected text: joining an argument to a home
 * directory, squeezing and splitting at separators, and taking a pattern apart into a directory
 * and a name pattern. The table tests loop over their rows and print the input on a mismatch, so a
 * new case is usually one new row. Where the rules depend on the system, _WIN32 selects the rows
 * at compile time. The directory test works on real entries in a scratch directory.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/run.h"
#include "common/paths.h"

namespace tessarca::test {
namespace {

struct TextCase {
  const char* input;
  const char* expected;
};

// Cases written with POSIX paths go through test::Native, which turns them
// into drive paths on Windows.
TEST(Paths, ResolveArgument) {
  const TextCase cases[] = {
      {"data", "/home/u/data"},
      {"/srv/data", "/srv/data"},  // absolute: used unchanged
      {"sub/x.txt", "/home/u/sub/x.txt"},
      {"", "/home/u/"},
  };
  const std::string home = test::Native("/home/u");
  for (const TextCase& c : cases) {
    EXPECT_EQ(ResolveArgument(test::Native(c.input), home), test::Native(c.expected)) << c.input;
  }
  // The separator is added even when home already ends in one, so the root directory gives two in
  // a row.
  EXPECT_EQ(ResolveArgument("data", test::Native("/")), test::Native("//data"));

  const TextCase system_cases[] = {
#ifdef _WIN32
      {"\\srv\\data", "C:\\home\\u\\\\srv\\data"},  // only a drive makes a path absolute
      {"/srv", "C:\\home\\u\\/srv"},
      {"D:data", "D:data"},  // that drive's current directory
      {"C:\\data", "C:\\data"},
#else
      {"\\srv\\data", "\\srv\\data"},   // "\" starts an absolute path too
      {"C:\\data", "/home/u/C:\\data"},  // drive forms are plain names here
#endif
  };
  // These rows are already in the system's own form, so they bypass test::Native; only home was
  // converted.
  for (const TextCase& c : system_cases) EXPECT_EQ(ResolveArgument(c.input, home), c.expected) << c.input;
}

// A run of separators shrinks to its last one, whichever kind that is: "a\/b" keeps "/" and "a/\b"
// keeps "\".
TEST(Paths, CollapseSeparators) {
  const TextCase cases[] = {
      {"C:\\\\\\a", "C:\\a"}, {"//x", "/x"},         {"a\\\\b", "a\\b"}, {"a\\/b", "a/b"},
      {"a/\\b", "a\\b"},       {"/home//u///f", "/home/u/f"}, {"", ""},   {"//", "/"},
      {"abc", "abc"},          {"a/", "a/"},
  };
  for (const TextCase& c : cases) {
    // The function edits its argument in place, so each row needs a string of its own.
    std::string path = c.input;
    CollapseSeparators(path);
    EXPECT_EQ(path, c.expected) << c.input;
  }
}

// The cut falls just after the last separator of either kind. The directory part keeps that
// separator, so the two parts joined give the path back unchanged.
TEST(Paths, DirPartAndNamePart) {
  struct Case {
    const char* path;
    const char* dir;
    const char* name;
  };
  const Case cases[] = {
      {"/out/*.bmp", "/out/", "*.bmp"}, {"a.txt", "", "a.txt"},  {"docs\\a.txt", "docs\\", "a.txt"},
      {"/out//*", "/out//", "*"},       {"/out/", "/out/", ""},  {"", "", ""},
      {"a\\b/c", "a\\b/", "c"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DirPart(c.path), c.dir) << c.path;
    EXPECT_EQ(NamePart(c.path), c.name) << c.path;
  }
}

TEST(Paths, LastComponentIgnoresOneTrailingSeparator) {
  const TextCase cases[] = {
      {"/home/cur/", "cur"}, {"/home/cur", "cur"}, {"docs/", "docs"}, {"docs//", ""},
      {"a\\b", "b"},        {"plain", "plain"},
  };
  // In "docs//" one final separator is dropped, which leaves "docs/", and nothing follows its last
  // separator: the result is empty, not "docs".
  for (const TextCase& c : cases) EXPECT_EQ(LastComponent(test::Native(c.input)), c.expected) << c.input;

  // Only the separator that the program joins with is ignored at the end.
  const TextCase system_cases[] = {
#ifdef _WIN32
      {"C:\\", "C:"}, {"C:\\work\\", "work"}, {"C:\\work/", ""},
#else
      {"/", ""}, {"/work/", "work"}, {"/work\\", ""},
#endif
  };
  for (const TextCase& c : system_cases) EXPECT_EQ(LastComponent(c.input), c.expected) << c.input;
}

TEST(Paths, HasDotOrStarAndLowercase) {
  EXPECT_TRUE(HasDotOrStar("/home/my.dir/out"));
  EXPECT_TRUE(HasDotOrStar("*"));
  EXPECT_FALSE(HasDotOrStar("/home/u/out"));
  EXPECT_FALSE(HasDotOrStar(""));

  // The hex escape ends before "z", which is no hex digit; a letter from a to f there would be
  // read as part of it.
  std::string text = "C:\\Out\\*.BMP\xc9z";
  LowercaseAscii(text);
  EXPECT_EQ(text, "c:\\out\\*.bmp\xc9z");  // bytes above ASCII stay
}

TEST(Paths, IsDirectory) {
  const test::ScratchDir scratch;
  // A plain file that exists shows that the check asks for a directory, not merely for something
  // at that path.
  test::WriteFile(scratch / "file", "x");
  std::filesystem::create_directory(scratch / "sub");
  EXPECT_TRUE(IsDirectory(scratch.str()));
  EXPECT_TRUE(IsDirectory(scratch / "sub"));
  EXPECT_TRUE(IsDirectory(scratch.str() + "\\sub\\"));  // "\" is a separator
  EXPECT_FALSE(IsDirectory(scratch / "file"));
  EXPECT_FALSE(IsDirectory(scratch / "missing"));
  EXPECT_FALSE(IsDirectory(""));
}

struct SplitCase {
  const char* text;
  const char* directory;
  const char* name_pattern;
};

// The cut is at the last separator, and "\" in the directory comes back as "/". Only that one
// separator is dropped, except that a lone leading one stays as the root. A text that ends in a
// separator, or is "." or "..", names a directory and gets the pattern "*".
TEST(Paths, SplitPattern) {
  const SplitCase cases[] = {
      {"/data/*.txt", "/data", "*.txt"},
      {"\\data\\*.txt", "/data", "*.txt"},
      {"*.txt", "", "*.txt"},
      {"\\x", "/", "x"},
      {"/x", "/", "x"},
      {"dir\\", "dir", "*"},
      {".", ".", "*"},
      {"..", "..", "*"},
      {"docs\\\\*", "docs/", "*"},  // the single-argument form of a folder written with a final separator
      {"docs", "", "docs"},
      {"a/b/c", "a/b", "c"},
#ifdef _WIN32
      {"C:", "C:.", "*"},  // the drive's current directory
      {"C:\\x", "C:/.", "x"},
#else
      {"C:", "", "C:"},  // no drives here
      {"C:\\x", "C:", "x"},
#endif
      {"", "", "*"},
  };
  for (const SplitCase& c : cases) {
    const PatternParts parts = SplitPattern(c.text);
    EXPECT_EQ(parts.directory, c.directory) << c.text;
    EXPECT_EQ(parts.name_pattern, c.name_pattern) << c.text;
  }
}

// Passing true turns the drive forms on whatever the system, so a Linux run covers them too. A
// bare drive gets "." after it: "C:x" becomes "C:." and "x".
TEST(Paths, SplitPatternDriveForms) {
  const SplitCase cases[] = {
      {"C:\\data\\*.txt", "C:/data", "*.txt"},
      {"C:", "C:.", "*"},
      {"C:\\x", "C:/.", "x"},
      {"C:x", "C:.", "x"},
      {"C:.", "C:.", "*"},
      {"C:..", "C:..", "*"},
      {"*.txt", "", "*.txt"},
  };
  for (const SplitCase& c : cases) {
    const PatternParts parts = SplitPattern(c.text, true);
    EXPECT_EQ(parts.directory, c.directory) << c.text;
    EXPECT_EQ(parts.name_pattern, c.name_pattern) << c.text;
  }
}

}  // namespace
}  // namespace tessarca::test
