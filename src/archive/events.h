#pragma once
// What the archive operations tell their caller, as values: an event for
// every entry written, extracted, tested or listed and for everything that
// went wrong, with the path and the numbers it concerns. This layer knows no
// message text and prints nothing; the front end turns each event into the
// program's line (or into none: the per-file lines of -v are events too)
// and picks the exit status from the results the operations return.
//
// Adding reports into an `EventList` that the caller prints once the call
// has returned, when the entry is closed: a write to a closed pipe ends the
// process, and it must not end it with a half-written entry in the archive.
// The walks of extraction, testing and listing report to an `EventSink` as
// they commit each entry, on the thread that called them, in archive order.
//
// Progress is counted apart from the events, in plain atomic counters that
// workers and the committing thread add to while the caller's status line
// reads them.

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "archive/entry_header.h"

namespace tessarca {

enum class EventKind : std::uint8_t {
  // The course of a command; lines only under -v, or none.
  kPassStarted,  // a pass over the archive begins: `entries` entries of `file_bytes` bytes to decode
  kCompressing,  // `path` (separators collapsed) is being coded into its entry
  kEntryAdded,   // that entry is complete: `file_bytes` coded into `entry_bytes`
  kExtracting,   // the output file `path` is created; its entry is decoded into it next
  kTesting,      // the entry stored as `path` is decoded next
  kEntryListed,  // the entry stored as `path` matches the pattern; a line also without -v

  // A file or an entry that is skipped, refused or incomplete; the run goes on.
  kInputUnopenable,   // the input file `path` cannot be opened: not added
  kPathTooLong,       // `path` would be stored with a name or directory above 259 bytes: not added
  kUnsafePath,        // `path` (a file to add, or a stored path) climbs out of the destination,
                      // would be written through a link below it (`link` names it), or names a device
  kInputChanged,      // `path` yielded fewer bytes than its size: added, padded with zeros
  kOutputUnopenable,  // the output file (or, adding, the archive) `path` cannot be created
  kOutputWriteFailed, // a write to the output file `path` failed: the file is incomplete
  kEntryDamaged,      // the entry stored as `path` does not decode, or fails its checksums (a
                      // listing fills `listed` and sizes, as far as the header tells them)
  kNoFilesMatch,        // the file pattern `path` of `a` names nothing at all
  kDirectoryUnreadable, // the directory `path` cannot be listed: its files are not added
  kNotRegularFile,      // `path` is a FIFO, socket, device or other non-file: not added
  kNameUnstorable,      // `path` has a name this system cannot store faithfully ("\" on POSIX, a name
                        // that is no UTF-8 on Windows), or a stored path one it cannot have
  kLinkLoop,            // `path` leads back into a directory being walked: not entered (a warning)
  kDirectoryNamed,      // `path`, which a pattern without wildcards names, is a directory, and the
                        // run does not recurse: nothing of it is added
  kDirectoryNotEntered, // the directory `path` matches a wildcard, and the run does not recurse: not
                        // entered (a warning)
  kLinkTargetMissing,   // the hard link stored as `path` names `target`, which this pass did not
                        // extract: nothing created
  kLinkUncreatable,     // the system refused to create the link `path`
  kNotStreamed,         // the entry stored as `path` is a link or directory (listed.entry_kind): nothing of
                        // it goes to the output stream (a warning)
  kEntryDeleted,        // the entry stored as `path` was removed from the archive; a line only under -v
  kLinkTargetRemoved,   // the entry `path` would be removed, but the kept hard link `target` names it:
                        // nothing changes
  kArchiveItself,       // `path` is the archive being written: not added (a warning)
  kMetadataNotRestored,  // the extracted file `path` did not take its stored time or permissions

