#pragma once
// Extraction and testing: walks of the archive from its first entry.
//
// An entry of a non-solid archive decodes on its own, so unselected entries
// are stepped over unread; in a solid archive every entry depends on all
// before it, so every entry is decoded and only the selected ones are
// written. Nothing is ever created outside the destination: an entry whose
// output path, with "." and ".." resolved, leaves it, or names a device,
// creates nothing, and below the destination no link is followed
// (output_tree.h).
//
// Each command has one driver. Headers are read in batches, the entries
// that the pass decodes go through the ordered work pool, and this thread
// commits them in archive order: it creates the files and reports the
// events, so that what appears on disk and on the screen is what one thread
// gives. Over a non-solid archive with two or more threads, workers decode
// the selected entries first (each with its own decoding state and its own
// handle on the archive); otherwise the pool has no workers and every entry
// is decoded here when its turn comes. An extracted entry is decoded into
// memory by a worker only when it is small enough to hold; a larger one is
// decoded here, straight into its file.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive_walk.h"
#include "archive/entry_decoding.h"
#include "archive/events.h"
#include "archive/selection.h"

namespace tessarca {

struct ExtractRun {
  std::unique_ptr<EntryDecoder> decoder = std::make_unique<EntryDecoder>();  // this thread's; kept from pass to pass
  unsigned jobs = 1;           // threads for a non-solid archive
  bool want_totals = false;    // survey each pass first and report its totals (kPassStarted)
  EventSink events;            // where the walks report
  ProgressCounters* progress = nullptr;  // counted into when set
  bool failed = false;         // something was not extracted; the command ends with 1
  bool walked_whole = false;   // the last pass reached the archive's end, so every entry
                               // was offered to its selection
  std::uint64_t temporary_sequence = 0;  // numbers the temporary files the run writes
  // False reads the archive as a reader that knows nothing of records (for
  // tests: what such a reader makes of an archive).
  bool read_records = true;
  // When open, ExtractArchive writes the selected files' bytes here, one
  // after the other in archive order, and creates nothing (its destination
  // is not used).
  FileHandle output_stream;
};

// Extracts the entries that `selection` takes from `archive_path` into
// `dest_path` (which ends with a separator), marking its patterns that take
// any. Each call is a pass of its own: a solid archive decodes again from
// its start state.
// Reports kExtracting for every file created, and kUnsafePath,
// kOutputUnopenable, kOutputWriteFailed, kMetadataNotRestored or
// kEntryDamaged (which sets
// `run.failed`; a damaged solid entry also ends the pass, for every later
// entry depends on it). kFatal after kArchiveUnopenable, kArchiveDamaged,
// kSizeError, or memory that could not be obtained.
WalkResult ExtractArchive(ExtractRun& run, const std::string& archive_path, const std::string& dest_path,
                          Selection& selection);

// What a test found.
struct TestTotals {
  std::uint64_t intact = 0;
  std::uint64_t damaged = 0;  // entries that do not decode, have an unsafe path, or
                              // follow a damaged one in a solid archive; plus one
                              // for a damaged archive walk
  std::uint64_t unchecked = 0;  // tested entries that have no checksums
  std::uint64_t skipped_bytes = 0;  // passed over in search of the next sound entry
};

// Decodes, without creating anything, every entry that `selection` takes
// (marking its patterns as ExtractArchive does), and every entry of a solid
// archive. Reports kTesting for each, then kUnsafePath or kEntryDamaged for
// a damaged one, and kArchiveDamaged where the walk ends early. kFatal after
// kArchiveUnopenable, or when memory could not be obtained.
WalkResult TestArchive(ExtractRun& run, const std::string& archive_path, Selection& selection, TestTotals& totals);

}  // namespace tessarca
