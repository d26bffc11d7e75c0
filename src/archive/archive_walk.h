#pragma once
// The archive walk shared by listing and extraction: from offset 0, entry by
// entry, each found by stepping over the ones before it by their stored size.
// Every entry is checked before it is trusted: a size of 0, one smaller than
// its own header or one reaching past the archive's end, and text lengths of
// 0 or above 260, end the walk as a damaged archive, so the walk always
// advances and never reads outside its texts.

#include <cstdint>
#include <string>
#include <vector>

#include "archive/entry_header.h"
#include "platform/platform.h"

namespace tessarca {

struct ArchiveWalk {
  FileHandle archive;
  std::uint64_t archive_size = 0;
  std::uint64_t entry_start = 0;
  EntryHeader header;  // the current entry's header
};

enum class WalkStatus {
  kEntry,    // `header` holds the next entry; the archive stands after its header
  kEnd,      // no more entries
  kDamaged,  // the next entry cannot be a real one
};

// Opens the archive for a walk. False when it cannot be opened. A path that
// names a directory walks as an empty archive.
bool OpenArchiveWalk(ArchiveWalk& walk, const std::string& archive_path);

// Reads the header of the entry at `walk.entry_start`.
WalkStatus ReadNextEntry(ArchiveWalk& walk);

// Steps to the entry after the current one.
void AdvanceWalk(ArchiveWalk& walk);

void CloseArchiveWalk(ArchiveWalk& walk);

// Every entry header of an archive, read in one walk before any entry is
// decoded: enough to tell a solid archive, to plan parallel work and to
// size the progress. The walk stays open for the entries' data.
struct ScannedEntry {
  std::uint64_t entry_start = 0;
  EntryHeader header;
};

struct ArchiveScan {
  ArchiveWalk walk;  // open; its position is wherever the scan left it
  std::vector<ScannedEntry> entries;  // in archive order, up to the end or a damaged header
  bool damaged = false;  // the walk ended at a header that cannot be right
  bool any_solid = false;
};

// Opens the archive and reads every header. False when it cannot be opened.
bool ScanArchive(ArchiveScan& scan, const std::string& archive_path);

// The stored path, `dir` followed by `name`, and its file-name part: the text
// after its last "/" or "\" (empty when it ends with one).
std::string StoredPath(const EntryHeader& header);
std::string FileNamePart(const std::string& stored_path);

}  // namespace tessarca
