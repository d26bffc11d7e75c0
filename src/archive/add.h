#pragma once
// Adding files to an archive: one call runs a whole add, as one call runs a
// whole extraction (extract.h).
//
// Each file becomes one entry at the archive's end: its header with a zero
// size, its coded stream, then the header again with the size and the
// checksums, the size last of all. A failed write cuts the archive back to
// where the entry began, so every earlier entry stays intact, and so does
// an interruption. Entries are appended only to a non-solid archive, and
// only by a non-solid run: a solid archive is always written whole by one
// run.
//
// Several files can be coded at once: a non-solid entry depends on the files
// before it only through the three header fields that classification
// carries from file to file (`channels`, `element_size`, `row_width`). So
// the calling thread classifies the files in order first, workers code
// files into memory starting from the parameters as they stood before each,
// and the calling thread appends the entries in order. The archive, and
// every event in its order, are those of coding every file in turn on one
// thread. A file too large to hold in memory is coded straight into the
// archive when its turn comes.
//
// Where the entries go is one place in add.cpp (the archive output): today
// the end of the archive at `archive_path`, which the run creates when it
// is missing. A new file that replaces the archive at the end of the run,
// or a stream, would take its place there; an entry copied unchanged from
// another archive would be one more kind of item beside the files.

#include <cstdint>
#include <string>
#include <vector>

#include "archive/entry_header.h"
#include "archive/events.h"
#include "codec/coding_parameters.h"
#include "platform/platform.h"

namespace tessarca {

struct CompressorState;

// The switches of an add run.
struct AddSettings {
  std::uint32_t buffer_size = kDefaultBufferSize;  // block and window size, a power of two
  std::uint32_t match_keys = kDefaultMatchKeys;    // slots per bucket, a power of two
  std::uint32_t method = 0;                        // 0 or 1
  bool deep_parse = false;                         // -m2
  bool solid = false;
  bool plain = false;    // entries without the extension record, as readers of the bare format write them
  bool recurse = false;  // stored texts have their separators collapsed
  bool keep_links = false;  // a file's second name becomes a hard-link entry (see FileToAdd)
  unsigned jobs = 1;     // threads: workers for a non-solid run of several files, else
                         // the filter trial's and a helper that reads ahead
};

// One file to add, as the caller collected it.
struct FileToAdd {
  std::string path;        // as collected; its separators are collapsed where it is reported
  std::string entry_name;  // the name and directory it is stored with
  std::string entry_dir;
  std::int64_t collected_size = -1;  // its size when it was collected; -1 when nobody asked
  // kFile, kSymbolicLink (the link itself, never followed) or kDirectory
  // (stored with an empty name, its path and "/" as the directory). With
  // keep_links, a file whose device and inode this run stored already under
  // another path becomes a hard-link entry naming that path.
  EntryKind kind = EntryKind::kFile;
  // From 0 on: no file but the entry of that index of an archive being
  // rewritten, coded again from its decoded bytes with its stored texts,
  // kind, time and permissions (AddRun::recode).
  std::int64_t recoded = -1;
};

enum class AddStatus {
  kAdded,
  kAddedChanged,     // added, but the file yielded fewer bytes than its size
  kInputUnreadable,  // not added (unreadable, not a regular file, or a stored
                     // path that is too long or would climb out of a
                     // destination); nothing written
  kSkipped,          // not added, with a warning only: the file is the archive
  kFatal,            // the run ends (an event says why, unless memory for the
                     // tables ran out)
};

// What became of one file.
struct FileOutcome {
  AddStatus status = AddStatus::kAdded;
  EntryKind kind = EntryKind::kFile;  // as collected
  bool recoded = false;               // an entry of an archive being rewritten, coded again
  std::uint64_t file_bytes = 0;  // its size: as collected, or as the add found it
  EventList events;  // kPathTooLong, kUnsafePath, kInputUnopenable or kNotRegularFile for a
                     // file not added; kArchiveItself for the archive (kSkipped);
                     // kCompressing, then kEntryAdded (and kInputChanged) for one added;
                     // kOutputUnopenable, kArchiveUnopenable, kSolidRefused or, after
                     // kCompressing, kArchiveWriteFailed when the run ends (kFatal)
};

// Where an add reports: `file_done` is called on the calling thread for
// every file in order, once the archive holds its entry whole (or nothing
// of it), so that a report that ends the process (a write to a closed
// pipe) never leaves a half-written entry behind.
struct AddEvents {
  void* context = nullptr;
  void (*file_done)(void* context, const FileOutcome& outcome) = nullptr;
  // A line that must be seen at once, with no entry half-written:
  // kArchiveBusy, before the run waits for another add's lock.
  void (*notice)(void* context, const ArchiveEvent& event) = nullptr;
};

struct Spool;

// Decodes the entry `index` of the archive being rewritten, in order, into
// `bytes`, with its header into `header`. False when it does not decode.
struct RecodeSource {
  void* context = nullptr;
  bool (*decode)(void* context, std::size_t index, Spool& bytes, EntryHeader& header) = nullptr;
};

struct AddRun {
  AddSettings settings;
  std::string archive_path;
  // Set for a rewrite: the entries go into this new file, from
  // `output_end` on, instead of the archive; nothing is walked, locked,
  // synced or closed here (the caller puts the file in place), and an
  // interruption removes the file at `output_path`.
  FileHandle output;
  std::uint64_t output_end = 0;
  std::string output_path;
  RecodeSource recode;  // for the items that are entries coded again
  // A new archive written to standard output: no walk, lock or sync, and
  // each entry whole (its size before its bytes), its coded bytes held
  // first in memory up to a bound and beyond it in an unnamed temporary
  // file. The bytes are those the run writes into a file.
  bool to_stream = false;
  ProgressCounters* progress = nullptr;  // counted into when set: files done, bytes read for coding
};

enum class AddResult {
  kComplete,  // every file was offered (each outcome says what became of it)
  kFatal,     // the run ended at the file whose outcome is kFatal
};

// Adds `files` in order to the archive at `run.archive_path`, reporting
// each to `events`. From its start on, SIGINT, SIGTERM and SIGHUP cut back
// an entry being written and end the process (with 128 + the signal's
// number), and a file-size limit makes a write fail instead of ending it.
AddResult AddFiles(AddRun& run, const std::vector<FileToAdd>& files, const AddEvents& events);

// The header of a file that `compressor` has just prepared: the run's solid
// switch, the file's coding parameters, and `entry_size` still 0.
EntryHeader HeaderFor(const CompressorState& compressor, const std::string& entry_name,
                      const std::string& entry_dir, std::uint64_t uncompressed_size);

}  // namespace tessarca
