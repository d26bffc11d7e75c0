#include "cli/add_stage.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "archive/add.h"
#include "archive/rewrite.h"
#include "cli/collect.h"
#include "cli/messages.h"
#include "common/ordered_work.h"
#include "common/paths.h"
#include "platform/platform.h"

namespace tessarca {

namespace {

// What the summary counts (the files whose entries the archive now holds,
// and their bytes), and whether every collected file was added.
struct AddTotals {
  Console& console;
  bool verbose = false;
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  bool all_added = true;
  bool updating = false;  // -u: the counts of the update follow the summary
  UpdateTotals update;
};

// Prints a file's events, now that its entry is closed, and counts it when
// the archive holds its entry: a file left out is named by its own line and
// is no file of the summary (nor is the archive itself, skipped with a
// warning).
void FileDone(void* context, const FileOutcome& outcome) {
  AddTotals& totals = *static_cast<AddTotals*>(context);
  Say(totals.console, EventsText(outcome.events, totals.verbose));
  if (outcome.status == AddStatus::kFatal || outcome.status == AddStatus::kSkipped) return;
  if (outcome.status != AddStatus::kAdded || AnyError(outcome.events)) totals.all_added = false;
  if (outcome.status != AddStatus::kAdded && outcome.status != AddStatus::kAddedChanged) return;
  // Directories are no files of the summary; links are.
  if (outcome.kind == EntryKind::kDirectory) return;
  totals.files += 1;
  // The bytes its entry holds, which a file that changed meanwhile may not
  // have had when it was collected.
  for (const ArchiveEvent& event : outcome.events) {
    if (event.kind == EventKind::kEntryAdded) totals.bytes += event.file_bytes;
  }
}

// A line the add has to show at once.
void Notice(void* context, const ArchiveEvent& event) {
  AddTotals& totals = *static_cast<AddTotals*>(context);
  // A solid archive coded again: its kept entries join the files to do.
  if (event.kind == EventKind::kPassStarted) {
    StartProgress(totals.console, totals.console.files_total + event.entries,
                  totals.console.bytes_total + event.file_bytes);
    return;
  }
  Say(totals.console, EventText(event, false));
  if (SeverityOf(event.kind) == Severity::kError) totals.all_added = false;
}

AddResult CollectAndAdd(const AddRequest& request, const Options& options, AddTotals& totals) {
  Console& console = totals.console;
  std::vector<std::string> patterns = request.patterns;
  RemoveMethodPattern(patterns);
  // Sizes are asked for at once only for the status line's totals.
  CollectSettings settings{.recurse = options.recurse, .sizes = console.terminal, .keep_links = options.keep_links,
                           .store_paths = request.store_paths, .entry_dir = request.entry_dir};
  for (const std::string& typed : options.exclude_patterns) settings.exclusions.push_back(MakeAddExclusion(typed));
  // The -i lists, read by now: their paths.
  Collection collection = CollectFiles(patterns, settings, options.include_patterns);
  std::vector<FileRecord>& records = collection.records;
  Say(console, EventsText(collection.events, options.verbose));
  if (AnyError(collection.events)) totals.all_added = false;
  // Where paths are not stored, a directory has nothing to be stored as.
  if (!request.store_paths) {
    const auto directories = std::remove_if(records.begin(), records.end(), [](const FileRecord& record) {
      return record.kind == EntryKind::kDirectory;
    });
    collection.empty_directories += static_cast<std::uint64_t>(records.end() - directories);
    records.erase(directories, records.end());
  }
  if (collection.empty_directories != 0) {
    SayF(console, "Warning: %" PRIu64 " empty directories not stored (add -l to keep them)\n",
         collection.empty_directories);
  }
  if (records.empty()) {
    Say(console, "WARNING: No files");
    totals.all_added = false;
  }
  OrderFiles(records);

  std::vector<FileToAdd> files;
  files.reserve(records.size());
  std::uint64_t bytes = 0;
  for (FileRecord& record : records) {
    FileToAdd file;
    file.kind = record.kind;
    if (record.kind == EntryKind::kDirectory) {
      // An empty name, and the directory's own path as the directory.
      file.entry_dir = StoredDirectory(record.path + '/');
      if (file.entry_dir.empty()) continue;  // the root itself, or no name at all
    } else {
      file.entry_name = NamePart(record.path);
      file.entry_dir = request.store_paths ? StoredDirectory(record.path) : request.entry_dir;
    }
    file.collected_size = record.size;
    file.path = std::move(record.path);
    if (record.size != kSizeNotAsked) bytes += static_cast<std::uint64_t>(record.size);
    files.push_back(std::move(file));
  }

  AddRun run;
  run.archive_path = request.archive_path;
  run.to_stream = request.to_stream;
  run.settings = AddSettings{.buffer_size = options.buffer_size, .match_keys = 1u << options.match_key_bits,
                             .method = options.method == 1 ? 1u : 0u, .deep_parse = options.deep_parse,
                             .solid = options.solid, .plain = options.plain, .recurse = options.recurse,
                             .keep_links = options.keep_links,
                             .jobs = options.jobs != 0 ? options.jobs : DefaultJobs()};
  run.progress = &console.counters;
  StartProgress(console, files.size(), bytes);
  const AddEvents events{.context = &totals, .file_done = FileDone, .notice = Notice};
  if (!options.update) return AddFiles(run, files, events);
  EventList warnings;
  const AddResult result = UpdateFiles(run, files, events, warnings, totals.update);
  Say(console, EventsText(warnings, options.verbose));
  if (AnyError(warnings)) totals.all_added = false;
  totals.updating = true;
  return result;
}

}  // namespace

int RunAddStage(const AddRequest& request, const Options& options, Console& console) {
  AddTotals totals{console, options.verbose, 0, 0, true, false, UpdateTotals{}};
  try {
    const AddResult result = CollectAndAdd(request, options, totals);
    StopProgress(console);
    if (result == AddResult::kFatal) {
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
  if (totals.updating) {
    SayF(console, "%" PRIu64 " unchanged, %" PRIu64 " replaced, %" PRIu64 " new\n", totals.update.unchanged,
         totals.update.replaced, totals.update.added);
  }
  std::fflush(stdout);
  return totals.all_added ? 0 : 1;
}

}  // namespace tessarca
