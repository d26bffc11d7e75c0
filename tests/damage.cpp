// Damaged and crafted archives through l, x and t: one table of faults, one
// fault per row, each row run through every command with what that command
// must make of it.
//
// Damage costs only the damaged entries: a header that cannot be right is
// searched past to the next sound header (a skip line says how many bytes
// were passed over, and where), a header that fails its checksum but whose
// size leads to a sound header is one damaged entry, and so is an entry
// whose coded bytes are damaged; every other entry is still listed, tested
// and extracted. A solid archive loses the entries after the damage, in one
// line. An archive cut short ends the walk where it is cut.
//
// x runs over a destination where every stored path already holds a file:
// a file that x does not put in place whole and checked keeps its bytes,
// and nothing else is left behind. x and t each run on one thread and on
// eight, with the same outcome; t creates nothing.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "archive/entry_header.h"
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
// the damaged archive's path, "{o<k>}" for the offset at which entry k
// began before the damage and "{d<k>}" for the bytes from there to entry
// k + 1 (both may be followed by "-1"), and "{skip<k>}" for "skipped
// {d<k>} bytes at offset {o<k>}".
struct Outcome {
  Strings l_lines;    // printed by l after its heading
  int l_exit;
  Strings x_lines;    // printed by x after its pass heading (then " OK! " when it ends with 0)
  Strings x_placed;   // the files x puts in place, byte for byte as added
  int x_exit;
  Strings t_lines;    // printed by t after its heading
  int t_exit;
  std::string x_err = "";  // what x prints on standard error
};

const Strings kListed = {"e1.a ", "e2.b ", "e3.c ", "dd/e4.d "};

Strings Listing(Strings lines, int count) {
  lines.push_back(" n." + std::to_string(count) + " files in archive @  ");
  return lines;
}

// The second entry's header cannot be right: the walk searches past it.
const Outcome kSecondPassedOver = {
    Listing({"e1.a ", "Error: damaged archive @: {skip1}", "e3.c ", "dd/e4.d "}, 3), 1,
    {"Error: damaged archive @: {skip1}"}, {"e1.a", "e3.c", "dd/e4.d"}, 1,
    {"Error: damaged archive @: {skip1}", " 3 entries OK, 0 damaged, {d1} bytes skipped "}, 1};
// The second entry's header fails its checksum; its size leads on.
const Outcome kSecondHeaderDamaged = {
    Listing({"e1.a ", "Error: damaged entry e2.b", "e3.c ", "dd/e4.d "}, 3), 1, {"Error: damaged entry e2.b"},
    {"e1.a", "e3.c", "dd/e4.d"}, 1, {"Error: damaged entry e2.b", " 3 entries OK, 1 damaged "}, 1};
// The archive is cut inside the second or the third entry.
const Outcome kWalkEndsAtSecond = {{"e1.a ", "Error: damaged archive @"}, 1, {"Error: damaged archive @"},
                                   {"e1.a"}, 1, {"Error: damaged archive @", " 1 entries OK, 1 damaged "}, 1};
const Outcome kWalkEndsAtThird = {{"e1.a ", "e2.b ", "Error: damaged archive @"}, 1, {"Error: damaged archive @"},
                                  {"e1.a", "e2.b"}, 1, {"Error: damaged archive @", " 2 entries OK, 1 damaged "}, 1};
// The coded bytes of the second or the third entry are damaged.
const Outcome kSecondDamaged = {Listing(kListed, 4), 0, {"Error: damaged entry e2.b"}, {"e1.a", "e3.c", "dd/e4.d"},
                                1, {"Error: damaged entry e2.b", " 3 entries OK, 1 damaged "}, 1};
const Outcome kThirdDamaged = {Listing(kListed, 4), 0, {"Error: damaged entry e3.c"}, {"e1.a", "e2.b", "dd/e4.d"},
                               1, {"Error: damaged entry e3.c", " 3 entries OK, 1 damaged "}, 1};
