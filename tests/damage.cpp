// Damaged archives through x and t (and l, which reads only the headers):
// one table of damage, each row run through every command with what that
// command must make of it. A header that cannot be right, or an archive cut
// short, ends the walk there; damaged coded bytes, or a coded stream longer
// or shorter than its decoder consumes, make a damaged entry, after which a
// non-solid archive goes on and a solid one loses every later entry; an
// entry that is not asked for is never read outside a solid archive.
//
// x and t each run on one thread and on eight, with the same outcome; t
// creates nothing.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/data.h"
#include "support/row_name.h"
#include "support/run.h"

namespace tessarca::test {
namespace {

namespace fs = std::filesystem;

// Added in this order (the order of their extensions): two texts, bytes
// that code without LZ, and a small text in a directory.
const Tree kFiles = {{"e1.a", AsText(WordText(61, 6000))},
                     {"e2.b", AsText(WordText(62, 20000))},
                     {"e3.c", AsText(RandomBytes(12, 5000))},
                     {"dd/e4.d", AsText(WordText(14, 700))}};
const Strings kStored = {"e1.a", "e2.b", "e3.c", "dd/e4.d"};

// What the commands make of a row's damage. In the lines "@" stands for
// the damaged archive's path.
struct Outcome {
  bool walk_ends;         // the damaged entry's header ends the walk, also that of l
  Strings x_lines;        // printed by x after its pass heading (then " OK! " when it ends with 0)
  Strings x_written;      // the files x leaves, byte for byte as added
  bool x_leaves_damaged;  // and the damaged entry's file may be there too, its bytes untrusted
  int x_exit;
  Strings t_lines;        // printed by t after its heading
  int t_exit;
};

const Outcome kWalkEndsAtSecond = {true, {"Error: damaged archive @"}, {"e1.a"}, false, 1,
                                   {"Error: damaged archive @", " 1 entries OK, 1 damaged "}, 1};
const Outcome kWalkEndsAtThird = {true, {"Error: damaged archive @"}, {"e1.a", "e2.b"}, false, 1,
                                  {"Error: damaged archive @", " 2 entries OK, 1 damaged "}, 1};
const Outcome kSecondDamaged = {false, {"Error: damaged entry e2.b"}, {"e1.a", "e3.c", "dd/e4.d"}, true, 1,
                                {"Error: damaged entry e2.b", " 3 entries OK, 1 damaged "}, 1};
const Outcome kThirdDamaged = {false, {"Error: damaged entry e3.c"}, {"e1.a", "e2.b", "dd/e4.d"}, true, 1,
                               {"Error: damaged entry e3.c", " 3 entries OK, 1 damaged "}, 1};

struct DamageRow {
  const char* what;
  bool solid;
  std::size_t entry;  // the entry damaged
  void (*damage)(std::string& archive, const StoredEntry& entry);
  const char* only;  // when set, the wildcard that x (as "out/<only>") and t select by
  Outcome outcome;
};

void PrintTo(const DamageRow& row, std::ostream* out) { *out << row.what; }

void SetEntrySize(std::string& archive, const StoredEntry& e, std::uint64_t size) {
  PutLittleEndian(archive, e.offset, 8, size);
}

// A few bytes in the middle of the entry's coded stream flipped.
void FlipStream(std::string& archive, const StoredEntry& e) {
  const std::uint64_t stream = e.offset + e.header_bytes;
  const std::uint64_t length = e.entry_size - e.header_bytes;
  for (std::uint64_t i = length / 2; i < length / 2 + 8; ++i) archive[stream + i] ^= 0x5A;
}

// The entry's coded stream made `delta` bytes longer (or shorter) at its
// end, and its size with it: the stream still decodes.
template <int delta>
void ResizeStream(std::string& archive, const StoredEntry& e) {
  const std::uint64_t stream_end = e.offset + e.entry_size;
  if (delta > 0) {
    archive.insert(stream_end, static_cast<std::size_t>(delta), '\x55');
  } else {
    archive.erase(stream_end + delta, static_cast<std::size_t>(-delta));
  }
  SetEntrySize(archive, e, e.entry_size + delta);
}

const DamageRow kRows[] = {
    // Headers that cannot be right.
    {"entry_size 0", false, 1, [](std::string& a, const StoredEntry& e) { SetEntrySize(a, e, 0); }, nullptr,
     kWalkEndsAtSecond},
    {"entry_size below the fixed fields", false, 1,
     [](std::string& a, const StoredEntry& e) { SetEntrySize(a, e, 10); }, nullptr, kWalkEndsAtSecond},
    {"entry_size one below the header", false, 1,
     [](std::string& a, const StoredEntry& e) { SetEntrySize(a, e, e.header_bytes - 1); }, nullptr,
     kWalkEndsAtSecond},
    {"entry_size past the end", false, 1,
     [](std::string& a, const StoredEntry& e) { SetEntrySize(a, e, a.size() - e.offset + 1); }, nullptr,
     kWalkEndsAtSecond},
    {"entry_size at 2^64 - 1", false, 1,
     [](std::string& a, const StoredEntry& e) { SetEntrySize(a, e, ~std::uint64_t{0}); }, nullptr,
     kWalkEndsAtSecond},
    {"name_length 0", false, 1,
     [](std::string& a, const StoredEntry& e) { PutLittleEndian(a, e.name_length_offset, 2, 0); }, nullptr,
     kWalkEndsAtSecond},
    {"name_length 261", false, 1,
     [](std::string& a, const StoredEntry& e) { PutLittleEndian(a, e.name_length_offset, 2, 261); }, nullptr,
     kWalkEndsAtSecond},
    {"dir_length 0", false, 1,
     [](std::string& a, const StoredEntry& e) { PutLittleEndian(a, e.dir_length_offset, 2, 0); }, nullptr,
     kWalkEndsAtSecond},
    {"dir_length 261", false, 1,
     [](std::string& a, const StoredEntry& e) { PutLittleEndian(a, e.dir_length_offset, 2, 261); }, nullptr,
     kWalkEndsAtSecond},

    // Archives cut short.
    {"cut inside the second header", false, 1, [](std::string& a, const StoredEntry& e) { a.resize(e.offset + 12); },
     nullptr, kWalkEndsAtSecond},
    {"cut inside the second coded stream", false, 1,
     [](std::string& a, const StoredEntry& e) { a.resize(e.offset + e.entry_size / 2); }, nullptr, kWalkEndsAtSecond},
    {"cut inside the third header", false, 2, [](std::string& a, const StoredEntry& e) { a.resize(e.offset + 5); },
     nullptr, kWalkEndsAtThird},
    {"cut inside the third coded stream", false, 2,
     [](std::string& a, const StoredEntry& e) { a.resize(e.offset + e.entry_size / 2); }, nullptr, kWalkEndsAtThird},
    {"solid, cut inside the third header", true, 2,
     [](std::string& a, const StoredEntry& e) { a.resize(e.offset + 5); }, nullptr, kWalkEndsAtThird},
    {"solid, cut inside the third coded stream", true, 2,
     [](std::string& a, const StoredEntry& e) { a.resize(e.offset + e.entry_size / 2); }, nullptr, kWalkEndsAtThird},

    // Damaged coded bytes.
    {"flipped bytes in a text's stream", false, 1, FlipStream, nullptr, kSecondDamaged},
    {"flipped bytes in a stream without LZ", false, 2, FlipStream, nullptr, kThirdDamaged},
    {"flipped bytes, only an entry after them asked for", false, 1, FlipStream, "*.c",
     {false, {}, {"e3.c"}, false, 0, {" 1 entries OK, 0 damaged "}, 0}},
    {"solid, flipped bytes", true, 1, FlipStream, nullptr,
     {false, {"Error: damaged entry e2.b"}, {"e1.a"}, true, 1,
      {"Error: damaged entry e2.b", "Error: damaged entry e3.c", "Error: damaged entry dd/e4.d",
       " 1 entries OK, 3 damaged "},
      1}},
    {"solid, flipped bytes, only an entry before them asked for", true, 2, FlipStream, "e1.a",
     {false, {"Error: damaged entry e3.c"}, {"e1.a"}, false, 1,
      {"Error: damaged entry e3.c", "Error: damaged entry dd/e4.d", " 2 entries OK, 2 damaged "}, 1}},

    // Coded streams longer or shorter than what their decoder consumes.
    {"a text's stream 4 bytes longer", false, 1, ResizeStream<4>, nullptr, kSecondDamaged},
    {"a text's stream 1 byte shorter", false, 1, ResizeStream<-1>, nullptr, kSecondDamaged},
    {"a stream without LZ 3 bytes longer", false, 2, ResizeStream<3>, nullptr, kThirdDamaged},
    {"a stream without LZ 1 byte shorter", false, 2, ResizeStream<-1>, nullptr, kThirdDamaged},
};

class Damage : public EndToEnd, public testing::WithParamInterface<DamageRow> {
 protected:
  std::string Replace(std::string line) const {
    if (const std::size_t at = line.find('@'); at != std::string::npos) line.replace(at, 1, bad_);
    return line;
  }

