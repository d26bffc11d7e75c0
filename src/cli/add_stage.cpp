#include "cli/add_stage.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "archive/add.h"
#include "cli/collect.h"
#include "cli/messages.h"
#include "common/ordered_work.h"
#include "common/paths.h"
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
  std::size_t start = 0;
  if (HasDriveLetters() && path.size() >= 2 && path[1] == ':') {
    start = path.size() >= 3 && IsSeparator(path[2]) ? 3 : 2;
  } else {
    while (start < path.size() && IsSeparator(path[start])) ++start;
  }
  const std::size_t last = path.find_last_of("/\\");
  const std::size_t end = last == std::string::npos ? 0 : last + 1;
  return end > start ? path.substr(start, end - start) : std::string();
}

enum class StageEnd { kComplete, kFatal };

// What the add loop works with.
struct AddLoop {
  const AddRequest& request;
  AddSession& session;
  std::vector<FileRecord>& records;
  Console& console;
  AddTotals& totals;
  bool& all_added;
  bool verbose = false;
};

std::string DirectoryFor(const AddLoop& loop, const std::string& path) {
  return loop.request.store_paths ? StoredDirectory(path) : loop.request.entry_dir;
}

// The bytes a file counts with in the summary: its size when it was
// collected, or, where the collection did not ask, the size its entry was
// coded from or that the add found for it.
std::uint64_t CountedBytes(const FileRecord& record, const EventList& events) {
  if (record.size != kSizeNotAsked) return static_cast<std::uint64_t>(record.size);
  for (const ArchiveEvent& event : events) {
    if (event.kind == EventKind::kEntryAdded || event.kind == EventKind::kInputUnopenable) return event.file_bytes;
  }
  return LookUpPath(record.path).size;  // refused before it was opened
}

// Prints a file's events, now that its entry is closed, and counts it (the
// archive itself, skipped with a warning, is no file of the run).
// False when the run must end.
bool FileDone(AddLoop& loop, const FileRecord& record, AddStatus status, const EventList& events) {
  Say(loop.console, EventsText(events, loop.verbose));
  if (status == AddStatus::kFatal) return false;
  loop.console.counters.files_done += 1;
  if (status == AddStatus::kSkipped) return true;
  if (status != AddStatus::kAdded) loop.all_added = false;
  const std::uint64_t bytes = CountedBytes(record, events);
  loop.totals.files += 1;
  loop.totals.bytes += bytes;
  if (status == AddStatus::kInputUnreadable) loop.console.counters.bytes_done += bytes;
  return true;
}

// Memory one compressor may come to hold: the window, the previous block,
// the head and the match tables with their touch log.
std::uint64_t CompressorBytes(const CompressorSettings& settings) {
  const std::uint64_t entries = PositionTableEntries(settings.match_keys);
  return 2 * std::uint64_t{settings.buffer_size} + entries * 5 + entries / 4 + kHeadSize + sizeof(CompressorState);
}

// Classification runs ahead of the commits by at most this many files per
// worker: far enough that the workers go on while one large file holds up
// the commits, not so far that the heads it reads leave the cache before
// the workers read them again.
constexpr std::size_t kLookaheadPerWorker = 64;

// One file on its way: what this thread found before its turn, and what a
// worker made of it.
struct AddItem {
  bool planned = false;  // classified ahead: `file` holds it
  PlannedFile file;
  CodedEntry coded;
};

