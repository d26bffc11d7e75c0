// Trees as they are: with -l, a symbolic link is stored as a link and never
// followed, a file's second name as a hard link, and every directory the
// walk enters as a directory entry, so that a tree comes back with its
// kinds, targets, link counts, times and permissions. Without -l, links are
// followed as they always were.
//
// The tree is built by the test: a file, an empty directory, a read-only
// directory, a link to a file, a link to a directory, a dangling link, an
// absolute link and two names of one file, each with a time of its own.

#ifndef _WIN32

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "archive/extract.h"
#include "support/row_name.h"
#include "support/run.h"

namespace tessarca::test {
namespace {

namespace fs = std::filesystem;

// What a tree holds at each path below its root: the kind, the bytes or the
// target, the permission bits and the modification time, and for files the
// other names of the same file in the tree.
std::map<std::string, std::string> Snapshot(const std::string& root, bool times = true) {
  std::map<std::string, std::string> shape;
  std::map<ino_t, std::string> first_name;
  const std::function<void(const std::string&)> walk = [&](const std::string& relative) {
    const std::string here = relative.empty() ? root : root + "/" + relative;
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(here)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      const std::string path = relative.empty() ? name : relative + "/" + name;
      struct stat status;
      EXPECT_EQ(::lstat((root + "/" + path).c_str(), &status), 0) << path;
      const std::string time =
          times ? " t" + std::to_string(status.st_mtim.tv_sec) + "." + std::to_string(status.st_mtim.tv_nsec) : "";
      if (S_ISLNK(status.st_mode)) {
        shape[path] = "link " + fs::read_symlink(root + "/" + path).string() + time;
      } else if (S_ISDIR(status.st_mode)) {
        shape[path] = "dir " + std::to_string(status.st_mode & 07777) + time;
        walk(path);
      } else {
        std::string text = "file " + std::to_string(status.st_mode & 07777) + " " +
                           ReadWholeFile(root + "/" + path) + time;
        // Names of one file: each later name says which it shares.
        const auto [first, inserted] = first_name.try_emplace(status.st_ino, path);
        if (!inserted) text += " same as " + first->second;
        shape[path] = text;
      }
    }
  };
  walk("");
  return shape;
}

void SetTime(const std::string& path, std::int64_t seconds) {
  struct timespec times[2];
  times[0].tv_sec = seconds;
  times[0].tv_nsec = 0;
  times[1].tv_sec = seconds;
  times[1].tv_nsec = 123456789;
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

class Trees : public EndToEnd {
 protected:
  void SetUp() override {
    const std::string t = In("src/tree");
    WriteFile(t + "/a.txt", "alpha");
    WriteFile(t + "/sub/b.txt", "bravo");
    WriteFile(t + "/ro/f.txt", "frozen");
    fs::create_directories(t + "/empty");
    fs::create_hard_link(t + "/a.txt", t + "/sub/second.txt");
    fs::create_symlink("a.txt", t + "/to_file");
    fs::create_symlink("sub", t + "/to_dir");
    fs::create_symlink("nowhere", t + "/dangling");
    fs::create_symlink("/etc/passwd", t + "/absolute");
    ::chmod((t + "/a.txt").c_str(), 0640);
    std::int64_t when = 1500000000;
    for (const char* path : {"a.txt", "sub/b.txt", "ro/f.txt", "to_file", "to_dir", "dangling", "absolute", "empty",
                             "sub", "ro", ""}) {
      SetTime(t + (*path != '\0' ? "/" : "") + path, when += 1000);
    }
    ::chmod((t + "/ro").c_str(), 0555);
  }
  void TearDown() override {
    // A read-only directory would keep the scratch directory from going.
    for (const char* dir : {"src/tree/ro", "out/tree/ro", "again/tree/ro"}) ::chmod(In(dir).c_str(), 0755);
  }
};

struct KeepRow {
  const char* what;
  Strings add_switches;
  Strings extract_switches;
};

void PrintTo(const KeepRow& row, std::ostream* out) { *out << row.what; }

const KeepRow kKeepRows[] = {
    {"one thread each way", {"-j1"}, {"-j1"}},
    {"all cores each way", {}, {}},
    {"solid", {"-s"}, {}},
    {"method 1", {"-m1"}, {"-j3"}},
};

class KeepTree : public Trees, public testing::WithParamInterface<KeepRow> {};

// With -l every kind comes back exactly: listed with its kind and target,
// tested, extracted, and extracted again over the first extraction.
TEST_P(KeepTree, RoundTripsExactly) {
  const KeepRow& row = GetParam();
  Strings add = {"a", "-l", "-r"};
  add.insert(add.end(), row.add_switches.begin(), row.add_switches.end());
  add.insert(add.end(), {"../arc", "tree"});
  const RunResult added = RunTessarca(In("src"), add);
  ASSERT_EQ(added.exit_code, 0) << added.out;
  // Eight files and links (their texts counted as their bytes), and four
  // directories, which are no files of the summary.
  EXPECT_NE(added.out.find("\n52 bytes, 8 files.\n"), std::string::npos) << added.out;
  EXPECT_EQ(added.out.find("Warning:"), std::string::npos) << added.out;
  EXPECT_EQ(StoredPaths(In("arc")),
            (Strings{"tree/absolute", "tree/dangling", "tree/to_dir", "tree/to_file", "tree/a.txt", "tree/ro/f.txt",
                     "tree/sub/b.txt", "tree/sub/second.txt", "tree/empty/", "tree/ro/", "tree/sub/", "tree/"}));

  const RunResult listed = Run({"l", "-v", "arc"});
  EXPECT_EQ(listed.exit_code, 0);
  for (const char* line : {" link  ", "tree/absolute -> /etc/passwd\n", " link  ", "tree/to_dir -> sub\n",
                           " hlink ", "tree/sub/second.txt -> tree/a.txt\n", " dir   ", "tree/empty/\n"}) {
    EXPECT_NE(listed.out.find(line), std::string::npos) << line << "\n" << listed.out;
  }
  const RunResult tested = Run({"t", "arc"});
  EXPECT_EQ(tested.exit_code, 0) << tested.out;
  EXPECT_NE(tested.out.find(" 12 entries OK, 0 damaged \n"), std::string::npos) << tested.out;

  const std::map<std::string, std::string> original = Snapshot(In("src"));
  Strings extract = {"x"};
  extract.insert(extract.end(), row.extract_switches.begin(), row.extract_switches.end());
  extract.insert(extract.end(), {"arc", "out"});
  // The first extraction left tree/ro read-only, as it was stored: another
  // over it cannot create a file in it, except as root, and says which.
  if (::geteuid() != 0) {
    ASSERT_EQ(Run(extract).exit_code, 0);
    const RunResult refused = Run(extract);
    EXPECT_EQ(refused.exit_code, 1) << refused.out;
    EXPECT_NE(refused.out.find("Error: cannot open Output file " + In("out/tree/ro/f.txt") + "\n"), std::string::npos)
        << refused.out;
    EXPECT_EQ(Snapshot(In("out")), original) << "what the refused run left";
    ::chmod(In("out/tree/ro").c_str(), 0755);
    fs::remove_all(In("out"));
  }
  for (const char* destination : {"out", "again", "out"}) {
    // Writable again, as a user would make it, for the run over it.
    if (fs::exists(In(std::string(destination) + "/tree/ro"))) {
      ::chmod(In(std::string(destination) + "/tree/ro").c_str(), 0755);
    }
    extract.back() = destination;
    const RunResult extracted = Run(extract);
    EXPECT_EQ(extracted.exit_code, 0) << extracted.out;
    EXPECT_EQ(Snapshot(In(destination)), original) << destination;
  }
}

INSTANTIATE_TEST_SUITE_P(Switches, KeepTree, testing::ValuesIn(kKeepRows),
                         [](const testing::TestParamInfo<KeepRow>& row) { return TestNameOf(row.param.what); });

// Without -l, nothing changes: links are followed (the dangling one cannot
// be), no directory is stored, and the empty one is counted in a warning.
TEST_F(Trees, WithoutKeepLinksAreFollowed) {
  const RunResult added = RunTessarca(In("src"), {"a", "-r", "../arc", "tree"});
  EXPECT_EQ(added.exit_code, 1);
  EXPECT_NE(added.out.find("Error: cannot open Input file tree/dangling\n"), std::string::npos) << added.out;
  EXPECT_NE(added.out.find("Warning: 1 empty directories not stored (add -l to keep them)\n"), std::string::npos)
      << added.out;
  const Strings stored = StoredPaths(In("arc"));
  EXPECT_EQ(std::set<std::string>(stored.begin(), stored.end()),
            (std::set<std::string>{"tree/absolute", "tree/to_file", "tree/a.txt", "tree/ro/f.txt", "tree/sub/b.txt",
                                   "tree/sub/second.txt", "tree/to_dir/b.txt", "tree/to_dir/second.txt"}));
  ASSERT_EQ(Run({"x", "arc", "out"}).exit_code, 0);
  EXPECT_EQ(ReadWholeFile(In("out/tree/absolute")), ReadWholeFile("/etc/passwd"));
  EXPECT_EQ(ReadWholeFile(In("out/tree/to_dir/second.txt")), "alpha");
  EXPECT_FALSE(fs::is_symlink(In("out/tree/to_file")));
}

// A later entry below a link that an earlier entry made writes nothing
// through it; a hard link to a file this pass did not extract is made to
// nothing, also where a file of that name stands.
TEST_F(Trees, HostileEntriesWriteNothingOutside) {
  const std::string outside = In("outside");
  fs::create_directories(outside);
  fs::create_directories(In("one/d"));
  fs::create_symlink(outside, In("one/d/l"));
  WriteFile(In("two/d/l/f.txt"), "through the link");
  ASSERT_EQ(RunTessarca(In("one"), {"a", "-l", "../arc", "d/l"}).exit_code, 0);
  ASSERT_EQ(RunTessarca(In("two"), {"a", "../arc", "d/l/f.txt"}).exit_code, 0);
  ASSERT_EQ(StoredPaths(In("arc")), (Strings{"d/l", "d/l/f.txt"}));
  const RunResult extracted = Run({"x", "arc", "out"});
  EXPECT_EQ(extracted.exit_code, 1);
  EXPECT_NE(extracted.out.find("Error: unsafe path d/l/f.txt"), std::string::npos) << extracted.out;
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_TRUE(fs::is_symlink(In("out/d/l")));
  const RunResult tested = Run({"t", "arc"});
  EXPECT_EQ(tested.exit_code, 0) << "the entries themselves are sound: " << tested.out;

  ASSERT_EQ(RunTessarca(In("src"), {"a", "-l", "-r", "../links", "tree"}).exit_code, 0);
  WriteFile(In("dest/tree/a.txt"), "not from this pass");
  const RunResult alone = Run({"x", "-itree/sub/second.txt", "links", "dest"});
  EXPECT_EQ(alone.exit_code, 1);
  EXPECT_NE(alone.out.find("Error: cannot link tree/sub/second.txt: tree/a.txt was not extracted\n"),
            std::string::npos)
      << alone.out;
  EXPECT_FALSE(fs::exists(In("dest/tree/sub/second.txt")));
  EXPECT_EQ(fs::hard_link_count(In("dest/tree/a.txt")), 1u);
}

// A reader that knows nothing of records sees a link as a small file that
// holds its target, and a directory entry as a name it cannot make: it
// writes nothing outside the destination and overwrites no file that an
// earlier entry wrote.
TEST_F(Trees, ReaderWithoutRecordsStaysInside) {
  ASSERT_EQ(RunTessarca(In("src"), {"a", "-l", "-r", "../arc", "tree"}).exit_code, 0);
  ExtractRun run;
  run.read_records = false;
  std::vector<ArchiveEvent> events;
  run.events.context = &events;
  run.events.report = [](void* context, const ArchiveEvent& event) {
    static_cast<std::vector<ArchiveEvent>*>(context)->push_back(event);
  };
  Selection selection;
  selection.names.push_back(MakeEntryPattern("*", true, false));
  const auto before = Snapshot(cwd_, false);
  ExtractArchive(run, In("arc"), In("blind") + "/", selection);
  // Every entry that is no directory became a file holding its content.
  EXPECT_EQ(ReadTree(In("blind")), (Tree{{"tree/a.txt", "alpha"},
                                         {"tree/ro/f.txt", "frozen"},
                                         {"tree/sub/b.txt", "bravo"},
                                         {"tree/sub/second.txt", "tree/a.txt"},
                                         {"tree/to_file", "a.txt"},
                                         {"tree/to_dir", "sub"},
                                         {"tree/dangling", "nowhere"},
                                         {"tree/absolute", "/etc/passwd"}}));
  int refused = 0;
  for (const ArchiveEvent& event : events) refused += event.kind == EventKind::kNameUnstorable ? 1 : 0;
  EXPECT_EQ(refused, 4) << "one for each directory entry";
  // Nothing changed beside the destination.
  auto after = Snapshot(cwd_, false);
  std::erase_if(after, [](const auto& item) { return item.first.starts_with("blind"); });
  EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace tessarca::test

#endif  // _WIN32