// In a solid archive, the second entry damaged: the two after it are lost.
const Outcome kSolidSecondDamaged = {
    Listing(kListed, 4), 0, {"Error: damaged entry e2.b", "Error: damaged archive @: 2 later entries cannot be decoded"},
    {"e1.a"}, 1,
    {"Error: damaged entry e2.b", "Error: damaged archive @: 2 later entries cannot be decoded",
     " 1 entries OK, 3 damaged "},
    1};

struct DamageRow {
  const char* what;
  bool solid;
  std::size_t entry;  // the entry damaged
  std::function<void(std::string& archive, const StoredEntry& entry)> damage;
  const char* only;  // when set, the wildcard that x (as "out/<only>") and t select by
  Outcome outcome;
};

void PrintTo(const DamageRow& row, std::ostream* out) { *out << row.what; }

void SetEntrySize(std::string& archive, const StoredEntry& e, std::uint64_t size) {
  PutLittleEndian(archive, e.offset, 8, size);
}

// One bit of the byte at `at` bytes into the header turned over.
std::function<void(std::string&, const StoredEntry&)> FlipHeaderByte(std::uint64_t at, unsigned bit = 0) {
  return [at, bit](std::string& a, const StoredEntry& e) { a[e.offset + at] ^= static_cast<char>(1u << bit); };
}