// The one add loop. Files are released in order, each coded by a worker
// into memory or by this thread straight into the archive, and appended in
// order here. A file that a worker may code is classified ahead (a worker
// starts from the parameters as they stood before it); without workers
// nothing is classified ahead, and this thread's compressor classifies each
// file as it codes it, once, exactly as one thread would.
StageEnd RunAddLoop(AddLoop& loop, const WorkPlan& plan) {
  const std::size_t count = loop.records.size();
  // No file is released further ahead than this of the one being committed,
  // so each item's slot in `items` is free again when its next file comes.
  const std::size_t lookahead = kLookaheadPerWorker * plan.workers;
  std::vector<AddItem> items(std::min(count, lookahead + 1));
  std::vector<std::unique_ptr<CompressorState>> compressors;
  for (unsigned w = 0; w < plan.workers; ++w) {
    compressors.push_back(std::make_unique<CompressorState>());
    compressors.back()->settings = loop.session.compressor->settings;
  }
  Classifier classifier;
  OrderedWork work;
  StartOrderedWork(work, count, plan.pending_limit);
  WorkerThreads pool;  // declared last: stopped and joined before the rest goes
  std::atomic<std::uint64_t>* read_bytes = loop.session.read_bytes;
  StartWorkers(pool, work, plan.workers, [&items, &compressors, read_bytes](unsigned w, std::size_t i) {
    AddItem& item = items[i % items.size()];
    CodeFileToMemory(*compressors[w], item.file, item.coded, read_bytes);
  });

  std::size_t released = 0;
  std::size_t release_limit = 0;
  auto release_next = [&]() {
    if (released >= release_limit) return false;
    const std::size_t i = released++;
    AddItem& item = items[i % items.size()];
    if (plan.workers == 0) {
      ReleaseItem(work, i, false, 0);
      return true;
    }
    const std::string& path = loop.records[i].path;
    item.file = ClassifyAhead(classifier, loop.session, path, NamePart(path), DirectoryFor(loop, path));
    item.planned = true;
    ReleaseItem(work, i, !item.file.refused && item.file.size <= plan.hold_limit, item.file.size);
    return true;
  };
  for (std::size_t i = 0; i < count; ++i) {
    release_limit = std::min(count, i + 1 + lookahead);
    while (released < std::min(release_limit, i + 1 + plan.workers)) release_next();
    const bool by_worker = AwaitItem(work, i, release_next);
    AddItem& item = items[i % items.size()];
    EventList events;
    events.reserve(3);  // an added file reports two or three
    AddStatus status;
    if (item.planned && item.file.refused) {
      events = std::move(item.file.events);
      status = item.file.refusal;
    } else if (by_worker && item.coded.outcome == CodedEntry::Outcome::kCoded) {
      status = CommitCodedEntry(loop.session, item.coded, events);
    } else if (by_worker && item.coded.outcome == CodedEntry::Outcome::kUnreadable) {
      events = std::move(item.coded.events);
      status = AddStatus::kInputUnreadable;
    } else {
      // Coded by this thread straight into the archive: every file of a run
      // without workers, and a file too large to hold in memory or one that
      // the worker could not code.
      if (item.planned) loop.session.compressor->params = item.file.params_before;
      std::string path = loop.records[i].path;
      status = CompressFile(loop.session, path, NamePart(path), DirectoryFor(loop, path), events);
    }
    if (item.planned) item = AddItem{};  // only a planned item is written to
    CommitItem(work, i);
    if (!FileDone(loop, loop.records[i], status, events)) return StageEnd::kFatal;
  }
  return StageEnd::kComplete;
}

StageEnd AddFiles(const AddRequest& request, const Options& options, Console& console, AddTotals& totals,
                  bool& all_added) {
  std::vector<std::string> patterns = request.patterns;
  RemoveMethodPattern(patterns);
  // Sizes are asked for at once only for the status line's totals.
  Collection collection = CollectFiles(patterns, options.recurse, console.terminal);
  std::vector<FileRecord>& records = collection.records;
  Say(console, EventsText(collection.events, options.verbose));
  for (const ArchiveEvent& event : collection.events) {
    if (EventText(event, false).starts_with("Error:")) all_added = false;
  }
  if (records.empty()) {
    Say(console, "WARNING: No files");
    all_added = false;
  }
  OrderFiles(records);

  CompressorSettings settings{.buffer_size = options.buffer_size, .match_keys = 1u << options.match_key_bits,
                              .method = options.method == 1 ? 1u : 0u, .deep_parse = options.deep_parse,
                              .solid = options.solid};
  // Solid entries each continue the one before, so they are coded in turn.
  const unsigned jobs = options.jobs != 0 ? options.jobs : DefaultJobs();
  const WorkPlan plan =
      settings.solid || jobs < 2 ? WorkPlan{} : PlanWork(jobs, CompressorBytes(settings), records.size(), true);
  // A run that codes its files one at a time lends its threads to each
  // file's filter trial, and a helper thread reads a large file while it
  // is coded.
  if (plan.workers == 0) {
    settings.trial_threads = jobs;
    settings.read_beside = true;
  }
  AddSession session;
  StartAddSession(session, request.archive_path, settings, options.recurse);
  session.plain = options.plain;
  session.read_bytes = &console.counters.bytes_done;

  std::uint64_t bytes = 0;
  for (const FileRecord& record : records) {
    if (record.size != kSizeNotAsked) bytes += static_cast<std::uint64_t>(record.size);
  }
  StartProgress(console, records.size(), bytes);

  AddLoop loop{request, session, records, console, totals, all_added, options.verbose};
  const StageEnd end = RunAddLoop(loop, plan);
  FinishAddSession(session);
  return end;
}

}  // namespace

int RunAddStage(const AddRequest& request, const Options& options, Console& console) {
  GuardAddRunAgainstInterrupts();
  AddTotals totals;
  bool all_added = true;
  try {
    const StageEnd end = AddFiles(request, options, console, totals, all_added);
    StopProgress(console);
    if (end == StageEnd::kFatal) {
      std::fflush(stdout);
      return 1;
    }
  } catch (const std::exception& error) {
    StopProgress(console);
    SayF(console, "error: %s\n", error.what());
    std::fflush(stdout);
    return 1;
  } catch (...) {
    StopProgress(console);
    Say(console, "error\n");
    std::fflush(stdout);
    return 1;
  }
  SayF(console, "%" PRIu64 " bytes, %" PRIu64 " files.\n", totals.bytes, totals.files);
  std::fflush(stdout);
  return all_added ? 0 : 1;
}

}  // namespace tessarca
