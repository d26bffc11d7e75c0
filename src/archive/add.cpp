#include "archive/add.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "archive/archive_walk.h"
#include "archive/entry_decoding.h"
#include "archive/file_io.h"
#include "archive/held_archive.h"
#include "codec/compressor.h"
#include "common/ordered_work.h"
#include "common/paths.h"
#include "common/utf8.h"
#include "platform/platform.h"

namespace tessarca {

namespace {

// A signal handler cannot be handed any context, so the one entry that the
// process may be writing is recorded here for it. The handler may run on any
// thread, so every field is a lock-free atomic: `writing` is set only after
// the other two describe the entry, and they change only while it is clear.
struct InterruptRecord {
  std::atomic<std::intptr_t> archive{-1};
  std::atomic<std::uint64_t> entry_start{0};
  std::atomic<int> writing{0};
  std::atomic<const char*> replacement{nullptr};  // a rewrite's new file: removed whole
};
static_assert(std::atomic<std::intptr_t>::is_always_lock_free && std::atomic<std::uint64_t>::is_always_lock_free &&
              std::atomic<int>::is_always_lock_free && std::atomic<const char*>::is_always_lock_free);
InterruptRecord g_interrupt;

void OnInterrupt(int signal_number) {
  if (const char* replacement = g_interrupt.replacement.load(std::memory_order_acquire)) {
    RemovePathFromSignal(replacement);
  } else if (g_interrupt.writing.load(std::memory_order_acquire)) {
    TruncateFile(FileHandle{g_interrupt.archive.load()}, g_interrupt.entry_start.load());
  }
  ExitImmediately(128 + signal_number);
}

void BeginEntry(const FileHandle& archive, std::uint64_t entry_start) {
  g_interrupt.archive.store(archive.native);
  g_interrupt.entry_start.store(entry_start);
  g_interrupt.writing.store(1, std::memory_order_release);
}

void EndEntry() { g_interrupt.writing.store(0, std::memory_order_release); }

// The state of one add run on the calling thread: its compressor's buffers
// and tables, and the archive output, which stays open from the first
// entry to the end of the run.
struct AddSession {
  std::unique_ptr<CompressorState> compressor = std::make_unique<CompressorState>();
  std::string archive_path;
  const AddEvents* events = nullptr;  // for the lines that cannot wait for a file's end
  FileHandle archive;         // open, and locked, from the first entry to the end of the run
  bool archive_created = false;  // this run created it
  std::uint64_t archive_end = 0;  // the archive's size: where the next entry goes
  bool archive_at_end = false;    // the archive's position is archive_end: no seek before the next entry
  bool archive_known = false;     // the archive exists, as the file below: an input that
  std::uint64_t archive_device = 0;  // is the same file is never added (it would
  std::uint64_t archive_inode = 0;   // swallow itself)
  bool recurse = false;       // stored texts have their separators collapsed
  bool plain = false;         // entries without the extension record
  bool keep_links = false;    // a second name of a file stored in this run becomes a hard-link entry
  bool stream = false;        // `archive` is standard output: entries are written whole, in order
  bool replacing = false;     // `archive` is a rewrite's new file, which the caller puts in place
  RecodeSource recode;        // the entries of the archive being rewritten, coded again
  std::vector<std::uint8_t> small_stream;  // a small file's coded stream, written with its header
  bool read_ahead = false;    // a helper thread may read the file being coded ahead of the coder
  std::atomic<std::uint64_t>* read_bytes = nullptr;  // counts bytes read for coding, when set
  // With keep_links: the stored path of each file with several names, by
  // device and inode, as its first name was stored in this run.
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::string> linked_files;
};

// What an entry holds besides its header: the bytes of a regular file, read
// through its open handle, or, for an entry that is no regular file, the
// text it stores (a link's target, or the stored path that a hard link
// names; nothing for a directory).
struct EntryContent {
  EntryKind kind = EntryKind::kFile;
  std::string text;
  FileMetadata metadata;  // for the record
  std::uint64_t size = 0;  // bytes to code
};

// Opens the archive on the run's first entry and holds it to the end
// (HoldArchive); only a non-solid archive takes more entries, and only from
// a non-solid run, so a solid archive is always written whole by one run
// into a new file.
AddStatus OpenArchive(AddSession& session, EventList& events) {
  if (session.stream || session.replacing) {
    // A new archive, which nobody else writes: nothing to walk or lock.
    if (IsOpen(session.archive)) return AddStatus::kAdded;
    Note(events, EventKind::kOutputUnopenable, session.archive_path);
    return AddStatus::kFatal;
  }
  HeldArchive held;
  if (!HoldArchive(session.archive_path, true, session.events, held, events)) return AddStatus::kFatal;
  // Entries were there already, or the file was: a solid run would append.
  if (held.shape.solid || (session.compressor->settings.solid && (!held.created || held.shape.entries != 0))) {
    CloseFile(held.file);
    Note(events, EventKind::kSolidRefused);
    return AddStatus::kFatal;
  }
  session.archive = held.file;
  session.archive_created = held.created;
  session.archive_end = held.shape.end;
  return AddStatus::kAdded;
}

// Positions the archive at its end, where the entry goes, opening it on the
// run's first entry. It stays open for the rest of the run, and its size is
// kept here, so an entry costs the archive no open and no status query; after
// an entry written whole the position is already there (the header goes back
// in place by a positioned write), so no seek either.
AddStatus OpenArchiveAtEnd(AddSession& session, FileHandle& archive, std::uint64_t& entry_start,
                           EventList& events) {
  if (!IsOpen(session.archive)) {
    if (OpenArchive(session, events) == AddStatus::kFatal) return AddStatus::kFatal;
    const PathStatus status = QueryOpenFile(session.archive);
    if (status.ok && !session.archive_known) {
      session.archive_known = true;
      session.archive_device = status.device;
      session.archive_inode = status.inode;
    }
  }
  archive = session.archive;
  entry_start = session.archive_end;
  if (!session.archive_at_end && !session.stream) SeekTo(archive, entry_start);
  session.archive_at_end = false;  // until this entry is written whole
  return AddStatus::kAdded;
}

// A file opened, and read when it is small, by the thread that reads ahead
// of a coder that codes the files one at a time, as OpenInput opens it.
struct Prefetched {
  bool done = false;
  FileHandle file;  // open unless the file was read whole (or not opened)
  PathStatus status;
  FileMetadata metadata;
  bool read = false;  // `bytes` are the file's, up to its size
  std::vector<std::uint8_t> bytes;
};

// A file up to this size is read whole ahead; a larger one only opened (its
// coder then reads it through a helper of its own).
constexpr std::uint64_t kPrefetchBytes = std::uint64_t{256} << 10;

void PrefetchFile(const std::string& path, Prefetched& out, std::atomic<std::uint64_t>* read_bytes) {
  out.file = OpenInputFile(path, out.status, &out.metadata);
  if (IsOpen(out.file) && static_cast<std::uint64_t>(out.status.size) <= kPrefetchBytes) {
    // A read that fails or ends early leaves the file short, as when its
    // coder reads it.
    out.bytes.resize(static_cast<std::size_t>(out.status.size));
    std::size_t got = 0;
    while (got < out.bytes.size()) {
      const std::int64_t piece = ReadBytes(out.file, out.bytes.data() + got, out.bytes.size() - got);
      if (piece <= 0) break;
      got += static_cast<std::size_t>(piece);
    }
    out.bytes.resize(got);
    if (read_bytes != nullptr) read_bytes->fetch_add(got);
    CloseFile(out.file);
    out.read = true;
  }
  out.done = true;
}

// Opens an input for reading and refuses, before anything reads it, what
// must not become an entry: a name that cannot be opened, anything but a
// regular file, and the archive itself (by device and inode, or volume and
// file index, so also through a link or a second name). `size` is the
// file's size as the open handle reports it, and `metadata` (when given) its
// time and permissions from the same query.
AddStatus OpenInput(const AddSession& session, const std::string& path, FileHandle& file, std::uint64_t& size,
                    EventList& events, FileMetadata* metadata, PathStatus& status, Prefetched* prefetched = nullptr) {
  if (prefetched != nullptr) {
    // Opened already: what the open found.
    file = prefetched->file;
    prefetched->file = FileHandle{};
    status = prefetched->status;
    if (metadata != nullptr) *metadata = prefetched->metadata;
  } else {
    file = OpenInputFile(path, status, metadata);
  }
  if (!IsOpen(file) && !(prefetched != nullptr && prefetched->read)) {
    if (status.ok) {
      Note(events, EventKind::kNotRegularFile, path);
    } else {
      Note(events, EventKind::kInputUnopenable, path);
      events.back().file_bytes = LookUpPath(path).size;  // still counted in the summary
    }
    return AddStatus::kInputUnreadable;
  }
  if (session.archive_known && status.device == session.archive_device && status.inode == session.archive_inode) {
    CloseFile(file);
    Note(events, EventKind::kArchiveItself, path);
    return AddStatus::kSkipped;
  }
  size = static_cast<std::uint64_t>(status.size);
  return AddStatus::kAdded;
}

// True when an entry of `kind` stored with these texts has room for the
// record that must tell its kind.
bool KindFits(const std::string& entry_name, const std::string& entry_dir, EntryKind kind) {
  EntryHeader probe;
  probe.name = entry_name;
  probe.dir = entry_dir;
  return PlaceRecord(probe, kRecordChecksums, kind);
}

// The checks on the texts a file would be stored with; nothing is opened.
AddStatus CheckEntryTexts(bool recurse, const std::string& path, std::string& entry_name, std::string& entry_dir,
                          EntryKind kind, EventList& events) {
  if (recurse) {
    CollapseSeparators(entry_name);
    CollapseSeparators(entry_dir);
  }
  // Readers of the format hold each stored text in 260 bytes.
  if (entry_name.size() > kMaxStoredText || entry_dir.size() > kMaxStoredText ||
      !KindFits(entry_name, entry_dir, kind)) {
    Note(events, EventKind::kPathTooLong, path);
    return AddStatus::kInputUnreadable;
  }
  // Extraction refuses a stored path that climbs out of the destination
  // (a pattern such as "../data/*"), so such an entry could never be
  // restored: it is not written, and the run reports the file as not added.
  if (!StaysInside(entry_dir + entry_name)) {
    Note(events, EventKind::kUnsafePath, path);
    return AddStatus::kInputUnreadable;
  }
  return AddStatus::kAdded;
}


// Opens what the entry for `path` holds, as the collection found it
// (`listed`: a regular file, a symbolic link or a directory): a file is
// opened as OpenInput opens it, a link read, a directory's metadata taken.
// A file with several names whose first name this run stored as another
// path becomes a hard-link entry naming that path (with keep_links, and
// where its record fits). `stored_path` is the path the entry is stored
// with. `metadata`: whether a file's time and permissions are wanted now.
AddStatus OpenContent(AddSession& session, const std::string& path, EntryKind listed, const std::string& stored_path,
                      FileHandle& file, EntryContent& content, EventList& events, bool metadata,
                      Prefetched* prefetched = nullptr) {
  content = EntryContent{};
  content.kind = listed;
  if (listed == EntryKind::kSymbolicLink || listed == EntryKind::kDirectory) {
    std::optional<FileMetadata> found;
    if (listed == EntryKind::kSymbolicLink) {
      if (std::optional<SymbolicLink> link = ReadSymbolicLink(path)) {
        content.text = std::move(link->target);
        found = link->metadata;
      }
    } else {
      found = ReadDirectoryMetadata(path);
    }
    if (!found) {
      Note(events, EventKind::kInputUnopenable, path);
      return AddStatus::kInputUnreadable;
    }
    content.metadata = *found;
    content.size = content.text.size();
    return AddStatus::kAdded;
  }
  PathStatus status;
  const AddStatus opened = OpenInput(session, path, file, content.size, events,
                                     metadata ? &content.metadata : nullptr, status, prefetched);
  if (opened != AddStatus::kAdded || !session.keep_links || status.links < 2) return opened;
  const auto [first, inserted] = session.linked_files.try_emplace({status.device, status.inode}, stored_path);
  // The same path named twice is stored twice, as without links.
  if (inserted || first->second == stored_path) return opened;
  const std::size_t split = stored_path.find_last_of("/\\") + 1;  // 0 when there is none
  if (!KindFits(stored_path.substr(split), stored_path.substr(0, split), EntryKind::kHardLink)) return opened;
  CloseFile(file);
  content = EntryContent{};
  content.kind = EntryKind::kHardLink;
  content.text = first->second;
  content.size = content.text.size();
  return opened;
}

// Gives the entry of `kind` with `metadata` its record, unless the session
// writes plain entries.
void AttachRecord(const AddSession& session, EntryHeader& header, const FileMetadata& metadata, EntryKind kind) {
  if (session.plain) return;
  std::uint8_t flags = kRecordChecksums;
  if (metadata.has_time) flags |= kRecordTime;
  if (metadata.has_permissions) flags |= kRecordPermissions;
  PlaceRecord(header, flags, kind);
  // A reader on a system whose names are not bytes learns from the mark
  // how to read them; plain ASCII needs none, and every regular file with
  // such names keeps its version-1 record.
  if (header.record.state == RecordState::kPresent && !(IsAscii(header.name) && IsAscii(header.dir)) &&
      IsValidUtf8(header.name) && IsValidUtf8(header.dir)) {
    header.record.flags |= kRecordUtf8;
  }
  header.record.modification_time = metadata.modification_time;
  header.record.permissions = metadata.permissions & 07777;
}

// Writes the 8-byte size at the entry's start, the last write of every
// entry, so that an entry cut short anywhere keeps the size 0 that marks it
// unfinished.
bool WriteEntrySize(const FileHandle& archive, std::uint64_t entry_start, std::uint64_t entry_size) {
  std::uint8_t size_bytes[8];
  for (int i = 0; i < 8; ++i) size_bytes[i] = static_cast<std::uint8_t>(entry_size >> (8 * i));
  return WriteBytesAt(archive, size_bytes, sizeof size_bytes, entry_start);
}

// Writes the entry at `entry_start`: the header with a zero size, then the
// coded stream that `write_stream(stream_size, content_checksum)` puts
// behind it, then the header again with both checksums and still a zero
// size, and the size last of all. A failed write cuts the archive back to
// `entry_start`. Returns the entry's size, or nothing when a write failed.
template <typename WriteStream>
std::optional<std::uint64_t> WriteEntry(FileHandle& archive, std::uint64_t entry_start, EntryHeader header,
                                        WriteStream write_stream) {
  BeginEntry(archive, entry_start);
  header.entry_size = 0;
  std::vector<std::uint8_t> header_bytes = SerializeEntryHeader(header);
  bool written = WriteBytes(archive, header_bytes.data(), header_bytes.size());
  std::uint64_t stream_size = 0;
  std::uint64_t content_checksum = header.record.content_checksum;
  if (written) written = write_stream(stream_size, content_checksum);
  const std::uint64_t entry_size = header_bytes.size() + stream_size;
  if (written) {
    header.record.content_checksum = content_checksum;
    SealEntryHeader(header);
    header_bytes = SerializeEntryHeader(header);
    written = WriteBytesAt(archive, header_bytes.data(), header_bytes.size(), entry_start);
  }
  if (written) written = WriteEntrySize(archive, entry_start, entry_size);
  if (!written) TruncateFile(archive, entry_start);
  EndEntry();
  if (!written) return std::nullopt;
  return entry_size;
}

// A coded stream up to this size goes out in one write with its header.
constexpr std::size_t kOneWriteStream = 1u << 16;

// Writes the entry at `entry_start` whose stream is coded already and whose
// `header` holds its final checksums: the header with a zero size and the
// stream behind it, in one write when the stream is small, then the size.
// A failed write cuts the archive back to `entry_start`. Returns the
// entry's size, or nothing when a write failed.
std::optional<std::uint64_t> WriteCodedEntry(FileHandle& archive, std::uint64_t entry_start, EntryHeader header,
                                             std::span<const std::uint8_t> stream) {
  BeginEntry(archive, entry_start);
  header.entry_size = 0;
  SealEntryHeader(header);
  std::vector<std::uint8_t> bytes = SerializeEntryHeader(header);
  const std::uint64_t entry_size = bytes.size() + stream.size();
  bool written;
  if (stream.size() <= kOneWriteStream) {
    bytes.insert(bytes.end(), stream.begin(), stream.end());
    written = WriteBytes(archive, bytes.data(), bytes.size());
  } else {
    written = WriteBytes(archive, bytes.data(), bytes.size()) && WriteBytes(archive, stream.data(), stream.size());
  }
  if (written) written = WriteEntrySize(archive, entry_start, entry_size);
  if (!written) TruncateFile(archive, entry_start);
  EndEntry();
  if (!written) return std::nullopt;
  return entry_size;
}

// Writes a whole entry to a stream, which cannot go back: `header` with
// its checksum and final size, then the `stream_size` coded bytes that
// `write_stream()` writes. Returns the entry's size, or nothing when a
// write failed.
template <typename WriteStream>
std::optional<std::uint64_t> WriteWholeEntry(const FileHandle& archive, EntryHeader header,
                                             std::uint64_t stream_size, WriteStream write_stream) {
  header.entry_size = HeaderBytes(header) + stream_size;
  SealEntryHeader(header);
  const std::vector<std::uint8_t> header_bytes = SerializeEntryHeader(header);
  if (!WriteBytes(archive, header_bytes.data(), header_bytes.size()) || !write_stream()) return std::nullopt;
  return header.entry_size;
}

// The events that close an entry once the archive is closed again.
AddStatus ReportEntry(const AddSession& session, const std::string& printed_path, std::uint64_t uncompressed_size,
                      std::optional<std::uint64_t> entry_size, bool input_short, EventList& events) {
  if (!entry_size) {
    Note(events, EventKind::kArchiveWriteFailed, session.archive_path);
    return AddStatus::kFatal;
  }
  ArchiveEvent added;
  added.kind = EventKind::kEntryAdded;
  added.file_bytes = uncompressed_size;
  added.entry_bytes = *entry_size;
  events.push_back(std::move(added));
  if (input_short) {
    Note(events, EventKind::kInputChanged, printed_path);
    return AddStatus::kAddedChanged;
  }
  return AddStatus::kAdded;
}

// The classification that the calling thread runs over the files in
// order, carrying `params` from file to file as one compressor would.
struct Classifier {
  CodingParameters params;  // as they stand after the files classified so far
  std::unique_ptr<EstimatorState> estimator = std::make_unique<EstimatorState>();
  std::vector<std::uint8_t> head;  // kHeadSize + 1 bytes; zero past the current head
  std::uint32_t head_dirty = 0;    // bytes of `head` that may be nonzero
};

// What `ClassifyAhead` found for one file.
struct PlannedFile {
  std::string path;  // as given
  std::string entry_name;
  std::string entry_dir;     // separators collapsed when the run recurses
  EntryKind listed = EntryKind::kFile;  // as collected
  EntryContent content;      // a regular file's kind and size, or what an entry of another kind holds
  CodingParameters params_before;  // the carried parameters the file starts from
  bool classified = false;         // the filter trial ran here: `params` is the file's whole share
  CodingParameters params;         // with `classified`, what the worker codes with
  std::uint64_t size = 0;
  bool refused = false;  // not added: `events` says why
  AddStatus refusal = AddStatus::kInputUnreadable;  // or kSkipped, for the archive
  EventList events;
};

// One file's entry coded into memory by a worker.
struct CodedEntry {
  enum class Outcome {
    kNotCoded,    // the worker could not (memory, or an exception): the calling thread codes it
    kUnreadable,  // the input could not be opened: `events` says so
    kCoded,
  };
  Outcome outcome = Outcome::kNotCoded;
  std::string printed_path;  // the path with its separators collapsed
  EntryKind kind = EntryKind::kFile;
  EntryHeader header;        // entry_size still 0, no record yet
  std::vector<std::uint8_t> stream;
  bool input_short = false;
  FileMetadata metadata;  // of the input, for the record
  std::uint64_t content_checksum = 0;
  EventList events;
};

// Adds the file at `path` (its separators are collapsed in place) as an entry
// stored with `entry_name` and `entry_dir`, classifying it from the
// parameters that `session.compressor->params` holds, coding it on this
// thread straight into the archive, and appends its events to `events`
// (see FileOutcome).
AddStatus CompressFile(AddSession& session, std::string& path, EntryKind listed, std::string entry_name,
                       std::string entry_dir, EventList& events, std::int64_t recoded = -1,
                       Prefetched* prefetched = nullptr) {
  CompressorState& compressor = *session.compressor;
  CountedInput input;
  input.counter = session.read_bytes;
  EntryContent content;
  // An entry of the archive being rewritten comes back with what it stored.
  Spool recoded_bytes;
  recoded_bytes.memory_limit = kWriteBehindSize;
  SpoolReader recoded_reader{&recoded_bytes, 0};
  if (recoded >= 0) {
    EntryHeader old;
    if (session.recode.decode == nullptr ||
        !session.recode.decode(session.recode.context, static_cast<std::size_t>(recoded), recoded_bytes, old)) {
      Note(events, EventKind::kEntryDamaged, path);
      return AddStatus::kFatal;
    }
    entry_name = old.name;
    entry_dir = old.dir;
    content.kind = KindOf(old);
    content.size = recoded_bytes.size;
    if (old.record.state == RecordState::kPresent) {
      content.metadata.has_time = (old.record.flags & kRecordTime) != 0;
      content.metadata.modification_time = old.record.modification_time;
      content.metadata.has_permissions = (old.record.flags & kRecordPermissions) != 0;
      content.metadata.permissions = old.record.permissions;
    }
  } else {
    const AddStatus checked = CheckEntryTexts(session.recurse, path, entry_name, entry_dir, listed, events);
    if (checked != AddStatus::kAdded) return checked;
    const AddStatus opened =
        OpenContent(session, path, listed, entry_dir + entry_name, input.file, content, events, true, prefetched);
    if (opened != AddStatus::kAdded) return opened;
  }
  // A file read ahead is coded from its bytes.
  const bool from_memory = prefetched != nullptr && prefetched->read && content.kind == EntryKind::kFile;
  MemoryInput prefetched_bytes{prefetched != nullptr ? prefetched->bytes.data() : nullptr,
                               prefetched != nullptr ? prefetched->bytes.size() : 0};
  const std::uint64_t uncompressed_size = content.size;
  FileHandle archive;
  std::uint64_t entry_start = 0;
  if (OpenArchiveAtEnd(session, archive, entry_start, events) == AddStatus::kFatal) {
    CloseFile(input.file);
    return AddStatus::kFatal;
  }

  // One file at a time: a helper thread may read ahead of the coder.
  ReadAhead ahead;
  ahead.inner = CountedSource(input);
  MemoryInput text{reinterpret_cast<const std::uint8_t*>(content.text.data()), content.text.size()};
  const ByteSource source = recoded >= 0                   ? SpoolSource(recoded_reader)
                            : content.kind != EntryKind::kFile ? MemorySource(text)
                            : from_memory                      ? MemorySource(prefetched_bytes)
                            : session.read_ahead               ? ReadAheadSource(ahead)
                                                               : ahead.inner;
  if (!PrepareFile(compressor, source, uncompressed_size)) {
    CloseFile(input.file);
    return AddStatus::kFatal;  // the tables could not be obtained
  }
  CollapseSeparators(path);
  Note(events, EventKind::kCompressing, path);

  EntryHeader header = HeaderFor(compressor, entry_name, entry_dir, uncompressed_size);
  AttachRecord(session, header, content.metadata, content.kind);
  RangeEncoder& coder = compressor.encoder.coder;
  // Codes the whole file into `sink` before anything of the entry is
  // written, so that its header goes out with its final checksums.
  const auto code_whole = [&](const ByteSink& sink) {
    coder.sink = sink;
    ResetEncoderOutput(coder);
    CompressBlocks(compressor, source);
    coder.sink = ByteSink{};
    CountRest(input);
    CloseFile(input.file);
    header.record.content_checksum = compressor.content_checksum;
    return !coder.write_failed;
  };
  if (session.stream) {
    // The size goes before the bytes: they are held until they are all coded.
    Spool spool;
    spool.memory_limit = kWriteBehindSize;
    std::optional<std::uint64_t> entry_size;
    if (code_whole(SpoolSink(spool))) {
      entry_size = WriteWholeEntry(archive, header, spool.size, [&] { return WriteSpool(spool, archive); });
    }
    if (entry_size) session.archive_end = entry_start + *entry_size;
    return ReportEntry(session, path, uncompressed_size, entry_size, compressor.input_short, events);
  }
  // A small file is coded into memory first: header and stream then go out
  // in one write.
  if (uncompressed_size <= kOneWriteStream) {
    session.small_stream.clear();
    std::optional<std::uint64_t> entry_size;
    if (code_whole(MemorySink(session.small_stream))) {
      entry_size = WriteCodedEntry(archive, entry_start, header, session.small_stream);
    }
    if (entry_size) {
      session.archive_end = entry_start + *entry_size;
      session.archive_at_end = true;
    }
    return ReportEntry(session, path, uncompressed_size, entry_size, compressor.input_short, events);
  }
  const std::optional<std::uint64_t> entry_size =
      WriteEntry(archive, entry_start, header, [&](std::uint64_t& stream_size, std::uint64_t& content_checksum) {
        const auto code = [&](const ByteSink& sink) {
          coder.sink = sink;
          ResetEncoderOutput(coder);
          CompressBlocks(compressor, source);
        };
        bool written = true;
        if (uncompressed_size >= kWriteBehindSize) {
          written = WriteBehind(archive, code);
        } else {
          code(FileSink(archive));
        }
        coder.sink = ByteSink{};
        CountRest(input);
        stream_size = coder.bytes_written;
        content_checksum = compressor.content_checksum;
        return written && !coder.write_failed;
      });
  CloseFile(input.file);
  if (entry_size) {
    session.archive_end = entry_start + *entry_size;
    session.archive_at_end = true;
  }
  return ReportEntry(session, path, uncompressed_size, entry_size, compressor.input_short, events);
}

// Runs what `CompressFile` runs before it codes: the stored-text checks, the
// input's opening and as much of the file's classification as advances
// `classifier.params` to the next file. The filter trial runs here only
// when its verdict changes the carried fields; otherwise the worker runs
// it, on its own thread, so a folder of images is not held up by a serial
// trial per file. A file that the checks refuse, that cannot be opened, or
// that is not to be added leaves the parameters as they were.
PlannedFile ClassifyAhead(Classifier& classifier, AddSession& session, std::string path, EntryKind listed,
                          std::string entry_name, std::string entry_dir) {
  PlannedFile file;
  file.refused =
      CheckEntryTexts(session.recurse, path, entry_name, entry_dir, listed, file.events) != AddStatus::kAdded;
  file.path = std::move(path);
  file.entry_name = std::move(entry_name);
  file.entry_dir = std::move(entry_dir);
  file.listed = listed;
  if (file.refused) return file;
  FileHandle input;
  const AddStatus opened =
      OpenContent(session, file.path, listed, file.entry_dir + file.entry_name, input, file.content, file.events,
                  false);
  if (opened != AddStatus::kAdded) {
    file.refused = true;
    file.refusal = opened;
    return file;
  }
  file.size = file.content.size;
  file.params_before = classifier.params;

  // The head as the compressor reads it: the file's first bytes, zeros after
  // them, so that the classification here and the worker's agree. Only a
  // head that the trial may run on is read whole: of any other, what comes
  // after the signature bytes decides nothing that the next file starts
  // from, and the worker reads the file itself. (Reading whole files here,
  // as most files of a tree fit a head, took a third of this thread's time,
  // and this thread commits every entry.)
  if (classifier.head.empty()) classifier.head.assign(std::size_t{kHeadSize} + 1, 0);
  std::uint8_t* head = classifier.head.data();
  MemoryInput text{reinterpret_cast<const std::uint8_t*>(file.content.text.data()), file.content.text.size()};
  const ByteSource source = file.content.kind == EntryKind::kFile ? FileSource(input) : MemorySource(text);
  const auto wanted = static_cast<std::uint32_t>(std::min<std::uint64_t>(file.size, kHeadSize));
  const std::uint32_t first = std::min(wanted, kSignatureBytes);
  auto got = static_cast<std::uint32_t>(ReadFully(source, head, first));
  if (got < classifier.head_dirty) std::memset(head + got, 0, classifier.head_dirty - got);
  if (got == first && first < wanted && RunsFilterTrial(head)) {
    got += static_cast<std::uint32_t>(ReadFully(source, head + first, wanted - first));
  }
  classifier.head_dirty = got;
  source.rewind(source.context);
  file.classified =
      ClassifyCarriedFields(classifier.params, head, wanted, file.size, *classifier.estimator, source);
  if (file.classified) file.params = classifier.params;
  CloseFile(input);
  return file;
}

// Codes `file` with `compressor` (a worker's own, with the run's settings)
// into `coded`. `read_bytes`, when given, counts the file's bytes as they are
// read for coding.
void CodeFileToMemory(CompressorState& compressor, const PlannedFile& file, CodedEntry& coded,
                      std::atomic<std::uint64_t>* read_bytes) {
  CountedInput input;
  input.counter = read_bytes;
  coded.kind = file.content.kind;
  std::uint64_t uncompressed_size = file.content.size;
  MemoryInput text{reinterpret_cast<const std::uint8_t*>(file.content.text.data()), file.content.text.size()};
  ByteSource source = MemorySource(text);
  if (coded.kind == EntryKind::kFile) {
    PathStatus status;
    input.file = OpenInputFile(file.path, status, &coded.metadata);
    if (!IsOpen(input.file)) {
      Note(coded.events, status.ok ? EventKind::kNotRegularFile : EventKind::kInputUnopenable, file.path);
      coded.outcome = CodedEntry::Outcome::kUnreadable;
      return;
    }
    uncompressed_size = static_cast<std::uint64_t>(status.size);
    source = CountedSource(input);
  } else {
    coded.metadata = file.content.metadata;
  }
  compressor.params = file.params_before;
  // The plan's classification holds for the head that the file had then;
  // a file whose size changed since is classified again.
  const bool planned = file.classified && uncompressed_size == file.size;
  if (!PrepareFile(compressor, source, uncompressed_size, planned ? &file.params : nullptr)) {
    CloseFile(input.file);
    return;  // not coded: the committer tries with its own tables
  }
  coded.printed_path = file.path;
  CollapseSeparators(coded.printed_path);
  coded.header = HeaderFor(compressor, file.entry_name, file.entry_dir, uncompressed_size);

  MemoryOutput output;
  RangeEncoder& coder = compressor.encoder.coder;
  coder.sink = MemoryOutputSink(output);
  ResetEncoderOutput(coder);
  CompressBlocks(compressor, source);
  CountRest(input);
  CloseFile(input.file);
  if (coder.write_failed) return;  // memory ran out
  coded.stream = std::move(output.bytes);
  coded.input_short = compressor.input_short;
  coded.content_checksum = compressor.content_checksum;
  coded.outcome = CodedEntry::Outcome::kCoded;
}

// Appends the entry that a worker coded, as `CompressFile` would have
// written it, with the same events.
AddStatus CommitCodedEntry(AddSession& session, CodedEntry& coded, EventList& events) {
  FileHandle archive;
  std::uint64_t entry_start = 0;
  if (OpenArchiveAtEnd(session, archive, entry_start, events) == AddStatus::kFatal) return AddStatus::kFatal;
  Note(events, EventKind::kCompressing, coded.printed_path);
  AttachRecord(session, coded.header, coded.metadata, coded.kind);
  coded.header.record.content_checksum = coded.content_checksum;
  const auto write_stream = [&] { return WriteBytes(archive, coded.stream.data(), coded.stream.size()); };
  const std::optional<std::uint64_t> entry_size =
      session.stream ? WriteWholeEntry(archive, coded.header, coded.stream.size(), write_stream)
                     : WriteCodedEntry(archive, entry_start, coded.header, coded.stream);
  if (entry_size) {
    session.archive_end = entry_start + *entry_size;
    session.archive_at_end = true;
  }
  return ReportEntry(session, coded.printed_path, coded.header.uncompressed_size, entry_size, coded.input_short,
                     events);
}

// Classification runs ahead of the commits by at most this many files per
// worker: far enough that the workers go on while one large file holds up the commits,
// not so far that the heads it reads leave the cache before the workers
// read them again.
constexpr std::size_t kLookaheadPerWorker = 64;

// One file on its way: what the calling thread found before its turn, and
// what a worker made of it.
struct AddItem {
  bool planned = false;  // classified ahead: `file` holds it
  PlannedFile file;
  CodedEntry coded;
  Prefetched prefetched;  // without workers: the file as the reading thread found it
};

// Without workers, one thread opens the next files and reads the small
// ones while this thread codes, at most this many files ahead.
constexpr std::size_t kPrefetchFiles = 32;

// The bytes a file counts with: its size when it was collected, or, where
// the collection did not ask, the size its entry was coded from or that the
// add found for it.
std::uint64_t CountedBytes(const FileToAdd& file, const EventList& events) {
  if (file.collected_size >= 0) return static_cast<std::uint64_t>(file.collected_size);
  for (const ArchiveEvent& event : events) {
    if (event.kind == EventKind::kEntryAdded || event.kind == EventKind::kInputUnopenable) return event.file_bytes;
  }
  return LookUpPath(file.path).size;  // refused before it was opened
}

// The one add loop. Files are released in order, each coded by a worker
// into memory or by this thread straight into the archive, and appended in
// order here. A file that a worker may code is classified ahead (a worker
// starts from the parameters as they stood before it); without workers
// nothing is classified ahead, and this thread's compressor classifies each
// file as it codes it, once, exactly as one thread would.
AddResult RunAddLoop(AddSession& session, const AddRun& run, const std::vector<FileToAdd>& files,
                     const WorkPlan& plan, const AddEvents& events) {
  const std::size_t count = files.size();
  const bool prefetch = plan.workers == 0;
  // No file is released further ahead than this of the one being committed,
  // so each item's slot in `items` is free again when its next file comes.
  const std::size_t lookahead = prefetch ? kPrefetchFiles : kLookaheadPerWorker * plan.workers;
  std::vector<AddItem> items(std::min(count, lookahead + 1));
  // What the reading thread opened and this one never took.
  struct CloseLeft {
    std::vector<AddItem>& items;
    ~CloseLeft() {
      for (AddItem& item : items) CloseFile(item.prefetched.file);
    }
  } close_left{items};
  std::vector<std::unique_ptr<CompressorState>> compressors;
  for (unsigned w = 0; w < plan.workers; ++w) {
    compressors.push_back(std::make_unique<CompressorState>());
    compressors.back()->settings = session.compressor->settings;
  }
  Classifier classifier;
  OrderedWork work;
  StartOrderedWork(work, count, plan.pending_limit);
  WorkerThreads pool;  // declared last: stopped and joined before the rest goes
  std::atomic<std::uint64_t>* read_bytes = session.read_bytes;
  StartWorkers(pool, work, prefetch ? 1 : plan.workers,
               [&items, &compressors, &files, prefetch, read_bytes](unsigned w, std::size_t i) {
                 AddItem& item = items[i % items.size()];
                 if (prefetch) {
                   PrefetchFile(files[i].path, item.prefetched, read_bytes);
                 } else {
                   CodeFileToMemory(*compressors[w], item.file, item.coded, read_bytes);
                 }
               });

  std::size_t released = 0;
  std::size_t release_limit = 0;
  auto release_next = [&]() {
    if (released >= release_limit) return false;
    const std::size_t i = released++;
    AddItem& item = items[i % items.size()];
    if (prefetch) {
      // Regular files only; a link or directory is read when it is stored.
      ReleaseItem(work, i, files[i].kind == EntryKind::kFile && files[i].recoded < 0, 0);
      return true;
    }
    const FileToAdd& file = files[i];
    item.file = ClassifyAhead(classifier, session, file.path, file.kind, file.entry_name, file.entry_dir);
    item.planned = true;
    ReleaseItem(work, i, !item.file.refused && item.file.size <= plan.hold_limit, item.file.size);
    return true;
  };
  for (std::size_t i = 0; i < count; ++i) {
    release_limit = std::min(count, i + 1 + lookahead);
    if (!prefetch) {
      while (released < std::min(release_limit, i + 1 + plan.workers)) release_next();
    } else if (released <= i + lookahead / 2) {
      // Released half a window at a time: the reading thread, faster than
      // the coder, is woken once for many files, not once for each.
      while (released < release_limit) release_next();
    }
    const bool by_worker = AwaitItem(work, i, release_next);
    AddItem& item = items[i % items.size()];
    FileOutcome outcome;
    outcome.kind = files[i].kind;
    outcome.recoded = files[i].recoded >= 0;
    outcome.events.reserve(3);  // an added file reports two or three
    if (prefetch) {
      Prefetched* prefetched = by_worker && item.prefetched.done ? &item.prefetched : nullptr;
      std::string path = files[i].path;
      outcome.status = CompressFile(session, path, files[i].kind, files[i].entry_name, files[i].entry_dir,
                                    outcome.events, files[i].recoded, prefetched);
      CloseFile(item.prefetched.file);
      item.prefetched = Prefetched{};
    } else if (item.planned && item.file.refused) {
      outcome.events = std::move(item.file.events);
      outcome.status = item.file.refusal;
    } else if (by_worker && item.coded.outcome == CodedEntry::Outcome::kCoded) {
      outcome.status = CommitCodedEntry(session, item.coded, outcome.events);
    } else if (by_worker && item.coded.outcome == CodedEntry::Outcome::kUnreadable) {
      outcome.events = std::move(item.coded.events);
      outcome.status = AddStatus::kInputUnreadable;
    } else {
      // Coded by this thread straight into the archive: every file of a run
      // without workers, and a file too large to hold in memory or one that
      // the worker could not code.
      if (item.planned) session.compressor->params = item.file.params_before;
      std::string path = files[i].path;
      outcome.status =
          CompressFile(session, path, files[i].kind, files[i].entry_name, files[i].entry_dir, outcome.events,
                       files[i].recoded);
    }
    if (item.planned) item = AddItem{};  // only a planned item is written to
    CommitItem(work, i);
    if (outcome.status != AddStatus::kFatal) {
      outcome.file_bytes = CountedBytes(files[i], outcome.events);
      if (run.progress != nullptr) {
        run.progress->files_done += 1;
        // An unread file's bytes are done too, so that the status line's
        // totals come out.
        if (outcome.status == AddStatus::kInputUnreadable) run.progress->bytes_done += outcome.file_bytes;
      }
    }
    if (events.file_done != nullptr) events.file_done(events.context, outcome);
    if (outcome.status == AddStatus::kFatal) return AddResult::kFatal;
  }
  return AddResult::kComplete;
}

}  // namespace

EntryHeader HeaderFor(const CompressorState& compressor, const std::string& entry_name,
                      const std::string& entry_dir, std::uint64_t uncompressed_size) {
  EntryHeader header;
  header.solid = compressor.settings.solid ? 1 : 0;
  header.name = entry_name;
  header.dir = entry_dir;
  header.uncompressed_size = uncompressed_size;
  header.params = compressor.params;
  return header;
}

AddResult AddFiles(AddRun& run, const std::vector<FileToAdd>& files, const AddEvents& events) {
  InstallInterruptHandler(OnInterrupt);
  const AddSettings& s = run.settings;
  CompressorSettings settings{.buffer_size = s.buffer_size, .match_keys = s.match_keys, .method = s.method,
                              .deep_parse = s.deep_parse, .solid = s.solid};
  // Solid entries each continue the one before, so they are coded in turn.
  const unsigned jobs = std::max(s.jobs, 1u);
  const WorkPlan plan =
      s.solid || jobs < 2 ? WorkPlan{} : PlanWork(jobs, CompressorFootprint(settings), files.size(), true);
  AddSession session;
  // A run that codes its files one at a time lends its threads to each
  // file's filter trial, and a helper thread reads a large file while it
  // is coded.
  if (plan.workers == 0) {
    settings.trial_threads = jobs;
    session.read_ahead = true;
  }
  session.compressor->settings = settings;
  session.archive_path = run.archive_path;
  session.recurse = s.recurse;
  session.plain = s.plain;
  session.keep_links = s.keep_links;
  session.read_bytes = run.progress != nullptr ? &run.progress->bytes_done : nullptr;
  PathStatus archive;
  if (IsOpen(run.output)) {
    // A rewrite's new file: the caller holds the archive and puts this in place.
    session.replacing = true;
    session.archive = run.output;
    session.archive_end = run.output_end;
    session.recode = run.recode;
    archive = QueryOpenFile(run.output);
    g_interrupt.replacement.store(run.output_path.c_str(), std::memory_order_release);
  } else if (run.to_stream) {
    // Standard output redirected to a file is that file: never added to itself.
    session.stream = true;
    session.archive = StandardOutput();
    if (IsRegularFile(session.archive)) archive = QueryOpenFile(session.archive);
  } else {
    archive = QueryPathStatus(run.archive_path);
  }
  session.archive_known = archive.ok;
  session.archive_device = archive.device;
  session.archive_inode = archive.inode;
  session.events = &events;
  AddResult result = RunAddLoop(session, run, files, plan, events);
  // Done means on disk: one sync of the archive, and of its directory when
  // the run made it, before the caller reports the run.
  if (session.replacing) {
    // The caller syncs and renames it, or removes it.
    g_interrupt.replacement.store(nullptr, std::memory_order_release);
    return result;
  }
  if (IsOpen(session.archive) && !session.stream && result == AddResult::kComplete &&
      (!SyncFile(session.archive) || (session.archive_created && !SyncParentDirectory(session.archive_path)))) {
    ArchiveEvent failed;
    failed.kind = EventKind::kArchiveWriteFailed;
    failed.path = session.archive_path;
    if (events.notice != nullptr) events.notice(events.context, failed);
    result = AddResult::kFatal;
  }
  CloseFile(session.archive);
  return result;
}

}  // namespace tessarca
