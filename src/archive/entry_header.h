#pragma once
// The archive layer (src/archive/): the entry header and its checks, the
// archive walk, adding, extraction, test and listing, reported to the caller
// as events (events.h); it prints nothing. It uses src/codec/, src/engine/,
// src/common/ and src/platform/.
//
// The archive is a plain sequence of entries: no archive header, no index, no
// end marker. Each entry is an `EntryHeader` followed by its coded stream;
// `entry_size` (the first eight bytes) says where the next entry begins.
// Integers are little-endian, with no padding; `name` and `dir` are stored
// with their terminating NUL, which their lengths count.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "codec/coding_parameters.h"

namespace tessarca {

inline constexpr std::uint32_t kFixedHeaderBytes = 40;  // header size without name and dir
inline constexpr std::uint32_t kMaxStoredText = 259;    // name or dir, without the NUL

// The extension record. Readers of the format end each stored text at its
// first NUL, so this writer puts a record after the NUL of `dir` (or, when
// `dir` is too long, of `name`), inside the field's stored length: "TX",
// version 1, L (the bytes after it), flags, then the fields the flags name,
// in this order. Readers that know nothing of it decode the entry as before.
inline constexpr std::uint8_t kRecordChecksums = 1;    // content checksum (8 bytes), header checksum (4)
inline constexpr std::uint8_t kRecordTime = 2;         // modification time (8): signed ns since 1970 UTC
inline constexpr std::uint8_t kRecordPermissions = 4;  // permission bits (4), at most 07777
inline constexpr std::uint8_t kRecordAllFields = kRecordChecksums | kRecordTime | kRecordPermissions;
// Version 2 adds fields after version 1's, named by the flag bits above
// them. It is written only where one of them is needed, so that a regular
// file's record stays version 1, byte for byte.
inline constexpr std::uint8_t kRecordKind = 8;  // the entry's kind (1 byte), when it is no regular file
inline constexpr std::uint8_t kRecordUtf8 = 16;  // no bytes: the entry's texts are UTF-8 (set only
                                                 // when one of them is not plain ASCII)

// What an entry stands for. A link's target text (for a hard link, the
// stored path of the entry it links to) is the entry's content; a directory
// entry has an empty name, a `dir` ending with a separator, and no bytes.
enum class EntryKind : std::uint8_t { kFile = 0, kSymbolicLink = 1, kHardLink = 2, kDirectory = 3 };
inline constexpr std::uint8_t kLastEntryKind = 3;

enum class RecordState : std::uint8_t {
  kAbsent,   // none: nothing follows either text's NUL (a plain entry)
  kPresent,  // a record; `flags` says which of version 1's fields it holds
  kDamaged,  // bytes after a text's NUL that are no well-formed record: not "TX", version 0
             // (which no writer uses), a length that does not end the field or is shorter
             // than the fields its flags name, a version-1 record with a flag of a later
             // version, a kind this reader does not know, or bytes after both texts' NULs
};

enum class RecordField : std::uint8_t { kDir, kName };

struct EntryRecord {
  RecordState state = RecordState::kAbsent;
  RecordField field = RecordField::kDir;  // the text it follows
  std::uint8_t version = 1;
  std::uint8_t flags = 0;  // of the fields this reader knows (version 1's and kRecordKind)
  EntryKind kind = EntryKind::kFile;
  std::uint64_t content_checksum = 0;  // of the bytes that were coded
  std::uint32_t header_checksum = 0;   // low half of the checksum of the header from `solid` on,
                                       // these four bytes taken as zero
  std::int64_t modification_time = 0;
  std::uint32_t permissions = 0;
  // Set by the reader: the stored header checksum matches the header's
  // bytes (true when the record holds no checksums).
  bool header_intact = true;
};

// True when the record has checksums that the reader can check.
inline bool HasChecksums(const EntryRecord& record) {
  return record.state == RecordState::kPresent && (record.flags & kRecordChecksums) != 0;
}

// True when the record shows the header itself damaged: a record that
// cannot be right, or a header checksum that does not match.
inline bool HeaderKnownDamaged(const EntryRecord& record) {
  return record.state == RecordState::kDamaged || !record.header_intact;
}

// Bytes a present record takes in its field; 0 for any other.
std::uint32_t RecordBytes(const EntryRecord& record);

struct EntryHeader {
  std::uint64_t entry_size = 0;  // this header plus the coded stream
  std::uint8_t solid = 0;
  std::string name;  // file name without directory
  std::string dir;   // empty, or ending with a separator
  std::uint64_t uncompressed_size = 0;
  CodingParameters params;  // stored after the size, field by field in declaration order
  EntryRecord record;       // stored inside the `dir` or `name` field
  // Bytes the header takes in the archive, as read (a stored text may hold a
  // NUL before the one its length counts, which ends the text early).
  std::uint64_t header_length = 0;
};

// Bytes of the header as written: 40 + name and dir with their NULs, and the
// record.
inline std::uint64_t HeaderBytes(const EntryHeader& header) {
  return kFixedHeaderBytes + header.name.size() + 1 + header.dir.size() + 1 + RecordBytes(header.record);
}

// The kind an entry's header gives it: a regular file unless its record
// says otherwise.
inline EntryKind KindOf(const EntryHeader& header) {
  return header.record.state == RecordState::kPresent ? header.record.kind : EntryKind::kFile;
}

// Gives `header` a record with the fields `flags` names, for an entry of
// `kind`, where it fits: after `dir` when that field stays within 260
// bytes, else after `name`; when neither fits, the same two places with the
// checksums alone (and the kind); when nothing fits, no record. Both
// checksums are left at 0 for SealEntryHeader. False when an entry that is
// no regular file gets no record, since nothing else could tell its kind.
bool PlaceRecord(EntryHeader& header, std::uint8_t flags, EntryKind kind = EntryKind::kFile);

// Sets the header checksum of a header whose other fields are final, the
// content checksum included (`entry_size` is not covered).
void SealEntryHeader(EntryHeader& header);

// The header in its stored form, the record as it stands (a present one
// only; checksums as stored).
std::vector<std::uint8_t> SerializeEntryHeader(const EntryHeader& header);

enum class HeaderStatus { kOk, kTruncated, kDamaged };

// Reads a header from `data` (at most `size` bytes: the entry as far as the
// archive holds it). kTruncated: the bytes end inside the header; kDamaged: a
// text length of 0 or above 260, or a text without its terminator where the
// length says. `header.name` and `dir` exclude the NUL; `header_length` is
// set. The record is looked for after `dir`, then after `name`, and its
// header checksum checked (`record.header_intact`); a record that cannot be
// right leaves the header readable, with `record.state` kDamaged. With
// `read_record` false the bytes after each NUL are ignored, as by a reader
// that knows nothing of records.
HeaderStatus ParseEntryHeader(const std::uint8_t* data, std::size_t size, EntryHeader& header,
                              bool read_record = true);

}  // namespace tessarca
