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
// thread appends the entries in order (`CommitCodedFile`), with the checks,
// messages, cut-back and interrupt guard of `CompressFile`. The bytes are
// those of coding every file in turn.
//
// Messages are appended to a text that the caller prints once the entry is
// closed: a write to a closed pipe ends the process, and it must not end it
// with a half-written entry in the archive.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/entry_header.h"
#include "codec/compressor.h"

namespace tessarca {

// The state of one add run: the compressor's buffers and tables, and whether
// this run has opened the archive yet.
struct AddSession {
  std::unique_ptr<CompressorState> compressor = std::make_unique<CompressorState>();
  std::string archive_path;
  bool archive_open = false;  // this run opened or created the archive
  bool verbose = false;
  bool recurse = false;
  std::atomic<std::uint64_t>* read_bytes = nullptr;  // counts bytes read for coding, when set
};

enum class AddStatus {
  kAdded,
  kAddedChanged,     // added, but the file yielded fewer bytes than its size
  kInputUnreadable,  // not added (unreadable, or a stored path that is too long
                     // or would climb out of a destination); nothing written
  kFatal,            // the run must end with code 1 (message printed)
};

// Sets up a session for `archive_path` with the run's settings.
void StartAddSession(AddSession& session, const std::string& archive_path,
                     const CompressorSettings& settings, bool verbose, bool recurse);

// Adds the file at `path` (its separators are collapsed in place) as an entry
// stored with `entry_name` and `entry_dir`, and appends the add operation's
// messages to `messages`.
AddStatus CompressFile(AddSession& session, std::string& path, std::string entry_name,
                       std::string entry_dir, std::string& messages);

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
  std::uint64_t size = 0;
  bool refused = false;  // not added: `messages` says why
  std::string messages;
};

// Runs what `CompressFile` runs before it codes: the stored-text checks, the
// input's opening and the file's classification, which advances
// `classifier.params`. A file that the checks refuse or that cannot be opened
// leaves the parameters as they were.
PlannedFile ClassifyAhead(Classifier& classifier, const AddSession& session, std::string path,
                          std::string entry_name, std::string entry_dir);

// One file coded into memory by a worker.
struct CodedFile {
  enum class Outcome {
    kNotCoded,    // the worker could not (memory, or an exception): the committer codes it
    kUnreadable,  // the input could not be opened: `messages` says so
    kCoded,
  };
  Outcome outcome = Outcome::kNotCoded;
  std::string printed_path;  // the path with its separators collapsed
  EntryHeader header;        // entry_size still 0
  std::vector<std::uint8_t> stream;
  bool input_short = false;
  std::string messages;
};

// Codes `file` with `compressor` (a worker's own, with the run's settings)
// into `coded`. `read_bytes`, when given, counts the file's bytes as they are
// read for coding.
void CodeFileToMemory(CompressorState& compressor, const PlannedFile& file, CodedFile& coded,
                      std::atomic<std::uint64_t>* read_bytes);

// Appends the entry that a worker coded, as `CompressFile` would have
// written it, and appends the messages.
AddStatus CommitCodedFile(AddSession& session, CodedFile& coded, std::string& messages);

// Cuts back a half-written entry and ends the process when SIGINT or SIGTERM
// arrives during an add run.
void GuardAddRunAgainstInterrupts();

}  // namespace tessarca
