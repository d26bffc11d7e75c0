// The extension record: the checksums that let x and t find damage, the
// times and permissions that x restores, where the record goes, how foreign
// and later records read, `l -v`, and that a reader knowing nothing of the
// record still decodes every entry to the same bytes.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <memory>
#include <algorithm>
#include <string>
#include <vector>

#include "archive/archive_walk.h"
#include "archive/entry_decoding.h"
#include "archive/entry_header.h"
#include "archive/file_io.h"
#include "common/checksum.h"
#include "platform/platform.h"
#include "common/utf8.h"
#include "support/data.h"
#include "support/run.h"

namespace tessarca::test {
namespace {

namespace fs = std::filesystem;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

void FlipBit(std::string& bytes, std::uint64_t at, int bit) { bytes[at] = static_cast<char>(bytes[at] ^ (1 << bit)); }

// A moment with whole seconds, which every file system keeps.
fs::file_time_type Moment(std::int64_t seconds_since_1970) {
  const std::chrono::sys_seconds moment{std::chrono::seconds(seconds_since_1970)};
  return std::chrono::time_point_cast<fs::file_time_type::duration>(fs::file_time_type::clock::from_sys(moment));
}

TEST(Checksum, IsXxh3WithSeedZeroInAnyPieces) {
  EXPECT_EQ(ChecksumOf("", 0), 0x2D06800538D394C2u);  // XXH3-64 of nothing
  const Bytes data = RandomBytes(5, 5000);
  StreamChecksum stream;
  StartChecksum(stream);
  for (std::size_t at = 0; at < data.size(); at += 333) {
    AddToChecksum(stream, data.data() + at, std::min<std::size_t>(333, data.size() - at));
  }
  EXPECT_EQ(ChecksumValue(stream), ChecksumOf(data.data(), data.size()));
  EXPECT_NE(ChecksumOf(data.data(), data.size() - 1), ChecksumOf(data.data(), data.size()));
}

// Where the record goes for texts of each length: after dir while that field
// stays within 260 bytes, else after name, then the checksums alone in the
// same two places, else nowhere.
TEST(EntryRecord, Placement) {
  struct Case {
    std::size_t dir, name;
    RecordState state;
    RecordField field;
    std::uint8_t flags;
  };
  const Case cases[] = {
      {0, 5, RecordState::kPresent, RecordField::kDir, kRecordAllFields},
      {230, 5, RecordState::kPresent, RecordField::kDir, kRecordAllFields},
      {231, 5, RecordState::kPresent, RecordField::kName, kRecordAllFields},
      {231, 230, RecordState::kPresent, RecordField::kName, kRecordAllFields},
      {231, 231, RecordState::kPresent, RecordField::kDir, kRecordChecksums},
      {242, 231, RecordState::kPresent, RecordField::kDir, kRecordChecksums},
      {243, 242, RecordState::kPresent, RecordField::kName, kRecordChecksums},
      {243, 243, RecordState::kAbsent, RecordField::kDir, 0},
      {259, 259, RecordState::kAbsent, RecordField::kDir, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.dir) + " " + std::to_string(c.name));
    EntryHeader header;
    header.dir = std::string(c.dir, 'd');
    header.name = std::string(c.name, 'n');
    PlaceRecord(header, kRecordAllFields);
    header.record.modification_time = -1234567890123;
    header.record.permissions = 0640;
    header.record.content_checksum = 0x1122334455667788;
    EXPECT_EQ(header.record.state, c.state);
    EXPECT_EQ(header.record.flags, c.flags);
    if (c.state == RecordState::kPresent) {
      EXPECT_EQ(header.record.field, c.field);
    }
    SealEntryHeader(header);
    const std::vector<std::uint8_t> stored = SerializeEntryHeader(header);
    EXPECT_EQ(stored.size(), kFixedHeaderBytes + c.dir + c.name + 2 + (c.flags == kRecordAllFields ? 29 : c.flags ? 17 : 0));
    EntryHeader read;
    ASSERT_EQ(ParseEntryHeader(stored.data(), stored.size(), read), HeaderStatus::kOk);
    EXPECT_EQ(read.dir, header.dir);
    EXPECT_EQ(read.name, header.name);
    EXPECT_EQ(read.record.state, c.state);
    EXPECT_TRUE(read.record.header_intact);
    if (c.state == RecordState::kPresent) {
      EXPECT_EQ(read.record.field, c.field);
      EXPECT_EQ(read.record.content_checksum, 0x1122334455667788u);
      EXPECT_EQ(read.record.header_checksum, header.record.header_checksum);
      if (c.flags == kRecordAllFields) {
        EXPECT_EQ(read.record.modification_time, -1234567890123);
        EXPECT_EQ(read.record.permissions, 0640u);
      }
    }
  }
}

// An entry that is no regular file says its kind in a version-2 record,
// after version 1's fields; a regular file's record stays version 1.
TEST(EntryRecord, KindsInVersionTwo) {
  const EntryKind kinds[] = {EntryKind::kFile, EntryKind::kSymbolicLink, EntryKind::kHardLink,
                             EntryKind::kDirectory};
  for (const EntryKind kind : kinds) {
    SCOPED_TRACE(static_cast<int>(kind));
    EntryHeader header;
    header.name = kind == EntryKind::kDirectory ? "" : "l";
    header.dir = "d/";
    ASSERT_TRUE(PlaceRecord(header, kRecordAllFields, kind));
    header.record.permissions = 0755;
    SealEntryHeader(header);
    const std::vector<std::uint8_t> stored = SerializeEntryHeader(header);
    const std::size_t record_at = 9 + 2 + header.name.size() + 1 + 2 + 3;
    ASSERT_EQ(stored[record_at], 'T');
    EXPECT_EQ(stored[record_at + 2], kind == EntryKind::kFile ? 1 : 2);
    EXPECT_EQ(stored[record_at + 3], kind == EntryKind::kFile ? 25 : 26);
    if (kind != EntryKind::kFile) {
      EXPECT_EQ(stored[record_at + 4 + 25], static_cast<std::uint8_t>(kind));
    }
    EntryHeader read;
    ASSERT_EQ(ParseEntryHeader(stored.data(), stored.size(), read), HeaderStatus::kOk);
    EXPECT_EQ(read.record.state, RecordState::kPresent);
    EXPECT_TRUE(read.record.header_intact);
    EXPECT_EQ(KindOf(read), kind);
    EXPECT_EQ(read.record.permissions, 0755u);
    if (kind == EntryKind::kFile) continue;
    // A kind no reader knows, and the kind's flag under version 1, are damage.
    for (const auto& [at, value] : {std::pair{record_at + 4 + 25, 4}, std::pair{record_at + 2, 1}}) {
      std::vector<std::uint8_t> bytes = stored;
      bytes[at] = static_cast<std::uint8_t>(value);
      ASSERT_EQ(ParseEntryHeader(bytes.data(), bytes.size(), read), HeaderStatus::kOk);
      EXPECT_EQ(read.record.state, RecordState::kDamaged) << at;
      EXPECT_EQ(KindOf(read), EntryKind::kFile);
    }
  }
  // Where no record fits, a regular file goes without one; a link cannot.
  EntryHeader full;
  full.name = std::string(243, 'n');
  full.dir = std::string(243, 'd') + "/";
  EXPECT_TRUE(PlaceRecord(full, kRecordAllFields, EntryKind::kFile));
  EXPECT_EQ(full.record.state, RecordState::kAbsent);
  EXPECT_FALSE(PlaceRecord(full, kRecordAllFields, EntryKind::kSymbolicLink));
  // Where only the checksums fit, a link keeps them and its kind.
  full.name = std::string(241, 'n');
  EXPECT_TRUE(PlaceRecord(full, kRecordAllFields, EntryKind::kSymbolicLink));
  EXPECT_EQ(full.record.flags, kRecordChecksums | kRecordKind);
  EXPECT_EQ(full.record.field, RecordField::kName);
}

// The bytes after a text's NUL as other writers, later writers and damage
// leave them.
TEST(EntryRecord, ReadingRules) {
  EntryHeader header;
  header.name = "f.txt";
  header.dir = "d/";
  PlaceRecord(header, kRecordAllFields);
  SealEntryHeader(header);
  const std::vector<std::uint8_t> sealed = SerializeEntryHeader(header);
  const std::size_t dir_length_at = 9 + 2 + 6;
  const std::size_t record_at = dir_length_at + 2 + 3;
  ASSERT_EQ(sealed[record_at], 'T');

  struct Case {
    const char* what;
    std::size_t at;      // byte to set
    std::uint8_t value;
    RecordState state;
    bool intact;
  };
  const Case cases[] = {
      {"as written", 0, 0, RecordState::kPresent, true},
      // Bytes after a NUL are a record or damage.
      {"no magic", record_at, 'X', RecordState::kDamaged, true},
      // Read by its version-1 fields, which the checksum covers with the version.
      {"the version turned into 2", record_at + 2, 2, RecordState::kPresent, false},
      {"version 0", record_at + 2, 0, RecordState::kDamaged, true},
      {"L not matching the flags", record_at + 3, 24, RecordState::kDamaged, true},
      {"an unknown flag", record_at + 4, 0x0F, RecordState::kDamaged, true},
      {"flags without permissions", record_at + 4, 0x03, RecordState::kDamaged, true},
      {"a changed time", record_at + 5 + 12, 0x55, RecordState::kPresent, false},
      {"a changed content checksum", record_at + 5, 0x55, RecordState::kPresent, false},
      {"a changed name byte", 11, 'g', RecordState::kPresent, false},
      {"a changed method", sealed.size() - 2, 1, RecordState::kPresent, false},
      // The text's NUL turned into a byte: the text runs on, and the record
      // at the field's end is no longer right behind it.
      {"the dir's NUL lost", record_at - 1, 'x', RecordState::kDamaged, true},
      {"a NUL inside dir", record_at - 2, 0, RecordState::kDamaged, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> bytes = sealed;
    if (c.at != 0) bytes[c.at] = c.value;
    EntryHeader read;
    const HeaderStatus status = ParseEntryHeader(bytes.data(), bytes.size(), read);
    if (std::string(c.what) == "the dir's NUL lost") {
      // Unless the record itself holds a zero byte the text has no end.
      if (status != HeaderStatus::kOk) continue;
    }
    ASSERT_EQ(status, HeaderStatus::kOk);
    EXPECT_EQ(read.record.state, c.state);
    EXPECT_EQ(read.record.header_intact, c.intact);
    // Switched off, the reader sees the texts only.
    EntryHeader bare;
    ASSERT_EQ(ParseEntryHeader(bytes.data(), bytes.size(), bare, false), HeaderStatus::kOk);
    EXPECT_EQ(bare.record.state, RecordState::kAbsent);
    EXPECT_EQ(bare.uncompressed_size, read.uncompressed_size);
  }
}

// A text that happens to end in bytes shaped like a record, with nothing
// after its NUL, is only a text; the same bytes behind a text's NUL are a
// record whose text lost its end.
TEST(EntryRecord, TextsShapedLikeRecords) {
  const std::string shaped = std::string("aTX\x01\x05\x04\x01\x02\x03", 9);  // + NUL: a 9-byte record
  EntryHeader header;
  header.name = "f";
  header.dir = "bc" + shaped;
  const std::vector<std::uint8_t> plain = SerializeEntryHeader(header);
  EntryHeader read;
  ASSERT_EQ(ParseEntryHeader(plain.data(), plain.size(), read), HeaderStatus::kOk);
  EXPECT_EQ(read.record.state, RecordState::kAbsent);
  EXPECT_EQ(read.dir, "bc" + shaped);
  // A NUL inside the same text: bytes follow it, and the field still ends in
  // the record shape.
  std::vector<std::uint8_t> cut = plain;
  cut[9 + 2 + 2 + 2 + 1] = 0;  // the "c"
  ASSERT_EQ(ParseEntryHeader(cut.data(), cut.size(), read), HeaderStatus::kOk);
  EXPECT_EQ(read.record.state, RecordState::kDamaged);
}

// Writes `files` (relative path to bytes) into `dir`, adds them with
// `switches` as `a <switches> <archive> <paths...>` run in `dir`.
void AddFiles(const std::string& dir, const Tree& files, const Strings& switches, const std::string& archive) {
  WriteTree(dir, files);
  Strings arguments = {"a"};
  arguments.insert(arguments.end(), switches.begin(), switches.end());
  arguments.push_back(archive);
  for (const auto& entry : files) arguments.push_back(entry.first);
  const RunResult run = RunTessarca(dir, arguments);
  ASSERT_EQ(run.exit_code, 0) << run.out;
}

struct DecodedEntry {
  std::string path;
  std::string bytes;
};

// Decodes every entry of an archive into memory, as x and t do, the entries
// found by the test support's walk. False when anything is found damaged.
// With `read_record` false, headers are read as by a reader that ends texts
// at their NUL and knows nothing else.
bool DecodeArchive(const std::string& archive_path, std::vector<DecodedEntry>& entries, EntryDecoder& run,
                   bool read_record = true) {
  entries.clear();
  const std::string archive = ReadWholeFile(archive_path);
  std::string problem;
  const std::vector<StoredEntry> stored = WalkEntries(archive, problem);
  if (!problem.empty()) return false;
  for (const StoredEntry& e : stored) {
    EntryHeader h;
    const auto* data = reinterpret_cast<const std::uint8_t*>(archive.data()) + e.offset;
    if (ParseEntryHeader(data, e.entry_size, h, read_record) != HeaderStatus::kOk) return false;
    MemoryInput input{data + h.header_length, static_cast<std::size_t>(e.entry_size - h.header_length)};
    std::vector<std::uint8_t> bytes;
    const ByteSink sink = MemorySink(bytes);
    const DecodeResult result = DecodeEntry(run, h, MemorySource(input), input.size, &sink);
    if (result.status != DecodeStatus::kOk) return false;
    entries.push_back({StoredPath(h), AsText(bytes)});
  }
  return true;
}

std::vector<DecodedEntry> AsEntries(const Tree& files) {
  std::vector<DecodedEntry> entries;
  for (const auto& [path, bytes] : files) entries.push_back({path, bytes});
  return entries;
}

bool operator==(const DecodedEntry& a, const DecodedEntry& b) { return a.path == b.path && a.bytes == b.bytes; }

void PrintTo(const DecodedEntry& e, std::ostream* out) { *out << e.path << " (" << e.bytes.size() << " bytes)"; }

// Every single-bit flip in an archive of entries with records is found, or
// leaves every path and byte as it was (a flip in the record's magic or
// version may turn it into padding, which is harmless when the rest is
// right). One archive of each kind: text, a planar image, a record after
// the name, solid.
TEST(EntryRecord, EveryBitFlipIsFoundOrHarmless) {
  const ScratchDir scratch;
  const Tree files = {{"a.txt", AsText(WordText(3, 150))}, {"p.bmp", AsText(Bitmap24(4, 6, 4))},
                      {std::string(235, 'd') + "/n.txt", "tiny"}};
  struct Kind {
    std::string file;
    Strings switches;
  };
  const Kind kinds[] = {{"a.txt", {}}, {"p.bmp", {}}, {std::string(235, 'd') + "/n.txt", {}}, {"a.txt", {"-s"}}};
  auto run = std::make_unique<EntryDecoder>();
  int index = 0;
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.file.substr(kind.file.size() - 5) + (kind.switches.empty() ? "" : " solid"));
    if (kWindows && kind.file.size() > 200) continue;  // beyond the path length Windows takes
    const std::string dir = scratch / std::to_string(index++);
    const Tree one = {{kind.file, files.at(kind.file)}};
    AddFiles(dir, one, kind.switches, "arc");
    const std::string original = ReadWholeFile(dir + "/arc");
    const auto stored = ReadEntries(original);
    ASSERT_EQ(stored.size(), 1u);
    ASSERT_NE(stored[0].record_offset, 0u);
    std::vector<DecodedEntry> decoded;
    ASSERT_TRUE(DecodeArchive(dir + "/arc", decoded, *run));
    ASSERT_EQ(decoded, AsEntries(one));
    int found = 0;
    for (std::uint64_t at = 0; at < original.size(); ++at) {
      for (int bit = 0; bit < 8; ++bit) {
        std::string flipped = original;
        FlipBit(flipped, at, bit);
        WriteFile(dir + "/flipped", flipped);
        if (!DecodeArchive(dir + "/flipped", decoded, *run)) {
          ++found;
          continue;
        }
        EXPECT_EQ(decoded, AsEntries(one)) << "byte " << at << " bit " << bit << " passes with other output";
        // Bytes that no reader needs: the record's magic and version (a
        // flip there makes padding or a later record), the coder's first
        // byte, which is always 0, and the last few bytes of its flush.
        const std::uint64_t record = stored[0].record_offset;
        const std::uint64_t stream = stored[0].header_bytes;
        const bool unread = (at >= record && at < record + 3) || at == stream || at + 8 >= original.size();
        EXPECT_TRUE(unread) << "byte " << at << " bit " << bit << " passes unnoticed";
      }
    }
    EXPECT_GE(found, static_cast<int>(original.size() * 8 - 24 - 8 - 64));
  }
}

