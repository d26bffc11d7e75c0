// Writes the seed corpora of the fuzz harnesses: make_seeds <directory>
// fills <directory>/archive_walk (and extract_tree, which takes the same
// archives), round_trip, entry_header, shown_name (and json_entry, which
// takes the same names), switches, lists and exclusions. The seeds
// are small and made here, by the program's own compressor and header
// writer, so that each harness starts from inputs that reach deep: archives
// of every kind (methods 0 and 1, deep parsing, solid, planar images and
// audio, several blocks per file, a solid window that restarts, entries
// with the extension record), cases for every head the round trip can put
// before a file, and headers with long texts, directories and names that
// leave the destination, and with records of each kind.
//
// Blocks are far below the sizes archives use, so that a few kilobytes
// cross block boundaries; the harnesses lower the decoder's smallest
// accepted block size to match.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "archive/add.h"
#include "archive/entry_header.h"
#include "codec/compressor.h"
#include "round_trip_case.h"

namespace {

using namespace tessarca;
using fuzz::Bytes;
using fuzz::FileRecipe;
using fuzz::Shape;

Bytes Text(std::uint32_t seed, std::size_t size) {
  static const char* const kWords[] = {"block", "window", "slot", "entry", "the", "of", "seed", "stream", "a"};
  std::minstd_rand random(seed);
  Bytes out;
  while (out.size() < size) {
    const std::string word = kWords[random() % 9];
    out.insert(out.end(), word.begin(), word.end());
    out.push_back(random() % 7 == 0 ? '\n' : ' ');
  }
  out.resize(size);
  return out;
}

// Calls and jumps with near targets among short opcodes, as compiled code has.
Bytes Code(std::uint32_t seed, std::size_t size) {
  std::minstd_rand random(seed);
  Bytes out;
  while (out.size() < size) {
    const std::uint32_t v = random();
    if (v % 5 == 0) {
      out.push_back(v & 8 ? 0xE8 : 0xE9);
      const std::uint32_t target = (v >> 8) % 4096 - 2048;
      for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(target >> (8 * k)));
    } else {
      out.push_back(static_cast<std::uint8_t>(0x50 + v % 16));
    }
  }
  out.resize(size);
  return out;
}

// Smooth samples: what images and audio look like to the delta filter.
Bytes Samples(std::uint32_t seed, std::size_t size, std::uint32_t stride) {
  std::minstd_rand random(seed);
  Bytes out(size);
  for (std::size_t i = 0; i < size; ++i) {
    out[i] = static_cast<std::uint8_t>((i / stride) * (1 + i % stride) / 3 + random() % 4);
  }
  return out;
}

// `size` bytes of a repeated pattern, then as many again one byte further
// on: with a block of `size`, the second block's matches take their source
// one byte ahead in the previous block.
Bytes ShiftedRepeat(std::uint32_t seed, std::size_t period, std::size_t size) {
  const Bytes pattern = Text(seed, period);
  Bytes out;
  for (std::size_t i = 0; i < size; ++i) out.push_back(pattern[i % period]);
  for (std::size_t i = 0; i < size; ++i) out.push_back(pattern[(i + 1) % period]);
  return out;
}

