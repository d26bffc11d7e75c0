// Adding safely: an interrupted or concurrent add loses nothing, `a`
// appends only to an archive, and an unfinished entry never hides later
// ones.
//
// An entry's size is written last, so an entry cut short anywhere keeps the
// size 0 that marks it unfinished. Before appending, `a` walks every header
// under the writer's lock: an unfinished last entry that decodes whole gets
// its size, any other is cut off (it was never reported as added), and
// anything else that is no sound archive gets nothing appended. Readers
// handle every whole entry, then name an unfinished last one.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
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

struct NotArchiveRow {
  const char* what;
  std::string bytes;
};

void PrintTo(const NotArchiveRow& row, std::ostream* out) { *out << row.what; }

// The signature and the start of the header chunk of a PNG picture.
constexpr char kPngStart[] = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x10\x08\x02\0\0\0";

std::string NinthByteZero() {
  std::string bytes = AsText(RandomBytes(5, 3000));
  bytes[8] = 0;
  return bytes;
}

const NotArchiveRow kNotArchives[] = {
    {"a text", "Dear reader,\nthese are notes, not an archive.\n"},
    {"a picture", std::string(kPngStart, sizeof kPngStart - 1) + AsText(RandomBytes(6, 500))},
    {"zeros", std::string(4096, '\0')},
    {"a file whose ninth byte is 0", NinthByteZero()},
};

class NotAnArchive : public EndToEnd, public testing::WithParamInterface<NotArchiveRow> {};

