#include "archive/extract.h"

#include <cstdio>
#include <vector>

#include "archive/archive_walk.h"
#include "archive/file_io.h"
#include "frontend/paths.h"
#include "frontend/wildcard.h"
#include "platform/platform.h"

namespace tessarca {

namespace {

// Creates every directory of `out_dir`, outermost first; failures (mostly
// "exists already") are ignored.
void MakeDirectories(const std::string& out_dir) {
  for (std::size_t i = 0; i < out_dir.size(); ++i) {
    if (IsSeparator(out_dir[i]) && !(i > 0 && out_dir[i - 1] == ':')) MakeDirectory(out_dir.substr(0, i));
  }
  MakeDirectory(out_dir);
}

struct OutputFile {
  FileHandle file;
  bool open = false;
};

// Extracts the entry the walk stands at. Returns false when the walk must
// stop (a damaged solid entry, or memory).
bool ExtractEntry(ExtractRun& run, ArchiveWalk& walk, const std::string& dest_path, bool write_output,
                  WalkResult& result) {
  const EntryHeader& h = walk.header;
  const std::string stored = StoredPath(h);
  const std::string out_dir = dest_path + kPathSeparator + h.dir;
  std::string out_path = out_dir + h.name;
  const bool inside = StaysInside(h.dir + h.name);
  if (!inside) {
    std::printf("Error: unsafe path %s\n", stored.c_str());
    run.failed = true;
    write_output = false;
  } else {
    MakeDirectories(out_dir);
  }
  CollapseSeparators(out_path);
  OutputFile output;
  if (write_output) {
    output.file = CreateOutputFile(out_path);
    output.open = IsOpen(output.file);
    if (!output.open) {
      std::printf("Error: cannot open Output file %s\n", out_path.c_str());
      run.failed = true;
      write_output = false;
    }
  }
  if (run.verbose && write_output) std::printf(" %s \n", out_path.c_str());
  if (h.uncompressed_size >> 63) {
    std::fflush(stdout);
    std::fputs("size error\n", stderr);
    if (output.open) CloseFile(output.file);
    result = WalkResult::kFatal;
    return false;
  }
  // A non-solid entry that creates nothing needs no decoding.
  if (!write_output && h.solid == 0) {
    if (output.open) CloseFile(output.file);
    return true;
  }
  const ByteSink sink = FileSink(output.file);
  const DecodeResult decoded = DecodeEntry(*run.decoder, h, FileSource(walk.archive),
                                           h.entry_size - h.header_length, write_output ? &sink : nullptr);
  if (output.open) CloseFile(output.file);
  if (decoded.status == DecodeStatus::kOutOfMemory) {
    result = WalkResult::kFatal;
    return false;
  }
  if (decoded.write_failed) {
    std::printf("Error: cannot write Output file %s\n", out_path.c_str());
    run.failed = true;
  }
  if (decoded.status == DecodeStatus::kDamaged) {
    std::printf("Error: damaged entry %s\n", stored.c_str());
    run.failed = true;
    // Every later entry of a solid archive depends on this one.
    if (h.solid != 0) return false;
  }
  return true;
}

}  // namespace

bool StaysInside(const std::string& relative) {
  int depth = 0;
  std::size_t i = 0;
  while (i <= relative.size()) {
    std::size_t end = i;
    while (end < relative.size() && !IsSeparator(relative[end])) ++end;
    const std::string_view part(relative.data() + i, end - i);
    if (part == "..") {
      if (--depth < 0) return false;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    i = end + 1;
  }
  return true;
}

WalkResult ExtractArchive(ExtractRun& run, const std::string& archive_path, const std::string& dest_path,
                          const std::string& wildcard) {
  ArchiveWalk walk;
  if (!OpenArchiveWalk(walk, archive_path)) {
    std::printf("Error: cannot open Archive file %s\n", archive_path.c_str());
    return WalkResult::kFatal;
  }
  WalkResult result = WalkResult::kDone;
  for (;;) {
    const WalkStatus status = ReadNextEntry(walk);
    if (status == WalkStatus::kEnd) break;
    if (status == WalkStatus::kDamaged) {
      std::printf("Error: damaged archive %s\n", archive_path.c_str());
      result = WalkResult::kFatal;
      break;
    }
    run.last_solid = walk.header.solid != 0;
    std::string name = FileNamePart(StoredPath(walk.header));
    LowercaseAscii(name);
    const bool selected = MatchWildcard(wildcard, name);
    if (selected || run.last_solid) {
      if (!ExtractEntry(run, walk, dest_path, selected, result)) {
        if (result != WalkResult::kFatal) run.failed = true;
        break;
      }
    }
    AdvanceWalk(walk);
  }
  CloseArchiveWalk(walk);
  return result;
}

WalkResult ListArchive(const std::string& archive_path, const std::string& pattern, int& list_count) {
  ArchiveWalk walk;
  if (!OpenArchiveWalk(walk, archive_path)) {
    std::printf("Error: cannot open Archive file %s\n", archive_path.c_str());
    return WalkResult::kFatal;
  }
  WalkResult result = WalkResult::kDone;
  for (;;) {
    const WalkStatus status = ReadNextEntry(walk);
    if (status == WalkStatus::kEnd) break;
    if (status == WalkStatus::kDamaged) {
      std::printf("Error: damaged archive %s\n", archive_path.c_str());
      result = WalkResult::kFatal;
      break;
    }
    const std::string stored = StoredPath(walk.header);
    if (MatchWildcard(pattern, FileNamePart(stored))) {
      ++list_count;
      std::printf("%s \n", stored.c_str());
    }
    AdvanceWalk(walk);
  }
  CloseArchiveWalk(walk);
  return result;
}

}  // namespace tessarca
