/*
 * Opens an archive for adding: locks it, walks its entries, settles an unfinished one at the end,
 * and hands the open file and the walk's findings to the caller. The lock comes before the walk,
 * because another writer could outdate findings made without it. On failure the reason goes into
 * `events` and `held` stays untouched.
 */
#include "archive/held_archive.h"

#include <memory>

#include "archive/archive_walk.h"
#include "archive/entry_decoding.h"
#include "archive/file_io.h"

namespace tessarca {

namespace {

// The result counts only when `sound` is set, at a regular end or at an unfinished last entry; the
// other ways out leave it unset.
ArchiveShape WalkBeforeWriting(const std::string& archive_path) {
  ArchiveShape shape;
  ArchiveWalk walk;
  if (!OpenArchiveWalk(walk, archive_path)) return shape;
  shape.archive_size = walk.archive_size;
  for (;;) {
    const WalkStatus status = ReadNextEntry(walk);
    if (status == WalkStatus::kEnd) {
      shape.sound = true;
      break;
    }
    if (status == WalkStatus::kUnfinished) {
      shape.sound = shape.unfinished = true;
      shape.unfinished_header = walk.header;
      break;
    }
    // Damage passed over or met, or a header that fails its checksum: an
    // archive like that gets no more entries.
    if (status != WalkStatus::kEntry || HeaderKnownDamaged(walk.header.record)) break;
    shape.solid = shape.solid || walk.header.solid != 0;
    ++shape.entries;
    // Recorded before AdvanceWalk moves `entry_start` on. An entry at 1000 that is 300 bytes long
    // then leaves `end` at 1300, where an unfinished entry would begin.
    shape.listed.push_back({walk.entry_start, walk.header});
    AdvanceWalk(walk);
    shape.end = walk.entry_start;
  }
  CloseArchiveWalk(walk);
  return shape;
}

// An unfinished entry at the end whose bytes decode whole, with their
// checksums, was stopped just before its size was written: it gets its size.
// Any other is cut off; it was never reported as added.
bool FinishUnfinishedEntry(const std::string& archive_path, FileHandle& archive, ArchiveShape& shape,
                           EventList& events) {
  EntryHeader header = shape.unfinished_header;
  // The entry takes all that follows `end`: 200 bytes if `end` is 1300 and the file has 1500.
  header.entry_size = shape.archive_size - shape.end;
  auto decoder = std::make_unique<EntryDecoder>();
  bool whole = false;
  // The length check comes first because the subtraction below would wrap on a file cut off inside
  // the header.
  if (header.entry_size >= header.header_length && SeekTo(archive, shape.end + header.header_length)) {
    const DecodeResult result =
        DecodeEntry(*decoder, header, FileSource(archive), header.entry_size - header.header_length, nullptr);
    whole = result.status == DecodeStatus::kOk;
  }
  ArchiveEvent event;
  event.path = StoredPath(header);
  event.archive = archive_path;
  if (whole) {
    std::uint8_t size_bytes[8];
    // Lowest byte first: 300 is 0x012C and gives 2C, 01 and six zeros.
    for (int i = 0; i < 8; ++i) size_bytes[i] = static_cast<std::uint8_t>(header.entry_size >> (8 * i));
    if (!WriteBytesAt(archive, size_bytes, sizeof size_bytes, shape.end)) return false;
    shape.listed.push_back({shape.end, header});
    shape.end += header.entry_size;
    ++shape.entries;
    shape.solid = shape.solid || header.solid != 0;
    event.kind = EventKind::kUnfinishedCompleted;
  } else {
    if (!TruncateFile(archive, shape.end)) return false;
    event.kind = EventKind::kUnfinishedRemoved;
  }
  events.push_back(std::move(event));
  return true;
}

}  // namespace

bool HoldArchive(const std::string& path, bool create, const AddEvents* notices, HeldArchive& held,
                 EventList& events) {
  FileHandle archive;
  bool created = false;
  for (int attempt = 0;; ++attempt) {
    archive = create ? OpenOrCreateArchive(path, created) : OpenForReadWrite(path);
    if (!IsOpen(archive)) {
      Note(events, create ? EventKind::kOutputUnopenable : EventKind::kArchiveUnopenable, path);
      return false;
    }
    LockStatus lock = LockForWriting(archive, false);
    if (lock == LockStatus::kBusy) {
      // Sent at once, since `events` reaches the caller only on return and the next lock call may
      // wait long.
      if (attempt == 0 && notices != nullptr && notices->notice != nullptr) {
        ArchiveEvent busy;
        busy.kind = EventKind::kArchiveBusy;
        busy.path = path;
        notices->notice(notices->context, busy);
      }
      lock = LockForWriting(archive, true);
    }
    if (lock == LockStatus::kUnsupported) {
      if (attempt == 0) Note(events, EventKind::kLockRefused, path);
      break;
    }
    // During the wait the path may have come to name another file, and a lock on the old one would
    // protect nothing. Device and inode must agree, or the path is opened again.
    const PathStatus named = QueryPathStatus(path);
    const PathStatus locked = QueryOpenFile(archive);
    if (lock == LockStatus::kLocked && named.ok && locked.ok && named.device == locked.device &&
        named.inode == locked.inode) {
      break;
    }
    CloseFile(archive);
  }
  ArchiveShape shape = WalkBeforeWriting(path);
  if (!shape.sound) {
    CloseFile(archive);
    Note(events, EventKind::kNotAnArchive, path);
    return false;
  }
  if (shape.unfinished && !FinishUnfinishedEntry(path, archive, shape, events)) {
    CloseFile(archive);
    Note(events, EventKind::kArchiveWriteFailed, path);
    return false;
  }
  held.file = archive;
  held.created = created;
  held.shape = std::move(shape);
  return true;
}

}  // namespace tessarca