// The same, at `at` bytes into the fields after the texts
// (uncompressed_size first) or into the record.
std::function<void(std::string&, const StoredEntry&)> FlipField(std::uint64_t at, unsigned bit = 0) {
  return [at, bit](std::string& a, const StoredEntry& e) { a[e.fixed_offset + at] ^= static_cast<char>(1u << bit); };
}
std::function<void(std::string&, const StoredEntry&)> FlipRecord(std::uint64_t at) {
  return [at](std::string& a, const StoredEntry& e) { a[e.record_offset + at] ^= 0x01; };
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

// The entry's header as `change` makes it, sealed as a writer would (its
// checksum holds), the entry's size following the header's.
std::function<void(std::string&, const StoredEntry&)> Crafted(std::function<void(EntryHeader&)> change) {
  return [change](std::string& a, const StoredEntry& e) {
    EntryHeader header;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(a.data()) + e.offset;
    ASSERT_EQ(ParseEntryHeader(bytes, e.header_bytes, header), HeaderStatus::kOk);
    const std::uint64_t stream = e.entry_size - e.header_bytes;
    change(header);
    const EntryRecord record = header.record;
    PlaceRecord(header, record.flags);
    header.record.content_checksum = record.content_checksum;
    header.record.modification_time = record.modification_time;
    header.record.permissions = record.permissions;
    header.entry_size = HeaderBytes(header) + stream;
    SealEntryHeader(header);
    const std::vector<std::uint8_t> crafted = SerializeEntryHeader(header);
    a.replace(e.offset, e.header_bytes, std::string(crafted.begin(), crafted.end()));
  };
}

// An entry x refuses to write and t to pass, for the name it has.
Outcome Unstorable(const std::string& stored) {
  return {Listing({"e1.a ", stored + " ", "e3.c ", "dd/e4.d "}, 4), 0, {"Error: cannot store name " + stored},
          {"e1.a", "e3.c", "dd/e4.d"}, 1, {"Error: cannot store name " + stored, " 3 entries OK, 1 damaged "}, 1};
}

const DamageRow kRows[] = {
    // Headers that cannot be right: searched past.
    {"entry_size 0", false, 1, [](std::string& a, const StoredEntry& e) { SetEntrySize(a, e, 0); }, nullptr,
     kSecondPassedOver},
    {"entry_size below the fixed fields", false, 1,
     [](std::string& a, const StoredEntry& e) { SetEntrySize(a, e, 10); }, nullptr, kSecondPassedOver},
    {"entry_size one below the header", false, 1,
     [](std::string& a, const StoredEntry& e) { SetEntrySize(a, e, e.header_bytes - 1); }, nullptr,
     kSecondPassedOver},
    {"entry_size past the end", false, 1,
     [](std::string& a, const StoredEntry& e) { SetEntrySize(a, e, a.size() - e.offset + 1); }, nullptr,
     kSecondPassedOver},
    {"entry_size at 2^64 - 1", false, 1,
     [](std::string& a, const StoredEntry& e) { SetEntrySize(a, e, ~std::uint64_t{0}); }, nullptr,
     kSecondPassedOver},
    {"name_length 0", false, 1,
     [](std::string& a, const StoredEntry& e) { PutLittleEndian(a, e.name_length_offset, 2, 0); }, nullptr,
     kSecondPassedOver},
    {"name_length 261", false, 1,
     [](std::string& a, const StoredEntry& e) { PutLittleEndian(a, e.name_length_offset, 2, 261); }, nullptr,
     kSecondPassedOver},
    {"dir_length 0", false, 1,
     [](std::string& a, const StoredEntry& e) { PutLittleEndian(a, e.dir_length_offset, 2, 0); }, nullptr,
     kSecondPassedOver},
    {"dir_length 261", false, 1,
     [](std::string& a, const StoredEntry& e) { PutLittleEndian(a, e.dir_length_offset, 2, 261); }, nullptr,
     kSecondPassedOver},

    // The checksum does not cover entry_size: a size that leads past the
    // next header is found out by that header, one that falls short of it
    // leaves a stream too short and bytes to pass over.
    {"entry_size one too large", false, 1,
     [](std::string& a, const StoredEntry& e) { SetEntrySize(a, e, e.entry_size + 1); }, nullptr,
     kSecondHeaderDamaged},
    {"entry_size one too small", false, 1,
     [](std::string& a, const StoredEntry& e) { SetEntrySize(a, e, e.entry_size - 1); }, nullptr,
     {Listing({"e1.a ", "e2.b ", "Error: damaged archive @: skipped 1 bytes at offset {o2-1}", "e3.c ", "dd/e4.d "},
              4),
      1,
      {"Error: damaged entry e2.b", "Error: damaged archive @: skipped 1 bytes at offset {o2-1}"},
      {"e1.a", "e3.c", "dd/e4.d"},
      1,
      {"Error: damaged entry e2.b", "Error: damaged archive @: skipped 1 bytes at offset {o2-1}",
       " 3 entries OK, 1 damaged, 1 bytes skipped "},
      1}},

    // Every field the checksum covers, one bit turned over.
    {"the solid byte", false, 1, FlipHeaderByte(8), nullptr, kSecondHeaderDamaged},
    {"a byte of the name", false, 1, FlipHeaderByte(11),
     nullptr,
     {Listing({"e1.a ", "Error: damaged entry d2.b", "e3.c ", "dd/e4.d "}, 3), 1, {"Error: damaged entry d2.b"},
      {"e1.a", "e3.c", "dd/e4.d"}, 1, {"Error: damaged entry d2.b", " 3 entries OK, 1 damaged "}, 1}},
    {"uncompressed_size", false, 1, FlipField(0), nullptr, kSecondHeaderDamaged},
    {"the top bit of uncompressed_size", false, 1, FlipField(7, 7), nullptr, kSecondHeaderDamaged},
    {"filter", false, 1, FlipField(8), nullptr, kSecondHeaderDamaged},
    {"channels", false, 1, FlipField(9), nullptr, kSecondHeaderDamaged},
    {"element_size", false, 1, FlipField(10), nullptr, kSecondHeaderDamaged},
    {"lz_enabled", false, 1, FlipField(11), nullptr, kSecondHeaderDamaged},
    {"hash_order", false, 1, FlipField(12), nullptr, kSecondHeaderDamaged},
    {"match_keys", false, 1, FlipField(13, 3), nullptr, kSecondHeaderDamaged},
    {"buffer_size", false, 1, FlipField(17, 1), nullptr, kSecondHeaderDamaged},
    {"context_distance_a", false, 1, FlipField(19), nullptr, kSecondHeaderDamaged},
    {"context_distance_b", false, 1, FlipField(20), nullptr, kSecondHeaderDamaged},
    {"row_width", false, 1, FlipField(21), nullptr, kSecondHeaderDamaged},
    {"method", false, 1, FlipField(25), nullptr, kSecondHeaderDamaged},
    // The record cannot be switched off: bytes after the NUL that are no
    // record are damage.
    {"the record's magic", false, 1, FlipRecord(0), nullptr, kSecondHeaderDamaged},
    {"the record's second magic byte", false, 1, FlipRecord(1), nullptr, kSecondHeaderDamaged},
    {"the record's version", false, 1, FlipRecord(2), nullptr, kSecondHeaderDamaged},
    {"the record's length", false, 1, FlipRecord(3), nullptr, kSecondHeaderDamaged},
    {"the record's flags", false, 1, FlipRecord(4), nullptr, kSecondHeaderDamaged},
    {"the content checksum", false, 1, FlipRecord(5), nullptr, kSecondHeaderDamaged},
    {"the header checksum", false, 1, FlipRecord(13), nullptr, kSecondHeaderDamaged},
    {"the time", false, 1, FlipRecord(17), nullptr, kSecondHeaderDamaged},
    {"the permissions", false, 1, FlipRecord(25), nullptr, kSecondHeaderDamaged},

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
     {Listing(kListed, 4), 0, {}, {"e3.c"}, 0, {" 1 entries OK, 0 damaged "}, 0}},
    {"solid, flipped bytes", true, 1, FlipStream, nullptr, kSolidSecondDamaged},
    {"solid, flipped bytes, only an entry before them asked for", true, 2, FlipStream, "e1.a",
     {Listing(kListed, 4),
      0,
      {"Error: damaged entry e3.c", "Error: damaged archive @: 1 later entries cannot be decoded"},
      {"e1.a"},
      1,
      {"Error: damaged entry e3.c", "Error: damaged archive @: 1 later entries cannot be decoded",
       " 2 entries OK, 2 damaged "},
      1}},
    {"solid, a header field", true, 1, FlipField(8), nullptr,
     {Listing({"e1.a ", "Error: damaged entry e2.b", "e3.c ", "dd/e4.d "}, 3), 1,
      kSolidSecondDamaged.x_lines, {"e1.a"}, 1, kSolidSecondDamaged.t_lines, 1}},
    {"solid, entry_size 0", true, 1, [](std::string& a, const StoredEntry& e) { SetEntrySize(a, e, 0); }, nullptr,
     {kSecondPassedOver.l_lines,
      1,
      {"Error: damaged archive @: {skip1}", "Error: damaged archive @: 2 later entries cannot be decoded"},
      {"e1.a"},
      1,
      {"Error: damaged archive @: {skip1}", "Error: damaged archive @: 2 later entries cannot be decoded",
       " 1 entries OK, 2 damaged, {d1} bytes skipped "},
      1}},

    // Coded streams longer or shorter than what their decoder consumes.
    {"a text's stream 4 bytes longer", false, 1, ResizeStream<4>, nullptr, kSecondDamaged},
    {"a text's stream 1 byte shorter", false, 1, ResizeStream<-1>, nullptr, kSecondDamaged},
    {"a stream without LZ 3 bytes longer", false, 2, ResizeStream<3>, nullptr, kThirdDamaged},
    {"a stream without LZ 1 byte shorter", false, 2, ResizeStream<-1>, nullptr, kThirdDamaged},

    // Crafted headers whose checksums hold: what x cannot write, t does not
    // pass, and an impossible size ends x before it makes anything.
    {"crafted: an empty name", false, 1, Crafted([](EntryHeader& h) { h.name.clear(); }), nullptr, Unstorable("")},
    {"crafted: the name .", false, 1, Crafted([](EntryHeader& h) { h.name = "."; }), nullptr, Unstorable(".")},
    {"crafted: a name of 256 bytes", false, 1, Crafted([](EntryHeader& h) { h.name = std::string(256, 'n'); }),
     nullptr, Unstorable(std::string(256, 'n'))},
    {"crafted: uncompressed_size 2^63", false, 1,
     Crafted([](EntryHeader& h) { h.uncompressed_size = std::uint64_t{1} << 63; }), nullptr,
     {Listing(kListed, 4), 0, {}, {"e1.a"}, 1, {"Error: damaged entry e2.b", " 3 entries OK, 1 damaged "}, 1,
      "size error\n"}},
};

