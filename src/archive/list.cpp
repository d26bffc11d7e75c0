#include "archive/list.h"

#include <memory>
#include <optional>
#include <span>

#include "archive/entry_decoding.h"
#include "archive/file_io.h"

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
  listed.entry_kind = KindOf(h);
  listed.has_record = h.record.state == RecordState::kPresent;
  listed.content_checksum = listed.checksums ? h.record.content_checksum : 0;
  listed.has_permissions = listed.has_record && (h.record.flags & kRecordPermissions) != 0;
  listed.permissions = listed.has_permissions ? h.record.permissions : 0;
  return event;
}

// Reads the targets of link entries, for the listing with sizes. A
// non-solid entry decodes on its own; in a solid archive every entry before
// a link is decoded first, by a second walk that trails the listing.
struct LinkReader {
  std::unique_ptr<EntryDecoder> decoder;
  ArchiveWalk trail;
  bool trail_open = false;
  bool trail_lost = false;  // an entry before did not decode: no later one can
};

// Decodes the entry `h` at `entry_start` from `archive` into `text`.
bool DecodeLinkText(EntryDecoder& decoder, ArchiveWalk& archive, std::uint64_t entry_start, const EntryHeader& h,
                    bool keep, LinkText& text) {
  const ByteSink sink = LinkTextSink(text);
  const DecodeResult result = DecodeEntry(decoder, h, EntryStreamSource(archive, entry_start, h),
                                          h.entry_size - h.header_length, keep ? &sink : nullptr);
  return result.status == DecodeStatus::kOk && !result.write_failed;
}

// The target of the link entry that `walk` stands at; nothing when it does
// not decode (or claims more than a link holds).
std::optional<std::string> ReadLinkTarget(LinkReader& reader, ArchiveWalk& walk, const std::string& archive_path) {
  const EntryHeader& h = walk.header;
  if (reader.decoder == nullptr) reader.decoder = std::make_unique<EntryDecoder>();
  LinkText text;
  if (h.solid == 0) {
    if (h.uncompressed_size > kLinkTextLimit ||
        !DecodeLinkText(*reader.decoder, walk, walk.entry_start, h, true, text)) {
      return std::nullopt;
    }
    return std::move(text.bytes);
  }
  if (reader.trail_lost) return std::nullopt;
  if (!reader.trail_open) {
    reader.trail_open = true;
    if (!OpenArchiveWalk(reader.trail, archive_path)) {
      reader.trail_lost = true;
      return std::nullopt;
    }
  }
  for (;;) {
    const WalkStatus status = ReadNextEntry(reader.trail);
    if (status != WalkStatus::kEntry || reader.trail.entry_start > walk.entry_start) {
      reader.trail_lost = true;
      return std::nullopt;
    }
    const bool here = reader.trail.entry_start == walk.entry_start;
    const EntryHeader& trailed = reader.trail.header;
    const bool keep = here && trailed.uncompressed_size <= kLinkTextLimit;
    const bool decoded = !HeaderKnownDamaged(trailed.record) &&
                         DecodeLinkText(*reader.decoder, reader.trail, reader.trail.entry_start, trailed, keep,
                                        text);
    AdvanceWalk(reader.trail);
    if (!decoded) {
      reader.trail_lost = true;
      return std::nullopt;
    }
    if (here) {
      if (!keep) return std::nullopt;
      return std::move(text.bytes);
    }
  }
}

// On a stream nothing can be read twice: in a solid archive every entry is
// decoded as the walk meets it, and the target of a link is kept then.
std::optional<std::string> DecodeInOrder(LinkReader& reader, ArchiveWalk& walk) {
  const EntryHeader& h = walk.header;
  if (reader.trail_lost || HeaderKnownDamaged(h.record)) {
    reader.trail_lost = true;
    return std::nullopt;
  }
  if (reader.decoder == nullptr) reader.decoder = std::make_unique<EntryDecoder>();
  const EntryKind kind = KindOf(h);
  const bool keep = (kind == EntryKind::kSymbolicLink || kind == EntryKind::kHardLink) &&
                    h.uncompressed_size <= kLinkTextLimit;
  LinkText text;
  if (!DecodeLinkText(*reader.decoder, walk, walk.entry_start, h, keep, text)) {
    reader.trail_lost = true;
    return std::nullopt;
  }
  if (!keep) return std::nullopt;
  return std::move(text.bytes);
}

}  // namespace

WalkResult ListArchive(const EventSink& events, const std::string& archive_path, std::span<EntryPattern> patterns,
                       int& list_count, bool targets, const std::vector<EntryPattern>& excluded) {
  ArchiveWalk walk;
  if (!OpenWalkOrReport(walk, events, archive_path)) return WalkResult::kFatal;
  WalkResult result = WalkResult::kDone;
  LinkReader links;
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
    if (status == WalkStatus::kResumed) {
      Report(events, SkipEvent(walk, archive_path));
      links.trail_lost = true;  // what the solid entries after it continue is gone
    }
    const std::string stored = StoredPath(walk.header);
    const std::string selected = SelectedPath(walk.header);
    const EntryKind kind = KindOf(walk.header);
    const bool link = kind == EntryKind::kSymbolicLink || kind == EntryKind::kHardLink;
    const bool in_order = targets && walk.from_stream && walk.header.solid != 0;
    std::optional<std::string> target;
    if (in_order) target = DecodeInOrder(links, walk);
    bool target_read = in_order;
    const bool excluded_here = Excludes(excluded, selected, kind == EntryKind::kDirectory);
    // Each pattern that matches lists the entry once.
    for (EntryPattern& pattern : patterns) {
      if (!PatternMatches(pattern, selected)) continue;
      pattern.matched = true;  // also when an exclusion takes the entry out
      if (excluded_here) continue;
      // A header that fails its checksum may name anything: it is reported, not listed.
      if (HeaderKnownDamaged(walk.header.record)) {
        ArchiveEvent damaged = ListedEvent(walk.header, stored);
        damaged.kind = EventKind::kEntryDamaged;
        damaged.listed.header_damaged = true;
        Report(events, damaged);
        continue;
      }
      ++list_count;
      ArchiveEvent listed = ListedEvent(walk.header, stored);
      if (targets && link) {
        if (!target_read) {
          target = ReadLinkTarget(links, walk, archive_path);
          target_read = true;
        }
        if (target) {
          listed.target = *target;
        } else {
          Report(events, EventKind::kEntryDamaged, stored);
        }
      }
      Report(events, listed);
    }
    AdvanceWalk(walk);
  }
  if (links.trail_open) CloseArchiveWalk(links.trail);
  CloseArchiveWalk(walk);
  return result;
}

}  // namespace tessarca
