#pragma once
// Rewriting an archive without some of its entries: `d` deletes entries,
// and `a -u` drops the ones whose files changed before it appends them
// again. An archive is never written in place: the new one is written into
// a file beside it, synced and renamed over it, so that until the rename
// the old one is as it was (a full disk, a signal or any failure leaves it
// untouched and removes the new file), and the writer's lock is held on
// the old one throughout.
//
// Entries that are kept are copied byte for byte, without decoding, except
// in a solid archive, where every entry continues the state of those
// before it: there the entries after the first one dropped are decoded and
// coded again, with the method, match keys and block size the archive
// stores, giving the bytes that `a -s` writes for the same files in the
// same order.

#include <cstdint>
#include <string>
#include <vector>

#include "archive/add.h"
#include "archive/events.h"
#include "archive/selection.h"

namespace tessarca {

struct DeleteRun {
  std::string archive_path;
  bool deep_parse = false;  // a solid archive is coded again with the deeper parse of -m2
  unsigned jobs = 1;        // threads for a solid archive's coding (its filter trials)
  ProgressCounters* progress = nullptr;
};

struct DeleteResult {
  bool rewritten = false;     // the archive now holds only the kept entries
  std::uint64_t deleted = 0;  // entries removed
  std::uint64_t kept = 0;
};

// Removes every entry whose path (SelectedPath) one of `patterns` matches,
// marking each pattern that matches any, and reports kEntryDeleted for
// each, in archive order. Nothing changes when a pattern matches nothing
// (the caller names it), when a kept hard link names a removed entry
// (kLinkTargetRemoved: `path` the removed entry, `target` the link), when
// the archive cannot be held (HoldArchive's events) or replaced
// (kOutputUnopenable: several names, or no right to write it), or when the
// rewrite fails (kArchiveWriteFailed: the old archive stays).
DeleteResult DeleteEntries(const DeleteRun& run, std::vector<EntryPattern>& patterns, const AddEvents& notices,
                           EventList& events);

// How an update went, file by file.
struct UpdateTotals {
  std::uint64_t unchanged = 0;  // an entry of its stored path has its size and time: not added
  std::uint64_t replaced = 0;   // its path's entries were dropped and it was added again
  std::uint64_t added = 0;      // no entry had its path
};

// Adds `files` as AddFiles does, but only those that changed: a file whose
// stored path's last entry records its size and modification time is left
// out; a file that differs replaces every entry of its path (they are
// dropped by the rewrite that DeleteEntries does, and the file appended);
// every other entry is kept, also that of a file no longer there. When
// nothing is dropped, the files are appended in place. A solid archive is
// always rewritten whole, with its own coding and the new files at its
// end; a solid run onto a non-solid archive is refused as AddFiles refuses
// it (kSolidRefused). Events as AddFiles reports them, through `events`;
// `warnings` gets what the rewrite itself reports.
AddResult UpdateFiles(AddRun& run, const std::vector<FileToAdd>& files, const AddEvents& events, EventList& warnings,
                      UpdateTotals& totals);

}  // namespace tessarca
