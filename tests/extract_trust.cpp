// Extraction writes only where the user asked: below the destination no
// link is followed, for any directory of an entry's path, and a link at the
// file's own name is replaced, never written through; on Windows names that
// open a device are refused before anything is made. One table of runs:
// each row adds a few files, may patch the stored paths, prepares the
// destination, extracts, and checks the error lines, the exit code, and
// what must and must not exist afterwards (outside the destination above
// all).
//
// The table runs with the program of this build. Under Wine the Windows
// program also runs the rows with links from the Linux suite (Wine shows a
// Linux link to a directory as a reparse point), since the Windows suite
// cannot make links there.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/row_name.h"
#include "support/run.h"

namespace tessarca::test {
namespace {

namespace fs = std::filesystem;

// What a row puts on disk before it extracts, relative to the run's
// directory.
enum class Put {
  kDir,       // a directory
  kFile,      // a file holding `text`
  kLink,      // a symbolic link to `text`
  kReadOnly,  // `path` loses its write permission (on Windows: the read-only attribute)
};

struct Prep {
  Put what;
  std::string path;
  std::string text;
};

enum class Systems { kBoth, kPosixOnly, kWindowsOnly };

struct Row {
  std::string name{};
  Tree files{};            // added, in this order of their paths, from src/
  bool solid = false;
  std::vector<std::pair<std::string, std::string>> renames{};  // stored path -> same-length replacement
  std::vector<Prep> before{};
  Strings destinations{};  // x arc <destinations...>
  Strings lines{};         // every "Error:"/"Warning:" line; "$D" stands for the destination "dest"
  int exit_code = 0;
  Tree present{};          // files that must exist afterwards, with their bytes
  Strings absent{};        // paths that must not exist (links are not followed to tell)
  bool links = false;      // needs symbolic links: not on Windows, where MinGW makes none
  Systems systems = Systems::kBoth;
  bool under_wine = false;  // also run with the Windows program under Wine
};

const Tree kTree = {{"g.txt", "top"}, {"sub/f.txt", "in sub"}, {"sub/deep/h.txt", "deeper"}};

// The rows. "out" is always the place outside the destination that a link
// leads to.
std::vector<Row> Rows() {
  std::vector<Row> rows;
  rows.push_back({.name = "plain tree, nothing in the way",
                  .files = kTree,
                  .destinations = {"dest"},
                  .present = {{"dest/g.txt", "top"}, {"dest/sub/f.txt", "in sub"}, {"dest/sub/deep/h.txt", "deeper"}},
                  .under_wine = true});
  rows.push_back({.name = "a directory of the path is a link out of the destination",
                  .files = kTree,
                  .before = {{Put::kDir, "out", ""}, {Put::kLink, "dest/sub", "../out"}},
                  .destinations = {"dest"},
                  .lines = {"Error: unsafe path sub/deep/h.txt: $Dsub is a link",
                            "Error: unsafe path sub/f.txt: $Dsub is a link"},
                  .exit_code = 1,
                  .present = {{"dest/g.txt", "top"}},
                  .absent = {"out/f.txt", "out/deep"},
                  .links = true,
                  .under_wine = true});
  rows.push_back({.name = "a deeper directory is a link",
                  .files = kTree,
                  .before = {{Put::kDir, "out", ""}, {Put::kDir, "dest/sub", ""}, {Put::kLink, "dest/sub/deep", "../../out"}},
                  .destinations = {"dest"},
                  .lines = {"Error: unsafe path sub/deep/h.txt: $Dsub/deep is a link"},
                  .exit_code = 1,
                  .present = {{"dest/g.txt", "top"}, {"dest/sub/f.txt", "in sub"}},
                  .absent = {"out/h.txt"},
                  .links = true,
                  .under_wine = true});
  rows.push_back({.name = "a link that stays inside the destination is not followed either",
                  .files = kTree,
                  .before = {{Put::kDir, "dest/other", ""}, {Put::kLink, "dest/sub", "other"}},
                  .destinations = {"dest"},
                  .lines = {"Error: unsafe path sub/deep/h.txt: $Dsub is a link",
                            "Error: unsafe path sub/f.txt: $Dsub is a link"},
                  .exit_code = 1,
                  .present = {{"dest/g.txt", "top"}},
                  .absent = {"dest/other/f.txt", "dest/other/deep"},
                  .links = true,
                  .under_wine = true});
  rows.push_back({.name = "a link that leads nowhere is not made into a directory",
                  .files = kTree,
                  .before = {{Put::kLink, "dest/sub", "../out"}},
                  .destinations = {"dest"},
                  .lines = {"Error: unsafe path sub/deep/h.txt: $Dsub is a link",
                            "Error: unsafe path sub/f.txt: $Dsub is a link"},
                  .exit_code = 1,
                  .present = {{"dest/g.txt", "top"}},
                  .absent = {"out"},
                  .links = true});
  // Resolved by the kernel, dest/b/../g.txt would be out/../g.txt.
  rows.push_back({.name = "a \"..\" in a stored path is resolved before the walk, so no link is crossed",
                  .files = {{"xy/z/f.txt", "x"}},
                  .renames = {{"xy/z/f.txt", "b/../g.txt"}},
                  .before = {{Put::kDir, "out", ""}, {Put::kLink, "dest/b", "../out"}},
                  .destinations = {"dest"},
                  .present = {{"dest/g.txt", "x"}},
                  .absent = {"out/g.txt", "g.txt"},
                  .links = true});
  rows.push_back({.name = "in a solid archive the entries after a refused one still extract",
                  .files = {{"a.txt", "first"}, {"sub/b.txt", "second"}, {"z.txt", "third"}},
                  .solid = true,
                  .before = {{Put::kDir, "out", ""}, {Put::kLink, "dest/sub", "../out"}},
                  .destinations = {"dest"},
                  .lines = {"Error: unsafe path sub/b.txt: $Dsub is a link"},
                  .exit_code = 1,
                  .present = {{"dest/a.txt", "first"}, {"dest/z.txt", "third"}},
                  .absent = {"out/b.txt"},
                  .links = true,
                  .under_wine = true});
  rows.push_back({.name = "an entry not asked for makes nothing through a link, silently",
                  .files = {{"a.txt", "first"}, {"sub/b.txt", "second"}, {"z.txt", "third"}},
                  .solid = true,
                  .before = {{Put::kDir, "out", ""}, {Put::kLink, "dest/sub", "../out"}},
                  .destinations = {"dest/z.txt"},
                  .present = {{"dest/z.txt", "third"}},
                  .absent = {"dest/a.txt", "out/b.txt"},
                  .links = true,
                  .under_wine = true});
  rows.push_back({.name = "the destination itself may be a link, and so may a folder above it",
                  .files = kTree,
                  .before = {{Put::kDir, "real/inner", ""}, {Put::kLink, "dest", "real"}, {Put::kLink, "up", "real"}},
                  .destinations = {"dest", "up/inner/made"},
                  .present = {{"real/g.txt", "top"},
                              {"real/sub/deep/h.txt", "deeper"},
                              {"real/inner/made/g.txt", "top"},
                              {"real/inner/made/sub/f.txt", "in sub"}},
                  .links = true,
                  .under_wine = true});
  rows.push_back({.name = "a link at the file's name is replaced, its target kept",
                  .files = kTree,
                  .before = {{Put::kFile, "out/keep.txt", "keep"},
                             {Put::kLink, "dest/g.txt", "../out/keep.txt"},
                             {Put::kLink, "dest/sub/f.txt", "../../out/gone.txt"}},
                  .destinations = {"dest"},
                  .present = {{"dest/g.txt", "top"}, {"dest/sub/f.txt", "in sub"}, {"out/keep.txt", "keep"}},
                  .absent = {"out/gone.txt"},
                  .links = true});
  rows.push_back({.name = "files a first run left read-only are replaced by the second",
                  .files = kTree,
                  .before = {{Put::kFile, "dest/g.txt", "an older and longer g"},
                             {Put::kReadOnly, "dest/g.txt", ""},
                             {Put::kFile, "dest/sub/f.txt", "older"},
                             {Put::kReadOnly, "dest/sub/f.txt", ""}},
                  .destinations = {"dest"},
                  .present = {{"dest/g.txt", "top"}, {"dest/sub/f.txt", "in sub"}, {"dest/sub/deep/h.txt", "deeper"}}});
  rows.push_back({.name = "a file where a directory goes",
                  .files = kTree,
                  .before = {{Put::kFile, "dest/sub", "a file"}},
                  .destinations = {"dest"},
                  .lines = {"Error: cannot open Output file $Dsub/deep/h.txt", "Error: cannot open Output file $Dsub/f.txt"},
                  .exit_code = 1,
                  .present = {{"dest/g.txt", "top"}, {"dest/sub", "a file"}}});
  // Made on every system by renaming stored paths: Windows cannot hold files
  // of these names to add.
  const Tree devices = {{"nux.txt", "1"}, {"aub/f.txt", "2"}, {"COM.1", "3"}, {"lpx9.x", "4"},
                        {"d/cox/f", "5"},  {"plain.txt", "6"}};
  const std::vector<std::pair<std::string, std::string>> device_names = {
      {"nux.txt", "nul.txt"}, {"aub/f.txt", "aux/f.txt"}, {"COM.1", "COM1."}, {"lpx9.x", "Lpt9.x"},
      {"d/cox/f", "d/con/f"}};
  rows.push_back({.name = "names that are devices on Windows are plain names elsewhere",
                  .files = devices,
                  .renames = device_names,
                  .destinations = {"dest"},
                  .present = {{"dest/nul.txt", "1"},
                              {"dest/aux/f.txt", "2"},
                              {"dest/COM1.", "3"},
                              {"dest/Lpt9.x", "4"},
                              {"dest/d/con/f", "5"},
                              {"dest/plain.txt", "6"}},
                  .systems = Systems::kPosixOnly});
  rows.push_back({.name = "names that open a device on Windows are refused there before anything is made",
                  .files = devices,
                  .renames = device_names,
                  .destinations = {"dest"},
                  .lines = {"Error: unsafe path COM1.", "Error: unsafe path Lpt9.x", "Error: unsafe path aux/f.txt",
                            "Error: unsafe path d/con/f", "Error: unsafe path nul.txt"},
                  .exit_code = 1,
                  .present = {{"dest/plain.txt", "6"}},
                  .absent = {"dest/aux", "dest/d"},
                  .systems = Systems::kWindowsOnly});
  rows.push_back({.name = "a device name among the entries not asked for is passed over in silence",
                  .files = devices,
                  .solid = true,
                  .renames = device_names,
                  .destinations = {"dest/plain.txt"},
                  .present = {{"dest/plain.txt", "6"}},
                  .absent = {"dest/aux", "dest/d", "dest/nul.txt"},
                  .systems = Systems::kWindowsOnly});
  return rows;
}

// The row's command run by `run`, in a fresh directory, with its checks.
template <typename Runner>
void RunRow(const Row& row, const std::string& root, const std::string& dest_text, Runner run) {
  // The archive, made by this build's program.
  Strings add = {"a"};
  if (row.solid) add.push_back("-s");
  // Renamed entries would fail their header checksum: plain entries, which
  // have none, show what the walk does with the new names.
  if (!row.renames.empty()) add.push_back("-p");
  add.push_back("../arc");
  for (const auto& [path, bytes] : row.files) {
    WriteFile(root + "/src/" + path, bytes);
    add.push_back(path);
  }
  const RunResult added = RunTessarca(root + "/src", add);
  ASSERT_EQ(added.exit_code, 0) << added.out;
  std::string archive = ReadWholeFile(root + "/arc");
  for (const auto& [from, to] : row.renames) {
    ASSERT_EQ(from.size(), to.size());
    bool found = false;
    for (const StoredEntry& e : ReadEntries(archive)) {
      if (e.dir + e.name != from) continue;
      const std::string stored = to;
      archive.replace(e.dir_length_offset + 2, e.dir.size(), stored.substr(0, e.dir.size()));
      archive.replace(e.name_length_offset + 2, e.name.size(), stored.substr(e.dir.size()));
      found = true;
    }
    ASSERT_TRUE(found) << from;
  }
  WriteFile(root + "/arc", archive);

  for (const Prep& prep : row.before) {
    const fs::path path = fs::path(root) / prep.path;
    fs::create_directories(path.parent_path());
    switch (prep.what) {
      case Put::kDir:
        fs::create_directories(path);
        break;
      case Put::kFile:
        WriteFile(path.string(), prep.text);
        break;
      case Put::kLink:
        fs::create_symlink(prep.text, path);
        break;
      case Put::kReadOnly:
        fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        break;
    }
  }

  Strings command = {"x", "arc"};
  command.insert(command.end(), row.destinations.begin(), row.destinations.end());
  const RunResult result = run(root, command);
  Strings lines;
  std::size_t at = 0;
  while (at < result.out.size()) {
    std::size_t end = result.out.find('\n', at);
    if (end == std::string::npos) end = result.out.size();
    const std::string line = result.out.substr(at, end - at);
    if (line.starts_with("Error:") || line.starts_with("Warning:")) lines.push_back(line);
    at = end + 1;
  }
  Strings expected;
  for (std::string line : row.lines) {
    if (const std::size_t d = line.find("$D"); d != std::string::npos) line.replace(d, 2, dest_text);
    expected.push_back(line);
  }
  // The archive's order follows the files' extensions; which line comes
  // first does not matter here.
  std::sort(lines.begin(), lines.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lines, expected) << result.out;
  EXPECT_EQ(result.exit_code, row.exit_code) << result.out;
  for (const auto& [path, bytes] : row.present) {
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(fs::path(root) / path))) << path;
    EXPECT_EQ(ReadWholeFile(root + "/" + path), bytes) << path;
  }
  for (const std::string& path : row.absent) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(fs::path(root) / path))) << path;
  }
  // Links made by the row are still the links they were.
  for (const Prep& prep : row.before) {
    if (prep.what == Put::kLink && !row.present.contains(prep.path)) {
      EXPECT_TRUE(fs::is_symlink(fs::path(root) / prep.path)) << prep.path;
    }
  }
}

