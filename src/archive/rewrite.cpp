#include "archive/rewrite.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "archive/archive_walk.h"
#include "archive/entry_decoding.h"
#include "archive/file_io.h"
#include "archive/held_archive.h"
#include "common/paths.h"

namespace tessarca {

namespace {

// The new file that a signal removes while a rewrite writes it.
std::atomic<const char*> g_replacement{nullptr};

void OnInterrupt(int signal_number) {
  if (const char* path = g_replacement.load(std::memory_order_acquire)) RemovePathFromSignal(path);
  ExitImmediately(128 + signal_number);
}

// Copies `size` bytes at `offset` of `from` to the end of `to`.
bool CopyRange(const FileHandle& from, std::uint64_t offset, std::uint64_t size, const FileHandle& to) {
  if (!SeekTo(from, offset)) return false;
  std::vector<std::uint8_t> piece(static_cast<std::size_t>(std::min<std::uint64_t>(size, 1u << 20)));
  for (std::uint64_t left = size; left != 0;) {
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(left, piece.size()));
    const std::int64_t got = ReadBytes(from, piece.data(), wanted);
    if (got <= 0 || !WriteBytes(to, piece.data(), static_cast<std::size_t>(got))) return false;
    left -= static_cast<std::uint64_t>(got);
  }
  return true;
}

// The old archive's entries decoded in order, for those that are coded
// again: every entry of a solid archive continues the ones before it, so
// the dropped ones are decoded too, into nothing.
struct OldEntries {
  const std::vector<ArchiveEntry>* listed = nullptr;
  FileHandle archive;
  std::unique_ptr<EntryDecoder> decoder = std::make_unique<EntryDecoder>();
  std::size_t next = 0;  // the first entry not decoded yet
  OldEntries() = default;
  OldEntries(const OldEntries&) = delete;
  OldEntries& operator=(const OldEntries&) = delete;
  ~OldEntries() { CloseFile(archive); }
};

bool DecodeOld(OldEntries& old, std::size_t index, Spool* bytes) {
  const ArchiveEntry& entry = (*old.listed)[index];
  const EntryHeader& h = entry.header;
  if (!SeekTo(old.archive, entry.offset + h.header_length)) return false;
  const ByteSink sink = bytes != nullptr ? SpoolSink(*bytes) : ByteSink{};
  const DecodeResult result = DecodeEntry(*old.decoder, h, FileSource(old.archive), h.entry_size - h.header_length,
                                          bytes != nullptr ? &sink : nullptr);
  return result.status == DecodeStatus::kOk && !result.write_failed;
}

bool DecodeInTurn(void* context, std::size_t index, Spool& bytes, EntryHeader& header) {
  OldEntries& old = *static_cast<OldEntries*>(context);
  if (index < old.next || index >= old.listed->size()) return false;
  for (; old.next < index; ++old.next) {
    if (!DecodeOld(old, old.next, nullptr)) return false;
  }
  ++old.next;
  header = (*old.listed)[index].header;
  return DecodeOld(old, index, &bytes);
}

// The target of the hard-link entry `index` (its content), decoded on its
// own in a non-solid archive.
bool HardLinkTarget(const FileHandle& archive, const ArchiveEntry& entry, std::string& target) {
  const EntryHeader& h = entry.header;
  if (h.uncompressed_size > kLinkTextLimit || !SeekTo(archive, entry.offset + h.header_length)) return false;
  FileHandle reader = archive;
  EntryDecoder decoder;
  LinkText text;
  const ByteSink sink = LinkTextSink(text);
  const DecodeResult result = DecodeEntry(decoder, h, FileSource(reader), h.entry_size - h.header_length, &sink);
  target = std::move(text.bytes);
  return result.status == DecodeStatus::kOk && !result.write_failed;
}

// Tells the caller's status line what coding the kept entries again will
// take: the entries and their bytes.
void NoteRecoding(const AddEvents& notices, const std::vector<ArchiveEntry>& listed, const std::vector<bool>& dropped) {
  if (notices.notice == nullptr) return;
  ArchiveEvent started;
  started.kind = EventKind::kPassStarted;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    if (dropped[i]) continue;
    ++started.entries;
    started.file_bytes += listed[i].header.uncompressed_size;
  }
  notices.notice(notices.context, started);
}