// An archive with records decodes to the same bytes through a reader that
// ends texts at their first NUL and ignores what follows.
TEST(EntryRecord, ReadersWithoutRecordsDecodeTheSameBytes) {
  const ScratchDir scratch;
  const Tree files = {{"a.txt", AsText(WordText(1, 20000))},
                      {"b.bin", AsText(RandomBytes(2, 3000))},
                      {"img/p.bmp", AsText(Bitmap24(3, 40, 30))},
                      {"empty", ""}};
  Tree with_long_dir = files;
  if (!kWindows) with_long_dir[std::string(240, 'd') + "/long.txt"] = AsText(WordText(4, 500));
  for (const Strings& switches : {Strings{}, Strings{"-s"}, Strings{"-m1"}}) {
    SCOPED_TRACE(switches.empty() ? "default" : switches[0]);
    const std::string dir = scratch / (switches.empty() ? "plain" : switches[0].substr(1));
    AddFiles(dir, with_long_dir, switches, "arc");
    for (const StoredEntry& e : ReadEntriesOf(dir + "/arc")) EXPECT_NE(e.record_offset, 0u) << e.name;
    std::vector<DecodedEntry> bare;
    auto run = std::make_unique<EntryDecoder>();
    ASSERT_TRUE(DecodeArchive(dir + "/arc", bare, *run, false));
    std::vector<DecodedEntry> expected;
    for (const auto& [path, bytes] : with_long_dir) expected.push_back({path, bytes});
    std::sort(bare.begin(), bare.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    EXPECT_EQ(bare, expected);
  }
}

class Integrity : public EndToEnd {};

// An 8 × 6 BMP of 24-bit ramps, 198 bytes: coded as planar bytes.
std::string SmallBitmap() {
  const int width = 8;
  const int height = 6;
  const int row = (width * 3 + 3) & ~3;
  std::string pixels;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      pixels += static_cast<char>(x * 10);
      pixels += static_cast<char>(y * 15);
      pixels += static_cast<char>((x + y) * 7);
    }
    pixels.append(static_cast<std::size_t>(row - width * 3), '\0');
  }
  std::string bmp = "BM" + std::string(52, '\0') + pixels;
  PutLittleEndian(bmp, 2, 4, bmp.size());
  PutLittleEndian(bmp, 10, 4, 54);
  PutLittleEndian(bmp, 14, 4, 40);
  PutLittleEndian(bmp, 18, 4, width);
  PutLittleEndian(bmp, 22, 4, height);
  PutLittleEndian(bmp, 26, 2, 1);
  PutLittleEndian(bmp, 28, 2, 24);
  return bmp;
}

