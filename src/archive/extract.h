#pragma once
// Extraction and listing: walks of the archive from its first entry.
//
// An entry of a non-solid archive decodes on its own, so unselected entries
// are stepped over unread; in a solid archive every entry depends on all
// before it, so every entry is decoded and only the selected ones are
// written. Nothing is ever created outside the destination: an entry whose
// output path, with "." and ".." resolved, leaves it creates nothing.

#include <cstdint>
#include <memory>
#include <string>

#include "archive/entry_decoder.h"

namespace tessarca {

struct ExtractRun {
  std::unique_ptr<DecoderRun> decoder = std::make_unique<DecoderRun>();
  bool verbose = false;
  bool last_solid = false;  // the solid byte of the last entry read
  bool failed = false;      // something was not extracted; the command ends with 1
};

enum class WalkResult {
  kDone,
  kFatal,  // the run must end with code 1 now (message printed)
};

// Extracts the entries whose lower-cased file names match `wildcard` (lower
// case) from `archive_path` into `dest_path` (which ends with a separator).
WalkResult ExtractArchive(ExtractRun& run, const std::string& archive_path,
                          const std::string& dest_path, const std::string& wildcard);

// Prints the stored path of every entry whose file name matches `pattern`
// exactly as typed, and counts them into `list_count`.
WalkResult ListArchive(const std::string& archive_path, const std::string& pattern, int& list_count);

// True when `relative` (a path below a destination, "\" and "/" both
// separators) stays inside it once "." and ".." are resolved.
bool StaysInside(const std::string& relative);

}  // namespace tessarca