  // The archive itself; these end the command (a damaged archive ends only
  // the walk of a test).
  kArchiveUnopenable,   // the archive `path` cannot be opened
  kArchiveDamaged,      // the archive `path` holds a header that cannot be right: the walk ends
  kArchiveSkipped,      // the archive `path` held no entry that could be trusted in `file_bytes` bytes
                        // at `offset`: the walk goes on after them (the run goes on)
  kLaterEntriesLost,    // in the solid archive `path`, `entries` entries after a damaged one could not
                        // be decoded (the run goes on)
  kUnfinishedEntry,     // the archive ends in the unfinished entry stored as `path`
  kArchiveBeingWritten, // the archive `path` ends in an unfinished entry that an add is writing now
                        // (a warning)
  kArchiveWriteFailed,  // a write to the archive `path` failed: it was cut back to the entry's start
  kSolidRefused,        // a solid archive would be appended to, or a solid run would append
  kNotAnArchive,        // `path` is no archive, or a damaged one: nothing is appended to it

  // The writer's lock and what a stopped add left behind (warnings; the run goes on).
  kArchiveBusy,         // another add holds the lock on the archive `path`: this one waits for it
  kLockRefused,         // the file system takes no lock on the archive `path`
  kUnfinishedRemoved,   // the unfinished entry stored as `path` was cut off the end of `archive`
  kUnfinishedCompleted, // the unfinished entry stored as `path` of `archive` decoded whole: its size
                        // was written
  kSizeError,           // an entry's size is negative as a signed number
};

// What the listing with sizes shows of an entry besides its sizes.
struct ListingDetails {
  bool planar = false;   // context-coded bytes in planar order, without LZ
  bool method1 = false;  // slot-index tokens
  bool solid = false;
  bool has_time = false;
  std::int64_t modification_time = 0;  // nanoseconds since 1970-01-01 UTC
  bool checksums = false;  // the entry can be checked
  EntryKind entry_kind = EntryKind::kFile;
  bool has_record = false;  // the entry has an extension record
  std::uint64_t content_checksum = 0;  // of its bytes, when `checksums`
  bool has_permissions = false;
  std::uint32_t permissions = 0;  // POSIX permission bits, when `has_permissions`
  bool header_damaged = false;    // kEntryDamaged of a listing: the header fails its checksum
};

struct ArchiveEvent {
  EventKind kind = EventKind::kPassStarted;
  std::string path;              // the file, entry or archive named above
  std::string archive;           // kUnfinishedRemoved, kUnfinishedCompleted
  std::string target;            // kLinkTargetMissing; kEntryListed of a link with -v
  std::string link;              // kUnsafePath through a link: the local path that is the link
  std::uint64_t file_bytes = 0;  // kEntryAdded, kPassStarted, kEntryListed
  std::uint64_t entry_bytes = 0; // kEntryAdded, kEntryListed
  std::uint64_t entries = 0;     // kPassStarted, kLaterEntriesLost
  std::uint64_t offset = 0;      // kArchiveSkipped
  ListingDetails listed;         // kEntryListed; `checksums` also for kExtracting and kTesting
};

using EventList = std::vector<ArchiveEvent>;

// Where a walk reports; `report` may be null, and then nothing is reported.
struct EventSink {
  void* context = nullptr;
  void (*report)(void* context, const ArchiveEvent& event) = nullptr;
};

inline void Report(const EventSink& sink, const ArchiveEvent& event) {
  if (sink.report != nullptr) sink.report(sink.context, event);
}

inline void Report(const EventSink& sink, EventKind kind, std::string path = std::string()) {
  if (sink.report == nullptr) return;
  ArchiveEvent event;
  event.kind = kind;
  event.path = std::move(path);
  sink.report(sink.context, event);
}

// kUnsafePath for the entry stored as `path` whose place on disk goes
// through the link at the local path `link`.
inline ArchiveEvent ThroughLink(std::string path, std::string link) {
  ArchiveEvent event;
  event.kind = EventKind::kUnsafePath;
  event.path = std::move(path);
  event.link = std::move(link);
  return event;
}

inline void Note(EventList& events, EventKind kind, std::string path = std::string()) {
  ArchiveEvent event;
  event.kind = kind;
  event.path = std::move(path);
  events.push_back(std::move(event));
}

// What the status line reports. Workers add to the byte count as they read
// or produce data; the committing thread counts finished files.
struct ProgressCounters {
  std::atomic<std::uint64_t> files_done{0};
  std::atomic<std::uint64_t> bytes_done{0};
};

}  // namespace tessarca
