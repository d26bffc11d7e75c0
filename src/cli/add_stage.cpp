#include "cli/add_stage.h"

#include <cinttypes>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "archive/add.h"
#include "cli/collect.h"
#include "common/ordered_work.h"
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

std::string StoredName(const std::string& path) {
  const std::size_t last = path.find_last_of("/\\");
  return last == std::string::npos ? path : path.substr(last + 1);
}

enum class StageEnd { kComplete, kFatal };

// What the add loop shares between its two ways of running.
struct AddLoop {
  const AddRequest& request;
  AddSession& session;
  std::vector<FileRecord>& records;
  Console& console;
  AddTotals& totals;
  bool& all_added;
};

std::string DirectoryFor(const AddLoop& loop, const std::string& path) {
  return loop.request.store_paths ? StoredDirectory(path) : loop.request.entry_dir;
}

// Prints a file's messages and counts it. False when the run must end.
bool FileDone(AddLoop& loop, const FileRecord& record, AddStatus status, const std::string& messages) {
  Say(loop.console, messages);
  if (status == AddStatus::kFatal) return false;
  if (status != AddStatus::kAdded) loop.all_added = false;
  loop.totals.files += 1;
  loop.totals.bytes += static_cast<std::uint64_t>(record.size);
  if (status == AddStatus::kInputUnreadable) {
    loop.console.counters.bytes_done += static_cast<std::uint64_t>(record.size);
  }
  loop.console.counters.files_done += 1;
  return true;
}

// One file after the other, as every solid run and -j1 do.
StageEnd AddInTurn(AddLoop& loop) {
  for (const FileRecord& record : loop.records) {
    std::string path = record.path;
    std::string messages;
    const AddStatus status = CompressFile(loop.session, path, StoredName(path), DirectoryFor(loop, path), messages);
    if (!FileDone(loop, record, status, messages)) return StageEnd::kFatal;
  }
  return StageEnd::kComplete;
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

// Files coded on worker threads and appended in order by this one.
StageEnd AddInParallel(AddLoop& loop, const WorkPlan& plan) {
  const std::size_t count = loop.records.size();
  std::vector<PlannedFile> planned(count);
  std::vector<CodedFile> coded(count);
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
  StartWorkers(pool, work, plan.workers, [&planned, &coded, &compressors, read_bytes](unsigned w, std::size_t i) {
    CodeFileToMemory(*compressors[w], planned[i], coded[i], read_bytes);
  });

  std::size_t classified = 0;
  std::size_t classify_limit = 0;
  auto classify_next = [&]() {
    if (classified >= classify_limit) return false;
    const std::size_t i = classified++;
    const std::string& path = loop.records[i].path;
    planned[i] = ClassifyAhead(classifier, loop.session, path, StoredName(path), DirectoryFor(loop, path));
    const PlannedFile& file = planned[i];
    ReleaseItem(work, i, !file.refused && file.size <= plan.hold_limit, file.size);
    return true;
  };
  for (std::size_t i = 0; i < count; ++i) {
    classify_limit = std::min(count, i + 1 + kLookaheadPerWorker * plan.workers);
    while (classified < std::min(classify_limit, i + 1 + plan.workers)) classify_next();
    const bool by_worker = AwaitItem(work, i, classify_next);
    PlannedFile& file = planned[i];
    CodedFile& result = coded[i];
    std::string messages;
    AddStatus status;
    if (file.refused) {
      messages = file.messages;
      status = AddStatus::kInputUnreadable;
    } else if (by_worker && result.outcome == CodedFile::Outcome::kCoded) {
      status = CommitCodedFile(loop.session, result, messages);
    } else if (by_worker && result.outcome == CodedFile::Outcome::kUnreadable) {
      messages = result.messages;
      status = AddStatus::kInputUnreadable;
    } else {
      // Too large to hold in memory, or the worker could not code it: this
      // thread codes it straight into the archive.
      loop.session.compressor->params = file.params_before;
      std::string path = file.path;
      status = CompressFile(loop.session, path, file.entry_name, file.entry_dir, messages);
    }
    result = CodedFile{};
    CommitItem(work, i);
    if (!FileDone(loop, loop.records[i], status, messages)) return StageEnd::kFatal;
  }
  return StageEnd::kComplete;
}

StageEnd AddFiles(const AddRequest& request, const Options& options, Console& console, AddTotals& totals,
                  bool& all_added) {
  std::vector<std::string> patterns = request.patterns;
  RemoveMethodPattern(patterns);
  std::vector<FileRecord> records = CollectFiles(patterns, options.recurse);
  if (records.empty()) {
    Say(console, "WARNING: No files");
    all_added = false;
  }
  OrderFiles(records);

  const CompressorSettings settings{.buffer_size = options.buffer_size, .match_keys = 1u << options.match_key_bits,
                                    .method = options.method == 1 ? 1u : 0u, .deep_parse = options.deep_parse,
                                    .solid = options.solid};
  AddSession session;
  StartAddSession(session, request.archive_path, settings, options.verbose, options.recurse);
  session.read_bytes = &console.counters.bytes_done;

  std::uint64_t bytes = 0;
  for (const FileRecord& record : records) bytes += static_cast<std::uint64_t>(record.size);
  StartProgress(console, records.size(), bytes);

  // Solid entries each continue the one before, so they are coded in turn.
  const unsigned jobs = options.jobs != 0 ? options.jobs : DefaultJobs();
  const WorkPlan plan =
      settings.solid || jobs < 2 ? WorkPlan{} : PlanWork(jobs, CompressorBytes(settings), records.size(), true);
  AddLoop loop{request, session, records, console, totals, all_added};
  return plan.workers != 0 ? AddInParallel(loop, plan) : AddInTurn(loop);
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