// Damage that only the checksums find: with a record every row is a damaged
// entry for t and x; the same damage in a plain archive passes as today.
TEST_F(Integrity, DamageFoundWithRecordsOnly) {
  const Tree files = {{"p.bmp", SmallBitmap()}};
  struct Row {
    const char* what;
    // The byte to flip, from the entry's fields.
    std::uint64_t (*at)(const StoredEntry&);
    int bit;
    bool plain_passes;  // a plain archive reports it OK (and extracts other bytes)
    bool in_header;     // with a record, found before anything is made for the entry
  };
  const Row rows[] = {
      {"the content stream", [](const StoredEntry& e) { return e.offset + e.header_bytes + 1; }, 0, true, false},
      {"the last byte of the stream", [](const StoredEntry& e) { return e.offset + e.entry_size - 1; }, 7, true,
       false},
      {"filter", [](const StoredEntry& e) { return e.fixed_offset + 8; }, 0, true, true},
      // The planar decoder notices a wrong image width by itself.
      {"row_width", [](const StoredEntry& e) { return e.fixed_offset + 21; }, 0, false, true},
      {"the name", [](const StoredEntry& e) { return e.name_length_offset + 2; }, 0, true, true},
  };
  for (const bool plain : {false, true}) {
    const std::string dir = In(plain ? "plain" : "records");
    AddFiles(dir, files, plain ? Strings{"-p"} : Strings{}, "arc");
    const std::string original = ReadWholeFile(dir + "/arc");
    const StoredEntry entry = ReadEntries(original).at(0);
    ASSERT_EQ(ListedPaths(RunTessarca(dir, {"l", "-v", "arc"}).out).at(0).substr(33, 4), "plan");
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.what) + (plain ? " plain" : ""));
      std::string bytes = original;
      FlipBit(bytes, row.at(entry), row.bit);
      WriteFile(dir + "/bad", bytes);
      const std::string stored = ReadEntries(bytes).at(0).dir + ReadEntries(bytes).at(0).name;
      const RunResult test = RunTessarca(dir, {"t", "bad"});
      // A file already at the entry's path is replaced only by an entry
      // whose header could be trusted.
      WriteFile(dir + "/out/" + stored, "kept");
      const RunResult extract = RunTessarca(dir, {"x", "bad", "out"});
      if (plain && row.plain_passes) {
        EXPECT_EQ(test.exit_code, 0) << test.out;
        EXPECT_TRUE(test.out.ends_with(" 1 entries OK, 0 damaged \n 1 entries had no checksum \n")) << test.out;
        EXPECT_EQ(extract.exit_code, 0) << extract.out;
        EXPECT_FALSE(Contains(extract.out, "Error:")) << extract.out;
        EXPECT_NE(ReadTree(dir + "/out"), files);
      } else {
        EXPECT_EQ(test.exit_code, 1) << test.out;
        EXPECT_TRUE(Contains(test.out, "Error: damaged entry " + stored + "\n 0 entries OK, 1 damaged \n")) << test.out;
        EXPECT_EQ(extract.exit_code, 1) << extract.out;
        EXPECT_TRUE(Contains(extract.out, "Error: damaged entry " + stored + "\n")) << extract.out;
        if (!plain && row.in_header) {
          EXPECT_EQ(ReadWholeFile(dir + "/out/" + stored), "kept");
        }
      }
      fs::remove_all(dir + "/out");
    }
  }
}

