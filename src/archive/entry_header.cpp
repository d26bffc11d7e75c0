#include "archive/entry_header.h"

#include <cstring>

#include "common/checksum.h"

namespace tessarca {

namespace {

constexpr std::uint8_t kRecordMagic[2] = {0x54, 0x58};  // "TX"
constexpr std::uint8_t kKnownFields = kRecordAllFields | kRecordKind | kRecordUtf8;
constexpr std::uint32_t kRecordLead = 4;             // magic, version and L
constexpr std::uint32_t kHeaderChecksumAt = 5 + 8;   // in the record: after lead, flags, content checksum
constexpr std::uint32_t kChecksummedFrom = 8;        // the header checksum covers the header from `solid` on

// L for `flags`: the flags byte and the fields it names.
std::uint32_t RecordLength(std::uint8_t flags) {
  return 1u + ((flags & kRecordChecksums) ? 12u : 0u) + ((flags & kRecordTime) ? 8u : 0u) +
         ((flags & kRecordPermissions) ? 4u : 0u) + ((flags & kRecordKind) ? 1u : 0u);
}

// The oldest version that has every field `flags` names.
std::uint8_t RecordVersion(std::uint8_t flags) { return (flags & ~kRecordAllFields) != 0 ? 2 : 1; }

template <typename T>
void Put(std::vector<std::uint8_t>& out, T value) {
  for (std::size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

template <typename T>
T GetAt(const std::uint8_t* bytes) {
  T value = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) value |= static_cast<T>(T{bytes[i]} << (8 * i));
  return value;
}

void PutRecord(std::vector<std::uint8_t>& out, const EntryRecord& r) {
  out.insert(out.end(), kRecordMagic, kRecordMagic + 2);
  out.push_back(RecordVersion(r.flags));
  out.push_back(static_cast<std::uint8_t>(RecordLength(r.flags)));
  out.push_back(r.flags);
  if (r.flags & kRecordChecksums) {
    Put(out, r.content_checksum);
    Put(out, r.header_checksum);
  }
  if (r.flags & kRecordTime) Put(out, static_cast<std::uint64_t>(r.modification_time));
  if (r.flags & kRecordPermissions) Put(out, r.permissions);
  if (r.flags & kRecordKind) out.push_back(static_cast<std::uint8_t>(r.kind));
}

void PutText(std::vector<std::uint8_t>& out, const std::string& text, const EntryRecord* record) {
  const std::uint32_t extra = record != nullptr ? RecordBytes(*record) : 0;
  Put<std::uint16_t>(out, static_cast<std::uint16_t>(text.size() + 1 + extra));
  out.insert(out.end(), text.begin(), text.end());
  out.push_back(0);
  if (extra != 0) PutRecord(out, *record);
}

struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  bool short_read = false;

  template <typename T>
  T Get() {
    if (size - at < sizeof(T)) {
      short_read = true;
      at = size;
      return 0;
    }
    const T value = GetAt<T>(data + at);
    at += sizeof(T);
    return value;
  }
};

// A stored field, and its bytes after the text's NUL (offsets in the header).
struct FieldRest {
  std::size_t field_at = 0;
  std::size_t field_size = 0;
  std::size_t at = 0;
  std::size_t size = 0;
};

// A stored text: its length counts the NUL, which must be where it says.
HeaderStatus GetText(Reader& reader, std::string& text, FieldRest& rest) {
  const std::uint16_t length = reader.Get<std::uint16_t>();
  if (reader.short_read) return HeaderStatus::kTruncated;
  if (length == 0 || length > kMaxStoredText + 1) return HeaderStatus::kDamaged;
  if (reader.size - reader.at < length) return HeaderStatus::kTruncated;
  const std::uint8_t* bytes = reader.data + reader.at;
  const void* nul = std::memchr(bytes, 0, length);
  if (nul == nullptr) return HeaderStatus::kDamaged;
  const auto text_size = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - bytes);
  text.assign(reinterpret_cast<const char*>(bytes), text_size);
  rest.field_at = reader.at;
  rest.field_size = length;
  rest.at = reader.at + text_size + 1;
  rest.size = length - text_size - 1;
  reader.at += length;
  return HeaderStatus::kOk;
}

bool StartsWithMagic(const std::uint8_t* bytes, std::size_t size) {
  return size >= 2 && bytes[0] == kRecordMagic[0] && bytes[1] == kRecordMagic[1];
}

// Reads the record in `rest` of `data`. This writer puts a record or nothing
// after a text's NUL, so any other bytes there are damage, and so is a
// record that does not end its field. Every version keeps version 1's fields
// first, at the same offsets, named by flag bits 0 to 2; the bits above
// name fields that follow them in the order of their bits: the kind (bit
// 3), then fields of later versions, which this reader steps over. `checksum_at`
// is set to the header checksum's offset in the header when the record
// holds one.
EntryRecord ReadRecord(const std::uint8_t* data, const FieldRest& rest, RecordField field, std::size_t& checksum_at) {
  EntryRecord record;
  record.field = field;
  if (rest.size == 0) return record;
  const std::uint8_t* r = data + rest.at;
  record.state = RecordState::kDamaged;
  if (!StartsWithMagic(r, rest.size) || rest.size < kRecordLead + 1) return record;
  const std::uint8_t version = r[2];
  const std::uint8_t length = r[3];
  const std::uint8_t flags = r[4];
  const std::uint8_t known = flags & kKnownFields;
  if (version == 0 || rest.size != kRecordLead + length || length < RecordLength(known)) return record;
  // Version 1 has no fields beyond them.
  if (version == 1 && (flags != (flags & kRecordAllFields) || length != RecordLength(known))) return record;
  if ((flags & kRecordKind) && r[4 + RecordLength(known & kRecordAllFields)] > kLastEntryKind) return record;
  record.state = RecordState::kPresent;
  record.version = version;
  record.flags = known;
  std::size_t at = 5;
  if (flags & kRecordChecksums) {
    record.content_checksum = GetAt<std::uint64_t>(r + at);
    record.header_checksum = GetAt<std::uint32_t>(r + at + 8);
    checksum_at = rest.at + kHeaderChecksumAt;
    at += 12;
  }
  if (flags & kRecordTime) {
    record.modification_time = static_cast<std::int64_t>(GetAt<std::uint64_t>(r + at));
    at += 8;
  }
  if (flags & kRecordPermissions) {
    record.permissions = GetAt<std::uint32_t>(r + at);
    at += 4;
  }
  if (flags & kRecordKind) record.kind = static_cast<EntryKind>(r[at]);
  return record;
}

// The header checksum of `bytes` (a whole stored header) with the four bytes
// at `checksum_at` taken as zero.
std::uint32_t HeaderChecksum(std::vector<std::uint8_t> bytes, std::size_t checksum_at) {
  std::memset(bytes.data() + checksum_at, 0, 4);
  return static_cast<std::uint32_t>(ChecksumOf(bytes.data() + kChecksummedFrom, bytes.size() - kChecksummedFrom));
}

bool RecordFits(const std::string& text, std::uint8_t flags) {
  return text.size() + 1 + kRecordLead + RecordLength(flags) <= kMaxStoredText + 1;
}

}  // namespace