// Copies the entries of `listed` that `dropped` keeps from `from` to the end
// of `to` as they stand, a run of neighbours at a time, and adds the bytes
// copied to `copied`. False when a read or a write failed.
bool CopyKeptEntries(const FileHandle& from, const std::vector<ArchiveEntry>& listed, const std::vector<bool>& dropped,
                     const FileHandle& to, std::uint64_t& copied) {
  for (std::size_t i = 0; i < listed.size();) {
    if (dropped[i]) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < listed.size() && !dropped[j]) ++j;
    const std::uint64_t start = listed[i].offset;
    const std::uint64_t end = listed[j - 1].offset + listed[j - 1].header.entry_size;
    if (!CopyRange(from, start, end - start, to)) return false;
    copied += end - start;
    i = j;
  }
  return true;
}

// The entries of a solid archive that `dropped` keeps, as items the add
// loop codes again from their decoded bytes, with what they stored; and
// the coding they take, the first entry's.
std::vector<FileToAdd> RecodedItems(const std::vector<ArchiveEntry>& listed, const std::vector<bool>& dropped,
                                    AddSettings& settings) {
  const EntryHeader& first = listed.front().header;
  settings.buffer_size = first.params.buffer_size;
  settings.match_keys = first.params.match_keys;
  settings.method = first.params.method == 1 ? 1u : 0u;
  settings.solid = true;
  std::vector<FileToAdd> items;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    if (dropped[i]) continue;
    FileToAdd item;
    item.path = StoredPath(listed[i].header);
    item.recoded = static_cast<std::int64_t>(i);
    item.kind = KindOf(listed[i].header);
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace

DeleteResult DeleteEntries(const DeleteRun& run, std::vector<EntryPattern>& patterns, const AddEvents& notices,
                           EventList& events) {
  DeleteResult result;
  HeldArchive held;
  if (!HoldArchive(run.archive_path, false, &notices, held, events)) return result;
  const std::vector<ArchiveEntry>& listed = held.shape.listed;
  std::vector<bool> removed(listed.size(), false);
  for (std::size_t i = 0; i < listed.size(); ++i) {
    const std::string path = SelectedPath(listed[i].header);
    for (EntryPattern& pattern : patterns) {
      if (!PatternMatches(pattern, path)) continue;
      pattern.matched = true;
      removed[i] = true;
    }
  }
  const auto release = [&held] { CloseFile(held.file); };
  // A pattern that names nothing changes nothing at all.
  if (std::any_of(patterns.begin(), patterns.end(), [](const EntryPattern& p) { return !p.matched; })) {
    release();
    return result;
  }
  // A hard link kept must still find its file.
  std::set<std::string> kept_paths;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    if (!removed[i]) kept_paths.insert(StoredPath(listed[i].header));
  }
  bool orphaned = false;
  OldEntries targets;
  targets.listed = &listed;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    if (removed[i] || KindOf(listed[i].header) != EntryKind::kHardLink) continue;
    std::string target;
    bool read = false;
    if (held.shape.solid) {
      // In a solid archive the link's text needs every entry before it.
      if (!IsOpen(targets.archive)) targets.archive = OpenArchiveFile(run.archive_path);
      Spool text;
      text.memory_limit = kLinkTextLimit;
      EntryHeader ignored;
      read = IsOpen(targets.archive) && DecodeInTurn(&targets, i, text, ignored) && text.size <= kLinkTextLimit;
      if (read) target.assign(text.memory.begin(), text.memory.end());
    } else {
      read = HardLinkTarget(held.file, listed[i], target);
    }
    if (!read) {
      Note(events, EventKind::kEntryDamaged, StoredPath(listed[i].header));
      orphaned = true;
      continue;
    }
    if (kept_paths.count(target) == 0) {
      ArchiveEvent event;
      event.kind = EventKind::kLinkTargetRemoved;
      event.path = target;
      event.target = StoredPath(listed[i].header);
      events.push_back(std::move(event));
      orphaned = true;
    }
  }
  if (orphaned) {
    release();
    return result;
  }

  Replacement replacement;
  if (!CreateReplacement(run.archive_path, replacement)) {
    Note(events, EventKind::kOutputUnopenable, run.archive_path);
    release();
    return result;
  }
  g_replacement.store(replacement.temporary.c_str(), std::memory_order_release);
  InstallInterruptHandler(OnInterrupt);
  bool written = true;
  if (!held.shape.solid) {
    std::uint64_t copied = 0;
    written = CopyKeptEntries(held.file, listed, removed, replacement.file, copied);
  } else {
    // Every kept entry coded again, in order, as `a -s` codes its files,
    // with the coding the archive's entries store.
    const EntryHeader& first = listed.front().header;
    OldEntries old;
    old.listed = &listed;
    old.archive = OpenArchiveFile(run.archive_path);
    AddRun add;
    add.archive_path = run.archive_path;
    add.output = replacement.file;
    add.output_path = replacement.temporary;
    add.recode = RecodeSource{&old, DecodeInTurn};
    add.progress = run.progress;
    const std::vector<FileToAdd> items = RecodedItems(listed, removed, add.settings);
    add.settings.deep_parse = run.deep_parse;
    add.settings.plain = !HasChecksums(first.record);
    add.settings.jobs = std::max(run.jobs, 1u);
    NoteRecoding(notices, listed, removed);
    struct Failure {
      bool failed = false;
      EventList* events;
    } failure{false, &events};
    const AddEvents report{&failure,
                           [](void* context, const FileOutcome& outcome) {
                             auto& f = *static_cast<Failure*>(context);
                             if (outcome.status == AddStatus::kFatal) {
                               f.failed = true;
                               for (const ArchiveEvent& event : outcome.events) {
                                 if (event.kind != EventKind::kCompressing) f.events->push_back(event);
                               }
                             }
                           },
                           nullptr};
    written = IsOpen(old.archive) && AddFiles(add, items, report) == AddResult::kComplete && !failure.failed;
  }
  if (!written || !CommitReplacement(replacement)) {
    g_replacement.store(nullptr, std::memory_order_release);
    DiscardReplacement(replacement);
    Note(events, EventKind::kArchiveWriteFailed, run.archive_path);
    release();
    return result;
  }
  g_replacement.store(nullptr, std::memory_order_release);
  release();
  for (std::size_t i = 0; i < listed.size(); ++i) {
    if (!removed[i]) {
      ++result.kept;
      continue;
    }
    ++result.deleted;
    Note(events, EventKind::kEntryDeleted, StoredPath(listed[i].header));
  }
  result.rewritten = true;
  return result;
}

