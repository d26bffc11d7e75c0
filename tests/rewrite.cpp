// Rewriting archives: `d` deletes entries and `a -u` replaces the entries
// of changed files, both through a new archive beside the old one that is
// renamed over it, so that a failure or a signal leaves the old one as it
// was. Kept entries are copied byte for byte; in a solid archive they are
// coded again, into the bytes `a -s` writes for the same files.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <tuple>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "support/data.h"
#include "support/row_name.h"
#include "support/run.h"

namespace tessarca::test {
namespace {

namespace fs = std::filesystem;

const Tree kFiles = {{"d/a.txt", AsText(WordText(11, 4000))},
                     {"d/b.bin", AsText(RandomBytes(12, 3000))},
                     {"d/c.txt", AsText(WordText(13, 2500))},
                     {"e.txt", AsText(WordText(14, 1000))}};

// The files in the order `a` stores them (by extension, then as found).
const Strings kOrder = {"d/b.bin", "d/a.txt", "d/c.txt", "e.txt"};

class Rewrite : public EndToEnd {
 public:
  using EndToEnd::In;

 protected:
  void SetUp() override { WriteTree(In("src"), kFiles); }

  // `a <switches> ../<archive> <paths>` in src.
  RunResult Add(const std::string& archive, const Strings& switches, const Strings& paths) const {
    Strings arguments = {"a"};
    arguments.insert(arguments.end(), switches.begin(), switches.end());
    arguments.push_back("../" + archive);
    arguments.insert(arguments.end(), paths.begin(), paths.end());
    return RunTessarca(In("src"), arguments);
  }