std::uint32_t RecordBytes(const EntryRecord& record) {
  return record.state == RecordState::kPresent ? kRecordLead + RecordLength(record.flags) : 0;
}

bool PlaceRecord(EntryHeader& header, std::uint8_t flags, EntryKind kind) {
  header.record = EntryRecord{};
  const std::uint8_t kind_flag = kind == EntryKind::kFile ? 0 : kRecordKind;
  for (const std::uint8_t tried : {flags, kRecordChecksums}) {
    for (const RecordField field : {RecordField::kDir, RecordField::kName}) {
      if (RecordFits(field == RecordField::kDir ? header.dir : header.name, tried | kind_flag)) {
        header.record.state = RecordState::kPresent;
        header.record.field = field;
        header.record.flags = tried | kind_flag;
        header.record.kind = kind;
        return true;
      }
    }
  }
  return kind == EntryKind::kFile;
}

void SealEntryHeader(EntryHeader& header) {
  if (!HasChecksums(header.record)) return;
  const std::size_t text_before = header.record.field == RecordField::kDir
                                      ? 2 + header.name.size() + 1 + 2 + header.dir.size() + 1
                                      : 2 + header.name.size() + 1;
  header.record.header_checksum =
      HeaderChecksum(SerializeEntryHeader(header), kChecksummedFrom + 1 + text_before + kHeaderChecksumAt);
}