class ExtractTrust : public EndToEnd {};

class ExtractTrustTable : public ExtractTrust, public testing::WithParamInterface<Row> {};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

std::string RowTestName(const testing::TestParamInfo<Row>& info) { return TestNameOf(info.param.name); }

TEST_P(ExtractTrustTable, NothingIsWrittenThroughALinkOrToADevice) {
  const Row& row = GetParam();
  const std::string root = In("row");
  if (kWindows && row.links) GTEST_SKIP() << "MinGW's std::filesystem makes no links; see the Wine run below";
  if (row.systems == (kWindows ? Systems::kPosixOnly : Systems::kWindowsOnly)) GTEST_SKIP() << "the other system's row";
  fs::create_directories(root);
  RunRow(row, root, root + kJoin + "dest" + kJoin, [](const std::string& directory, const Strings& arguments) {
    return RunTessarca(directory, arguments);
  });
}

INSTANTIATE_TEST_SUITE_P(ExtractTrust, ExtractTrustTable, testing::ValuesIn(Rows()), RowTestName);

// Many directories, visited twice in turn (the files are ordered by their
// extension): more than the pass keeps open, so directories closed to make
// room are opened again, never made twice, and every file lands.
TEST_F(ExtractTrust, MoreDirectoriesThanAreKeptOpen) {
  Tree files;
  for (int d = 0; d < 300; ++d) {
    // Named first: g++ 12 warns falsely (-Wrestrict) of "text" + std::to_string(...).
    const std::string n = std::to_string(d);
    const std::string tens = std::to_string(d % 10);
    const std::string dir = "d" + tens + "/s" + n + "/";
    files[dir + "f.a"] = "a" + n;
    files[dir + "f.b"] = "b" + n;
  }
  WriteTree(In("src"), files);
  ASSERT_EQ(RunTessarca(In("src"), {"a", "-r", "../arc", "*"}).exit_code, 0);
  const RunResult run = Run({"x", "arc", "dest"});
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_EQ(ReadTree(In("dest")), files);
}

