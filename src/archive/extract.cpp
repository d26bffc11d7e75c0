#include "archive/extract.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <random>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "archive/file_io.h"
#include "archive/output_tree.h"
#include "archive/selection.h"
#include "common/checksum.h"
#include "common/ordered_work.h"
#include "common/paths.h"
#include "platform/platform.h"

namespace tessarca {

namespace {

// With workers, headers are read and their entries decoded in batches of at
// most this many, so that a pass holds a bounded number of headers however
// many entries the archive has. Without workers a batch is one entry: the
// walk reads each header only once the entry before it is committed, as a
// single thread does (an entry extracted over the archive itself then ends
// the walk where it would without the pool).
constexpr std::size_t kBatchEntries = 4096;

// An entry that a worker decoded: into memory when it is extracted, into
// nothing when it is tested.
struct DecodedEntry {
  bool done = false;  // false: the committing thread decodes the entry itself
  DecodeResult result;
  std::vector<std::uint8_t> bytes;
};

// Decodes the entry at `entry_start` from `archive` on this thread.
DecodeResult DecodeHere(EntryDecoder& decoder, ArchiveWalk& archive, std::uint64_t entry_start, const EntryHeader& h,
                        const ByteSink* output) {
  return DecodeEntry(decoder, h, EntryStreamSource(archive, entry_start, h), h.entry_size - h.header_length, output);
}

// Writes bytes decoded into memory the way DecodeEntry writes them to a
// file: block by block, in pieces of at most kOutputChunk, so that a write
// that fails leaves the same incomplete file.
bool WriteDecoded(const FileHandle& file, const std::vector<std::uint8_t>& bytes, std::uint32_t block_size) {
  const std::uint64_t block = block_size != 0 ? block_size : bytes.size();
  for (std::uint64_t start = 0; start < bytes.size(); start += block) {
    const std::uint64_t end = std::min<std::uint64_t>(bytes.size(), start + block);
    for (std::uint64_t at = start; at < end;) {
      const std::uint64_t piece = std::min<std::uint64_t>(kOutputChunk, end - at);
      if (!WriteBytes(file, bytes.data() + at, static_cast<std::size_t>(piece))) return false;
      at += piece;
    }
  }
  return true;
}

// What the record says of the file beyond its bytes; nothing without one.
FileMetadata StoredMetadata(const EntryRecord& record) {
  FileMetadata metadata;
  if (record.state != RecordState::kPresent) return metadata;
  metadata.has_time = (record.flags & kRecordTime) != 0;
  metadata.modification_time = record.modification_time;
  metadata.has_permissions = (record.flags & kRecordPermissions) != 0;
  metadata.permissions = record.permissions;
  return metadata;
}

void CountFile(const ExtractRun& run) {
  if (run.progress != nullptr) run.progress->files_done += 1;
}

std::atomic<std::uint64_t>* ByteCounter(const ExtractRun& run) {
  return run.progress != nullptr ? &run.progress->bytes_done : nullptr;
}

// The temporary file that the process may be writing, for a signal handler,
// which cannot be handed any context: `text` is published (and the handler
// may remove the file) only while `directory` names where it is.
struct InterruptRecord {
  std::atomic<std::intptr_t> directory{-1};
  std::atomic<const char*> text{nullptr};
};
static_assert(std::atomic<std::intptr_t>::is_always_lock_free && std::atomic<const char*>::is_always_lock_free);
InterruptRecord g_interrupt;

void OnInterrupt(int signal_number) {
  const char* text = g_interrupt.text.load(std::memory_order_acquire);
  if (text != nullptr) RemoveFromSignal(g_interrupt.directory.load(), text);
  ExitImmediately(128 + signal_number);
}

// An output file on its way: written under a temporary name beside its
// final one, and put in place only whole and checked.
struct OutputFile {
  FileHandle file;
  bool open = false;
  const DirectoryHandle* directory = nullptr;
  std::string temporary;    // its name in `directory`
  std::string signal_text;  // what the interrupt handler removes
};

void Publish(OutputFile& output) {
  output.signal_text = SignalRemovalText(*output.directory, output.temporary);
  g_interrupt.directory.store(output.directory->native);
  g_interrupt.text.store(output.signal_text.c_str(), std::memory_order_release);
}

void Unpublish() { g_interrupt.text.store(nullptr, std::memory_order_release); }

// The line of an entry about to be decoded, which tells whether it has a
// record to be checked by.
ArchiveEvent CourseEvent(EventKind kind, const std::string& path, const EntryHeader& h) {
  ArchiveEvent event;
  event.kind = kind;
  event.path = path;
  event.listed.checksums = HasChecksums(h.record);
  return event;
}

// How an entry's extraction ended for the walk.
enum class EntryEnd {
  kNext,       // go on with the next entry
  kSolidLost,  // a solid entry did not decode: the ones after it cannot
  kFatal,      // the command ends (an event says why, unless memory ran out)
};

// Reports the entry damaged; every later entry of a solid archive depends
// on it.
EntryEnd DamagedEntry(ExtractRun& run, const std::string& stored, const EntryHeader& h) {
  Report(run.events, EventKind::kEntryDamaged, stored);
  run.failed = true;
  return h.solid != 0 ? EntryEnd::kSolidLost : EntryEnd::kNext;
}

// What a pass keeps besides its output tree: the files it extracted, which
// the hard links after them may name, and the directories whose times and
// permissions are set at its end.
struct FinishedDirectory {
  std::string stored;  // ends with a separator
  std::string out_path;
  FileMetadata metadata;
};

struct ExtractPass {
  OutputTree tree;
  // Stored paths of the files extracted so far, hashed with a seed of this
  // run (a collision could only link a file of the destination to another
  // name in it).
  std::uint64_t seed = 0;
  std::unordered_set<std::uint64_t> extracted;
  std::vector<FinishedDirectory> directories;

