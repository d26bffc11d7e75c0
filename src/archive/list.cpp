#include "archive/list.h"


namespace tessarca {

WalkResult ListArchive(const EventSink& events, const std::string& archive_path, EntryPattern& pattern,
                       int& list_count) {
  ArchiveWalk walk;
  if (!OpenWalkOrReport(walk, events, archive_path)) return WalkResult::kFatal;
  WalkResult result = WalkResult::kDone;
  for (;;) {
    const WalkStatus status = ReadNextEntry(walk);
    if (status == WalkStatus::kEnd) break;
    if (status == WalkStatus::kDamaged) {
      Report(events, EventKind::kArchiveDamaged, archive_path);
      result = WalkResult::kFatal;
      break;
    }
    std::string stored = StoredPath(walk.header);
    if (PatternMatches(pattern, stored)) {
      ++list_count;
      pattern.matched = true;
      Report(events, EventKind::kEntryListed, std::move(stored));
    }
    AdvanceWalk(walk);
  }
  CloseArchiveWalk(walk);
  return result;
}

}  // namespace tessarca
