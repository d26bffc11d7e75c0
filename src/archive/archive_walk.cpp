#include "archive/archive_walk.h"

#include <algorithm>
#include <vector>

namespace tessarca {

FileHandle OpenArchiveFile(const std::string& archive_path) {
  FileHandle file = OpenForReading(archive_path);
  if (IsOpen(file) && !IsRegularFile(file)) CloseFile(file);
  return file;
}

bool OpenArchiveWalk(ArchiveWalk& walk, const std::string& archive_path) {
  walk.archive = OpenArchiveFile(archive_path);
  if (!IsOpen(walk.archive)) return false;
  const PathEntry entry = LookUpPath(archive_path);
  walk.archive_size = entry.found && !entry.is_directory ? entry.size : 0;
  walk.entry_start = 0;
  walk.ahead_start = 0;
  walk.ahead_size = 0;
  return true;
}

WalkStatus ReadNextEntry(ArchiveWalk& walk) {
  if (walk.entry_start >= walk.archive_size) return WalkStatus::kEnd;
  const std::uint64_t remaining = walk.archive_size - walk.entry_start;
  constexpr std::uint64_t kLargestHeader = kFixedHeaderBytes + 2 * (kMaxStoredText + 1);
  const std::uint64_t wanted = std::min(remaining, kLargestHeader);
  const bool held = walk.entry_start >= walk.ahead_start &&
                    walk.entry_start - walk.ahead_start + wanted <= walk.ahead_size;
  if (!held) {
    // A piece after a small entry (or at the start), a header after a large one.
    const bool small = walk.entry_start - walk.ahead_start < kWalkPiece;
    const std::uint64_t piece = std::min<std::uint64_t>(remaining, small ? kWalkPiece : kLargestHeader);
    if (walk.ahead.size() < piece) walk.ahead.resize(kWalkPiece);
    if (!SeekTo(walk.archive, walk.entry_start)) return WalkStatus::kDamaged;
    const std::int64_t got = ReadBytes(walk.archive, walk.ahead.data(), static_cast<std::size_t>(piece));
    if (got < 0) return WalkStatus::kDamaged;
    walk.ahead_start = walk.entry_start;
    walk.ahead_size = static_cast<std::size_t>(got);
  }
  const std::size_t at = static_cast<std::size_t>(walk.entry_start - walk.ahead_start);
  const std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(wanted), walk.ahead_size - at);
  if (ParseEntryHeader(walk.ahead.data() + at, length, walk.header) != HeaderStatus::kOk) {
    return WalkStatus::kDamaged;
  }
  const EntryHeader& h = walk.header;
  if (h.entry_size < h.header_length || h.entry_size > remaining) return WalkStatus::kDamaged;
  return WalkStatus::kEntry;
}

void AdvanceWalk(ArchiveWalk& walk) { walk.entry_start += walk.header.entry_size; }

void CloseArchiveWalk(ArchiveWalk& walk) { CloseFile(walk.archive); }

bool OpenWalkOrReport(ArchiveWalk& walk, const EventSink& events, const std::string& archive_path) {
  if (OpenArchiveWalk(walk, archive_path)) return true;
  Report(events, EventKind::kArchiveUnopenable, archive_path);
  return false;
}

std::string StoredPath(const EntryHeader& header) { return header.dir + header.name; }

}  // namespace tessarca