// Times and permission bits come back on x, less the umask, never the
// set-user-ID, set-group-ID or sticky bits, for solid and non-solid
// archives; a plain archive and a damaged entry leave today's defaults.
TEST_F(Integrity, TimesAndPermissionsRoundTrip) {
  struct File {
    std::string path;
    fs::perms perms;  // as set before adding (Windows keeps only the write bits)
    std::int64_t seconds;
  };
  const File files[] = {
      {"run.sh", fs::perms(0755), 946684800},             // 2000-01-01
      {"d/secret", fs::perms(0600), 1234567890},
      {"ro.txt", fs::perms(0444), 1600000000},
      {"d/e/odd", fs::perms(06777) , 86400},              // set-id bits are never restored
      {"old", fs::perms(0644), -86400 * 365},              // before 1970
  };
  // The C runtime under std::filesystem sets no time before 1970 on Windows.
  const std::size_t count = kWindows ? std::size(files) - 1 : std::size(files);
  const std::uint32_t mask = FileCreationMask();
  const auto expected_perms = [&](fs::perms set) {
    if (kWindows) return (set & fs::perms::owner_write) == fs::perms::none ? fs::perms(0444) : fs::perms(0666);
    return fs::perms(static_cast<unsigned>(set) & 0777 & ~mask);
  };
  for (const std::string mode : {"", "-s", "-p"}) {
    SCOPED_TRACE(mode);
    const std::string src = In("src" + mode);
    for (const File& f : std::span(files, count)) {
      WriteFile(src + "/" + f.path, f.path + " bytes");
      fs::last_write_time(src + "/" + f.path, Moment(f.seconds));
      fs::permissions(src + "/" + f.path, f.perms);
    }
    Strings add = {"a", "-r"};
    if (!mode.empty()) add.push_back(mode);
    add.insert(add.end(), {"../arc" + mode, "*"});
    ASSERT_EQ(RunTessarca(src, add).exit_code, 0);
    const RunResult run = Run({"x", "arc" + mode, "out" + mode});
    ASSERT_EQ(run.exit_code, 0) << run.out;
    for (const File& f : std::span(files, count)) {
      SCOPED_TRACE(f.path);
      const std::string out = In("out" + mode + "/" + f.path);
      EXPECT_EQ(ReadWholeFile(out), f.path + " bytes");
      if (mode == "-p") {
        EXPECT_NE(fs::last_write_time(out), Moment(f.seconds));
        EXPECT_EQ(fs::status(out).permissions() & fs::perms(0111), fs::perms::none);
      } else {
        EXPECT_EQ(fs::last_write_time(out), Moment(f.seconds));
        EXPECT_EQ(fs::status(out).permissions(), expected_perms(f.perms));
      }
    }
  }
  // An entry that decodes but fails its content checksum gets nothing it
  // stored (the header checksum made right again, so that only the content
  // check can find it).
  std::string bytes = ReadWholeFile(In("arc"));
  const StoredEntry first = ReadEntries(bytes).at(0);
  EntryHeader header;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  ASSERT_EQ(ParseEntryHeader(data + first.offset, first.entry_size, header), HeaderStatus::kOk);
  const std::int64_t stored_time = header.record.modification_time;
  header.record.content_checksum ^= 1;
  SealEntryHeader(header);
  bytes.replace(first.offset, first.header_bytes, AsText(SerializeEntryHeader(header)));
  WriteFile(In("bad"), bytes);
  const RunResult run = Run({"x", "bad", "damaged", first.name});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(Contains(run.out, "Error: damaged entry " + first.dir + first.name + "\n")) << run.out;
  const std::string out = In("damaged/" + first.dir + first.name);
  if (fs::exists(out)) {
    EXPECT_NE(fs::last_write_time(out), Moment(stored_time / 1000000000));
  }
}