namespace {

// The path and the size and time an entry of `file` would record now.
struct FileNow {
  std::string stored;
  bool found = false;
  std::uint64_t size = 0;
  FileMetadata metadata;
};

FileNow LookAtFile(const FileToAdd& file, bool recurse) {
  FileNow now;
  std::string name = file.entry_name;
  std::string dir = file.entry_dir;
  if (recurse) {
    CollapseSeparators(name);
    CollapseSeparators(dir);
  }
  now.stored = dir + name;
  if (file.kind == EntryKind::kSymbolicLink) {
    if (std::optional<SymbolicLink> link = ReadSymbolicLink(file.path)) {
      now.found = true;
      now.size = link->target.size();
      now.metadata = link->metadata;
    }
  } else if (file.kind == EntryKind::kDirectory) {
    if (std::optional<FileMetadata> metadata = ReadDirectoryMetadata(file.path)) {
      now.found = true;
      now.metadata = *metadata;
    }
  } else {
    PathStatus status;
    FileHandle input = OpenInputFile(file.path, status, &now.metadata);
    now.found = IsOpen(input);
    now.size = static_cast<std::uint64_t>(status.size);
    CloseFile(input);
  }
  return now;
}

// True when the entry records what the file is now.
bool SameAsEntry(const FileNow& now, const EntryHeader& h) {
  const EntryRecord& r = h.record;
  return now.found && r.state == RecordState::kPresent && (r.flags & kRecordTime) != 0 && now.metadata.has_time &&
         r.modification_time == now.metadata.modification_time && h.uncompressed_size == now.size;
}

}  // namespace