std::vector<std::uint8_t> SerializeEntryHeader(const EntryHeader& h) {
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(HeaderBytes(h)));  // some 600 bytes at most
  const bool recorded = h.record.state == RecordState::kPresent;
  Put(out, h.entry_size);
  Put(out, h.solid);
  PutText(out, h.name, recorded && h.record.field == RecordField::kName ? &h.record : nullptr);
  PutText(out, h.dir, recorded && h.record.field == RecordField::kDir ? &h.record : nullptr);
  Put(out, h.uncompressed_size);
  const CodingParameters& p = h.params;
  Put(out, static_cast<std::uint8_t>(p.filter));
  Put(out, p.channels);
  Put(out, p.element_size);
  Put(out, p.lz_enabled);
  Put(out, p.hash_order);
  Put(out, p.match_keys);
  Put(out, p.buffer_size);
  Put(out, p.context_distance_a);
  Put(out, p.context_distance_b);
  Put(out, p.row_width);
  Put(out, p.method);
  return out;
}

HeaderStatus ParseEntryHeader(const std::uint8_t* data, std::size_t size, EntryHeader& h, bool read_record) {
  Reader reader{data, size};
  h.entry_size = reader.Get<std::uint64_t>();
  h.solid = reader.Get<std::uint8_t>();
  if (reader.short_read) return HeaderStatus::kTruncated;
  FieldRest name_rest;
  FieldRest dir_rest;
  if (HeaderStatus status = GetText(reader, h.name, name_rest); status != HeaderStatus::kOk) return status;
  if (HeaderStatus status = GetText(reader, h.dir, dir_rest); status != HeaderStatus::kOk) return status;
  h.uncompressed_size = reader.Get<std::uint64_t>();
  CodingParameters& p = h.params;
  p.filter = static_cast<BlockFilter>(reader.Get<std::uint8_t>());  // any byte: see BlockFilter
  p.channels = reader.Get<std::uint8_t>();
  p.element_size = reader.Get<std::uint8_t>();
  p.lz_enabled = reader.Get<std::uint8_t>();
  p.hash_order = reader.Get<std::uint8_t>();
  p.match_keys = reader.Get<std::uint16_t>();
  p.buffer_size = reader.Get<std::uint32_t>();
  p.context_distance_a = reader.Get<std::uint8_t>();
  p.context_distance_b = reader.Get<std::uint8_t>();
  p.row_width = reader.Get<std::uint32_t>();
  p.method = reader.Get<std::uint16_t>();
  h.header_length = reader.at;
  if (reader.short_read) return HeaderStatus::kTruncated;

  h.record = EntryRecord{};
  if (!read_record) return HeaderStatus::kOk;
  std::size_t checksum_at = 0;
  // The record follows one text or none: bytes after both NULs are damage.
  if (dir_rest.size != 0 && name_rest.size != 0) {
    h.record.state = RecordState::kDamaged;
    return HeaderStatus::kOk;
  }
  h.record = name_rest.size != 0 ? ReadRecord(data, name_rest, RecordField::kName, checksum_at)
                                 : ReadRecord(data, dir_rest, RecordField::kDir, checksum_at);
  if (HasChecksums(h.record)) {
    h.record.header_intact =
        HeaderChecksum(std::vector<std::uint8_t>(data, data + h.header_length), checksum_at) ==
        h.record.header_checksum;
  }
  return HeaderStatus::kOk;
}

}  // namespace tessarca
