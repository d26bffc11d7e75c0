// Runs of tessarca.exe with the path forms of Windows: drive-qualified
// arguments, "\" between components, and a leading "\" that is still taken
// relative to the current directory.

#ifdef _WIN32

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/data.h"
#include "support/run.h"

namespace tessarca::test {
namespace {

namespace fs = std::filesystem;
// cwd/src/ holds a text, random bytes, a file two levels down and an empty
// file.
class Win32CliTest : public EndToEnd {
 protected:
  Win32CliTest() {
    std::string text;
    for (int i = 0; i < 200; ++i) text += "line " + std::to_string(i % 17) + " of a text file\r\n";
    test::WriteFile(scratch_ / "src\\a.txt", text);
    test::WriteFile(scratch_ / "src\\sub\\b.bin", AsText(RandomBytes(7, 5000)));
    test::WriteFile(scratch_ / "src\\sub\\deep\\c.dat", text + AsText(RandomBytes(9, 300)) + text);
    test::WriteFile(scratch_ / "src\\empty.e0", "");
  }
};

TEST_F(Win32CliTest, TreeRoundTripStoresForwardSlashes) {
  const test::RunResult add = Run({"a", "-r", "arc.tca", "src"});
  ASSERT_EQ(add.exit_code, 0) << add.out;
  EXPECT_TRUE(add.out.ends_with(" bytes, 4 files.\n")) << add.out;

  // The collector writes "/" between the components it joins.
  const test::RunResult list = Run({"l", "arc.tca"});
  for (const char* stored : {"src/a.txt \n", "src/empty.e0 \n", "src/sub/b.bin \n", "src/sub/deep/c.dat \n"}) {
    EXPECT_NE(list.out.find(stored), std::string::npos) << stored << list.out;
  }
  EXPECT_NE(list.out.find(" n.4 files in archive " + cwd_ + "\\arc.tca"), std::string::npos) << list.out;

  const test::RunResult extract = Run({"x", "arc.tca", "out"});
  ASSERT_EQ(extract.exit_code, 0) << extract.out;
  EXPECT_EQ(ReadTree(scratch_ / "out\\src"), ReadTree(scratch_ / "src"));
}

TEST_F(Win32CliTest, DriveQualifiedArgumentsStoreThePathWithoutTheDrive) {
  ASSERT_EQ(cwd_[1], ':');
  fs::create_directory(scratch_ / "arcs");
  const std::string archive = cwd_ + "\\arcs\\\\abs.tca";  // doubled separators are collapsed
  const test::RunResult add = Run({"a", archive, cwd_ + "\\src\\*.txt", cwd_ + "\\src\\sub\\*"});
  ASSERT_EQ(add.exit_code, 0) << add.out;
  EXPECT_NE(add.out.find("Archive=" + cwd_ + "\\arcs\\abs.tca \n"), std::string::npos) << add.out;

  // "C:/" is skipped; the rest of the directory keeps the collector's "/".
  std::string stored_dir = cwd_.substr(3) + "/src/";
  for (char& c : stored_dir) {
    if (c == '\\') c = '/';
  }
  const test::RunResult list = Run({"l", cwd_ + "\\arcs\\abs.tca"});
  EXPECT_NE(list.out.find("\n" + stored_dir + "a.txt \n"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("\n" + stored_dir + "sub/b.bin \n"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find(" n.2 files"), std::string::npos) << list.out;

  // A drive-qualified destination with a wildcard, matched without regard to
  // case.
  const test::RunResult extract = Run({"x", cwd_ + "\\arcs\\abs.tca", cwd_ + "\\out\\*.TXT"});
  ASSERT_EQ(extract.exit_code, 0) << extract.out;
  const Tree out = ReadTree(scratch_ / "out");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out.begin()->first, stored_dir + "a.txt");
  EXPECT_EQ(out.begin()->second, test::ReadWholeFile(scratch_ / "src\\a.txt"));
}

TEST_F(Win32CliTest, LeadingSeparatorIsRelativeToTheCurrentDirectory) {
  const test::RunResult add = Run({"a", "\\rel.tca", "src\\a.txt"});
  ASSERT_EQ(add.exit_code, 0) << add.out;
  EXPECT_NE(add.out.find("Archive=" + cwd_ + "\\rel.tca \n"), std::string::npos) << add.out;
  EXPECT_TRUE(fs::is_regular_file(scratch_ / "rel.tca"));

  const test::RunResult extract = Run({"x", "rel.tca", "\\out"});
  ASSERT_EQ(extract.exit_code, 0) << extract.out;
  EXPECT_EQ(test::ReadWholeFile(scratch_ / "out\\src\\a.txt"), test::ReadWholeFile(scratch_ / "src\\a.txt"));
}

TEST_F(Win32CliTest, SingleFolderArgumentWithFinalBackslash) {
  // The folder's name comes from the text before the final "\"; the pattern
  // "src\\*" keeps its doubled separator in the stored directory.
  const test::RunResult add = Run({"a", "src\\"});
  ASSERT_EQ(add.exit_code, 0) << add.out;
  EXPECT_NE(add.out.find("Archive=" + cwd_ + "\\src.tca \n"), std::string::npos) << add.out;
  const test::RunResult list = Run({"l", "src.tca"});
  EXPECT_NE(list.out.find("src//a.txt \n"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find(" n.2 files"), std::string::npos) << list.out;

  const test::RunResult extract = Run({"x", "src.tca", "out"});
  ASSERT_EQ(extract.exit_code, 0) << extract.out;
  EXPECT_EQ(test::ReadWholeFile(scratch_ / "out\\src\\empty.e0"), "");
  EXPECT_EQ(test::ReadWholeFile(scratch_ / "out\\src\\a.txt"), test::ReadWholeFile(scratch_ / "src\\a.txt"));
}

// Names that Windows reads otherwise than they are written: dots and spaces
// at the end of a component are dropped (so "..." can mean ".."), a ":"
// inside a path names a drive or a stream, and device names. Patched into a real archive's first
// entry, none may create anything outside the destination or reach a
// device; each is named as a name this system cannot store, a device as
// an unsafe path; the entry behind still extracts.
TEST_F(Win32CliTest, NamesThatWindowsReinterpretsCreateNothingOutside) {
  struct Case {
    std::string dir, name;  // as added, and patched to the same lengths
    std::string new_dir, new_name;
    std::string says = "Error: cannot store name ";  // a device name is refused as unsafe
  };
  const Case cases[] = {
      {"abc/", "f.txt", ".../", "f.txt"},
      {"abc/", "f.txt", ".. /", "f.txt"},
      {"abcde/", "f.txt", ".. ../", "f.txt"},
      {"abc/", "f.txt", "C:x/", "f.txt"},
      {"", "abc", "", "NUL", "Error: unsafe path NUL\n"},
      {"", "abcd.txt", "", "COM1.txt", "Error: unsafe path COM1.txt\n"},
      {"", "abcd.txt", "", "f.tx:str"},  // a stream of "f.tx"
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.new_dir + c.new_name);
    const std::string root = scratch_ / ("case" + std::to_string(index++));
    test::WriteFile(root + "\\src\\" + c.dir + c.name, "payload");
    test::WriteFile(root + "\\src\\good\\g.txt", "good");
    // Plain entries: a patched name would fail the header checksum.
    ASSERT_EQ(test::RunTessarca(root + "\\src", {"a", "-p", "arc", c.dir + c.name, "good/g.txt"}).exit_code, 0);
    std::string archive = test::ReadWholeFile(root + "\\src\\arc");
    const auto entries = test::ReadEntries(archive);
    ASSERT_EQ(entries.size(), 2u);
    archive.replace(entries[0].dir_length_offset + 2, c.dir.size(), c.new_dir);
    archive.replace(entries[0].name_length_offset + 2, c.name.size(), c.new_name);
    test::WriteFile(root + "\\work\\deep\\bad", archive);

    const Tree before = test::ReadTree(root);
    const test::RunResult run = test::RunTessarca(root + "\\work\\deep", {"x", "bad", "out"});
    EXPECT_EQ(run.exit_code, 1) << run.out;
    EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
    EXPECT_EQ(test::ReadTree(root + "\\work\\deep\\out"), (Tree{{"good/g.txt", "good"}}));
    for (const auto& [path, bytes] : test::ReadTree(root)) {
      if (before.count(path) == 0) {
        EXPECT_TRUE(path.starts_with("work/deep/out/")) << path;
      }
    }
  }
}

}  // namespace
}  // namespace tessarca::test

#endif  // _WIN32
