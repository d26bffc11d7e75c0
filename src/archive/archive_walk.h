#pragma once
// The archive walk shared by listing, extraction and testing: from offset 0,
// entry by entry, each found by stepping over the ones before it by their
// stored size. Every entry is checked before it is trusted: a size of 0, one
// smaller than its own header or one reaching past the archive's end, and
// text lengths of 0 or above 260, make its header damaged, so the walk
// always advances and never reads outside its texts.
//
// Damage costs only the damaged entries where the entries carry records: a
// header whose record holds checksums confirms itself. When a header is
// damaged (it cannot be read, its sizes are impossible, or its checksum
// fails and no sound header stands where its size points), the walk looks
// for the next sound header from the byte after the damaged one's start
// (not from where its size points: the checksum does not cover the size),
// and goes on from there. A header whose checksum fails but whose size
// leads to a sound header, or to the archive's end, is one damaged entry;
// the walk returns it and steps over it. Plain entries have nothing that
// could confirm a header: once the walk has met one, damage ends it.
//
// The archive "-" is standard input, read once, front to back: a header
// whose checksum holds is taken as it stands (what comes after it is not
// there yet to confirm its size), a damaged one is searched past from the
// byte after its start onwards, and its size is known only at its end.

#include <cstdint>
#include <string>
#include <vector>

#include "archive/entry_header.h"
#include "archive/events.h"
#include "engine/byte_io.h"
#include "platform/platform.h"

