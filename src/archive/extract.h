#pragma once
// Extraction, testing and listing: walks of the archive from its first entry.
//
// An entry of a non-solid archive decodes on its own, so unselected entries
// are stepped over unread; in a solid archive every entry depends on all
// before it, so every entry is decoded and only the selected ones are
// written. Nothing is ever created outside the destination: an entry whose
// output path, with "." and ".." resolved, leaves it creates nothing.
//
// Over a non-solid archive, extraction and testing decode on several
// threads: every header is read first, workers decode the selected entries
// (each with its own decoding state and its own handle on the archive), and
// this thread creates the files and prints the messages in archive order,
// so that what appears on disk and on the screen is what one thread gives.
// An extracted entry is decoded into memory by a worker only when it is
// small enough to hold; a larger one is decoded here, straight into its
// file, when its turn comes.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/entry_decoding.h"
#include "cli/console.h"

namespace tessarca {

struct ExtractRun {
  std::unique_ptr<DecoderRun> decoder = std::make_unique<DecoderRun>();
  bool verbose = false;
  unsigned jobs = 1;        // threads for a non-solid archive
  bool last_solid = false;  // the solid byte of the last entry read
  bool failed = false;      // something was not extracted; the command ends with 1
};

enum class WalkResult {
  kDone,
  kFatal,  // the run must end with code 1 now (message printed)
};

// Extracts the entries whose lower-cased file names match `wildcard` (lower
// case) from `archive_path` into `dest_path` (which ends with a separator).
WalkResult ExtractArchive(ExtractRun& run, Console& console, const std::string& archive_path,
                          const std::string& dest_path, const std::string& wildcard);

// What a test found.
struct TestTotals {
  std::uint64_t intact = 0;
  std::uint64_t damaged = 0;  // entries that do not decode, have an unsafe path, or
                              // follow a damaged one in a solid archive; plus one
                              // for a damaged archive walk
};

// Decodes, without creating anything, every entry whose lower-cased file
// name matches one of `wildcards` (lower case), and every entry of a solid
// archive, reporting each damaged one as extraction does.
WalkResult TestArchive(ExtractRun& run, Console& console, const std::string& archive_path,
                       const std::vector<std::string>& wildcards, TestTotals& totals);

// Prints the stored path of every entry whose file name matches `pattern`
// exactly as typed, and counts them into `list_count`.
WalkResult ListArchive(Console& console, const std::string& archive_path, const std::string& pattern,
                       int& list_count);

}  // namespace tessarca
