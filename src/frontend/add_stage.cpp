/*
 * Runs one add command: the request's patterns become an ordered list of file records, and each
 * goes to CompressFile in a single session. Failures travel by two routes: a fatal status or an
 * exception ends the run with 1, while a lesser failure only clears a flag that turns the final
 * exit status into 1. Standard output is flushed before each return.
 */
#include "frontend/add_stage.h"

#include <cinttypes>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "archive/add.h"
#include "frontend/collect.h"
#include "platform/platform.h"

namespace tessarca {

namespace {

struct AddTotals {
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
};

// The directory text a file is stored with: its path up to the last
// separator, without what makes it absolute (a drive and its separator, or
// leading separators), so that an archive never names a place outside the
// directory it is extracted into.
std::string StoredDirectory(const std::string& path) {
  // Index of the first character kept: 3 for "C:\a\b.txt" where drives exist, 1 for "/a/b.txt".
  std::size_t start = 0;
  if (HasDriveLetters() && path.size() >= 2 && path[1] == ':') {
    start = path.size() >= 3 && IsSeparator(path[2]) ? 3 : 2;
  } else {
    while (start < path.size() && IsSeparator(path[start])) ++start;
  }
  const std::size_t last = path.find_last_of("/\\");
  const std::size_t end = last == std::string::npos ? 0 : last + 1;
  // The separator stays, so "/a/b.txt" gives "a/". For "/b.txt" both indexes are 1 and the result
  // is empty; the test also keeps the unsigned length from wrapping when end is below start, as
  // for "C:b.txt".
  return end > start ? path.substr(start, end - start) : std::string();
}

std::string StoredName(const std::string& path) {
  const std::size_t last = path.find_last_of("/\\");
  return last == std::string::npos ? path : path.substr(last + 1);
}

// kComplete means only that the loop reached its end; files that failed on the way show in
// all_added.
enum class StageEnd { kComplete, kFatal };

StageEnd AddFiles(const AddRequest& request, const Options& options, AddTotals& totals, bool& all_added) {
  std::vector<std::string> patterns = request.patterns;
  RemoveMethodPattern(patterns);
  std::vector<FileRecord> records = CollectFiles(patterns, options.recurse);
  if (records.empty()) {
    std::printf("WARNING: No files");
    all_added = false;
  }
  OrderFiles(records);

  CompressorSettings settings;
  settings.buffer_size = options.buffer_size;
  // A power of two: 16 bits give 65536 keys. The shift needs a bit count below 32.
  settings.match_keys = 1u << options.match_key_bits;
  // Every method number other than 1 becomes 0.
  settings.method = options.method == 1 ? 1 : 0;
  settings.deep_parse = options.deep_parse;
  settings.solid = options.solid;
  AddSession session;
  StartAddSession(session, request.archive_path, settings, options.verbose, options.recurse);
  for (FileRecord& record : records) {
    std::string path = record.path;
    const std::string dir = request.store_paths ? StoredDirectory(path) : request.entry_dir;
    const AddStatus status = CompressFile(session, path, StoredName(path), dir);
    // Leaves the remaining records untouched; any other failure lets the loop go on.
    if (status == AddStatus::kFatal) return StageEnd::kFatal;
    if (status != AddStatus::kAdded) all_added = false;
    totals.files += 1;
    totals.bytes += static_cast<std::uint64_t>(record.size);
  }
  return StageEnd::kComplete;
}

}  // namespace

int RunAddStage(const AddRequest& request, const Options& options) {
  GuardAddRunAgainstInterrupts();
  AddTotals totals;
  bool all_added = true;
  try {
    if (AddFiles(request, options, totals, all_added) == StageEnd::kFatal) {
      std::fflush(stdout);
      return 1;
    }
  } catch (const std::exception& error) {
    std::printf("error: %s\n", error.what());
    std::fflush(stdout);
    return 1;
  } catch (...) {
    std::printf("error\n");
    std::fflush(stdout);
    return 1;
  }
  std::printf("%" PRIu64 " bytes, %" PRIu64 " files.\n", totals.bytes, totals.files);
  std::fflush(stdout);
  return all_added ? 0 : 1;
}

}  // namespace tessarca
