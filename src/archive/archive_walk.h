#pragma once
// The archive walk shared by listing, extraction and testing: from offset 0, entry by
// entry, each found by stepping over the ones before it by their stored size.
// Every entry is checked before it is trusted: a size of 0, one smaller than
// its own header or one reaching past the archive's end, and text lengths of
// 0 or above 260, end the walk as a damaged archive, so the walk always
// advances and never reads outside its texts.

#include <cstdint>
#include <string>
#include <vector>

#include "archive/entry_header.h"
#include "archive/events.h"
#include "platform/platform.h"

namespace tessarca {

struct ArchiveWalk {
  FileHandle archive;
  std::uint64_t archive_size = 0;
  std::uint64_t entry_start = 0;
  EntryHeader header;  // the current entry's header
  // The archive's bytes from `ahead_start` on, as last read. After a small
  // entry the next headers are read in one piece of kWalkPiece bytes, where
  // each header cost a seek, a read and a seek back; after a large one only
  // a header's worth, so that a walk over large entries reads little more
  // than their headers.
  std::vector<std::uint8_t> ahead;
  std::uint64_t ahead_start = 0;
  std::size_t ahead_size = 0;
};

inline constexpr std::size_t kWalkPiece = 65536;

enum class WalkStatus {
  kEntry,    // `header` holds the next entry (readers of its stream seek to it themselves)
  kEnd,      // no more entries
  kDamaged,  // the next entry cannot be a real one
};

// Opens the archive for reading: only a regular file is an archive, so a
// directory, FIFO, socket or device gives an invalid handle (without
// waiting for a FIFO's peer).
FileHandle OpenArchiveFile(const std::string& archive_path);

// Opens the archive for a walk. False when it cannot be opened or is no
// regular file.
bool OpenArchiveWalk(ArchiveWalk& walk, const std::string& archive_path);

// Reads the header of the entry at `walk.entry_start`.
WalkStatus ReadNextEntry(ArchiveWalk& walk);

// Steps to the entry after the current one.
void AdvanceWalk(ArchiveWalk& walk);

void CloseArchiveWalk(ArchiveWalk& walk);

// Opens the archive for a walk; when it cannot be opened, reports
// kArchiveUnopenable and returns false.
bool OpenWalkOrReport(ArchiveWalk& walk, const EventSink& events, const std::string& archive_path);

// How the walk of a command ended.
enum class WalkResult {
  kDone,
  kFatal,  // the command must end with code 1 now (an event says why, unless memory ran out)
};

// The stored path: `dir` followed by `name`.
std::string StoredPath(const EntryHeader& header);

}  // namespace tessarca
