#pragma once
// Adding one file to an archive as one entry: open the input, open or create
// the archive (entries are appended only to a non-solid archive, and only by
// a non-solid run; a solid archive is always written whole by one run), write
// the header with a zero size, code the file behind it and patch the size in.
// A failed write cuts the archive back to where the entry began, so every
// earlier entry stays intact, and so does an interruption.
//
// Several files can be coded at once: a non-solid entry depends on the files
// before it only through the three header fields that classification
// carries from file to file (`channels`, `element_size`, `row_width`). So
// the committing thread classifies the files in order first
// (`ClassifyAhead`), a worker codes a file into memory starting from the
// parameters as they stood before it (`CodeFileToMemory`), and the committing
// thread appends the entries in order (`CommitCodedEntry`), with the checks,
// events, cut-back and interrupt guard of `CompressFile`. The bytes are
// those of coding every file in turn.
//
// Every operation here reports into an `EventList` (archive/events.h) that
// the caller prints once the call has returned and the entry is closed.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/entry_header.h"
#include "archive/events.h"
#include "codec/compressor.h"
#include "platform/platform.h"

namespace tessarca {

// The state of one add run: the compressor's buffers and tables, and the
// archive, which stays open from the first entry to the end of the run.
struct AddSession {
  std::unique_ptr<CompressorState> compressor = std::make_unique<CompressorState>();
  std::string archive_path;
  bool archive_open = false;  // this run opened or created the archive
  FileHandle archive;         // open once archive_open is set, until FinishAddSession
  std::uint64_t archive_end = 0;  // the archive's size: where the next entry goes
  bool archive_at_end = false;    // the archive's position is archive_end: no seek before the next entry
  bool archive_known = false;     // the archive exists, as the file below: an input that
  std::uint64_t archive_device = 0;  // is the same file is never added (it would
  std::uint64_t archive_inode = 0;   // swallow itself)
  bool recurse = false;       // stored texts have their separators collapsed
  bool plain = false;         // entries without the extension record, as readers of the bare format write them
  std::atomic<std::uint64_t>* read_bytes = nullptr;  // counts bytes read for coding, when set
};

enum class AddStatus {
  kAdded,
  kAddedChanged,     // added, but the file yielded fewer bytes than its size
  kInputUnreadable,  // not added (unreadable, not a regular file, or a stored
                     // path that is too long or would climb out of a
                     // destination); nothing written
  kSkipped,          // not added, with a warning only: the file is the archive
  kFatal,            // the run must end with code 1 (an event says why, unless
                     // memory for the tables ran out)
};

// Sets up a session for `archive_path` with the run's settings, and notes
// which file the archive is, when it exists.
void StartAddSession(AddSession& session, const std::string& archive_path,
                     const CompressorSettings& settings, bool recurse);

// Closes the archive at the end of the run.
void FinishAddSession(AddSession& session);

// Adds the file at `path` (its separators are collapsed in place) as an entry
// stored with `entry_name` and `entry_dir`, classifying it from the
// parameters that `session.compressor->params` holds, and appends to
// `events`: kPathTooLong, kUnsafePath, kInputUnopenable (with the size found
// for the name in `file_bytes`) or kNotRegularFile for a file not added;
// kArchiveItself for the archive (kSkipped); kCompressing, then kEntryAdded
// (and kInputChanged) for one added;
// kOutputUnopenable, kArchiveUnopenable, kSolidRefused or, after
// kCompressing, kArchiveWriteFailed when the run must end.
AddStatus CompressFile(AddSession& session, std::string& path, std::string entry_name,
                       std::string entry_dir, EventList& events);

// The classification that the committing thread runs over the files in
// order, carrying `params` from file to file as one compressor would.
struct Classifier {
  CodingParameters params;  // as they stand after the files classified so far
  std::unique_ptr<EstimatorState> estimator = std::make_unique<EstimatorState>();
  std::vector<std::uint8_t> head;  // kHeadSize + 1 bytes; zero past the current head
  std::uint32_t head_dirty = 0;    // bytes of `head` that may be nonzero
};

// What `ClassifyAhead` found for one file.
struct PlannedFile {
  std::string path;  // as given
  std::string entry_name;
  std::string entry_dir;     // separators collapsed when the run recurses
  CodingParameters params_before;  // the carried parameters the file starts from
  bool classified = false;         // the filter trial ran here: `params` is the file's whole share
  CodingParameters params;         // with `classified`, what the worker codes with
  std::uint64_t size = 0;
  bool refused = false;  // not added: `events` says why
  AddStatus refusal = AddStatus::kInputUnreadable;  // or kSkipped, for the archive
  EventList events;
};

// Runs what `CompressFile` runs before it codes: the stored-text checks, the
// input's opening and as much of the file's classification as advances
// `classifier.params` to the next file. The filter trial runs here only
// when its verdict changes the carried fields; otherwise the worker runs
// it, on its own thread, so a folder of images is not held up by a serial
// trial per file. A file that the checks refuse, that cannot be opened, or
// that is not to be added leaves the parameters as they were.
PlannedFile ClassifyAhead(Classifier& classifier, const AddSession& session, std::string path,
                          std::string entry_name, std::string entry_dir);

// One file's entry coded into memory by a worker.
struct CodedEntry {
  enum class Outcome {
    kNotCoded,    // the worker could not (memory, or an exception): the committer codes it
    kUnreadable,  // the input could not be opened: `events` says so
    kCoded,
  };
  Outcome outcome = Outcome::kNotCoded;
  std::string printed_path;  // the path with its separators collapsed
  EntryHeader header;        // entry_size still 0, no record yet
  std::vector<std::uint8_t> stream;
  bool input_short = false;
  FileMetadata metadata;  // of the input, for the record
  std::uint64_t content_checksum = 0;
  EventList events;
};

// Codes `file` with `compressor` (a worker's own, with the run's settings)
// into `coded`. `read_bytes`, when given, counts the file's bytes as they are
// read for coding.
void CodeFileToMemory(CompressorState& compressor, const PlannedFile& file, CodedEntry& coded,
                      std::atomic<std::uint64_t>* read_bytes);

// Appends the entry that a worker coded, as `CompressFile` would have
// written it, with the same events.
AddStatus CommitCodedEntry(AddSession& session, CodedEntry& coded, EventList& events);

// Cuts back a half-written entry and ends the process when SIGINT or SIGTERM
// arrives during an add run.
void GuardAddRunAgainstInterrupts();

}  // namespace tessarca
