#pragma once
// Adding one file to an archive as one entry: open the input, open or create
// the archive (entries are appended only to a non-solid archive, and only by
// a non-solid run; a solid archive is always written whole by one run), write
// the header with a zero size, code the file behind it and patch the size in.
// A failed write cuts the archive back to where the entry began, so every
// earlier entry stays intact, and so does an interruption.

#include <cstdint>
#include <memory>
#include <string>

#include "lz/compressor.h"

namespace tessarca {

// The state of one add run: the compressor's buffers and tables, and whether
// this run has opened the archive yet.
struct AddSession {
  std::unique_ptr<CompressorState> compressor = std::make_unique<CompressorState>();
  std::string archive_path;
  bool archive_open = false;  // this run opened or created the archive
  bool verbose = false;
  bool recurse = false;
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
// stored with `entry_name` and `entry_dir`. Prints the messages of the add
// operation.
AddStatus CompressFile(AddSession& session, std::string& path, std::string entry_name,
                       std::string entry_dir);

// Cuts back a half-written entry and ends the process when SIGINT or SIGTERM
// arrives during an add run.
void GuardAddRunAgainstInterrupts();

}  // namespace tessarca