  explicit ExtractPass(std::string dest) : tree(std::move(dest)) {
    std::random_device random;
    seed = (std::uint64_t{random()} << 32) ^ random();
  }
};

std::uint64_t PathKey(const ExtractPass& pass, std::string_view stored) {
  return SeededHashOf(stored.data(), stored.size(), pass.seed);
}

// The end of a link entry: puts the link made under `temporary` in place
// as `name`, or reports why not.
void PlaceLink(ExtractRun& run, const DirectoryHandle& directory, const std::string& temporary,
               const std::string& name, const FileMetadata& metadata, const std::string& stored,
               const std::string& out_path, bool& placed) {
  bool metadata_taken = true;
  const ChildStatus put = PlaceLinkBelow(directory, temporary, name, metadata, metadata_taken);
  placed = put == ChildStatus::kOpened;
  if (put == ChildStatus::kLink) {
    Report(run.events, EventKind::kUnsafePath, stored);
  } else if (put != ChildStatus::kOpened) {
    Report(run.events, EventKind::kOutputUnopenable, out_path);
  } else if (!metadata_taken) {
    Report(run.events, EventKind::kMetadataNotRestored, out_path);
  }
  if (!placed) run.failed = true;
}

// Extracts an entry that is no regular file, once its path is checked and
// its directories placed (`directory`, when `write_output`): a directory is
// noted for the end of the pass, a symbolic link made holding its text, a
// hard link made to the file its text names, when this pass extracted it.
EntryEnd ExtractOtherKind(ExtractRun& run, ArchiveWalk& archive, std::uint64_t entry_start, const EntryHeader& h,
                          ExtractPass& pass, const DirectoryHandle* directory, bool write_output,
                          const DecodedEntry* decoded, const std::string& stored, const std::string& out_path) {
  const EntryKind kind = KindOf(h);
  if (write_output) Report(run.events, CourseEvent(EventKind::kExtracting, out_path, h));
  if (!write_output && h.solid == 0) return EntryEnd::kNext;
  // A link's text is held in memory: one that claims more than any link
  // can hold is not decoded into it.
  const bool too_long = kind != EntryKind::kDirectory && h.uncompressed_size > kLinkTextLimit;
  LinkText text;
  DecodeResult outcome;
  if (decoded != nullptr && decoded->done) {
    outcome = decoded->result;
    if (too_long) {
      outcome.write_failed = true;
    } else {
      text.bytes.assign(decoded->bytes.begin(), decoded->bytes.end());
    }
  } else if (too_long && h.solid == 0) {
    outcome.write_failed = true;
  } else {
    const ByteSink sink = LinkTextSink(text);
    outcome = DecodeHere(*run.decoder, archive, entry_start, h, too_long ? nullptr : &sink);
    if (too_long) outcome.write_failed = true;
  }
  if (outcome.status == DecodeStatus::kOutOfMemory) return EntryEnd::kFatal;
  if (outcome.status == DecodeStatus::kDamaged) return DamagedEntry(run, stored, h);
  if (!write_output) return EntryEnd::kNext;
  const std::string name = NamePart(stored);
  const auto refuse = [&run](EventKind why, const std::string& path) {
    Report(run.events, why, path);
    run.failed = true;
    return EntryEnd::kNext;
  };
  if (kind == EntryKind::kDirectory) {
    pass.directories.push_back({h.dir, out_path, StoredMetadata(h.record)});
    return EntryEnd::kNext;
  }
  if (outcome.write_failed || text.bytes.empty() || text.bytes.find('\0') != std::string::npos) {
    return refuse(EventKind::kLinkUncreatable, out_path);
  }
  OutputFile output;
  output.directory = directory;
  ChildStatus made = ChildStatus::kFailed;
  if (kind == EntryKind::kSymbolicLink) {
    made = CreateSymbolicLinkBelow(*directory, run.temporary_sequence, text.bytes, output.temporary);
  } else {
    // The file this hard link names: one this pass wrote, reached through
    // the directories it was written in.
    const std::string& target = text.bytes;
    if (pass.extracted.count(PathKey(pass, target)) == 0) {
      ArchiveEvent missing;
      missing.kind = EventKind::kLinkTargetMissing;
      missing.path = stored;
      missing.target = target;
      Report(run.events, missing);
      run.failed = true;
      return EntryEnd::kNext;
    }
    const DirectoryHandle* target_directory = nullptr;
    if (PlaceDirectories(pass.tree, target, target_directory) != PlaceStatus::kPlaced) {
      return refuse(EventKind::kLinkUncreatable, out_path);
    }
    // Placing the link's own directory again may open others, but never
    // closes the target's.
    pass.tree.pinned = target_directory;
    if (PlaceDirectories(pass.tree, stored, directory) == PlaceStatus::kPlaced) {
      output.directory = directory;
      made = CreateHardLinkBelow(*directory, run.temporary_sequence, *target_directory, NamePart(target),
                                 output.temporary);
    }
    pass.tree.pinned = nullptr;
  }
  if (made == ChildStatus::kLink) return refuse(EventKind::kUnsafePath, stored);
  if (made != ChildStatus::kOpened) return refuse(EventKind::kLinkUncreatable, out_path);
  Publish(output);
  // A hard link shares its file's time and permissions; a symbolic link has
  // only its own time.
  FileMetadata metadata;
  if (kind == EntryKind::kSymbolicLink) {
    metadata = StoredMetadata(h.record);
    metadata.has_permissions = false;
  }
  bool placed = false;
  PlaceLink(run, *output.directory, output.temporary, name, metadata, stored, out_path, placed);
  Unpublish();
  if (placed && kind == EntryKind::kHardLink) pass.extracted.insert(PathKey(pass, stored));
  return EntryEnd::kNext;
}

// Sets the times and permissions of the directories that the pass's
// directory entries named, deepest first, once every entry below them is
// written: a file written into a directory changes its time, and one made
// read-only would refuse the files.
void FinishDirectories(ExtractRun& run, ExtractPass& pass) {
  if (pass.directories.empty()) return;
  const auto depth = [](const std::string& path) {
    return std::count_if(path.begin(), path.end(), [](char c) { return IsSeparator(c); });
  };
  std::stable_sort(pass.directories.begin(), pass.directories.end(),
                   [&depth](const FinishedDirectory& a, const FinishedDirectory& b) {
                     return depth(a.stored) > depth(b.stored);
                   });
  const std::uint32_t mask = FileCreationMask();
  for (const FinishedDirectory& finished : pass.directories) {
    const DirectoryHandle* directory = nullptr;
    if (PlaceDirectories(pass.tree, finished.stored, directory) != PlaceStatus::kPlaced ||
        !RestoreDirectoryMetadata(*directory, finished.metadata, mask)) {
      Report(run.events, EventKind::kMetadataNotRestored, finished.out_path);
    }
  }
}

// Writes the bytes of the entry at `entry_start` to the run's output stream,
// decoded here or by a worker; an entry that is no file writes nothing.
EntryEnd StreamEntry(ExtractRun& run, ArchiveWalk& archive, std::uint64_t entry_start, const EntryHeader& h,
                     bool selected, const DecodedEntry* decoded) {
  const std::string stored = StoredPath(h);
  if ((selected || h.solid != 0) && HeaderKnownDamaged(h.record)) return DamagedEntry(run, stored, h);
  if (h.uncompressed_size >> 63) {
    Report(run.events, EventKind::kSizeError);
    return EntryEnd::kFatal;
  }
  bool write = selected;
  if (write && KindOf(h) != EntryKind::kFile) {
    ArchiveEvent skipped;
    skipped.kind = EventKind::kNotStreamed;
    skipped.path = stored;
    skipped.listed.entry_kind = KindOf(h);
    Report(run.events, skipped);
    write = false;
  }
  if (write) Report(run.events, CourseEvent(EventKind::kExtracting, stored, h));
  if (!write && h.solid == 0) return EntryEnd::kNext;
  DecodeResult outcome;
  if (decoded != nullptr && decoded->done) {
    // Held whole: bytes that fail their checksum never reach the stream.
    outcome = decoded->result;
    if (write && outcome.status == DecodeStatus::kOk &&
        !WriteDecoded(run.output_stream, decoded->bytes, h.params.buffer_size)) {
      outcome.write_failed = true;
    }
  } else {
    // Decoded as it goes: its bytes are out before its checksum is known.
    CountedOutput counted;
    counted.counter = ByteCounter(run);
    const ByteSink stream_sink = FileSink(run.output_stream);
    counted.inner = write ? &stream_sink : nullptr;
    const ByteSink sink = CountedSink(counted);
    outcome = DecodeHere(*run.decoder, archive, entry_start, h, &sink);
  }
  if (outcome.status == DecodeStatus::kOutOfMemory) return EntryEnd::kFatal;
  if (outcome.write_failed) {
    // The stream is gone (a closed pipe, a full disk): nothing after it
    // could be written either.
    Report(run.events, EventKind::kOutputWriteFailed, "-");
    run.failed = true;
    return EntryEnd::kFatal;
  }
  if (outcome.status == DecodeStatus::kDamaged) return DamagedEntry(run, stored, h);
  return EntryEnd::kNext;
}

// Extracts the entry at `entry_start`, decoding it here or taking what a
// worker decoded.
EntryEnd ExtractEntry(ExtractRun& run, ArchiveWalk& archive, std::uint64_t entry_start, const EntryHeader& h,
                      ExtractPass& pass, bool write_output, const DecodedEntry* decoded) {
  OutputTree& tree = pass.tree;
  const std::string stored = StoredPath(h);
  std::string out_path = tree.dest_path + kPathSeparator + h.dir + h.name;
  CollapseSeparators(out_path);
  // A header that fails its own checks is damaged before anything is made
  // for it: its name and coding cannot be trusted.
  if ((write_output || h.solid != 0) && HeaderKnownDamaged(h.record)) return DamagedEntry(run, stored, h);
  // An impossible size ends the command before anything is made for it.
  if (h.uncompressed_size >> 63) {
    Report(run.events, EventKind::kSizeError);
    return EntryEnd::kFatal;
  }
  // A stored path that leaves the destination, names a device or cannot
  // be a name here is refused before anything is made for it. The
  // directories of an entry are made also when it is not written (in a
  // solid archive); a climbing path is reported then too, since no archive
  // of this program holds one, but the rest only when the entry is
  // written, for then something the user asked for is not where it belongs.
  const StoredPathCheck check = CheckEntryPath(h);
  const DirectoryHandle* directory = nullptr;
  const bool makes_directories = check == StoredPathCheck::kWritable ||
                                 (check == StoredPathCheck::kUnstorable && !write_output);
  std::string link;  // the local path that is a link, when one is in the way
  const PlaceStatus placed =
      makes_directories ? PlaceDirectories(tree, stored, directory, &link) : PlaceStatus::kFailed;
  const std::string name = NamePart(stored);
  if (check == StoredPathCheck::kClimbs ||
      (write_output && (check == StoredPathCheck::kDevice || placed == PlaceStatus::kLink))) {
    if (placed == PlaceStatus::kLink) {
      Report(run.events, ThroughLink(stored, link));
    } else {
      Report(run.events, EventKind::kUnsafePath, stored);
    }
    run.failed = true;
    write_output = false;
  } else if (write_output && check == StoredPathCheck::kUnstorable) {
    Report(run.events, EventKind::kNameUnstorable, stored);
    run.failed = true;
    write_output = false;
  }
  if (KindOf(h) != EntryKind::kFile) {
    if (write_output && placed != PlaceStatus::kPlaced) {
      Report(run.events, EventKind::kOutputUnopenable, out_path);
      run.failed = true;
      write_output = false;
    }
    return ExtractOtherKind(run, archive, entry_start, h, pass, directory, write_output, decoded, stored, out_path);
  }
  OutputFile output;
  if (write_output) {
    output.directory = directory;
    output.open = placed == PlaceStatus::kPlaced &&
                  CreateTemporaryBelow(*directory, run.temporary_sequence, StoredMetadata(h.record), output.temporary,
                                       output.file) == ChildStatus::kOpened;
    if (!output.open) {
      Report(run.events, EventKind::kOutputUnopenable, out_path);
      run.failed = true;
      write_output = false;
    } else {
      Publish(output);
    }
  }
  if (write_output) Report(run.events, CourseEvent(EventKind::kExtracting, out_path, h));
  // A non-solid entry that creates nothing needs no decoding.
  if (!write_output && h.solid == 0) return EntryEnd::kNext;
  DecodeResult outcome;
  if (decoded != nullptr && decoded->done) {
    outcome = decoded->result;
    if (write_output && !WriteDecoded(output.file, decoded->bytes, h.params.buffer_size)) outcome.write_failed = true;
  } else {
    CountedOutput counted;
    counted.counter = ByteCounter(run);
    const auto decode = [&](const ByteSink* file_sink) {
      counted.inner = file_sink;
      const ByteSink sink = CountedSink(counted);
      outcome = DecodeHere(*run.decoder, archive, entry_start, h, &sink);
    };
    if (write_output && h.uncompressed_size >= kWriteBehindSize) {
      // The decoder hands its bytes on as it goes, and a helper thread
      // writes them while it decodes on; the file is put in place once the
      // helper is done.
      if (!WriteBehind(output.file, [&](const ByteSink& pipe) { decode(&pipe); })) outcome.write_failed = true;
    } else {
      const ByteSink file_sink = FileSink(output.file);
      decode(write_output ? &file_sink : nullptr);
    }
  }
  // Only a file that decoded whole, its checksums holding, takes the place
  // of what stood at its path, with the time and permissions it was stored
  // with; any other is removed, and what stood there stays.
  if (output.open) {
    if (outcome.status == DecodeStatus::kOk && !outcome.write_failed) {
      bool metadata_taken = true;
      const ChildStatus put =
          PlaceTemporaryBelow(*directory, output.file, output.temporary, name, StoredMetadata(h.record), metadata_taken);
      if (put == ChildStatus::kLink) {
        Report(run.events, ThroughLink(stored, out_path));
        run.failed = true;
      } else if (put != ChildStatus::kOpened) {
        Report(run.events, EventKind::kOutputUnopenable, out_path);
        run.failed = true;
      } else if (!metadata_taken) {
        Report(run.events, EventKind::kMetadataNotRestored, out_path);
      }
      if (put == ChildStatus::kOpened) pass.extracted.insert(PathKey(pass, stored));
    } else {
      DiscardTemporaryBelow(*directory, output.file, output.temporary);
    }
    Unpublish();
  }
  if (outcome.status == DecodeStatus::kOutOfMemory) return EntryEnd::kFatal;
  if (outcome.write_failed) {
    Report(run.events, EventKind::kOutputWriteFailed, out_path);
    run.failed = true;
  }
  if (outcome.status == DecodeStatus::kDamaged) return DamagedEntry(run, stored, h);
  return EntryEnd::kNext;
}

// Tests the entry at `entry_start`: decodes it here, or takes what a worker
// found. Sets `damaged` when its data does not decode. Returns false when
// memory ran out.
bool TestEntry(ExtractRun& run, ArchiveWalk& archive, std::uint64_t entry_start, const EntryHeader& h,
               const DecodedEntry* decoded, TestTotals& totals, bool& damaged) {
  const std::string stored = StoredPath(h);
  Report(run.events, CourseEvent(EventKind::kTesting, stored, h));
  // What extraction would refuse does not pass the test either.
  const StoredPathCheck check = CheckEntryPath(h);
  bool bad = check != StoredPathCheck::kWritable;
  if (bad) {
    Report(run.events, check == StoredPathCheck::kUnstorable ? EventKind::kNameUnstorable : EventKind::kUnsafePath,
           stored);
  }
  DecodeResult outcome;
  if (decoded != nullptr && decoded->done) {
    outcome = decoded->result;
  } else {
    CountedOutput counted;
    counted.counter = ByteCounter(run);
    const ByteSink sink = CountedSink(counted);
    outcome = DecodeHere(*run.decoder, archive, entry_start, h, &sink);
  }
  if (outcome.status == DecodeStatus::kOutOfMemory) return false;
  if (!HasChecksums(h.record) && h.record.state != RecordState::kDamaged) ++totals.unchecked;
  damaged = outcome.status == DecodeStatus::kDamaged;
  if (damaged) {
    Report(run.events, EventKind::kEntryDamaged, stored);
    bad = true;
  }
  if (bad) {
    ++totals.damaged;
  } else {
    ++totals.intact;
  }
  CountFile(run);
  return true;
}

// What one pass over the archive will do, from its headers alone.
struct ArchiveSurvey {
  bool any_solid = false;
  std::uint64_t entries = 0;  // entries the pass decodes
  std::uint64_t bytes = 0;    // their sizes
  std::uint64_t largest_window = 1;  // of the non-solid ones
  std::uint32_t most_keys = kFewestMatchKeys;
};

// Walks the headers once. False when the archive cannot be opened.
bool SurveyArchive(const std::string& archive_path, const Selection& selection, ArchiveSurvey& survey) {
  ArchiveWalk walk;
  if (!OpenArchiveWalk(walk, archive_path)) return false;
  for (WalkStatus status = ReadNextEntry(walk); status == WalkStatus::kEntry || status == WalkStatus::kResumed;
       status = ReadNextEntry(walk)) {
    const EntryHeader& h = walk.header;
    const bool solid = h.solid != 0;
    survey.any_solid = survey.any_solid || solid;
    if (solid || Selects(selection, h)) {
      ++survey.entries;
      if ((h.uncompressed_size >> 63) == 0) survey.bytes += h.uncompressed_size;
      if (!solid) {
        const std::uint64_t window =
            std::min({std::uint64_t{h.params.buffer_size}, h.uncompressed_size, std::uint64_t{kLargestBufferSize}});
        survey.largest_window = std::max(survey.largest_window, window);
        survey.most_keys =
            std::max<std::uint32_t>(survey.most_keys, std::min<std::uint32_t>(h.params.match_keys, kMostMatchKeys));
      }
    }
    AdvanceWalk(walk);
  }
  CloseArchiveWalk(walk);
  return true;
}

// Memory one worker's decoder may come to hold.
std::uint64_t DecoderBytes(const ArchiveSurvey& survey) {
  return DecompressorFootprint(survey.largest_window, survey.most_keys);
}

// The solid entries that a pass cannot decode, since one before them was
// damaged or passed over.
struct LostEntries {
  bool solid_lost = false;
  std::uint64_t count = 0;
};

// A decoding worker: its own state and its own handle on the archive, so
// that no position is shared. The one worker in order (a solid archive, or
// extraction on one thread) decodes with the committer's state (`shared`),
// which they take in turns: the worker every entry of a batch but its last,
// the committer only that one.
struct DecodeWorker {
  std::unique_ptr<EntryDecoder> decoder;  // its own; none when it shares the committer's
  EntryDecoder* shared = nullptr;
  // Set by the committer once the solid entries that follow cannot decode
  // (or by the worker, when it could not go on): the worker then leaves the
  // shared state alone for the rest of the pass.
  std::atomic<bool> stopped{false};
  // Buffers of files committed, for the worker to decode into again: memory
  // that a thread frees stays with that thread, so a worker that always took
  // new buffers would fault in new pages for every file.
  std::mutex spare_mutex;
  std::vector<std::vector<std::uint8_t>> spare;
  FileHandle archive;
  DecodeWorker() = default;
  DecodeWorker(const DecodeWorker&) = delete;
  DecodeWorker& operator=(const DecodeWorker&) = delete;
  ~DecodeWorker() { CloseFile(archive); }
};

// Decoded bytes that the worker in order may hold ahead of the committer.
constexpr std::uint64_t kInOrderPending = std::uint64_t{16} << 20;

// Coded streams of small entries that a batch copies for the worker in order.
constexpr std::uint64_t kHeldStreamBytes = std::uint64_t{2} << 20;

// Files a committer that waits for the worker in order waits for at once.
constexpr std::size_t kAwaitAhead = 16;

// Buffers kept for the worker: a few, none larger than a small file's.
constexpr std::size_t kSpareBuffers = 16;
constexpr std::size_t kSpareBufferBytes = std::size_t{1} << 20;

void ReturnBuffer(DecodeWorker& worker, std::vector<std::uint8_t>&& bytes) {
  if (bytes.capacity() == 0 || bytes.capacity() > kSpareBufferBytes) return;
  bytes.clear();
  const std::lock_guard<std::mutex> lock(worker.spare_mutex);
  if (worker.spare.size() < kSpareBuffers) worker.spare.push_back(std::move(bytes));
}

std::vector<std::uint8_t> TakeBuffer(DecodeWorker& worker) {
  const std::lock_guard<std::mutex> lock(worker.spare_mutex);
  if (worker.spare.empty()) return {};
  std::vector<std::uint8_t> bytes = std::move(worker.spare.back());
  worker.spare.pop_back();
  return bytes;
}

struct PendingEntry {
  std::uint64_t entry_start = 0;
  EntryHeader header;
  bool selected = false;
  bool to_workers = false;
  bool keep_bytes = false;  // a worker keeps what it decodes (for a file to write)
  // The coded stream, for the worker in order, when it lay whole in the
  // piece the walk read for its header: decoded without a read of its own.
  bool stream_held = false;
  std::vector<std::uint8_t> stream;
  bool resumed = false;  // the walk passed over damage before it: `skip` says where
  bool decodes = true;   // false: only `skip` is reported (the entry is not the pass's)
  ArchiveEvent skip;
  DecodedEntry decoded;
};

void DecodeOnWorker(DecodeWorker& worker, const std::string& archive_path, PendingEntry& entry,
                    std::atomic<std::uint64_t>* counter) {
  const bool shared = worker.shared != nullptr;
  if (shared && worker.stopped.load(std::memory_order_acquire)) return;
  const EntryHeader& h = entry.header;
  if (!entry.stream_held && !IsOpen(worker.archive)) worker.archive = OpenArchiveFile(archive_path);
  if (!entry.stream_held &&
      (!IsOpen(worker.archive) || !SeekTo(worker.archive, entry.entry_start + h.header_length))) {
    // Not begun: the committer decodes this entry and every later one.
    worker.stopped.store(true, std::memory_order_release);
    return;
  }
  MemoryOutput memory;
  memory.counter = counter;
  CountedOutput counted;
  counted.counter = counter;
  const ByteSink sink = entry.keep_bytes ? MemoryOutputSink(memory) : CountedSink(counted);
  // The size is the header's, which the hold limit bounds: one allocation.
  if (entry.keep_bytes) {
    if (shared) memory.bytes = TakeBuffer(worker);
    try {
      memory.bytes.reserve(static_cast<std::size_t>(h.uncompressed_size));
    } catch (const std::bad_alloc&) {
      // the sink finds out as it grows
    }
  }
  EntryDecoder& decoder = shared ? *worker.shared : *worker.decoder;
  MemoryInput held{entry.stream.data(), entry.stream.size(), 0};
  const ByteSource source = entry.stream_held ? MemorySource(held) : FileSource(worker.archive);
  DecodeResult result;
  try {
    result = DecodeEntry(decoder, h, source, h.entry_size - h.header_length, &sink);
  } catch (...) {
    if (!shared) throw;
    result = DecodeResult{};
    result.status = DecodeStatus::kOutOfMemory;
  }
  if (result.status == DecodeStatus::kOutOfMemory || result.write_failed) {
    // Out of memory here is not the end: the committing thread tries again.
    // A shared state is past its entry's start by now: that entry cannot be
    // tried again, and memory running out ends the run.
    if (!shared) return;
    result.status = DecodeStatus::kOutOfMemory;
    worker.stopped.store(true, std::memory_order_release);
  }
  entry.stream = {};  // decoded: its memory goes back
  entry.decoded.result = result;
  entry.decoded.bytes = std::move(memory.bytes);
  entry.decoded.done = true;
}

// Decodes the entries of `batch` that may go to the workers on them, and
// calls `commit(entry, by_worker)` for every entry in order. Returns false as
// soon as a commit does. Without workers every entry is the committer's.
template <typename Commit>
bool RunBatch(std::vector<PendingEntry>& batch, OrderedWork& work, std::vector<DecodeWorker>& workers,
              const std::string& archive_path, const WorkPlan& plan, const LostEntries& lost,
              std::atomic<std::uint64_t>* counter, Commit commit) {
  StartOrderedWork(work, batch.size(), plan.pending_limit);
  const bool in_order = workers.size() == 1 && workers[0].shared != nullptr;
  // One worker in order, slower than the committer: woken for a few files
  // at a time.
  if (in_order) work.await_ahead = kAwaitAhead;
  WorkerThreads pool;
  StartWorkers(pool, work, static_cast<unsigned>(workers.size()),
               [&batch, &workers, &archive_path, counter](unsigned w, std::size_t k) {
                 DecodeOnWorker(workers[w], archive_path, batch[k], counter);
               });
  for (std::size_t k = 0; k < batch.size(); ++k) {
    const PendingEntry& entry = batch[k];
    ReleaseItem(work, k, entry.to_workers, entry.keep_bytes ? entry.header.uncompressed_size : 0);
  }
  for (std::size_t k = 0; k < batch.size(); ++k) {
    const bool by_worker = AwaitItem(work, k, [] { return false; });
    const bool go_on = commit(batch[k], by_worker);
    if (in_order) {
      if (lost.solid_lost) workers[0].stopped.store(true, std::memory_order_release);
      if (by_worker) ReturnBuffer(workers[0], std::move(batch[k].decoded.bytes));
    }
    batch[k].decoded = DecodedEntry{};
    CommitItem(work, k);
    if (!go_on) return false;
  }
  return true;
}

// How a pass shares its work: `work.workers` decoding non-solid entries
// each on its own; or, for a solid archive that is extracted and for any
// archive extracted on one thread, one worker that decodes the entries in
// order with the committer's state (`in_order`), so that the committing
// thread only creates and writes the files (it decodes an entry itself only
// when the worker cannot hold it).
struct PassPlan {
  WorkPlan work;
  bool in_order = false;
};

// How a batch read ended.
enum class BatchEnd { kFull, kEnd, kDamaged, kUnfinished };

// Reads the next headers of `walk` into `batch`: the entries that the pass
// decodes (selected ones, and every solid one), up to `limit`.
// In order, a batch ends with the first entry that the worker does not
// decode, which the committer decodes once every entry before it is done;
// after one whose damage loses the later solid entries, and after damage
// passed over, the worker takes no more.
BatchEnd ReadBatch(ArchiveWalk& walk, const std::string& archive_path, Selection& selection, PassPlan& plan,
                   bool keep_bytes, std::size_t limit, std::vector<PendingEntry>& batch) {
  batch.clear();
  std::uint64_t held_bytes = 0;  // streams copied for the worker
  while (batch.size() < limit) {
    const WalkStatus status = ReadNextEntry(walk);
    if (status == WalkStatus::kEnd) return BatchEnd::kEnd;
    if (status == WalkStatus::kDamaged) return BatchEnd::kDamaged;
    if (status == WalkStatus::kUnfinished) return BatchEnd::kUnfinished;
    const EntryHeader& h = walk.header;
    const bool selected = TakeEntry(selection, h);
    const bool resumed = status == WalkStatus::kResumed;
    if (selected || h.solid != 0 || resumed) {
      PendingEntry entry;
      entry.entry_start = walk.entry_start;
      entry.header = h;
      entry.selected = selected;
      entry.decodes = selected || h.solid != 0;
      entry.resumed = resumed;
      if (resumed) entry.skip = SkipEvent(walk, archive_path);
      const bool held = (h.uncompressed_size >> 63) == 0 &&
                        (!keep_bytes || !selected || h.uncompressed_size <= plan.work.hold_limit);
      bool ends_batch = false;
      if (plan.in_order) {
        // Damage loses the solid entries after it: none is decoded ahead.
        if (h.solid != 0 && (resumed || HeaderKnownDamaged(h.record))) plan.in_order = false;
        // A non-solid entry that extraction refuses is not decoded at all.
        entry.to_workers = plan.in_order && entry.decodes && held && !HeaderKnownDamaged(h.record) &&
                           (h.solid != 0 || CheckEntryPath(h) == StoredPathCheck::kWritable);
        entry.keep_bytes = keep_bytes && selected;
        ends_batch = entry.decodes && !entry.to_workers;
        // Copies of the streams within a bound for the batch, since all
        // are made before the worker starts on the first.
        const std::uint64_t stream_bytes = h.entry_size - h.header_length;
        if (entry.to_workers && held_bytes + stream_bytes <= kHeldStreamBytes) {
          entry.stream_held = CopyHeldStream(walk, walk.entry_start, h, entry.stream);
          if (entry.stream_held) held_bytes += stream_bytes;
        }
      } else {
        // A solid entry (found only when the archive changed since it was
        // surveyed) needs the decoding state of the entries before it.
        entry.to_workers = entry.decodes && plan.work.workers != 0 && h.solid == 0 && held &&
                           CheckEntryPath(h) == StoredPathCheck::kWritable;
        entry.keep_bytes = keep_bytes;
      }
      batch.push_back(std::move(entry));
      if (ends_batch) {
        AdvanceWalk(walk);
        return BatchEnd::kFull;
      }
    }
    AdvanceWalk(walk);
  }
  return BatchEnd::kFull;
}

// How a pass ended.
enum class PassEnd {
  kComplete,
  kStopped,         // a commit ended the pass
  kDamagedArchive,  // the walk met a header that cannot be right
  kUnfinished,      // the archive ends in an unfinished entry (the walk's header)
};

// The one driver of extraction and testing: reads the headers batch by
// batch and hands every entry the pass decodes to `commit(entry, by_worker)`
// in archive order, decoded by a worker when `by_worker` is set.
template <typename Commit>
PassEnd RunPass(ExtractRun& run, ArchiveWalk& walk, const std::string& archive_path, Selection& selection,
                PassPlan& plan, bool keep_bytes, const LostEntries& lost, Commit commit) {
  std::vector<DecodeWorker> workers(plan.work.workers);
  for (DecodeWorker& worker : workers) {
    if (plan.in_order) {
      worker.shared = run.decoder.get();
    } else {
      worker.decoder = std::make_unique<EntryDecoder>();
      worker.decoder->smallest_buffer_size = run.decoder->smallest_buffer_size;
    }
  }
  std::vector<PendingEntry> batch;
  OrderedWork work;
  const std::size_t limit = plan.work.workers != 0 ? kBatchEntries : 1;
  for (;;) {
    const BatchEnd end = ReadBatch(walk, archive_path, selection, plan, keep_bytes, limit, batch);
    if (!RunBatch(batch, work, workers, archive_path, plan.work, lost, ByteCounter(run), commit)) {
      return PassEnd::kStopped;
    }
    if (end == BatchEnd::kDamaged) return PassEnd::kDamagedArchive;
    if (end == BatchEnd::kUnfinished) return PassEnd::kUnfinished;
    if (end == BatchEnd::kEnd) return PassEnd::kComplete;
  }
}

// Surveys the archive when the pass needs it: to show progress, and to tell
// whether its entries can be decoded on several threads. Returns the plan
// (no workers: one thread), or false after the open failure was reported.
bool PlanPass(ExtractRun& run, const std::string& archive_path, const Selection& selection, bool buffered,
              PassPlan& plan) {
  plan = PassPlan{};
  // A stream is read once: no survey ahead, and every entry decoded here.
  if (archive_path == kStandardInputName) return true;
  // Extracting a solid archive, or any on one thread, one thread decodes
  // while the other creates and writes the files, as a large file is
  // written while it decodes; one decoder state still serves the whole
  // pass. Its decoded files are held within the memory that results of
  // workers may hold, and no further ahead than keeps both threads busy.
  const auto decode_in_order = [&plan](std::uint64_t entries) {
    plan.work = PlanWork(2, 1, static_cast<std::size_t>(std::max<std::uint64_t>(entries, 2)), true);
    plan.work.workers = 1;
    plan.work.pending_limit = std::min(plan.work.pending_limit, kInOrderPending);
    // A large file is decoded by the committer, which hands it to a writing
    // thread as it goes: holding it whole would gain nothing.
    plan.work.hold_limit = std::min<std::uint64_t>(plan.work.hold_limit, kWriteBehindSize - 1);
    plan.in_order = true;
  };
  if (run.jobs < 2 && !run.want_totals) {
    if (buffered) decode_in_order(2);
    return true;
  }
  ArchiveSurvey survey;
  if (!SurveyArchive(archive_path, selection, survey)) {
    Report(run.events, EventKind::kArchiveUnopenable, archive_path);
    return false;
  }
  ArchiveEvent started;
  started.kind = EventKind::kPassStarted;
  started.entries = survey.entries;
  started.file_bytes = survey.bytes;
  Report(run.events, started);
  // Solid entries each continue the one before.
  if (run.jobs >= 2 && !survey.any_solid) {
    plan.work = PlanWork(run.jobs, DecoderBytes(survey), static_cast<std::size_t>(survey.entries), buffered);
  } else if (buffered && (survey.any_solid || run.jobs < 2)) {
    decode_in_order(survey.entries);
  }
  return true;
}

// Reports the damage the walk passed over before `entry`, and counts it
// lost when the pass cannot decode it. True when the entry is to be
// extracted or tested.
bool NotePassedDamage(ExtractRun& run, const PendingEntry& entry, LostEntries& lost) {
  const bool solid = entry.header.solid != 0;
  if (entry.resumed) {
    Report(run.events, entry.skip);
    run.failed = true;
    // What was passed over held entries that the later ones continue.
    if (solid) lost.solid_lost = true;
  }
  if (!entry.decodes) return false;
  if (solid && lost.solid_lost) {
    ++lost.count;
    CountFile(run);
    return false;
  }
  return true;
}

void ReportLost(ExtractRun& run, const std::string& archive_path, const LostEntries& lost) {
  if (lost.count == 0) return;
  ArchiveEvent event;
  event.kind = EventKind::kLaterEntriesLost;
  event.path = archive_path;
  event.entries = lost.count;
  Report(run.events, event);
  run.failed = true;
}

// An archive that ends in an unfinished entry: every whole entry before it
// has been handled.
void ReportUnfinished(ExtractRun& run, const ArchiveWalk& walk, const std::string& archive_path) {
  const ArchiveEvent event = UnfinishedEvent(walk, archive_path);
  Report(run.events, event);
  if (event.kind == EventKind::kUnfinishedEntry) run.failed = true;
}

// A pass over a solid archive decodes from the start state, also after
// an earlier pass.
void StartPass(ExtractRun& run) {
  // An interruption removes the file being written; a file-size limit makes
  // a write fail instead of ending the process.
  InstallInterruptHandler(OnInterrupt);
  run.walked_whole = false;
  DecompressorState& decompressor = run.decoder->decompressor;
  if (decompressor.solid_started) ResetSolidState(decompressor);
}

}  // namespace

WalkResult ExtractArchive(ExtractRun& run, const std::string& archive_path, const std::string& dest_path,
                          Selection& selection) {
  StartPass(run);
  PassPlan plan;
  if (!PlanPass(run, archive_path, selection, true, plan)) return WalkResult::kFatal;
  ArchiveWalk walk;
  if (!OpenWalkOrReport(walk, run.events, archive_path)) return WalkResult::kFatal;
  walk.read_records = run.read_records;
  WalkResult result = WalkResult::kDone;
  ExtractPass pass(dest_path);
  LostEntries lost;
  const PassEnd end =
      RunPass(run, walk, archive_path, selection, plan, true, lost, [&](PendingEntry& entry, bool by_worker) {
        if (!NotePassedDamage(run, entry, lost)) return true;
        const EntryHeader& h = entry.header;
        const DecodedEntry* decoded = by_worker ? &entry.decoded : nullptr;
        const EntryEnd ended =
            IsOpen(run.output_stream)
                ? StreamEntry(run, walk, entry.entry_start, h, entry.selected, decoded)
                : ExtractEntry(run, walk, entry.entry_start, h, pass, entry.selected, decoded);
        CountFile(run);
        if (ended == EntryEnd::kFatal) {
          result = WalkResult::kFatal;
          return false;
        }
        lost.solid_lost = lost.solid_lost || ended == EntryEnd::kSolidLost;
        return true;
      });
  ReportLost(run, archive_path, lost);
  FinishDirectories(run, pass);
  if (end == PassEnd::kDamagedArchive) {
    Report(run.events, EventKind::kArchiveDamaged, archive_path);
    result = WalkResult::kFatal;
  }
  if (end == PassEnd::kUnfinished) ReportUnfinished(run, walk, archive_path);
  run.walked_whole = end == PassEnd::kComplete || end == PassEnd::kUnfinished;
  CloseArchiveWalk(walk);
  return result;
}

WalkResult TestArchive(ExtractRun& run, const std::string& archive_path, Selection& selection, TestTotals& totals) {
  StartPass(run);
  PassPlan plan;
  if (!PlanPass(run, archive_path, selection, false, plan)) return WalkResult::kFatal;
  ArchiveWalk walk;
  if (!OpenWalkOrReport(walk, run.events, archive_path)) return WalkResult::kFatal;
  WalkResult result = WalkResult::kDone;
  LostEntries lost;
  const PassEnd end =
      RunPass(run, walk, archive_path, selection, plan, false, lost, [&](PendingEntry& entry, bool by_worker) {
        if (entry.resumed) totals.skipped_bytes += entry.skip.file_bytes;
        if (!NotePassedDamage(run, entry, lost)) return true;
        const EntryHeader& h = entry.header;
        bool damaged = false;
        if (!TestEntry(run, walk, entry.entry_start, h, by_worker ? &entry.decoded : nullptr, totals,
                       damaged)) {
          result = WalkResult::kFatal;
          return false;
        }
        lost.solid_lost = lost.solid_lost || (h.solid != 0 && damaged);
        return true;
      });
  ReportLost(run, archive_path, lost);
  totals.damaged += lost.count;
  if (end == PassEnd::kDamagedArchive) {
    Report(run.events, EventKind::kArchiveDamaged, archive_path);
    ++totals.damaged;
  }
  if (end == PassEnd::kUnfinished) ReportUnfinished(run, walk, archive_path);
  run.walked_whole = end == PassEnd::kComplete || end == PassEnd::kUnfinished;
  CloseArchiveWalk(walk);
  return result;
}

}  // namespace tessarca