// An entry whose texts are UTF-8 beyond ASCII says so (flag bit 4, so its
// record is version 2); plain ASCII and texts that are no UTF-8 keep a
// version-1 record without the mark.
TEST_F(Integrity, UtfEightNamesAreMarked) {
  struct Case {
    std::string dir, name;
    bool marked;
  };
  const Case cases[] = {
      {"", "plain.txt", false},
      {"", "caf\xc3\xa9.txt", true},
      {"\xc3\xa9t\xc3\xa9/", "plain.txt", true},
      {"", "caf\xe9.txt", false},                    // an 8-bit name
      {"\xc3\xa9t\xc3\xa9/", "caf\xe9.txt", false},  // one text is no UTF-8
  };
  for (const Case& c : cases) {
    if (kWindows && !c.marked && !IsAscii(c.name)) continue;  // no such name on Windows
    SCOPED_TRACE(c.dir + c.name);
    fs::remove_all(In("src"));
    fs::remove(In("arc"));
    // A wildcard, so that no argument beyond ASCII goes through a command line.
    WriteTree(In("src"), {{c.dir + c.name, "bytes"}});
    ASSERT_EQ(RunTessarca(In("src"), {"a", "-r", "../arc", "*"}).exit_code, 0);
    const std::string archive = ReadWholeFile(In("arc"));
    const auto entries = ReadEntries(archive);
    ASSERT_EQ(entries.size(), 1u);
    ASSERT_NE(entries[0].record_offset, 0u);
    const auto version = static_cast<unsigned char>(archive[entries[0].record_offset + 2]);
    const auto flags = static_cast<unsigned char>(archive[entries[0].record_offset + 4]);
    EXPECT_EQ(version, c.marked ? 2 : 1);
    EXPECT_EQ(flags, c.marked ? kRecordAllFields | kRecordUtf8 : kRecordAllFields);
    const RunResult test = Run({"t", "arc"});
    EXPECT_EQ(test.exit_code, 0) << test.out;
    fs::remove_all(In("out"));
    ASSERT_EQ(Run({"x", "arc", "out"}).exit_code, 0);
    EXPECT_EQ(ReadWholeFile(In("out/" + c.dir + c.name)), "bytes");
  }
}