// `a` appends to nothing that is not a sound archive, and leaves it as it
// was.
TEST_P(NotAnArchive, NothingIsAppended) {
  WriteFile(In("notes.odt"), GetParam().bytes);
  WriteFile(In("f.txt"), "a file to add");
  const RunResult run = Run({"a", "notes.odt", "f.txt"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, kBanner + "Archive=" + In("notes.odt") + " \nError: not an archive or damaged: " +
                         In("notes.odt") + "\n");
  EXPECT_EQ(ReadWholeFile(In("notes.odt")), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(Files, NotAnArchive, testing::ValuesIn(kNotArchives),
                         [](const testing::TestParamInfo<NotArchiveRow>& row) { return TestNameOf(row.param.what); });

// The archive's path as `a` printed it on its Archive= line.
std::string ArchiveLine(const std::string& out) {
  const std::size_t at = out.find("Archive=");
  if (at == std::string::npos) return "";
  return out.substr(at + 8, out.find(" \n", at) - at - 8);
}

// Three files; the third is made unfinished in the ways a stopped add
// leaves an entry.
class Unfinished : public EndToEnd {
 protected:
  void SetUp() override {
    WriteTree(In("in"), files_);
    ASSERT_EQ(RunTessarca(In("in"), {"a", "../arc", "a.a", "b.b", "c.c"}).exit_code, 0);
    whole_ = ReadWholeFile(In("arc"));
    entries_ = ReadEntries(whole_);
    ASSERT_EQ(entries_.size(), 3u);
  }

  // The third entry with its size still 0, cut after `kept` bytes of its
  // stream; with `unsealed`, also with the zero checksums its header has
  // until its stream is written.
  std::string Unfinish(std::uint64_t kept, bool unsealed) const {
    std::string bytes = whole_;
    const StoredEntry& e = entries_[2];
    PutLittleEndian(bytes, e.offset, 8, 0);
    if (unsealed) {
      PutLittleEndian(bytes, e.record_offset + 5, 8, 0);  // the content checksum
      PutLittleEndian(bytes, e.record_offset + 13, 4, 0);  // the header checksum
    }
    bytes.resize(e.offset + e.header_bytes + kept);
    return bytes;
  }

  const Tree files_ = {{"a.a", AsText(WordText(31, 3000))},
                       {"b.b", AsText(WordText(32, 4000))},
                       {"c.c", AsText(WordText(33, 20000))}};
  std::string whole_;
  std::vector<StoredEntry> entries_;
};

// Readers handle every whole entry, then name the unfinished one.
TEST_F(Unfinished, ReadersNameItAfterTheWholeEntries) {
  const std::uint64_t stream = entries_[2].entry_size - entries_[2].header_bytes;
  WriteFile(In("arc"), Unfinish(stream / 2, true));
  const std::string line = "Error: unfinished entry c.c at the end of the archive\n";
  const RunResult list = Run({"l", "arc"});
  EXPECT_EQ(list.out, kBanner + "Archive List ... " + In("arc") + " \na.a \nb.b \n" + line + " n.2 files in archive " +
                          In("arc") + "  \n");
  EXPECT_EQ(list.exit_code, 1);
  const RunResult test = Run({"t", "arc"});
  EXPECT_EQ(test.out, kBanner + "Archive Test ... " + In("arc") + " \n" + line + " 2 entries OK, 0 damaged \n");
  EXPECT_EQ(test.exit_code, 1);
  for (const std::string jobs : {"-j1", "-j4"}) {
    fs::remove_all(In("out"));
    const RunResult extract = Run({"x", jobs, "arc", "out"});
    EXPECT_TRUE(extract.out.ends_with(line)) << extract.out;
    EXPECT_EQ(extract.exit_code, 1);
    EXPECT_EQ(ReadTree(In("out")), (Tree{{"a.a", files_.at("a.a")}, {"b.b", files_.at("b.b")}}));
  }
  // While a writer holds the archive's lock, its add is still writing the
  // entry: a warning, and no failure.
  FileHandle writer = OpenForWriting(In("arc"));
  ASSERT_TRUE(IsOpen(writer));
  ASSERT_EQ(LockForWriting(writer, false), LockStatus::kLocked);
  const RunResult busy = Run({"l", "arc"});
  EXPECT_EQ(busy.out, kBanner + "Archive List ... " + In("arc") + " \na.a \nb.b \nWarning: " + In("arc") +
                          " is being written; its last entry is not finished\n n.2 files in archive " + In("arc") +
                          "  \n");
  EXPECT_EQ(busy.exit_code, 0);
  CloseFile(writer);
}

// The next add cuts an entry that does not decode whole off, and gives one
// that does its size.
TEST_F(Unfinished, NextAddRemovesOrCompletesIt) {
  WriteFile(In("in/d.d"), "added after");
  const std::uint64_t stream = entries_[2].entry_size - entries_[2].header_bytes;
  struct Case {
    const char* what;
    std::string archive;
    bool completed;
  };
  const Case cases[] = {
      {"stopped in its stream", Unfinish(stream / 2, true), false},
      {"stopped before its header was sealed", Unfinish(stream, true), false},
      {"stopped right after its header", Unfinish(0, false), false},
      {"stopped just before its size", Unfinish(stream, false), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(In("arc"), c.archive);
    const RunResult add = RunTessarca(In("in"), {"a", "../arc", "d.d"});
    const std::string shown = ArchiveLine(add.out);
    const std::string warning = c.completed ? "Warning: completed the unfinished entry c.c of " + shown + "\n"
                                            : "Warning: removed the unfinished entry c.c at the end of " + shown + "\n";
    EXPECT_EQ(add.exit_code, 0) << add.out;
    EXPECT_NE(add.out.find(warning), std::string::npos) << add.out;
    const Strings expected = c.completed ? Strings{"a.a", "b.b", "c.c", "d.d"} : Strings{"a.a", "b.b", "d.d"};
    EXPECT_EQ(StoredPaths(In("arc")), expected);
    EXPECT_EQ(Run({"t", "arc"}).exit_code, 0);
    if (c.completed) {
      EXPECT_EQ(ReadWholeFile(In("arc")).substr(0, whole_.size()), whole_);
    }
  }
}

// A second add waits while another holds the archive's lock, says so once,
// and appends after the first one lets go.
TEST_F(Unfinished, AddWaitsForTheWriter) {
  WriteFile(In("arc"), whole_);
  WriteFile(In("in/d.d"), "added while another waited");
  FileHandle writer = OpenForWriting(In("arc"));
  ASSERT_TRUE(IsOpen(writer));
  ASSERT_EQ(LockForWriting(writer, false), LockStatus::kLocked);
  std::thread release([&writer] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    CloseFile(writer);
  });
  const RunResult add = RunTessarca(In("in"), {"a", "../arc", "d.d"});
  release.join();
  EXPECT_EQ(add.exit_code, 0) << add.out;
  const std::string waiting = "Waiting for " + ArchiveLine(add.out) + ": another process is adding to it\n";
  const std::size_t at = add.out.find(waiting);
  EXPECT_NE(at, std::string::npos) << add.out;
  EXPECT_EQ(add.out.find(waiting, at + 1), std::string::npos) << add.out;
  EXPECT_EQ(StoredPaths(In("arc")), (Strings{"a.a", "b.b", "c.c", "d.d"}));
}

// A header cut short is no unfinished entry (its size is not there to be
// 0): such an archive is refused, and left as it was.
TEST_F(Unfinished, HeaderCutShortIsRefused) {
  const std::string cut = Unfinish(0, true).substr(0, entries_[2].offset + 20);
  WriteFile(In("arc"), cut);
  WriteFile(In("in/d.d"), "added after");
  const RunResult add = RunTessarca(In("in"), {"a", "../arc", "d.d"});
  EXPECT_EQ(add.exit_code, 1);
  EXPECT_NE(add.out.find("Error: not an archive or damaged: " + ArchiveLine(add.out) + "\n"), std::string::npos)
      << add.out;
  EXPECT_EQ(ReadWholeFile(In("arc")), cut);
}

// Killed at many points while it adds a tree or one large file, an add
// loses nothing that it reported: the next add removes what it left
// unfinished, and every entry it reported extracts byte for byte.
TEST_F(EndToEnd, KilledAddsLoseNothingReported) {
  if (kWindows) GTEST_SKIP() << "the kills are sent by a POSIX timeout";
  Tree tree;
  Strings names;
  for (int i = 0; i < 40; ++i) {
    char name_text[16];
    std::snprintf(name_text, sizeof name_text, "t%d.q", 100 + i);
    const std::string name = name_text;
    tree[name] = AsText(i % 5 == 0 ? RandomBytes(200 + i, 300 << 10) : WordText(200 + i, 60000));
    names.push_back(name);
  }
  tree["large.z"] = AsText(RandomBytes(300, 12 << 20));
  tree["extra.y"] = "added after the kill";
  WriteTree(In("in"), tree);
  struct Shape {
    const char* what;
    Strings files;
  };
  const Shape shapes[] = {{"a tree", names}, {"one large file", {"large.z"}}};
  for (const Shape& shape : shapes) {
    for (const char* after : {"0.05", "0.2", "0.4", "0.7"}) {
      SCOPED_TRACE(std::string(shape.what) + " killed after " + after);
      fs::remove(In("arc"));
      Strings add = {"a", "-v", "../arc"};
      add.insert(add.end(), shape.files.begin(), shape.files.end());
      const RunResult killed =
          RunTessarcaWith(In("in"), std::string("timeout -s KILL ") + after, add);
      // What the killed add reported as added.
      std::set<std::string> reported;
      for (const std::string& name : shape.files) {
        if (killed.out.find("compress.. " + name + "  ") != std::string::npos &&
            killed.out.find("compress.. " + name + "  " + std::to_string(tree.at(name).size()) + " to ") !=
                std::string::npos) {
          reported.insert(name);
        }
      }
      if (!fs::exists(In("arc"))) {
        EXPECT_TRUE(reported.empty());
        continue;
      }
      const RunResult again = RunTessarca(In("in"), {"a", "../arc", "extra.y"});
      EXPECT_EQ(again.exit_code, 0) << again.out;
      const Strings stored = StoredPaths(In("arc"));
      ASSERT_FALSE(stored.empty());
      EXPECT_EQ(stored.back(), "extra.y");
      for (const std::string& name : reported) {
        EXPECT_NE(std::find(stored.begin(), stored.end(), name), stored.end()) << name;
      }
      const RunResult test = Run({"t", "arc"});
      EXPECT_EQ(test.exit_code, 0) << test.out;
      fs::remove_all(In("out"));
      EXPECT_EQ(Run({"x", "arc", "out"}).exit_code, 0);
      for (const auto& [name, bytes] : ReadTree(In("out"))) EXPECT_TRUE(bytes == tree.at(name)) << name;
    }
  }
}

// Eight adds at once onto one archive: one writer at a time, every file
// there and whole afterwards.
TEST_F(EndToEnd, EightAddsAtOnceLoseNothing) {
  if (kWindows) GTEST_SKIP() << "the adds are started side by side by a POSIX shell";
  Tree tree;
  std::string commands;
  for (int i = 0; i < 8; ++i) {
    const std::string name = "p" + std::to_string(i) + ".r";
    tree[name] = AsText(RandomBytes(400 + i, 3 << 20));
    commands += "ASAN_OPTIONS=verify_asan_link_order=0 \"$TESSARCA\" a arc " + name + " >out" + std::to_string(i) +
                ".txt 2>&1 & ";
  }
  WriteTree(cwd_, tree);
  EXPECT_EQ(RunShellText(cwd_, "{ " + commands + "wait; }"), 0);
  Strings stored = StoredPaths(In("arc"));
  std::sort(stored.begin(), stored.end());
  Strings names;
  for (const auto& [name, bytes] : tree) names.push_back(name);
  EXPECT_EQ(stored, names);
  EXPECT_EQ(Run({"t", "arc"}).exit_code, 0);
  ASSERT_EQ(Run({"x", "arc", "out"}).exit_code, 0);
  EXPECT_EQ(ReadTree(In("out")), tree);
  // Those that had to wait said so once.
  int waited = 0;
  for (int i = 0; i < 8; ++i) {
    const std::string out = ReadWholeFile(In("out" + std::to_string(i) + ".txt"));
    const std::size_t at = out.find("Waiting for ");
    if (at != std::string::npos) {
      ++waited;
      EXPECT_EQ(out.find("Waiting for ", at + 1), std::string::npos) << out;
      EXPECT_NE(out.find(": another process is adding to it\n"), std::string::npos) << out;
    }
  }
  EXPECT_GT(waited, 0);
}

}  // namespace
}  // namespace tessarca::test
