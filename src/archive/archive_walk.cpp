#include "archive/archive_walk.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "archive/file_io.h"
#include "common/utf8.h"

namespace tessarca {

FileHandle OpenArchiveFile(const std::string& archive_path) {
  FileHandle file = OpenForReading(archive_path);
  if (IsOpen(file) && !IsRegularFile(file)) CloseFile(file);
  return file;
}

std::size_t ReadStreamAt(StreamInput& input, std::uint64_t offset, std::uint8_t* data, std::size_t size) {
  // What lies before the read is let go; the bytes held are moved down
  // only once that is more than half of them.
  const std::uint64_t held_end = input.held_start + (input.held.size() - input.held_from);
  if (offset >= held_end) {
    input.held.clear();
    input.held_from = 0;
    input.held_start = held_end;
  } else if (offset > input.held_start) {
    input.held_from += static_cast<std::size_t>(offset - input.held_start);
    input.held_start = offset;
  }
  if (input.held_from > input.held.size() / 2) {
    input.held.erase(input.held.begin(), input.held.begin() + static_cast<std::ptrdiff_t>(input.held_from));
    input.held_from = 0;
  }
  // Read on until the bytes wanted are held: bytes to pass over first, when
  // the read starts beyond what was read.
  constexpr std::size_t kStreamPiece = 1u << 20;
  while (!input.ended && input.held_start + (input.held.size() - input.held_from) < offset + size) {
    const std::uint64_t end = input.held_start + (input.held.size() - input.held_from);
    if (input.held.size() == input.held_from && end < offset) {
      // Nothing held that is wanted: read into a scratch piece and let it go.
      const std::size_t skip = static_cast<std::size_t>(std::min<std::uint64_t>(offset - end, kStreamPiece));
      std::vector<std::uint8_t> scratch(skip);
      const std::int64_t got = ReadBytes(input.file, scratch.data(), skip);
      if (got <= 0) {
        input.ended = true;
        break;
      }
      input.held_start += static_cast<std::uint64_t>(got);
      continue;
    }
    const std::size_t before = input.held.size();
    const std::size_t more = std::max<std::size_t>(kStreamPiece, static_cast<std::size_t>(offset + size - end));
    input.held.resize(before + more);
    const std::int64_t got = ReadBytes(input.file, input.held.data() + before, more);
    input.held.resize(before + static_cast<std::size_t>(std::max<std::int64_t>(got, 0)));
    if (got <= 0) input.ended = true;
  }
  const std::uint64_t held_to = input.held_start + (input.held.size() - input.held_from);
  if (offset < input.held_start || offset >= held_to) return 0;  // let go, or past the stream's end
  const std::uint64_t available = held_to - offset;
  const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(available, size));
  if (count != 0) {
    std::memcpy(data, input.held.data() + input.held_from + (offset - input.held_start), count);
  }
  return count;
}

ByteSource StreamSource(StreamCursor& cursor) {
  ByteSource source;
  source.context = &cursor;
  source.read = [](void* context, std::uint8_t* data, std::size_t size) -> std::size_t {
    auto& at = *static_cast<StreamCursor*>(context);
    const std::size_t got = ReadStreamAt(*at.input, at.offset, data, size);
    at.offset += got;
    return got;
  };
  source.rewind = [](void*) { return false; };
  return source;
}

namespace {

// The coded stream of the entry at `entry_start` when it lies whole in the
// piece the walk holds.
std::optional<std::span<const std::uint8_t>> StreamInPiece(const ArchiveWalk& walk, std::uint64_t entry_start,
                                                          const EntryHeader& h) {
  const std::uint64_t start = entry_start + h.header_length;
  const std::uint64_t end = entry_start + h.entry_size;
  if (start < walk.ahead_start || end < start || end - walk.ahead_start > walk.ahead_size) return std::nullopt;
  return std::span<const std::uint8_t>(walk.ahead.data() + (start - walk.ahead_start),
                                       static_cast<std::size_t>(end - start));
}

}  // namespace

ByteSource EntryStreamSource(ArchiveWalk& walk, std::uint64_t entry_start, const EntryHeader& h) {
  if (walk.from_stream) {
    walk.stream_cursor = StreamCursor{&walk.stream, entry_start + h.header_length};
    return StreamSource(walk.stream_cursor);
  }
  // A small entry lies whole in the piece the walk read for its header:
  // decoding it costs no seek and no read.
  if (const std::optional<std::span<const std::uint8_t>> held = StreamInPiece(walk, entry_start, h)) {
    walk.held_stream = MemoryInput{held->data(), held->size(), 0};
    return MemorySource(walk.held_stream);
  }
  SeekTo(walk.archive, entry_start + h.header_length);
  return FileSource(walk.archive);
}