Bytes WithHead(Shape shape, std::uint16_t parameter, const Bytes& body) {
  Bytes file = fuzz::detail::HeadFor(shape, parameter);
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

struct NamedFile {
  std::string dir;
  std::string name;
  Bytes bytes;
  EntryKind kind = EntryKind::kFile;  // with records: a link's target or a hard link's path as its bytes
};

Bytes TextOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

CompressorSettings Settings(std::uint32_t method, bool deep, bool solid, std::uint32_t buffer_size,
                            std::uint32_t match_keys) {
  CompressorSettings settings;
  settings.method = method;
  settings.deep_parse = deep;
  settings.solid = solid;
  settings.buffer_size = buffer_size;
  settings.match_keys = match_keys;
  return settings;
}

// The archive one add run writes for `files`: each entry its header, with
// the size patched in (and, with `records`, the extension record with both
// checksums), and its coded stream.
Bytes Archive(const CompressorSettings& settings, const std::vector<NamedFile>& files, bool records = false) {
  auto state = std::make_unique<CompressorState>();
  state->settings = settings;
  Bytes archive;
  for (const NamedFile& file : files) {
    MemoryInput input{file.bytes.data(), file.bytes.size()};
    const ByteSource source = MemorySource(input);
    if (!PrepareFile(*state, source, file.bytes.size())) std::exit(1);
    EntryHeader header = HeaderFor(*state, file.name, file.dir, file.bytes.size());
    if (records) {
      PlaceRecord(header, kRecordAllFields, file.kind);
      header.record.modification_time = 1600000000123456789;
      header.record.permissions = 0640;
    }
    Bytes stream;
    state->encoder.coder.sink = MemorySink(stream);
    ResetEncoderOutput(state->encoder.coder);
    CompressBlocks(*state, source);
    header.entry_size = HeaderBytes(header) + stream.size();
    header.record.content_checksum = state->content_checksum;
    SealEntryHeader(header);
    const Bytes stored = SerializeEntryHeader(header);
    archive.insert(archive.end(), stored.begin(), stored.end());
    archive.insert(archive.end(), stream.begin(), stream.end());
  }
  return archive;
}

Bytes Concatenated(Bytes first, const Bytes& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

void Write(const std::filesystem::path& directory, const std::string& name, const Bytes& bytes) {
  std::filesystem::create_directories(directory);
  std::ofstream out(directory / name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "make_seeds: cannot write %s\n", (directory / name).c_str());
    std::exit(1);
  }
}

void WriteArchiveSeeds(const std::filesystem::path& directory) {
  const std::vector<NamedFile> mixed = {{"docs/", "notes.txt", Text(1, 3000)},
                                        {"", "tool.exe", WithHead(Shape::kCode, 0, Code(2, 2500))},
                                        {"", "empty", {}},
                                        {"docs/", "tiny", Text(3, 10)}};
  Write(directory, "method0_blocks", Archive(Settings(0, false, false, 1024, 16), mixed));
  Write(directory, "method1_shifted",
        Archive(Settings(1, false, false, 512, 4), {{"", "shifted", ShiftedRepeat(4, 100, 512)},
                                                    {"", "text", Text(5, 1500)}}));
  Write(directory, "method2_keys256", Archive(Settings(1, true, false, 2048, 256), {{"", "text", Text(6, 5000)}}));
  // The second file does not fit behind the first: the window restarts.
  Write(directory, "solid_method0",
        Archive(Settings(0, false, true, 2048, 16),
                {{"", "a", Text(7, 1500)}, {"", "b", Text(8, 1500)}, {"", "c", Code(9, 300)}}));
  Write(directory, "solid_method2",
        Archive(Settings(1, true, true, 1024, 8),
                {{"", "a", Text(10, 700)}, {"", "b", Text(10, 200)}, {"", "c", Text(11, 900)}}));
  Write(directory, "planar",
        Archive(Settings(0, false, false, 4096, 16),
                {{"", "image.bmp", WithHead(Shape::kBitmap, 30, Samples(12, 1800, 3))},
                 {"", "sound.wav", WithHead(Shape::kWave, 0x1002, Samples(13, 1600, 4))},
                 {"", "image.tga", WithHead(Shape::kTarga, 20, Samples(14, 1200, 3))}}));
  // With records: in dir, after a name when dir is long, and none when
  // neither has room; solid; planar; appended to an archive without them.
  const std::vector<NamedFile> recorded = {{"docs/", "notes.txt", Text(40, 2000)},
                                           {std::string(240, 'd') + "/", "after_name", Text(41, 300)},
                                           {std::string(250, 'e') + "/", std::string(250, 'n'), Text(42, 100)},
                                           {"", "empty", {}}};
  Write(directory, "records_method0", Archive(Settings(0, false, false, 1024, 16), recorded, true));
  Write(directory, "records_solid_method1", Archive(Settings(1, false, true, 2048, 16), recorded, true));
  Write(directory, "records_planar",
        Archive(Settings(0, false, false, 4096, 16),
                {{"", "image.bmp", WithHead(Shape::kBitmap, 30, Samples(43, 1800, 3))},
                 {"", "sound.wav", WithHead(Shape::kWave, 0x1002, Samples(44, 1600, 4))}},
                true));
  Write(directory, "records_appended",
        Concatenated(Archive(Settings(0, false, false, 256, 32), {{"", "first", Text(45, 600)}}),
                     Archive(Settings(1, false, false, 512, 16), {{"", "second", Text(45, 600)}}, true)));
  // A tree kept as it is: links (one below another, one out of the tree),
  // a hard link to a file before it and to one that is not there, and
  // directories (whose stored bits, 0640, let nobody in); plain and solid.
  const std::vector<NamedFile> kept = {{"d/", "file", Text(46, 400)},
                                       {"d/", "link", TextOf("file"), EntryKind::kSymbolicLink},
                                       {"d/", "out", TextOf("/etc"), EntryKind::kSymbolicLink},
                                       {"d/out/", "below", Text(47, 50)},
                                       {"d/", "second", TextOf("d/file"), EntryKind::kHardLink},
                                       {"", "orphan", TextOf("missing"), EntryKind::kHardLink},
                                       {"d/empty/", "", {}, EntryKind::kDirectory},
                                       {"d/", "", {}, EntryKind::kDirectory}};
  Write(directory, "kinds", Archive(Settings(0, false, false, 1024, 16), kept, true));
  Write(directory, "kinds_solid", Archive(Settings(1, false, true, 1024, 16), kept, true));
  // Two runs appending to one archive, the second at a block size archives use.
  Write(directory, "appended",
        Concatenated(Archive(Settings(0, false, false, 256, 32), {{"", "first", Text(15, 600)}}),
                     Archive(Settings(1, false, false, 4u << 20, 16), {{"", "second", Text(15, 600)}})));
}

void WriteRoundTripSeeds(const std::filesystem::path& directory) {
  auto plain = [](std::uint8_t repeat, const Bytes& body) { return FileRecipe{Shape::kPlain, repeat, 0, body}; };
  Write(directory, "method0_files",
        fuzz::WriteRoundTripCase(Settings(0, false, false, 256, 16),
                                 {plain(1, Text(20, 700)), plain(1, {}), plain(1, Text(21, 65))}));
  Write(directory, "method1_repeats",
        fuzz::WriteRoundTripCase(Settings(1, false, false, 128, 4), {plain(9, Text(22, 100))}));
  Write(directory, "method2_solid",
        fuzz::WriteRoundTripCase(Settings(1, true, true, 512, 16),
                                 {plain(2, Text(23, 300)), plain(1, Text(24, 200)), plain(3, Text(23, 250))}));
  // A 28 KB image at a 16 KiB block: the head outgrows the window.
  Write(directory, "bitmap_beyond_block",
        fuzz::WriteRoundTripCase(Settings(0, false, false, 16384, 16),
                                 {FileRecipe{Shape::kBitmap, 28, 100, Samples(25, 1000, 3)}}));
  // Files that shrink while they are read: the rest is coded as zeros, also
  // in an image whose head outgrows the window.
  Write(directory, "files_shrink",
        fuzz::WriteRoundTripCase(Settings(1, false, false, 256, 16),
                                 {plain(3, Text(35, 300)), FileRecipe{Shape::kBitmap, 8, 40, Samples(36, 600, 3)}},
                                 true));
  Write(directory, "wave",
        fuzz::WriteRoundTripCase(Settings(1, false, false, 1024, 16),
                                 {FileRecipe{Shape::kWave, 4, 0x1002, Samples(26, 800, 4)}}));
  Write(directory, "code",
        fuzz::WriteRoundTripCase(Settings(1, false, false, 4096, 32),
                                 {FileRecipe{Shape::kCode, 2, 0, Code(27, 3000)}}));
  Write(directory, "images",
        fuzz::WriteRoundTripCase(Settings(0, false, true, 2048, 16),
                                 {FileRecipe{Shape::kTarga, 2, 16, Samples(28, 900, 3)},
                                  FileRecipe{Shape::kAnymap, 1, 12, Samples(29, 700, 3)},
                                  FileRecipe{Shape::kAnymap, 1, 0x8000 | 40, Samples(30, 700, 1)}}));
  Write(directory, "aiff_and_signatures",
        fuzz::WriteRoundTripCase(Settings(0, false, false, 512, 8),
                                 {FileRecipe{Shape::kAiff, 3, 0x1001, Samples(31, 600, 2)},
                                  FileRecipe{Shape::kSignature, 1, 0, Text(32, 400)},
                                  FileRecipe{Shape::kSignature, 1, 6, Text(33, 400)},
                                  FileRecipe{Shape::kSignature, 1, 7, Samples(34, 400, 1)}}));
}

void WriteHeaderSeeds(const std::filesystem::path& directory) {
  struct Texts {
    const char* seed;
    std::string dir;
    std::string name;
  };
  const Texts cases[] = {
      {"plain", "", "a.txt"},
      {"directories", "docs/sub\\", "Report.PDF"},
      {"longest_texts", std::string(258, 'd') + "/", std::string(259, 'n')},
      {"climbing", "../../", "escape"},
      {"wildcard_dir", "*.t?t", "notes.txt"},
  };
  for (const Texts& texts : cases) {
    EntryHeader header;
    header.dir = texts.dir;
    header.name = texts.name;
    header.uncompressed_size = 1000;
    header.entry_size = HeaderBytes(header) + 100;
    Write(directory, texts.seed, SerializeEntryHeader(header));
  }
  // Records: in dir, after the name, the checksums alone, and a later
  // version with a field this reader does not know.
  const Texts recorded[] = {
      {"record_in_dir", "docs/", "a.txt"},
      {"record_after_name", std::string(240, 'd') + "/", "a.txt"},
      {"record_checksums_only", std::string(240, 'd') + "/", std::string(235, 'n')},
  };
  for (const Texts& texts : recorded) {
    EntryHeader header;
    header.dir = texts.dir;
    header.name = texts.name;
    header.uncompressed_size = 1000;
    PlaceRecord(header, kRecordAllFields);
    header.record.modification_time = -5;
    header.record.permissions = 0755;
    header.record.content_checksum = 0x0123456789abcdef;
    header.entry_size = HeaderBytes(header) + 100;
    SealEntryHeader(header);
    Write(directory, texts.seed, SerializeEntryHeader(header));
  }
  EntryHeader later;
  later.name = "later.txt";
  later.uncompressed_size = 10;
  Bytes stored = SerializeEntryHeader(later);
  const Bytes record = {0x54, 0x58, 2, 6, 0x21, 1, 2, 3, 4, 5};  // version 2: read as absent
  const std::size_t dir_at = 9 + 2 + later.name.size() + 1;
  stored[dir_at] = static_cast<std::uint8_t>(1 + record.size());
  stored.insert(stored.begin() + static_cast<std::ptrdiff_t>(dir_at + 3), record.begin(), record.end());
  Write(directory, "record_later_version", stored);
}

// Names as stored paths: control bytes, escape sequences, UTF-8 of every
// length, and bytes that are no UTF-8 (shown_name).
void WriteNameSeeds(const std::filesystem::path& directory) {
  const std::pair<const char*, std::string> names[] = {
      {"plain", "docs/a.txt"},
      {"controls", "a\nb\tc\x1b[31md\x7f"},
      {"utf8", "caf\xc3\xa9 \xe6\x96\x87 \xf0\x9f\x98\x80"},
      {"not_utf8", "\xff\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80" "caf\xc3"},
  };
  for (const auto& [seed, name] : names) Write(directory, seed, Bytes(name.begin(), name.end()));
}

// Switch arguments, separated by NUL bytes (switches).
void WriteSwitchSeeds(const std::filesystem::path& directory) {
  using namespace std::string_literals;  // "..."s keeps the NULs inside
  const std::pair<const char*, std::string> lines[] = {
      {"add", "-rsv\0-m1r\0-C7\0-b8x\0arc"s},
      {"values", "-mcr\0-j12x\0-jv\0-p"s},
      {"extract", "-vi*.TXT\0-J64\0arc\0-v"s},
      {"unknown", "-\0-j0\0-q"s},
      {"lists", "-0\0-i@list\0-x*.o\0-X@-\0--json\0arc"s},
  };
  for (const auto& [seed, line] : lines) Write(directory, seed, Bytes(line.begin(), line.end()));
}

}  // namespace