class Damage : public EndToEnd, public testing::WithParamInterface<DamageRow> {
 protected:
  // `line` with its tokens replaced (see Outcome).
  std::string Replace(std::string line, const std::vector<StoredEntry>& entries) const {
    if (const std::size_t at = line.find('@'); at != std::string::npos) line.replace(at, 1, bad_);
    for (std::size_t open = line.find('{'); open != std::string::npos; open = line.find('{')) {
      const std::size_t close = line.find('}', open);
      std::string token = line.substr(open + 1, close - open - 1);
      const bool less = token.ends_with("-1");
      if (less) token.resize(token.size() - 2);
      std::string value;
      if (token.starts_with("skip")) {
        value = Replace("skipped {d" + token.substr(4) + "} bytes at offset {o" + token.substr(4) + "}", entries);
      } else {
        const std::size_t k = std::stoul(token.substr(1));
        const std::uint64_t number =
            token[0] == 'o' ? entries.at(k).offset : entries.at(k + 1).offset - entries.at(k).offset;
        value = std::to_string(number - (less ? 1 : 0));
      }
      line.replace(open, close - open + 1, value);
    }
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
  const auto lines_of = [&](const Strings& lines) {
    std::string text;
    for (const std::string& line : lines) text += Replace(line, entries) + "\n";
    return text;
  };

  // l reads the headers only.
  const RunResult list = Run({"l", "bad"});
  EXPECT_EQ(list.out, kBanner + "Archive List ... " + bad_ + " \n" + lines_of(outcome.l_lines));
  EXPECT_EQ(list.exit_code, outcome.l_exit);

  const std::string destination = row.only != nullptr ? std::string("out/") + row.only : "out";
  const std::string x_out = kBanner + "ARGV=" + destination + "\nArchive=" + bad_ + " Wild=" +
                            (row.only != nullptr ? row.only : "*") + " DEST=" + cwd_ + kJoin + "out" +
                            (row.only != nullptr ? "/" : kJoin) + "\n" + lines_of(outcome.x_lines) +
                            (outcome.x_exit == 0 ? " OK! \n" : "");
  // Every stored path holds a file already; x replaces only those it puts
  // in place, and leaves nothing else.
  Tree existing;
  for (const std::string& path : kStored) existing[path] = "there before: " + path;
  Tree expected = existing;
  for (const std::string& path : outcome.x_placed) expected[path] = kFiles.at(path);

  const std::string t_out = kBanner + "Archive Test ... " + bad_ + " \n" + lines_of(outcome.t_lines);

  for (const std::string jobs : {"-j1", "-j8"}) {
    SCOPED_TRACE(jobs);
    fs::remove_all(In("out"));
    WriteTree(In("out"), existing);
    const RunResult extract = Run({"x", jobs, "bad", destination});
    EXPECT_EQ(extract.out, x_out);
    EXPECT_EQ(extract.err, outcome.x_err);
    EXPECT_EQ(extract.exit_code, outcome.x_exit);
    EXPECT_EQ(ReadTree(In("out")), expected);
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