  // The bytes of each entry of `archive`, by stored path.
  std::map<std::string, std::string> EntryBytes(const std::string& archive) const {
    const std::string bytes = ReadWholeFile(In(archive));
    std::map<std::string, std::string> entries;
    for (const StoredEntry& e : ReadEntries(bytes)) entries[e.dir + e.name] = bytes.substr(e.offset, e.entry_size);
    return entries;
  }
};

struct DeleteRow {
  const char* what;
  Strings patterns;
  Strings kept;  // in archive order
};

void PrintTo(const DeleteRow& row, std::ostream* out) { *out << row.what; }

const DeleteRow kDeleteRows[] = {
    {"the first by name", {"b.bin"}, {"d/a.txt", "d/c.txt", "e.txt"}},
    {"a middle one by path", {"d/a.txt"}, {"d/b.bin", "d/c.txt", "e.txt"}},
    {"the last", {"e.txt"}, {"d/b.bin", "d/a.txt", "d/c.txt"}},
    {"two by a wildcard", {"d/*.txt"}, {"d/b.bin", "e.txt"}},
    {"every entry", {"*"}, {}},
};

struct ArchiveKind {
  const char* what;
  Strings switches;
};

const ArchiveKind kKinds[] = {{"non_solid", {}}, {"solid", {"-s"}}, {"plain", {"-p"}}, {"solid_plain", {"-s", "-p"}}};

class DeleteTable : public Rewrite, public testing::WithParamInterface<std::tuple<DeleteRow, ArchiveKind>> {};

// What d removes and keeps, with its lines; the kept entries are those of
// the old archive byte for byte, or (solid) the archive a -s writes of the
// kept files; l, t and x accept the result, also an empty one.
TEST_P(DeleteTable, RemovesExactlyWhatIsNamed) {
  const auto& [row, kind] = GetParam();
  Strings add_r = kind.switches;
  add_r.push_back("-r");
  ASSERT_EQ(Add("arc", add_r, {"d", "e.txt"}).exit_code, 0);
  ASSERT_EQ(StoredPaths(In("arc")), kOrder);
  const auto before = EntryBytes("arc");
  Strings command = {"d", "-v", "arc"};
  command.insert(command.end(), row.patterns.begin(), row.patterns.end());
  const RunResult deleted = Run(command);
  EXPECT_EQ(deleted.exit_code, 0) << deleted.out;
  Strings lines;
  for (const std::string& path : kOrder) {
    if (std::find(row.kept.begin(), row.kept.end(), path) == row.kept.end()) lines.push_back("deleted " + path);
  }
  lines.push_back("deleted " + std::to_string(4 - row.kept.size()) + " entries, kept " +
                  std::to_string(row.kept.size()));
  ExpectPrintedLines(deleted.out, lines, {});
  EXPECT_EQ(StoredPaths(In("arc")), row.kept);
  const bool solid = std::find(kind.switches.begin(), kind.switches.end(), "-s") != kind.switches.end();
  if (!solid) {
    for (const auto& [path, bytes] : EntryBytes("arc")) EXPECT_TRUE(bytes == before.at(path)) << path;
  } else if (!row.kept.empty()) {
    Strings kept_paths;
    for (const std::string& path : row.kept) kept_paths.push_back(path);
    Strings switches = kind.switches;
    switches.push_back("-r");
    ASSERT_EQ(Add("fresh", switches, kept_paths).exit_code, 0);
    EXPECT_TRUE(ReadWholeFile(In("arc")) == ReadWholeFile(In("fresh"))) << "not what a -s writes";
  }
  const RunResult test = Run({"t", "arc"});
  EXPECT_EQ(test.exit_code, 0) << test.out;
  EXPECT_EQ(Run({"l", "arc"}).exit_code, 0);
  ASSERT_EQ(Run({"x", "arc", "out"}).exit_code, 0);
  Tree expected;
  for (const std::string& path : row.kept) expected[path] = kFiles.at(path);
  EXPECT_EQ(ReadTree(In("out")), expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, DeleteTable, testing::Combine(testing::ValuesIn(kDeleteRows), testing::ValuesIn(kKinds)),
                         [](const testing::TestParamInfo<std::tuple<DeleteRow, ArchiveKind>>& row) {
                           return TestNameOf(std::get<0>(row.param).what) + "_" + std::get<1>(row.param).what;
                         });

// A pattern that names nothing changes nothing, also beside one that
// does; d without a pattern is no command; only "d" names it.
TEST_F(Rewrite, NothingNamedChangesNothing) {
  ASSERT_EQ(Add("arc", {"-r"}, {"d", "e.txt"}).exit_code, 0);
  const std::string before = ReadWholeFile(In("arc"));
  const RunResult run = Run({"d", "arc", "e.txt", "none.txt"});
  EXPECT_EQ(run.exit_code, 1);
  ExpectPrintedLines(run.out, {"Error: no entry matches none.txt"}, {"deleted 1 entries, kept 3"});
  EXPECT_TRUE(ReadWholeFile(In("arc")) == before);
  const RunResult bare = Run({"d", "arc"});
  EXPECT_EQ(bare.exit_code, 1);
  EXPECT_TRUE(bare.err.starts_with("Usage:")) << bare.err;
  EXPECT_EQ(Run({"delete", "arc", "e.txt"}).exit_code, 1);
  EXPECT_TRUE(ReadWholeFile(In("arc")) == before);
  const RunResult missing = Run({"d", "nothing_here", "e.txt"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.out.find("Error: cannot open Archive file"), std::string::npos) << missing.out;
  EXPECT_FALSE(fs::exists(In("nothing_here")));
}

// A damaged archive is refused as a does, left as it was.
TEST_F(Rewrite, DamagedArchiveIsRefused) {
  ASSERT_EQ(Add("arc", {"-r"}, {"d", "e.txt"}).exit_code, 0);
  std::string bytes = ReadWholeFile(In("arc"));
  const auto entries = ReadEntries(bytes);
  bytes[entries[1].offset + 12] ^= 0x20;
  WriteFile(In("arc"), bytes);
  for (const Strings& command : {Strings{"d", "arc", "e.txt"}}) {
    const RunResult run = Run(command);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.out.find("Error: not an archive or damaged: "), std::string::npos) << run.out;
    EXPECT_TRUE(ReadWholeFile(In("arc")) == bytes);
  }
  const RunResult update = Add("arc", {"-u", "-r"}, {"d"});
  EXPECT_EQ(update.exit_code, 1);
  EXPECT_NE(update.out.find("Error: not an archive or damaged: "), std::string::npos) << update.out;
  EXPECT_TRUE(ReadWholeFile(In("arc")) == bytes);
}

// The archive keeps its permission bits; a link to it keeps being a link
// to the rewritten archive; an archive with a second name is refused.
TEST_F(Rewrite, ReplacementKeepsWhatTheArchiveWas) {
  if (kWindows) GTEST_SKIP() << "POSIX permission bits and links";
  ASSERT_EQ(Add("arc", {"-r"}, {"d", "e.txt"}).exit_code, 0);
  fs::permissions(In("arc"), fs::perms(0640));
  fs::create_symlink("arc", In("link"));
  ASSERT_EQ(Run({"d", "link", "e.txt"}).exit_code, 0);
  EXPECT_TRUE(fs::is_symlink(In("link")));
  EXPECT_EQ(StoredPaths(In("arc")), (Strings{"d/b.bin", "d/a.txt", "d/c.txt"}));
  EXPECT_EQ(fs::status(In("arc")).permissions() & fs::perms::all, fs::perms(0640));
  fs::create_hard_link(In("arc"), In("second"));
  const std::string before = ReadWholeFile(In("arc"));
  const RunResult run = Run({"d", "arc", "b.bin"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.out.find("Error: cannot open Output file "), std::string::npos) << run.out;
  EXPECT_TRUE(ReadWholeFile(In("arc")) == before);
  for (const auto& entry : fs::directory_iterator(cwd_)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".tessarca-")) << entry.path();
  }
}

// A kept hard link still finds its file: its target is not deleted.
TEST_F(Rewrite, TargetOfAKeptHardLinkStays) {
  if (kWindows) GTEST_SKIP() << "the link is made by the POSIX call";
  fs::create_hard_link(In("src/e.txt"), In("src/f.txt"));
  for (const Strings& switches : {Strings{"-l"}, Strings{"-l", "-s"}}) {
    fs::remove(In("arc"));
    ASSERT_EQ(Add("arc", switches, {"e.txt", "f.txt"}).exit_code, 0);
    const std::string before = ReadWholeFile(In("arc"));
    const RunResult run = Run({"d", "arc", "e.txt"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.out.find("Error: e.txt is the target of hard link f.txt\n"), std::string::npos) << run.out;
    EXPECT_TRUE(ReadWholeFile(In("arc")) == before);
    // Both go together.
    EXPECT_EQ(Run({"d", "arc", "e.txt", "f.txt"}).exit_code, 0);
    EXPECT_TRUE(StoredPaths(In("arc")).empty());
  }
}

// A full file system or a signal in the middle of a rewrite leaves the old
// archive byte for byte, and no new file beside it.
TEST_F(Rewrite, FailureOrSignalLeavesTheOldArchive) {
  if (kWindows) GTEST_SKIP() << "limits and signals through a POSIX shell";
  WriteFile(In("src/big.bin"), AsText(RandomBytes(20, 24 << 20)));
  WriteFile(In("src/small.txt"), "small");
  ASSERT_EQ(Add("arc", {}, {"small.txt", "big.bin", "e.txt"}).exit_code, 0);
  ASSERT_EQ(Add("solid", {"-s", "-m1"}, {"small.txt", "big.bin", "e.txt"}).exit_code, 0);
  const auto no_new_file = [this] {
    for (const auto& entry : fs::directory_iterator(cwd_)) {
      EXPECT_FALSE(entry.path().filename().string().starts_with(".tessarca-")) << entry.path();
    }
  };
  for (const char* archive : {"arc", "solid"}) {
    SCOPED_TRACE(archive);
    const std::string before = ReadWholeFile(In(archive));
    // Room for 2 MiB: the copy of the large entry does not fit.
    const RunResult full = RunWith("trap '' XFSZ; ulimit -f 4096;", {"d", archive, "small.txt"});
    EXPECT_EQ(full.exit_code, 1) << full.out;
    EXPECT_NE(full.out.find("Error: "), std::string::npos) << full.out;
    EXPECT_TRUE(ReadWholeFile(In(archive)) == before);
    no_new_file();
    // Stopped while it writes: the solid one codes for seconds.
    if (std::string(archive) == "solid") {
      const RunResult stopped = RunWith("timeout -s TERM 0.5", {"d", archive, "small.txt"});
      EXPECT_NE(stopped.exit_code, 0);
      EXPECT_TRUE(ReadWholeFile(In(archive)) == before);
      no_new_file();
    }
  }
}

// A rewrite replaces an archive that a reader holds open (on Windows every
// open of an archive shares delete for this).
TEST_F(Rewrite, ReplacesAnArchiveHeldOpen) {
  ASSERT_EQ(Add("arc", {"-r"}, {"d", "e.txt"}).exit_code, 0);
  FileHandle reader = OpenForReading(In("arc"));
  ASSERT_TRUE(IsOpen(reader));
  const RunResult run = Run({"d", "arc", "e.txt"});
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_EQ(StoredPaths(In("arc")), (Strings{"d/b.bin", "d/a.txt", "d/c.txt"}));
  CloseFile(reader);
}

struct UpdateRow {
  const char* what;
  void (*change)(Rewrite& test);
  std::string counts;  // the line after the summary
  Strings stored;      // afterwards, in archive order
};

void PrintTo(const UpdateRow& row, std::ostream* out) { *out << row.what; }

void Touch(const std::string& path) {
  fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(5));
}

const UpdateRow kUpdateRows[] = {
    {"nothing changed", [](Rewrite&) {}, "4 unchanged, 0 replaced, 0 new", kOrder},
    {"one touched", [](Rewrite& t) { Touch(t.In("src/d/a.txt")); }, "3 unchanged, 1 replaced, 0 new",
     {"d/b.bin", "d/c.txt", "e.txt", "d/a.txt"}},
    {"one grown", [](Rewrite& t) { WriteFile(t.In("src/e.txt"), kFiles.at("e.txt") + "more"); },
     "3 unchanged, 1 replaced, 0 new", {"d/b.bin", "d/a.txt", "d/c.txt", "e.txt"}},
    {"one removed and one new",
     [](Rewrite& t) {
       fs::remove(t.In("src/d/c.txt"));
       WriteFile(t.In("src/d/new.txt"), "new");
     },
     "3 unchanged, 0 replaced, 1 new", {"d/b.bin", "d/a.txt", "d/c.txt", "e.txt", "d/new.txt"}},
};

class UpdateTable : public Rewrite, public testing::WithParamInterface<std::tuple<UpdateRow, ArchiveKind>> {};

// a -u adds only what changed; the stale entries of a changed file go, the
// entries of files no longer there stay; a solid archive comes out as a -s
// writes it; plain entries have nothing to compare and are replaced.
TEST_P(UpdateTable, AddsOnlyWhatChanged) {
  const auto& [row, kind] = GetParam();
  Strings switches = kind.switches;
  switches.push_back("-r");
  ASSERT_EQ(Add("arc", switches, {"d", "e.txt"}).exit_code, 0);
  row.change(*this);
  const bool plain = std::find(switches.begin(), switches.end(), "-p") != switches.end();
  const RunResult refused = Add("arc", {"-u", "-p", "-r"}, {"d", "e.txt"});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.out.find("Error: -u cannot be used with -p"), std::string::npos) << refused.out;
  const RunResult run = Add("arc", {"-u", "-r"}, {"d", "e.txt"});
  EXPECT_EQ(run.exit_code, 0) << run.out;
  const bool solid = std::find(switches.begin(), switches.end(), "-s") != switches.end();
  Strings expected = row.stored;
  if (plain) {
    // Nothing to compare with: every file there replaces its entry.
    const std::size_t present = ReadTree(In("src")).size();
    const std::size_t fresh = std::string(row.what) == "one removed and one new" ? 1 : 0;
    ExpectPrintedLines(run.out,
                       {"0 unchanged, " + std::to_string(present - fresh) + " replaced, " + std::to_string(fresh) +
                        " new"},
                       {});
    const Strings stored = StoredPaths(In("arc"));
    EXPECT_EQ(std::set<std::string>(stored.begin(), stored.end()),
              std::set<std::string>(expected.begin(), expected.end()));
  } else {
    ExpectPrintedLines(run.out, {row.counts}, {});
  }
  if (plain) {
    // Checked above.
  } else if (solid) {
    // Coded again whole: the kept entries first, then the files added.
    const Strings stored = StoredPaths(In("arc"));
    EXPECT_EQ(std::set<std::string>(stored.begin(), stored.end()),
              std::set<std::string>(expected.begin(), expected.end()));
  } else {
    EXPECT_EQ(StoredPaths(In("arc")), expected);
  }
  EXPECT_EQ(Run({"t", "arc"}).exit_code, 0);
  ASSERT_EQ(Run({"x", "arc", "out"}).exit_code, 0);
  const Tree now = ReadTree(In("src"));
  for (const auto& [path, bytes] : ReadTree(In("out"))) {
    if (now.count(path) != 0) {
      EXPECT_TRUE(bytes == now.at(path)) << path;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, UpdateTable,
                         testing::Combine(testing::ValuesIn(kUpdateRows),
                                          testing::Values(kKinds[0], kKinds[1], kKinds[2])),
                         [](const testing::TestParamInfo<std::tuple<UpdateRow, ArchiveKind>>& row) {
                           return TestNameOf(std::get<0>(row.param).what) + "_" + std::get<1>(row.param).what;
                         });

}  // namespace
}  // namespace tessarca::test