// Lists: a first byte that picks lines (even) or NUL-separated items (odd),
// then the list's bytes (lists).
void WriteListSeeds(const std::filesystem::path& directory) {
  using namespace std::string_literals;
  const std::pair<const char*, std::string> lists[] = {
      {"lines", "\0a.txt\r\nsub/b c.txt\n\n*.o\r\r\nlast"s},
      {"marked", "\0\xEF\xBB\xBFone\ntwo\r\n"s},
      {"utf16", "\0\xFF\xFEo\0n\0"s},
      {"nul_separated", "\1./a\nb\0./c\r\n\0\0./d"s},
  };
  for (const auto& [seed, list] : lists) Write(directory, seed, Bytes(list.begin(), list.end()));
}

// Exclusions: a first byte (bit 0 folds case, bit 1 makes the path a
// directory's), the pattern, a NUL, the stored path (exclusions).
void WriteExclusionSeeds(const std::filesystem::path& directory) {
  using namespace std::string_literals;
  const std::pair<const char*, std::string> rows[] = {
      {"name", "\0*.o\0src/build/x.o"s},
      {"directory", "\2.git/\0repo/.git"s},
      {"below", "\1BUILD\\\0src\\build//a.c"s},
      {"path", "\0src/*/gen\0src/a/b/gen/x"s},
  };
  for (const auto& [seed, row] : rows) Write(directory, seed, Bytes(row.begin(), row.end()));
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds <directory>\n");
    return 2;
  }
  const std::filesystem::path root = argv[1];
  WriteArchiveSeeds(root / "archive_walk");
  WriteArchiveSeeds(root / "extract_tree");
  WriteRoundTripSeeds(root / "round_trip");
  WriteHeaderSeeds(root / "entry_header");
  WriteNameSeeds(root / "shown_name");
  WriteSwitchSeeds(root / "switches");
  WriteListSeeds(root / "lists");
  WriteNameSeeds(root / "json_entry");
  WriteExclusionSeeds(root / "exclusions");
  return 0;
}
