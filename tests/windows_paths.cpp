// Runs of tessarca.exe with the path forms of Windows: drive-qualified
// arguments, "\" between components, a leading "\" that is still taken
// relative to the current directory, and names beyond the ANSI code page.

#ifdef _WIN32

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/data.h"
#include "support/names.h"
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

TEST_F(Win32CliTest, SingleFolderArgumentWithFinalSeparator) {
  // The folder's name comes from the text before the final separator, "\"
  // or "/"; the pattern "src\\*" (or "src/\\*") keeps its doubled separator
  // in the stored directory.
  for (const std::string folder : {"src\\", "src/"}) {
    SCOPED_TRACE(folder);
    const test::RunResult add = Run({"a", folder});
    ASSERT_EQ(add.exit_code, 0) << add.out;
    EXPECT_NE(add.out.find("Archive=" + cwd_ + "\\src.tca \n"), std::string::npos) << add.out;
    const test::RunResult list = Run({"l", "src.tca"});
    EXPECT_NE(list.out.find("src//a.txt \n"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find(" n.2 files"), std::string::npos) << list.out;

    const test::RunResult extract = Run({"x", "src.tca", "out"});
    ASSERT_EQ(extract.exit_code, 0) << extract.out;
    EXPECT_EQ(test::ReadWholeFile(scratch_ / "out\\src\\empty.e0"), "");
    EXPECT_EQ(test::ReadWholeFile(scratch_ / "out\\src\\a.txt"), test::ReadWholeFile(scratch_ / "src\\a.txt"));
    fs::remove(scratch_ / "src.tca");
    fs::remove_all(scratch_ / "out");
  }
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

Strings Sorted(Strings texts) {
  std::sort(texts.begin(), texts.end());
  return texts;
}

// Names beyond any code page, also in directories beyond it: stored as their
// UTF-8 bytes (as the test's own reader of the entries sees them), listed as
// those bytes, and extracted under the same names, which the C++ library's
// own conversion finds.
TEST_F(Win32CliTest, NamesBeyondTheCodePageRoundTrip) {
  Tree tree;
  for (const NameRow& row : NamesBeyondAscii()) {
    tree[row.utf8] = "top " + row.row;
    tree[kDirectoryBeyondAscii + "/" + row.utf8 + " dir/" + row.utf8] = "deep " + row.row;
  }
  test::WriteTree(In("names"), tree);
  const test::RunResult add = Run({"a", "-r", "names.tca", "names"});
  ASSERT_EQ(add.exit_code, 0) << add.out;
  Strings stored;
  for (const auto& [path, bytes] : tree) stored.push_back("names/" + path);
  EXPECT_EQ(Sorted(test::StoredPaths(In("names.tca"))), Sorted(stored));
  const test::RunResult list = Run({"l", "names.tca"});
  EXPECT_EQ(Sorted(test::ListedPaths(list.out)), Sorted(stored)) << list.out;

  const test::RunResult extract = Run({"x", "names.tca", "out"});
  ASSERT_EQ(extract.exit_code, 0) << extract.out;
  EXPECT_EQ(ReadTree(In("out\\names")), tree);
  for (const auto& [path, bytes] : tree) {
    EXPECT_EQ(test::ReadWholeFile(In("out\\names\\" + path)), bytes) << path;
  }
}

// Arguments beyond the code page reach the program as they were typed: the
// archive's name, file names, a wildcard after such characters, and the
// destination.
TEST_F(Win32CliTest, ArgumentsBeyondTheCodePageArriveIntact) {
  Tree tree;
  Strings arguments;
  const std::string archive = "arc " + NamesBeyondAscii().back().utf8 + ".tca";
  Strings stored;
  for (const NameRow& row : NamesBeyondAscii()) {
    if (row.row == "ascii") continue;
    tree[row.utf8] = row.row;
    stored.push_back("args/" + row.utf8);
    // 文* for 文件.dat: the rest after the wildcard is the program's to match.
    arguments.push_back("args\\" + (row.row == "cjk" ? row.utf8.substr(0, 3) + "*" : row.utf8));
  }
  test::WriteTree(In("args"), tree);
  arguments.insert(arguments.begin(), {"a", archive});
  const test::RunResult add = test::RunTessarcaUnicode(cwd_, arguments);
  ASSERT_EQ(add.exit_code, 0) << add.out;
  EXPECT_NE(add.out.find("Archive=" + cwd_ + "\\" + archive + " \n"), std::string::npos) << add.out;
  EXPECT_TRUE(fs::is_regular_file(test::FileSystemPath(In(archive))));
  EXPECT_EQ(Sorted(test::StoredPaths(In(archive))), Sorted(stored));

  const test::RunResult extract = test::RunTessarcaUnicode(cwd_, {"x", archive, kDirectoryBeyondAscii});
  ASSERT_EQ(extract.exit_code, 0) << extract.out;
  EXPECT_EQ(ReadTree(In(kDirectoryBeyondAscii + "\\args")), tree);
}

// A name that its entry marks as UTF-8 but that is not is refused, never
// written under another name: not as the "caf\xE9" that the byte 0xE9
// spells in code page 1252 (which is how a name without the mark is read),
// and not through a separator for an overlong "/". Patched into a real
// archive's first entry, sealed again; the entry behind still extracts.
TEST_F(Win32CliTest, NamesMarkedUtf8ThatAreNotAreRefused) {
  struct Case {
    std::string dir, name;  // as added (UTF-8, so marked), and patched to the same lengths
    std::string new_dir, new_name;
    std::string shown;  // the patched stored path as the line shows it
  };
  const Case cases[] = {
      {"", "caf\xc3\xa9.txt", "", "caf\xe9x.txt", "caf\\xE9x.txt"},
      {"", "\xc3\xa9.txt", "", "\xc0\xaf.txt", "\\xC0\\xAF.txt"},
      {"", "\xe6\x96\x87.txt", "", "\xed\xa0\x80.txt", "\\xED\\xA0\\x80.txt"},
      {"\xc3\xa9" "c/", "f.txt", "\xff\xfe" "c/", "f.txt", "\\xFF\\xFEc/f.txt"},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(index);
    const std::string root = scratch_ / ("utf" + std::to_string(index++));
    test::WriteFile(root + "\\src\\" + c.dir + c.name, "payload");
    test::WriteFile(root + "\\src\\good\\g.txt", "good");
    ASSERT_EQ(test::RunTessarcaUnicode(root + "\\src", {"a", "arc", c.dir + c.name, "good/g.txt"}).exit_code, 0);
    std::string archive = test::ReadWholeFile(root + "\\src\\arc");
    const auto entries = test::ReadEntries(archive);
    ASSERT_EQ(entries.size(), 2u);
    ASSERT_NE(entries[0].record_offset, 0u);
    ASSERT_NE(archive[entries[0].record_offset + 4] & 0x10, 0) << "the name is marked as UTF-8";
    archive.replace(entries[0].dir_length_offset + 2, c.dir.size(), c.new_dir);
    archive.replace(entries[0].name_length_offset + 2, c.name.size(), c.new_name);
    test::ResealHeader(archive, entries[0]);
    test::WriteFile(root + "\\work\\bad", archive);

    const test::RunResult run = test::RunTessarca(root + "\\work", {"x", "bad", "out"});
    EXPECT_EQ(run.exit_code, 1) << run.out;
    // One error line names the entry (its stored path, as shown, ends the
    // line).
    const std::string named = c.shown + "\n";
    bool said = false;
    for (std::size_t at = run.out.find("Error: "); at != std::string::npos; at = run.out.find("Error: ", at + 1)) {
      const std::size_t end = run.out.find('\n', at);
      said = said || (end != std::string::npos && end + 1 >= at + named.size() &&
                      run.out.compare(end + 1 - named.size(), named.size(), named) == 0);
    }
    EXPECT_TRUE(said) << run.out;
    EXPECT_EQ(test::ReadTree(root + "\\work\\out"), (Tree{{"good/g.txt", "good"}}));
    EXPECT_EQ(ListDirectory(root + "\\work\\out"), (Strings{".", "..", "good"}));
  }
}

}  // namespace
}  // namespace tessarca::test

#endif  // _WIN32