bool CopyHeldStream(const ArchiveWalk& walk, std::uint64_t entry_start, const EntryHeader& h,
                    std::vector<std::uint8_t>& stream) {
  if (walk.from_stream) return false;
  const std::optional<std::span<const std::uint8_t>> held = StreamInPiece(walk, entry_start, h);
  if (!held) return false;
  stream.assign(held->begin(), held->end());
  return true;
}

bool OpenArchiveWalk(ArchiveWalk& walk, const std::string& archive_path) {
  if (archive_path == kStandardInputName) {
    walk.from_stream = true;
    walk.stream = StreamInput{};
    walk.stream.file = StandardInput();
    walk.archive = FileHandle{};
    walk.archive_size = std::numeric_limits<std::uint64_t>::max();
    walk.entry_start = 0;
    walk.ahead_start = 0;
    walk.ahead_size = 0;
    return IsOpen(walk.stream.file);
  }
  walk.archive = OpenArchiveFile(archive_path);
  if (!IsOpen(walk.archive)) return false;
  const PathEntry entry = LookUpPath(archive_path);
  walk.archive_size = entry.found && !entry.is_directory ? entry.size : 0;
  walk.entry_start = 0;
  walk.ahead_start = 0;
  walk.ahead_size = 0;
  return true;
}

namespace {

constexpr std::uint64_t kLargestHeader = kFixedHeaderBytes + 2 * (kMaxStoredText + 1);

// A header that confirms itself: sound, with checksums, and of the
// archive's solid kind.
bool Confirms(const ArchiveWalk& walk, const EntryHeader& header) {
  return HasChecksums(header.record) && !HeaderKnownDamaged(header.record) &&
         (!walk.solid_known || header.solid == walk.solid);
}

// The header at `start`, from the pieces read ahead. `marks_entry`, when
// given, is set when an entry surely starts there: the header confirms
// itself (whatever its sizes), or, without a record, reads whole with sizes
// that fit.
// The archive's bytes at `start` as far as the stream holds them, into
// the walk's piece; the archive's size once the stream has ended.
void ReadStreamPiece(ArchiveWalk& walk, std::uint64_t start) {
  if (walk.ahead.size() < kLargestHeader) walk.ahead.resize(kWalkPiece);
  walk.ahead_start = start;
  walk.ahead_size = ReadStreamAt(walk.stream, start, walk.ahead.data(), static_cast<std::size_t>(kLargestHeader));
  const StreamInput& in = walk.stream;
  if (in.ended) walk.archive_size = in.held_start + (in.held.size() - in.held_from);
}

HeaderRead ReadHeaderAt(ArchiveWalk& walk, std::uint64_t start, EntryHeader& header, bool* marks_entry = nullptr) {
  if (marks_entry != nullptr) *marks_entry = false;
  if (walk.from_stream) {
    ReadStreamPiece(walk, start);
    // The entry before claimed more bytes than the stream held: cut short.
    if (start > walk.archive_size) return HeaderRead::kBad;
  }
  if (start >= walk.archive_size) return HeaderRead::kEnd;
  const std::uint64_t remaining = walk.archive_size - start;
  const std::uint64_t wanted = std::min(remaining, kLargestHeader);
  const bool held = start >= walk.ahead_start && start - walk.ahead_start + wanted <= walk.ahead_size;
  if (!held && walk.from_stream) return HeaderRead::kBad;  // cut short by the stream's end
  if (!held) {
    // A piece after a small entry (or at the start), a header after a large one.
    const bool small = start - walk.ahead_start < kWalkPiece;
    const std::uint64_t piece = std::min<std::uint64_t>(remaining, small ? kWalkPiece : kLargestHeader);
    if (walk.ahead.size() < piece) walk.ahead.resize(kWalkPiece);
    walk.ahead_size = 0;
    if (!SeekTo(walk.archive, start)) return HeaderRead::kBad;
    const std::int64_t got = ReadBytes(walk.archive, walk.ahead.data(), static_cast<std::size_t>(piece));
    if (got < 0) return HeaderRead::kBad;
    walk.ahead_start = start;
    walk.ahead_size = static_cast<std::size_t>(got);
  }
  const auto at = static_cast<std::size_t>(start - walk.ahead_start);
  const std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(wanted), walk.ahead_size - at);
  if (ParseEntryHeader(walk.ahead.data() + at, length, header, walk.read_records) != HeaderStatus::kOk) {
    return HeaderRead::kBad;
  }
  const bool sizes_fit = header.entry_size >= header.header_length && header.entry_size <= remaining;
  if (marks_entry != nullptr) {
    *marks_entry = Confirms(walk, header) || (sizes_fit && !HasChecksums(header.record) &&
                                              header.record.state != RecordState::kDamaged);
  }
  if (!sizes_fit) return HeaderRead::kUnsized;
  return HeaderKnownDamaged(header.record) ? HeaderRead::kUnconfirmed : HeaderRead::kSound;
}

