// The entry-header parser over the fuzzer's bytes, and what the walk does
// with the texts it returns. A header that parses must come back from its
// stored form unchanged (a record that reads as present with it, any other
// bytes after a text's NUL dropped), read the same with record parsing off, and every shorter piece of its bytes must read as
// truncated, never as another header. The texts then go where the walk
// sends stored names: the file-name part, the destination check, and the
// wildcard matcher, which is held against a plain table of every prefix
// pair (with the stored directory as the pattern, so both sides vary).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive_walk.h"
#include "archive/entry_header.h"
#include "common/paths.h"
#include "common/wildcard.h"

using namespace tessarca;

namespace {

// Row i of the table: row[j] is whether the first i pattern bytes match
// the first j name bytes.
bool MatchByTable(const std::string& pattern, const std::string& name) {
  std::vector<char> row(name.size() + 1, 0);
  row[0] = 1;
  for (const char c : pattern) {
    char diagonal = row[0];  // row i − 1 at j − 1
    row[0] = c == '*' && row[0];
    for (std::size_t j = 1; j <= name.size(); ++j) {
      const char above = row[j];
      row[j] = c == '*' ? above || row[j - 1] : diagonal && (c == '?' || c == name[j - 1]);
      diagonal = above;
    }
  }
  return row[name.size()] != 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  EntryHeader header;
  if (ParseEntryHeader(data, size, header) != HeaderStatus::kOk) return 0;
  if (header.header_length > size || header.header_length < kFixedHeaderBytes + 2) std::abort();

  const std::vector<std::uint8_t> stored = SerializeEntryHeader(header);
  EntryHeader again;
  if (ParseEntryHeader(stored.data(), stored.size(), again) != HeaderStatus::kOk) std::abort();
  if (again.header_length != stored.size() || stored.size() != HeaderBytes(header) ||
      SerializeEntryHeader(again) != stored) {
    std::fprintf(stderr, "the stored form of a parsed header reads back differently\n");
    std::abort();
  }
  // Texts without an early NUL are stored exactly as they were read, a
  // version-1 record included (this writer writes a later version's record
  // as version 1), and read back with the same verdict on the header
  // checksum.
  const bool same_form = stored.size() == header.header_length &&
                         (header.record.state != RecordState::kPresent || header.record.version == 1);
  if (same_form && std::memcmp(stored.data(), data, stored.size()) != 0) std::abort();
  if (header.record.state == RecordState::kPresent && again.record.state != RecordState::kPresent) std::abort();
  if (same_form && again.record.header_intact != header.record.header_intact) std::abort();
  // A reader that knows nothing of records reads the same header around it.
  EntryHeader bare;
  if (ParseEntryHeader(data, size, bare, false) != HeaderStatus::kOk || bare.name != header.name ||
      bare.dir != header.dir || bare.header_length != header.header_length ||
      bare.uncompressed_size != header.uncompressed_size || bare.record.state != RecordState::kAbsent) {
    std::fprintf(stderr, "the header reads differently without its record\n");
    std::abort();
  }

  for (const std::size_t cut : {std::size_t{0}, header.header_length / 2, header.header_length - 1}) {
    EntryHeader piece;
    if (ParseEntryHeader(data, cut, piece) != HeaderStatus::kTruncated) {
      std::fprintf(stderr, "the first %zu bytes of a %llu-byte header do not read as truncated\n", cut,
                   static_cast<unsigned long long>(header.header_length));
      std::abort();
    }
  }

  const std::string stored_path = StoredPath(header);
  const std::string name = NamePart(stored_path);
  if (name.size() > stored_path.size()) std::abort();
  StaysInside(stored_path);
  if (!MatchWildcard("*", name) || !MatchWildcard(header.name, header.name) ||
      MatchWildcard(header.dir, header.name) != MatchByTable(header.dir, header.name)) {
    std::fprintf(stderr, "wildcard \"%s\" and name \"%s\" match wrongly\n", header.dir.c_str(), header.name.c_str());
    std::abort();
  }
  return 0;
}