// The record goes after the name when the directory is long, and an entry
// whose texts leave no room has none: l -v marks it, t counts it.
TEST_F(Integrity, RecordAfterNameOrNone) {
  if (kWindows) GTEST_SKIP() << "paths beyond 260 bytes";
  const std::string long_dir = std::string(120, 'a') + "/" + std::string(120, 'b');  // 241 with its separator
  const std::string longer_dir = std::string(125, 'c') + "/" + std::string(125, 'd');
  const Tree files = {{"short/f.txt", "short"},
                      {long_dir + "/n.txt", "after the name"},
                      {longer_dir + "/" + std::string(250, 'n'), "no room"}};
  AddFiles(In("src"), files, {"-r"}, "../arc");
  const auto entries = ReadEntriesOf(In("arc"));
  ASSERT_EQ(entries.size(), 3u);
  std::map<std::string, const StoredEntry*> by_name;
  for (const StoredEntry& e : entries) by_name[e.name] = &e;
  const StoredEntry& in_dir = *by_name.at("f.txt");
  const StoredEntry& in_name = *by_name.at("n.txt");
  const StoredEntry& none = *by_name.at(std::string(250, 'n'));
  EXPECT_EQ(in_dir.record_offset, in_dir.dir_length_offset + 2 + in_dir.dir.size() + 1);
  EXPECT_EQ(in_name.record_offset, in_name.name_length_offset + 2 + in_name.name.size() + 1);
  EXPECT_EQ(none.record_offset, 0u);
  EXPECT_EQ(none.header_bytes, 40 + none.dir.size() + 1 + none.name.size() + 1);

  const RunResult list = Run({"l", "-v", "arc"});
  for (const std::string& line : ListedPaths(list.out)) {
    const bool unchecked = line.ends_with(std::string(250, 'n')) || line.ends_with("total");
    EXPECT_EQ(line.substr(59, 1), unchecked && !line.ends_with("total") ? "!" : " ") << line;
  }
  const RunResult test = Run({"t", "arc"});
  EXPECT_EQ(test.exit_code, 0);
  EXPECT_TRUE(test.out.ends_with(" 3 entries OK, 0 damaged \n 1 entries had no checksum \n")) << test.out;
  ASSERT_EQ(Run({"x", "arc", "out"}).exit_code, 0);
  EXPECT_EQ(ReadTree(In("out")), files);
}