AddResult UpdateFiles(AddRun& run, const std::vector<FileToAdd>& files, const AddEvents& events, EventList& warnings,
                      UpdateTotals& totals) {
  HeldArchive held;
  if (!HoldArchive(run.archive_path, true, &events, held, warnings)) return AddResult::kFatal;
  const std::vector<ArchiveEntry>& listed = held.shape.listed;
  if (run.settings.solid && !held.shape.solid && !listed.empty()) {
    CloseFile(held.file);
    Note(warnings, EventKind::kSolidRefused);
    return AddResult::kFatal;
  }
  // The entries of each stored path, in archive order.
  std::map<std::string, std::vector<std::size_t>> by_path;
  for (std::size_t i = 0; i < listed.size(); ++i) by_path[StoredPath(listed[i].header)].push_back(i);
  std::vector<bool> dropped(listed.size(), false);
  std::vector<FileToAdd> changed;
  bool any_dropped = false;
  for (const FileToAdd& file : files) {
    const FileNow now = LookAtFile(file, run.settings.recurse);
    const auto found = by_path.find(now.stored);
    if (found == by_path.end()) {
      ++totals.added;
      changed.push_back(file);
      continue;
    }
    if (SameAsEntry(now, listed[found->second.back()].header)) {
      ++totals.unchanged;
      continue;
    }
    ++totals.replaced;
    for (const std::size_t i : found->second) dropped[i] = true;
    any_dropped = true;
    changed.push_back(file);
  }
  if (changed.empty()) {
    CloseFile(held.file);
    return AddResult::kComplete;
  }
  if (!any_dropped && !held.shape.solid) {
    // Appended in place, as a plain add appends.
    CloseFile(held.file);
    return AddFiles(run, changed, events);
  }
  Replacement replacement;
  if (!CreateReplacement(run.archive_path, replacement)) {
    CloseFile(held.file);
    Note(warnings, EventKind::kOutputUnopenable, run.archive_path);
    return AddResult::kFatal;
  }
  g_replacement.store(replacement.temporary.c_str(), std::memory_order_release);
  InstallInterruptHandler(OnInterrupt);
  std::vector<FileToAdd> items;
  OldEntries old;
  old.listed = &listed;
  bool written = true;
  AddRun into = run;
  into.output = replacement.file;
  into.output_path = replacement.temporary;
  if (held.shape.solid) {
    // Every kept entry coded again, in order, then the files, as one solid
    // run with the archive's coding.
    old.archive = OpenArchiveFile(run.archive_path);
    written = IsOpen(old.archive);
    into.recode = RecodeSource{&old, DecodeInTurn};
    items = RecodedItems(listed, dropped, into.settings);
    NoteRecoding(events, listed, dropped);
  } else {
    written = CopyKeptEntries(held.file, listed, dropped, replacement.file, into.output_end);
  }
  items.insert(items.end(), changed.begin(), changed.end());
  // The recoded entries report nothing of their own; the files report as
  // an add does.
  struct Relay {
    const AddEvents* events;
    bool failed = false;
  } relay{&events};
  const AddEvents relayed{&relay,
                          [](void* context, const FileOutcome& outcome) {
                            auto& r = *static_cast<Relay*>(context);
                            if (outcome.status == AddStatus::kFatal) r.failed = true;
                            if (outcome.recoded && outcome.status != AddStatus::kFatal) return;
                            if (r.events->file_done != nullptr) r.events->file_done(r.events->context, outcome);
                          },
                          events.notice};
  AddResult result = AddResult::kFatal;
  if (written) result = AddFiles(into, items, relayed);
  if (result != AddResult::kComplete || relay.failed || !CommitReplacement(replacement)) {
    g_replacement.store(nullptr, std::memory_order_release);
    DiscardReplacement(replacement);
    CloseFile(held.file);
    if (written && result == AddResult::kComplete) Note(warnings, EventKind::kArchiveWriteFailed, run.archive_path);
    return AddResult::kFatal;
  }
  g_replacement.store(nullptr, std::memory_order_release);
  CloseFile(held.file);
  return AddResult::kComplete;
}

}  // namespace tessarca
