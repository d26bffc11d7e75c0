#pragma once
// An archive held for writing: opened (or created), locked against other
// writers, and walked whole, so that entries are appended, or the archive
// rewritten, only when it is sound.

#include <cstdint>
#include <string>
#include <vector>

#include "archive/add.h"
#include "archive/entry_header.h"
#include "archive/events.h"
#include "platform/platform.h"

namespace tessarca {

// One whole entry as the walk found it.
struct ArchiveEntry {
  std::uint64_t offset = 0;
  EntryHeader header;
};

// What the walk over an archive's headers found before it is written.
struct ArchiveShape {
  bool sound = false;           // nothing but whole entries, or an unfinished one at the end
  bool solid = false;           // its entries are solid ones
  std::uint64_t entries = 0;    // whole entries
  std::uint64_t end = 0;        // where the whole entries end
  bool unfinished = false;      // an unfinished entry starts at `end`
  EntryHeader unfinished_header;
  std::uint64_t archive_size = 0;
  std::vector<ArchiveEntry> listed;  // the whole entries, in order
};

struct HeldArchive {
  FileHandle file;       // open for reading and writing; locked unless the file system takes no lock
  bool created = false;  // this run created it
  ArchiveShape shape;    // with an unfinished last entry completed or cut off
};

// Holds the archive at `path` for writing: creates it when it is missing
// and `create` is set (else a missing one is kArchiveUnopenable),
// takes the writer's lock (waiting, with a kArchiveBusy notice through
// `notices`, while another writer holds it), makes sure that the path still
// names the file locked (a rewrite may have replaced it meanwhile), and
// walks every header. An unfinished last entry is completed or cut off
// (kUnfinishedCompleted, kUnfinishedRemoved). False, the file closed and
// left as it was, after kOutputUnopenable, kNotAnArchive or
// kArchiveWriteFailed.
bool HoldArchive(const std::string& path, bool create, const AddEvents* notices, HeldArchive& held,
                 EventList& events);

}  // namespace tessarca
