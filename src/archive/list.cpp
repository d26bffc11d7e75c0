#include "archive/list.h"


namespace tessarca {

namespace {

ArchiveEvent ListedEvent(const EntryHeader& h, std::string stored) {
  ArchiveEvent event;
  event.kind = EventKind::kEntryListed;
  event.path = std::move(stored);
  event.file_bytes = h.uncompressed_size;
  event.entry_bytes = h.entry_size;
  ListingDetails& listed = event.listed;
  listed.planar = h.params.lz_enabled == 0;
  listed.method1 = h.params.method == 1;
  listed.solid = h.solid != 0;
  listed.has_time = h.record.state == RecordState::kPresent && (h.record.flags & kRecordTime) != 0;
  listed.modification_time = h.record.modification_time;
  listed.checksums = HasChecksums(h.record);
  return event;
}

}  // namespace

WalkResult ListArchive(const EventSink& events, const std::string& archive_path, EntryPattern& pattern,
                       int& list_count) {
  ArchiveWalk walk;
  if (!OpenWalkOrReport(walk, events, archive_path)) return WalkResult::kFatal;
  WalkResult result = WalkResult::kDone;
  for (;;) {
    const WalkStatus status = ReadNextEntry(walk);
    if (status == WalkStatus::kEnd) break;
    if (status == WalkStatus::kUnfinished) {
      Report(events, UnfinishedEvent(walk, archive_path));
      break;
    }
    if (status == WalkStatus::kDamaged) {
      Report(events, EventKind::kArchiveDamaged, archive_path);
      result = WalkResult::kFatal;
      break;
    }
    if (status == WalkStatus::kResumed) Report(events, SkipEvent(walk, archive_path));
    std::string stored = StoredPath(walk.header);
    if (PatternMatches(pattern, SelectedPath(walk.header))) {
      pattern.matched = true;
      // A header that fails its checksum may name anything: it is reported, not listed.
      if (HeaderKnownDamaged(walk.header.record)) {
        Report(events, EventKind::kEntryDamaged, std::move(stored));
      } else {
        ++list_count;
        Report(events, ListedEvent(walk.header, std::move(stored)));
      }
    }
    AdvanceWalk(walk);
  }
  CloseArchiveWalk(walk);
  return result;
}

}  // namespace tessarca