// Entries with and without records in one archive (a plain run, then a
// default one appending), and a record of a later version, which reads as
// absent: everything extracts, only t and l -v tell the difference.
TEST_F(Integrity, MixedAndLaterRecords) {
  AddFiles(In("src"), {{"old.txt", "written plain"}}, {"-p"}, "../arc");
  AddFiles(In("src"), {{"new.txt", "written with a record"}}, {}, "../arc");
  std::string bytes = ReadWholeFile(In("arc"));
  const auto entries = ReadEntries(bytes);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].record_offset, 0u);
  ASSERT_NE(entries[1].record_offset, 0u);
  RunResult test = Run({"t", "arc"});
  EXPECT_EQ(test.exit_code, 0);
  EXPECT_TRUE(test.out.ends_with(" 2 entries OK, 0 damaged \n 1 entries had no checksum \n")) << test.out;

  // A later version: version 1's fields first, then one it adds (flag bit
  // 5), which this reader steps over; the checksums still hold.
  std::string later = bytes;
  WithLaterRecordField(later, entries[1], '\x07');
  WriteFile(In("later"), later);
  test = Run({"t", "later"});
  EXPECT_EQ(test.exit_code, 0);
  EXPECT_TRUE(test.out.ends_with(" 2 entries OK, 0 damaged \n 1 entries had no checksum \n")) << test.out;
  const RunResult list = Run({"l", "-v", "later"});
  const Strings lines = ListedPaths(list.out);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].substr(39, 21).back(), ' ') << lines[1];
  ASSERT_EQ(Run({"x", "later", "out"}).exit_code, 0);
  EXPECT_EQ(ReadTree(In("out")), (Tree{{"old.txt", "written plain"}, {"new.txt", "written with a record"}}));
  // The same bytes under version 1, which has no such field, are damage.
  later[entries[1].record_offset + 2] = 1;
  ResealHeader(later, ReadEntries(later)[1]);
  WriteFile(In("later1"), later);
  test = Run({"t", "later1"});
  EXPECT_EQ(test.exit_code, 1);
  EXPECT_TRUE(test.out.ends_with("Error: damaged entry new.txt\n 1 entries OK, 1 damaged \n"
                                 " 1 entries had no checksum \n"))
      << test.out;

  bytes[entries[1].record_offset + 2] = 1;
  bytes[entries[1].record_offset + 4] |= 0x10;  // a flag nobody knows
  WriteFile(In("unknown"), bytes);
  test = Run({"t", "unknown"});
  EXPECT_EQ(test.exit_code, 1);
  EXPECT_TRUE(test.out.ends_with("Error: damaged entry new.txt\n 1 entries OK, 1 damaged \n"
                                 " 1 entries had no checksum \n"))
      << test.out;
}