#ifndef _WIN32

// The rows with links, run by the Windows program under Wine when the test
// script names it.
class CrossBuildExtractTrust : public testing::TestWithParam<Row> {};

std::vector<Row> RowsUnderWine() {
  std::vector<Row> rows;
  for (const Row& row : Rows()) {
    if (row.under_wine) rows.push_back(row);
  }
  return rows;
}

TEST_P(CrossBuildExtractTrust, LinksBelowTheDestinationUnderWine) {
  const char* binary = std::getenv("TESSARCA_WINDOWS_BINARY");
  if (binary == nullptr || *binary == '\0') GTEST_SKIP() << "no Windows build: TESSARCA_WINDOWS_BINARY is not set";
  const Row& row = GetParam();
  const ScratchDir scratch;
  const std::string wine = "wine " + ShellQuote(binary);
  const std::string root = scratch / "row";
  fs::create_directories(root);
  std::string dest = "Z:" + root + "/dest/";
  for (char& c : dest) {
    if (c == '/') c = '\\';
  }
  RunRow(row, root, dest, [&wine](const std::string& directory, const Strings& arguments) {
    RunResult run = RunProgram(wine, directory, arguments);
    run.out = WithoutCarriageReturns(run.out);
    return run;
  });
}

INSTANTIATE_TEST_SUITE_P(CrossBuild, CrossBuildExtractTrust, testing::ValuesIn(RowsUnderWine()), RowTestName);

#endif  // _WIN32

}  // namespace
}  // namespace tessarca::test