  const std::string bad_ = cwd_ + kJoin + "bad";
};

TEST_P(Damage, EachCommandAsItMust) {
  const DamageRow& row = GetParam();
  const Outcome& outcome = row.outcome;
  WriteTree(In("in"), kFiles);
  Strings add = {"a"};
  if (row.solid) add.push_back("-s");
  add.push_back("../arc");
  add.insert(add.end(), kStored.begin(), kStored.end());
  ASSERT_EQ(RunTessarca(In("in"), add).exit_code, 0);
  std::string bytes = ReadWholeFile(In("arc"));
  const std::vector<StoredEntry> entries = ReadEntries(bytes);
  ASSERT_EQ(StoredPaths(In("arc")), kStored);
  row.damage(bytes, entries.at(row.entry));
  WriteFile(bad_, bytes);

  // l reads the headers only.
  const RunResult list = Run({"l", "bad"});
  if (outcome.walk_ends) {
    std::string expected = kBanner + "Archive List ... " + bad_ + " \n";
    for (std::size_t i = 0; i < row.entry; ++i) expected += kStored[i] + " \n";
    EXPECT_EQ(list.out, expected + "Error: damaged archive " + bad_ + "\n");
    EXPECT_EQ(list.exit_code, 1);
  } else {
    EXPECT_EQ(ListedPaths(list.out), kStored) << list.out;
    EXPECT_EQ(list.exit_code, 0) << list.out;
  }

  const std::string destination = row.only != nullptr ? std::string("out/") + row.only : "out";
  std::string x_out = kBanner + "ARGV=" + destination + "\nArchive=" + bad_ + " Wild=" +
                      (row.only != nullptr ? row.only : "*") + " DEST=" + cwd_ + kJoin + "out" +
                      (row.only != nullptr ? "/" : kJoin) + "\n";
  for (const std::string& line : outcome.x_lines) x_out += Replace(line) + "\n";
  if (outcome.x_exit == 0) x_out += " OK! \n";
  Tree written;
  for (const std::string& path : outcome.x_written) written[path] = kFiles.at(path);

  std::string t_out = kBanner + "Archive Test ... " + bad_ + " \n";
  for (const std::string& line : outcome.t_lines) t_out += Replace(line) + "\n";

  for (const std::string jobs : {"-j1", "-j8"}) {
    SCOPED_TRACE(jobs);
    fs::remove_all(In("out"));
    const RunResult extract = Run({"x", jobs, "bad", destination});
    EXPECT_EQ(extract.out, x_out);
    EXPECT_EQ(extract.err, "");
    EXPECT_EQ(extract.exit_code, outcome.x_exit);
    Tree left = ReadTree(In("out"));
    if (outcome.x_leaves_damaged) left.erase(kStored[row.entry]);
    EXPECT_EQ(left, written);
    fs::remove_all(In("out"));

    const Tree before = ReadTree(cwd_);
    Strings test = {"t", jobs, "bad"};
    if (row.only != nullptr) test.push_back(row.only);
    const RunResult run = Run(test);
    EXPECT_EQ(run.out, t_out);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exit_code, outcome.t_exit);
    EXPECT_EQ(ReadTree(cwd_), before);
  }
}

INSTANTIATE_TEST_SUITE_P(XAndT, Damage, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<DamageRow>& row) { return TestNameOf(row.param.what); });

}  // namespace
}  // namespace tessarca::test