// l -v: one line per entry, the totals, the count; l without -v unchanged;
// l takes the switches of x.
TEST_F(Integrity, ListingWithSizes) {
  const Tree files = {{"empty", ""}, {"t.txt", AsText(WordText(9, 5000))}, {"p.bmp", AsText(Bitmap24(9, 24, 16))}};
  WriteTree(In("src"), files);
  for (const auto& [path, bytes] : files) fs::last_write_time(In("src/" + path), Moment(1583298367));
  ASSERT_EQ(RunTessarca(In("src"), {"a", "-m1", "../arc", "empty", "t.txt", "p.bmp"}).exit_code, 0);
  ASSERT_EQ(RunTessarca(In("src"), {"a", "-s", "-p", "../solid", "t.txt"}).exit_code, 0);
  LocalTime local;
  ASSERT_TRUE(ToLocalTime(1583298367, local));
  char when[32];
  std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d:%02d", local.year, local.month, local.day, local.hour,
                local.minute, local.second);
  const auto entries = ReadEntriesOf(In("arc"));
  ASSERT_EQ(entries.size(), 3u);
  std::map<std::string, std::uint64_t> stored;
  for (const StoredEntry& e : entries) stored[e.name] = e.entry_size;
  const auto column = [](std::uint64_t v) {
    std::string text = std::to_string(v);
    return std::string(12 - text.size(), ' ') + text;
  };
  const RunResult run = Run({"l", "-v", "arc"});
  EXPECT_EQ(run.exit_code, 0);
  const std::string heading = kBanner + "Archive List ... " + In("arc") + " \n";
  const double t_ratio = 5000.0 / static_cast<double>(stored["t.txt"]);
  const double p_ratio = static_cast<double>(files.at("p.bmp").size()) / static_cast<double>(stored["p.bmp"]);
  const std::uint64_t total_stored = stored["empty"] + stored["t.txt"] + stored["p.bmp"];
  const std::uint64_t total_size = 5000 + files.at("p.bmp").size();
  char ratio[3][16];
  std::snprintf(ratio[0], sizeof ratio[0], "%6.2f", t_ratio);
  std::snprintf(ratio[1], sizeof ratio[1], "%6.2f", p_ratio);
  std::snprintf(ratio[2], sizeof ratio[2], "%6.2f", static_cast<double>(total_size) / total_stored);
  // The add order sorts by extension, the whole name standing for a missing one.
  EXPECT_EQ(run.out, heading + column(files.at("p.bmp").size()) + " " + column(stored["p.bmp"]) + " " + ratio[1] +
                         " plan  " + when + "   p.bmp\n" + column(0) + " " + column(stored["empty"]) +
                         "   0.00 m1    " + when + "   empty\n" + column(5000) + " " + column(stored["t.txt"]) + " " +
                         ratio[0] + " m1    " + when + "   t.txt\n" + column(total_size) + " " +
                         column(total_stored) + " " + ratio[2] + std::string(29, ' ') + "total\n" +
                         " n.3 files in archive " + In("arc") + "  \n");
  EXPECT_EQ(ListedPaths(Run({"l", "arc"}).out), (Strings{"p.bmp", "empty", "t.txt"}));
  const RunResult solid = Run({"l", "-j2", "-v", "solid", "*.txt"});
  EXPECT_EQ(ListedPaths(solid.out).at(0).substr(33, 30), "m0+s  ------------------- ! t.");
  EXPECT_EQ(Run({"l", "-r", "arc"}).out, kBanner + "\n Unknown option! \nError: unknown switch -r\n");
  if (!kWindows) {
    // The time in a zone the test picks.
    const RunResult utc = RunWith("TZ=UTC0", {"l", "-v", "arc", "t.txt"});
    EXPECT_EQ(ListedPaths(utc.out).at(0).substr(39, 19), "2020-03-04 05:06:07");
  }
}

}  // namespace
}  // namespace tessarca::test