// Bytes read at a time when searching past damage, and how much of the
// piece before the next one's start is read again (a header may straddle).
constexpr std::size_t kSearchPiece = 1u << 20;

// The first position from `from` on, and before `limit`, where a header
// that confirms itself starts, looked for with the cheap tests first (the
// solid byte, the text lengths and their NULs), so that the search runs at
// memory speed.
std::optional<std::uint64_t> FindSoundHeader(ArchiveWalk& walk, std::uint64_t from, std::uint64_t limit) {
  limit = std::min(limit, walk.archive_size);
  std::vector<std::uint8_t> piece(kSearchPiece + kLargestHeader);
  EntryHeader candidate;
  for (std::uint64_t base = from; base < limit && base + 13 <= walk.archive_size; base += kSearchPiece) {
    const std::uint64_t wanted = std::min<std::uint64_t>(piece.size(), walk.archive_size - base);
    std::int64_t got = 0;
    if (walk.from_stream) {
      // Forward only: each piece is read once, and the bytes before it go.
      got = static_cast<std::int64_t>(ReadStreamAt(walk.stream, base, piece.data(), static_cast<std::size_t>(wanted)));
      const StreamInput& in = walk.stream;
      if (in.ended) {
        walk.archive_size = in.held_start + (in.held.size() - in.held_from);
        limit = std::min(limit, walk.archive_size);
      }
    } else {
      if (!SeekTo(walk.archive, base)) return std::nullopt;
      got = ReadBytes(walk.archive, piece.data(), static_cast<std::size_t>(wanted));
    }
    if (got <= 0) return std::nullopt;
    const auto size = static_cast<std::size_t>(got);
    const std::size_t last = static_cast<std::size_t>(std::min<std::uint64_t>({size, kSearchPiece, limit - base}));
    const std::uint8_t* b = piece.data();
    for (std::size_t i = 0; i < last && i + 13 <= size; ++i) {
      const std::uint8_t solid = b[i + 8];
      if (walk.solid_known ? solid != walk.solid : solid > 1) continue;
      const std::uint32_t name_length = b[i + 9] | std::uint32_t{b[i + 10]} << 8;
      if (name_length == 0 || name_length > kMaxStoredText + 1) continue;
      const std::size_t dir_at = i + 11 + name_length;
      if (dir_at + 2 > size) continue;
      const std::uint32_t dir_length = b[dir_at] | std::uint32_t{b[dir_at + 1]} << 8;
      if (dir_length == 0 || dir_length > kMaxStoredText + 1 || dir_at + 2 + dir_length > size) continue;
      // The record lies in one of the two texts' fields; the other ends in
      // its NUL.
      if (b[i + 10 + name_length] != 0 && b[dir_at + 1 + dir_length] != 0) continue;
      const std::size_t available = size - i;
      if (ParseEntryHeader(b + i, std::min<std::size_t>(available, kLargestHeader), candidate) != HeaderStatus::kOk) {
        continue;
      }
      const std::uint64_t start = base + i;
      if (!Confirms(walk, candidate)) continue;
      if (candidate.entry_size < candidate.header_length || candidate.entry_size > walk.archive_size - start) continue;
      return start;
    }
  }
  return std::nullopt;
}

void NoteEntry(ArchiveWalk& walk) {
  if (!walk.solid_known) {
    walk.solid_known = true;
    walk.solid = walk.header.solid;
  }
  if (!HasChecksums(walk.header.record)) walk.plain_seen = true;
}

}  // namespace

namespace {

// Texts that do not say they are UTF-8 are in the code page of the system
// that wrote them; on Windows that is read as the ANSI code page, and a
// text with a byte it does not define stays as it is (no name can be made
// of it there). Elsewhere names are bytes and nothing changes.
void TakeLocalNames(EntryHeader& h) {
  if (h.record.state == RecordState::kPresent && (h.record.flags & kRecordUtf8) != 0) return;
  for (std::string* text : {&h.name, &h.dir}) {
    if (IsAscii(*text)) continue;
    if (std::optional<std::string> converted = CodePageToUtf8(*text)) *text = std::move(*converted);
  }
}

}  // namespace