namespace tessarca {

// The name that makes a reader take standard input as its archive.
inline constexpr const char* kStandardInputName = "-";

// An archive read once, front to back, from a stream: the bytes from
// `held_start` on are held as far as they have been read, a read may start
// anywhere from there on, and what lies before it is let go.
struct StreamInput {
  FileHandle file;
  std::vector<std::uint8_t> held;
  std::size_t held_from = 0;     // bytes of `held` before it that were let go
  std::uint64_t held_start = 0;  // the archive offset of held[held_from]
  bool ended = false;            // the stream yields no more
};

// Copies up to `size` bytes at `offset` (not before `held_start`) into
// `data`, reading the stream as far as needed; fewer only at its end.
std::size_t ReadStreamAt(StreamInput& input, std::uint64_t offset, std::uint8_t* data, std::size_t size);

// A place in a stream, and the stream's bytes from there on as a coder's
// source, which advances the place; it cannot rewind.
struct StreamCursor {
  StreamInput* input = nullptr;
  std::uint64_t offset = 0;
};
ByteSource StreamSource(StreamCursor& cursor);

// How a header read at some offset turned out. kSound: it reads, its sizes
// fit the archive, and its checksum holds (or it has none); kUnconfirmed:
// the same, but its record says it is damaged; kUnsized: it reads, but its
// sizes do not fit (such a header can still tell where an entry begins, and
// one of `entry_size` 0 is an unfinished entry); kBad: it does not read.
enum class HeaderRead { kSound, kUnconfirmed, kUnsized, kBad, kEnd };

struct ArchiveWalk {
  FileHandle archive;
  std::uint64_t archive_size = 0;
  std::uint64_t entry_start = 0;
  EntryHeader header;  // the current entry's header
  // What the entries so far say of the archive: the solid byte of the
  // first (every entry of an archive has the same), and whether any entry
  // was plain (then a damaged header cannot be searched past).
  bool solid_known = false;
  std::uint8_t solid = 0;
  bool plain_seen = false;
  // After kResumed: the bytes from `damage_start` to `entry_start` were
  // passed over.
  std::uint64_t damage_start = 0;
  // The header after the current entry, read to confirm where the current
  // one ends; the next step takes it from here.
  bool peeked = false;
  std::uint64_t peeked_start = 0;
  EntryHeader peeked_header;
  HeaderRead peeked_read = HeaderRead::kEnd;
  bool peeked_marks_entry = false;  // the peeked header confirms that an entry starts there
  // The archive's bytes from `ahead_start` on, as last read. After a small
  // entry the next headers are read in one piece of kWalkPiece bytes, where
  // each header cost a seek, a read and a seek back; after a large one only
  // a header's worth, so that a walk over large entries reads little more
  // than their headers.
  std::vector<std::uint8_t> ahead;
  std::uint64_t ahead_start = 0;
  std::size_t ahead_size = 0;
  // False reads every header as a reader that knows nothing of records:
  // the bytes after each text's NUL are passed over (tests use it to see
  // what such a reader makes of an archive).
  bool read_records = true;
  // The archive is standard input (`archive_size` is unknown, the largest
  // value, until its end).
  bool from_stream = false;
  StreamInput stream;
  StreamCursor stream_cursor;  // what EntryStreamSource reads
  MemoryInput held_stream;     // an entry's stream inside `ahead`, which EntryStreamSource reads
};

inline constexpr std::size_t kWalkPiece = 65536;

enum class WalkStatus {
  kEntry,    // `header` holds the next entry (readers of its stream seek to it themselves);
             // its record may say that the header is damaged (HeaderKnownDamaged)
  kResumed,  // the bytes from `damage_start` on held no entry that could be trusted:
             // `header` holds the next sound entry after them, at `entry_start`
  kEnd,      // no more entries
  kDamaged,  // the next entry cannot be a real one, and no sound entry follows it
  kUnfinished,  // `header` (at `entry_start`) is an unfinished entry, whose `entry_size` its
                // writer had not written yet (still 0, the rest of the header well formed;
                // its checksum may not hold yet), and no sound entry follows: an add was
                // stopped while it wrote it, or writes it now
};

// Opens the archive for reading: only a regular file is an archive, so a
// directory, FIFO, socket or device gives an invalid handle (without
// waiting for a FIFO's peer).
FileHandle OpenArchiveFile(const std::string& archive_path);

// Opens the archive for a walk (kStandardInputName: standard input). False
// when it cannot be opened or, a named one, is no regular file.
bool OpenArchiveWalk(ArchiveWalk& walk, const std::string& archive_path);

// The coded stream of the entry at `entry_start` whose header is `h`, as a
// decoder's source: from the piece the walk holds when the stream lies in
// it whole, else from the archive file (positioned there), or from the
// stream, whose bytes before it are let go. Valid until the walk reads on.
ByteSource EntryStreamSource(ArchiveWalk& walk, std::uint64_t entry_start, const EntryHeader& h);

// Copies the coded stream of the entry at `entry_start` whose header is `h`
// into `stream` when it lies whole in the piece the walk holds (a small
// entry of an archive file); false otherwise.
bool CopyHeldStream(const ArchiveWalk& walk, std::uint64_t entry_start, const EntryHeader& h,
                    std::vector<std::uint8_t>& stream);

// Reads the header of the entry at `walk.entry_start`, searching past
// damage as the top of this file says.
WalkStatus ReadNextEntry(ArchiveWalk& walk);

// Steps to the entry after the current one.
void AdvanceWalk(ArchiveWalk& walk);

void CloseArchiveWalk(ArchiveWalk& walk);

// Opens the archive for a walk; when it cannot be opened, reports
// kArchiveUnopenable and returns false.
bool OpenWalkOrReport(ArchiveWalk& walk, const EventSink& events, const std::string& archive_path);

// How the walk of a command ended.
enum class WalkResult {
  kDone,
  kFatal,  // the command must end with code 1 now (an event says why, unless memory ran out)
};

// What a reader reports of an archive whose walk returned kUnfinished:
// kArchiveBeingWritten when a writer holds the archive's lock (its add is
// still writing that entry), else kUnfinishedEntry.
ArchiveEvent UnfinishedEvent(const ArchiveWalk& walk, const std::string& archive_path);

// The kArchiveSkipped event of a walk that returned kResumed.
ArchiveEvent SkipEvent(const ArchiveWalk& walk, const std::string& archive_path);

// The stored path: `dir` followed by `name`.
std::string StoredPath(const EntryHeader& header);

// The path that patterns select an entry by: the stored path, without the
// separator that ends a directory entry's.
std::string SelectedPath(const EntryHeader& header);

}  // namespace tessarca