WalkStatus ReadNextEntry(ArchiveWalk& walk) {
  bool resumed = false;
  for (;;) {
    HeaderRead read;
    if (walk.peeked && walk.peeked_start == walk.entry_start) {
      walk.header = walk.peeked_header;
      read = walk.peeked_read;
    } else {
      read = ReadHeaderAt(walk, walk.entry_start, walk.header);
    }
    walk.peeked = false;
    if (read == HeaderRead::kEnd) return resumed ? WalkStatus::kDamaged : WalkStatus::kEnd;
    if (read == HeaderRead::kSound || read == HeaderRead::kUnconfirmed) {
      EntryHeader& h = walk.header;
      // A plain entry's size is taken as it stands: nothing could confirm
      // it; nor, on a stream, the size of a header that confirms itself,
      // since what follows is not there yet.
      const bool plain = read == HeaderRead::kSound && !HasChecksums(h.record);
      const std::uint64_t next = walk.entry_start + h.entry_size;
      bool confirmed = plain || next == walk.archive_size || (walk.from_stream && read == HeaderRead::kSound);
      // On a stream the peek would let the entry's bytes go: a header that
      // fails its checksum is searched past instead.
      if (!confirmed && !walk.from_stream) {
        walk.peeked_start = next;
        walk.peeked_read = ReadHeaderAt(walk, next, walk.peeked_header, &confirmed);
        walk.peeked = true;
      }
      if (confirmed || (read == HeaderRead::kSound && !walk.from_stream)) {
        if (!confirmed) {
          // A sound header whose size leads to no entry. When a sound
          // header lies before that point, the size (which the checksum
          // does not cover) is what is damaged: the entry ends there and is
          // reported damaged. Otherwise the header after it is what is
          // damaged, and the next step searches past it.
          const std::optional<std::uint64_t> found = FindSoundHeader(walk, walk.entry_start + h.header_length, next);
          if (found) {
            walk.peeked = false;
            h.entry_size = *found - walk.entry_start;
            h.record.header_intact = false;
          }
        }
        NoteEntry(walk);
        TakeLocalNames(h);
        return resumed ? WalkStatus::kResumed : WalkStatus::kEntry;
      }
    }
    // Nothing here can be trusted: the next sound header, from the byte
    // after this one's start. An unfinished entry with nothing sound after
    // it is what an add leaves that was stopped while it wrote its last.
    walk.peeked = false;
    // Its header checksum may not hold yet: a writer seals the header only
    // once the stream is written.
    const bool unfinished = read == HeaderRead::kUnsized && walk.header.entry_size == 0 &&
                            walk.header.record.state != RecordState::kDamaged;
    const std::optional<std::uint64_t> found =
        walk.plain_seen ? std::nullopt : FindSoundHeader(walk, walk.entry_start + 1, walk.archive_size);
    if (!found && unfinished) {
      if (!resumed) walk.damage_start = walk.entry_start;
      return WalkStatus::kUnfinished;
    }
    if (!found) return WalkStatus::kDamaged;
    if (!resumed) walk.damage_start = walk.entry_start;
    resumed = true;
    walk.entry_start = *found;
  }
}

void AdvanceWalk(ArchiveWalk& walk) { walk.entry_start += walk.header.entry_size; }

void CloseArchiveWalk(ArchiveWalk& walk) {
  CloseFile(walk.archive);
  CloseFile(walk.stream.file);
}

bool OpenWalkOrReport(ArchiveWalk& walk, const EventSink& events, const std::string& archive_path) {
  if (OpenArchiveWalk(walk, archive_path)) return true;
  Report(events, EventKind::kArchiveUnopenable, archive_path);
  return false;
}

ArchiveEvent UnfinishedEvent(const ArchiveWalk& walk, const std::string& archive_path) {
  ArchiveEvent event;
  if (WriterLockHeld(walk.archive)) {
    event.kind = EventKind::kArchiveBeingWritten;
    event.path = archive_path;
  } else {
    event.kind = EventKind::kUnfinishedEntry;
    event.path = StoredPath(walk.header);
  }
  return event;
}

ArchiveEvent SkipEvent(const ArchiveWalk& walk, const std::string& archive_path) {
  ArchiveEvent event;
  event.kind = EventKind::kArchiveSkipped;
  event.path = archive_path;
  event.file_bytes = walk.entry_start - walk.damage_start;
  event.offset = walk.damage_start;
  return event;
}

std::string StoredPath(const EntryHeader& header) { return header.dir + header.name; }

std::string SelectedPath(const EntryHeader& header) {
  std::string path = StoredPath(header);
  if (KindOf(header) == EntryKind::kDirectory) {
    while (!path.empty() && IsSeparator(path.back())) path.pop_back();
  }
  return path;
}

}  // namespace tessarca
