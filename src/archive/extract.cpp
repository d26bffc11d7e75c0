#include "archive/extract.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "archive/archive_walk.h"
#include "archive/file_io.h"
#include "common/ordered_work.h"
#include "common/paths.h"
#include "common/wildcard.h"
#include "platform/platform.h"

namespace tessarca {

namespace {

// Headers are read and their entries decoded in batches of at most this
// many, so that a parallel pass holds a bounded number of headers however
// many entries the archive has.
constexpr std::size_t kBatchEntries = 4096;
constexpr std::uint64_t kLargestWindow = 512u << 20;

// Creates every directory of `out_dir`, outermost first; failures (mostly
// "exists already") are ignored.
void MakeDirectories(const std::string& out_dir) {
  for (std::size_t i = 0; i < out_dir.size(); ++i) {
    if (IsSeparator(out_dir[i]) && !(i > 0 && out_dir[i - 1] == ':')) MakeDirectory(out_dir.substr(0, i));
  }
  MakeDirectory(out_dir);
}

// Opens the archive for a walk, or says why not.
bool OpenReportedWalk(ArchiveWalk& walk, Console& console, const std::string& archive_path) {
  if (OpenArchiveWalk(walk, archive_path)) return true;
  SayF(console, "Error: cannot open Archive file %s\n", archive_path.c_str());
  return false;
}

void ReportDamagedArchive(Console& console, const std::string& archive_path) {
  SayF(console, "Error: damaged archive %s\n", archive_path.c_str());
}

bool Selected(const EntryHeader& header, const std::vector<std::string>& wildcards) {
  std::string name = FileNamePart(StoredPath(header));
  LowercaseAscii(name);
  for (const std::string& wildcard : wildcards) {
    if (MatchWildcard(wildcard, name)) return true;
  }
  return false;
}

struct OutputFile {
  FileHandle file;
  bool open = false;
};

// An entry that a worker decoded: into memory when it is extracted, into
// nothing when it is tested.
struct DecodedEntry {
  bool done = false;  // false: the committing thread decodes the entry itself
  DecodeResult result;
  std::vector<std::uint8_t> bytes;
};

// Decodes the entry at `entry_start` from `archive` on this thread.
DecodeResult DecodeHere(DecoderRun& decoder, FileHandle& archive, std::uint64_t entry_start, const EntryHeader& h,
                        const ByteSink* output) {
  SeekTo(archive, entry_start + h.header_length);
  return DecodeEntry(decoder, h, FileSource(archive), h.entry_size - h.header_length, output);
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
      if (!WriteBytes(file, bytes.data() + at, piece)) return false;
      at += piece;
    }
  }
  return true;
}

// Extracts the entry at `entry_start`, decoding it here or taking what a
// worker decoded. Returns false when the walk must stop (a damaged solid
// entry, or memory).
bool ExtractEntry(ExtractRun& run, Console& console, FileHandle& archive, std::uint64_t entry_start,
                  const EntryHeader& h, const std::string& dest_path, bool write_output, WalkResult& result,
                  const DecodedEntry* decoded) {
  const std::string stored = StoredPath(h);
  const std::string out_dir = dest_path + kPathSeparator + h.dir;
  std::string out_path = out_dir + h.name;
  const bool inside = StaysInside(h.dir + h.name);
  if (!inside) {
    SayF(console, "Error: unsafe path %s\n", stored.c_str());
    run.failed = true;
    write_output = false;
  } else {
    MakeDirectories(out_dir);
  }
  CollapseSeparators(out_path);
  OutputFile output;
  if (write_output) {
    output.file = CreateOutputFile(out_path);
    output.open = IsOpen(output.file);
    if (!output.open) {
      SayF(console, "Error: cannot open Output file %s\n", out_path.c_str());
      run.failed = true;
      write_output = false;
    }
  }
  if (run.verbose && write_output) SayF(console, " %s \n", out_path.c_str());
  if (h.uncompressed_size >> 63) {
    SayError(console, "size error\n");
    if (output.open) CloseFile(output.file);
    result = WalkResult::kFatal;
    return false;
  }
  // A non-solid entry that creates nothing needs no decoding.
  if (!write_output && h.solid == 0) {
    if (output.open) CloseFile(output.file);
    return true;
  }
  DecodeResult outcome;
  if (decoded != nullptr && decoded->done) {
    outcome = decoded->result;
    if (write_output && !WriteDecoded(output.file, decoded->bytes, h.params.buffer_size)) outcome.write_failed = true;
  } else {
    const ByteSink file_sink = FileSink(output.file);
    CountedOutput counted;
    counted.inner = write_output ? &file_sink : nullptr;
    counted.counter = &console.counters.bytes_done;
    const ByteSink sink = CountedSink(counted);
    outcome = DecodeHere(*run.decoder, archive, entry_start, h, &sink);
  }
  if (output.open) CloseFile(output.file);
  if (outcome.status == DecodeStatus::kOutOfMemory) {
    result = WalkResult::kFatal;
    return false;
  }
  if (outcome.write_failed) {
    SayF(console, "Error: cannot write Output file %s\n", out_path.c_str());
    run.failed = true;
  }
  if (outcome.status == DecodeStatus::kDamaged) {
    SayF(console, "Error: damaged entry %s\n", stored.c_str());
    run.failed = true;
    // Every later entry of a solid archive depends on this one.
    if (h.solid != 0) return false;
  }
  return true;
}

// Tests the entry at `entry_start`: decodes it here, or takes what a worker
// found. Sets `damaged` when its data does not decode. Returns false when
// memory ran out.
bool TestEntry(ExtractRun& run, Console& console, FileHandle& archive, std::uint64_t entry_start,
               const EntryHeader& h, const DecodedEntry* decoded, TestTotals& totals, bool& damaged) {
  const std::string stored = StoredPath(h);
  if (run.verbose) SayF(console, " %s \n", stored.c_str());
  // An archive written by this program never holds such a path, and
  // extraction would refuse it.
  bool bad = !StaysInside(h.dir + h.name);
  if (bad) SayF(console, "Error: unsafe path %s\n", stored.c_str());
  DecodeResult outcome;
  if (decoded != nullptr && decoded->done) {
    outcome = decoded->result;
  } else {
    CountedOutput counted;
    counted.counter = &console.counters.bytes_done;
    const ByteSink sink = CountedSink(counted);
    outcome = DecodeHere(*run.decoder, archive, entry_start, h, &sink);
  }
  if (outcome.status == DecodeStatus::kOutOfMemory) return false;
  damaged = outcome.status == DecodeStatus::kDamaged;
  if (damaged) {
    SayF(console, "Error: damaged entry %s\n", stored.c_str());
    bad = true;
  }
  if (bad) {
    ++totals.damaged;
  } else {
    ++totals.intact;
  }
  console.counters.files_done += 1;
  return true;
}

// What one pass over the archive will do, from its headers alone.
struct ArchiveSurvey {
  bool any_solid = false;
  std::uint64_t entries = 0;  // entries the pass decodes
  std::uint64_t bytes = 0;    // their sizes
  std::uint64_t largest_window = 1;  // of the non-solid ones
  std::uint32_t most_keys = 4;
};

// Walks the headers once. False when the archive cannot be opened.
bool SurveyArchive(const std::string& archive_path, const std::vector<std::string>& wildcards,
                   ArchiveSurvey& survey) {
  ArchiveWalk walk;
  if (!OpenArchiveWalk(walk, archive_path)) return false;
  while (ReadNextEntry(walk) == WalkStatus::kEntry) {
    const EntryHeader& h = walk.header;
    const bool solid = h.solid != 0;
    survey.any_solid = survey.any_solid || solid;
    if (solid || Selected(h, wildcards)) {
      ++survey.entries;
      if ((h.uncompressed_size >> 63) == 0) survey.bytes += h.uncompressed_size;
      if (!solid) {
        const std::uint64_t window = std::min({std::uint64_t{h.params.buffer_size}, h.uncompressed_size, kLargestWindow});
        survey.largest_window = std::max(survey.largest_window, window);
        survey.most_keys = std::max<std::uint32_t>(survey.most_keys, std::min<std::uint32_t>(h.params.match_keys, 256));
      }
    }
    AdvanceWalk(walk);
  }
  CloseArchiveWalk(walk);
  return true;
}

// Memory one worker's decoder may come to hold.
std::uint64_t DecoderBytes(const ArchiveSurvey& survey) {
  return survey.largest_window + PositionTableEntries(survey.most_keys) * 4 * 17 / 16 + sizeof(DecoderRun);
}

// A decoding worker: its own state and its own handle on the archive, so
// that no position is shared.
struct DecodeWorker {
  std::unique_ptr<DecoderRun> decoder = std::make_unique<DecoderRun>();
  FileHandle archive;
  DecodeWorker() = default;
  DecodeWorker(const DecodeWorker&) = delete;
  DecodeWorker& operator=(const DecodeWorker&) = delete;
  ~DecodeWorker() { CloseFile(archive); }
};

struct PendingEntry {
  std::uint64_t entry_start = 0;
  EntryHeader header;
  bool selected = false;
  bool to_workers = false;
  DecodedEntry decoded;
};

void DecodeOnWorker(DecodeWorker& worker, const std::string& archive_path, PendingEntry& entry, bool keep_bytes,
                    std::atomic<std::uint64_t>* counter) {
  if (!IsOpen(worker.archive)) worker.archive = OpenForReading(archive_path);
  if (!IsOpen(worker.archive)) return;
  const EntryHeader& h = entry.header;
  if (!SeekTo(worker.archive, entry.entry_start + h.header_length)) return;
  MemoryOutput memory;
  memory.counter = counter;
  CountedOutput counted;
  counted.counter = counter;
  const ByteSink sink = keep_bytes ? MemoryOutputSink(memory) : CountedSink(counted);
  const DecodeResult result =
      DecodeEntry(*worker.decoder, h, FileSource(worker.archive), h.entry_size - h.header_length, &sink);
  // Out of memory here is not the end: the committing thread tries again.
  if (result.status == DecodeStatus::kOutOfMemory || result.write_failed) return;
  entry.decoded.result = result;
  entry.decoded.bytes = std::move(memory.bytes);
  entry.decoded.done = true;
}

// Decodes the entries of `batch` that may go to the workers on them, and
// calls `commit(k, by_worker)` for every entry in order. Returns false as
// soon as a commit does.
template <typename Commit>
bool RunBatch(std::vector<PendingEntry>& batch, std::vector<DecodeWorker>& workers, const std::string& archive_path,
              const WorkPlan& plan, bool keep_bytes, std::atomic<std::uint64_t>* counter, Commit commit) {
  OrderedWork work;
  StartOrderedWork(work, batch.size(), plan.pending_limit);
  WorkerThreads pool;
  StartWorkers(pool, work, static_cast<unsigned>(workers.size()),
               [&batch, &workers, &archive_path, keep_bytes, counter](unsigned w, std::size_t k) {
                 DecodeOnWorker(workers[w], archive_path, batch[k], keep_bytes, counter);
               });
  for (std::size_t k = 0; k < batch.size(); ++k) {
    const PendingEntry& entry = batch[k];
    ReleaseItem(work, k, entry.to_workers, keep_bytes ? entry.header.uncompressed_size : 0);
  }
  for (std::size_t k = 0; k < batch.size(); ++k) {
    const bool by_worker = AwaitItem(work, k, [] { return false; });
    const bool go_on = commit(k, by_worker);
    batch[k].decoded = DecodedEntry{};
    CommitItem(work, k);
    if (!go_on) return false;
  }
  return true;
}

// How a batch read ended.
enum class BatchEnd { kFull, kEnd, kDamaged };

// Reads the next headers of `walk` into `batch`: the entries that the pass
// decodes (selected ones, and every solid one), up to kBatchEntries.
BatchEnd ReadBatch(ArchiveWalk& walk, const std::vector<std::string>& wildcards, const WorkPlan& plan,
                   bool keep_bytes, ExtractRun& run, std::vector<PendingEntry>& batch) {
  batch.clear();
  while (batch.size() < kBatchEntries) {
    const WalkStatus status = ReadNextEntry(walk);
    if (status == WalkStatus::kEnd) return BatchEnd::kEnd;
    if (status == WalkStatus::kDamaged) return BatchEnd::kDamaged;
    const EntryHeader& h = walk.header;
    run.last_solid = h.solid != 0;
    const bool selected = Selected(h, wildcards);
    if (selected || h.solid != 0) {
      PendingEntry entry;
      entry.entry_start = walk.entry_start;
      entry.header = h;
      entry.selected = selected;
      // A solid entry (found only when the archive changed since it was
      // surveyed) needs the decoding state of the entries before it.
      entry.to_workers = h.solid == 0 && (h.uncompressed_size >> 63) == 0 && StaysInside(h.dir + h.name) &&
                         (!keep_bytes || h.uncompressed_size <= plan.hold_limit);
      batch.push_back(std::move(entry));
    }
    AdvanceWalk(walk);
  }
  return BatchEnd::kFull;
}

WalkResult ExtractInTurn(ExtractRun& run, Console& console, const std::string& archive_path,
                         const std::string& dest_path, const std::vector<std::string>& wildcards) {
  ArchiveWalk walk;
  if (!OpenReportedWalk(walk, console, archive_path)) return WalkResult::kFatal;
  WalkResult result = WalkResult::kDone;
  for (;;) {
    const WalkStatus status = ReadNextEntry(walk);
    if (status == WalkStatus::kEnd) break;
    if (status == WalkStatus::kDamaged) {
      ReportDamagedArchive(console, archive_path);
      result = WalkResult::kFatal;
      break;
    }
    run.last_solid = walk.header.solid != 0;
    const bool selected = Selected(walk.header, wildcards);
    if (selected || run.last_solid) {
      const bool go_on =
          ExtractEntry(run, console, walk.archive, walk.entry_start, walk.header, dest_path, selected, result, nullptr);
      console.counters.files_done += 1;
      if (!go_on) {
        if (result != WalkResult::kFatal) run.failed = true;
        break;
      }
    }
    AdvanceWalk(walk);
  }
  CloseArchiveWalk(walk);
  return result;
}

WalkResult ExtractInParallel(ExtractRun& run, Console& console, const std::string& archive_path,
                             const std::string& dest_path, const std::vector<std::string>& wildcards,
                             const WorkPlan& plan) {
  ArchiveWalk walk;
  if (!OpenReportedWalk(walk, console, archive_path)) return WalkResult::kFatal;
  std::vector<DecodeWorker> workers(plan.workers);
  std::vector<PendingEntry> batch;
  WalkResult result = WalkResult::kDone;
  for (;;) {
    const BatchEnd end = ReadBatch(walk, wildcards, plan, true, run, batch);
    const bool went_on = RunBatch(batch, workers, archive_path, plan, true, &console.counters.bytes_done,
                                  [&](std::size_t k, bool by_worker) {
                                    PendingEntry& entry = batch[k];
                                    const bool go_on =
                                        ExtractEntry(run, console, walk.archive, entry.entry_start, entry.header,
                                                     dest_path, entry.selected, result,
                                                     by_worker ? &entry.decoded : nullptr);
                                    console.counters.files_done += 1;
                                    if (!go_on && result != WalkResult::kFatal) run.failed = true;
                                    return go_on;
                                  });
    if (!went_on) break;
    if (end == BatchEnd::kDamaged) {
      ReportDamagedArchive(console, archive_path);
      result = WalkResult::kFatal;
    }
    if (end != BatchEnd::kFull) break;
  }
  CloseArchiveWalk(walk);
  return result;
}

WalkResult TestInTurn(ExtractRun& run, Console& console, const std::string& archive_path,
                      const std::vector<std::string>& wildcards, TestTotals& totals) {
  ArchiveWalk walk;
  if (!OpenReportedWalk(walk, console, archive_path)) return WalkResult::kFatal;
  WalkResult result = WalkResult::kDone;
  bool solid_lost = false;  // a solid entry was damaged: the solid ones after it cannot be decoded
  for (;;) {
    const WalkStatus status = ReadNextEntry(walk);
    if (status == WalkStatus::kEnd) break;
    if (status == WalkStatus::kDamaged) {
      ReportDamagedArchive(console, archive_path);
      ++totals.damaged;
      break;
    }
    const EntryHeader& h = walk.header;
    const bool solid = h.solid != 0;
    if (solid || Selected(h, wildcards)) {
      if (solid && solid_lost) {
        SayF(console, "Error: damaged entry %s\n", StoredPath(h).c_str());
        ++totals.damaged;
        console.counters.files_done += 1;
      } else {
        bool damaged = false;
        if (!TestEntry(run, console, walk.archive, walk.entry_start, h, nullptr, totals, damaged)) {
          result = WalkResult::kFatal;
          break;
        }
        solid_lost = solid_lost || (solid && damaged);
      }
    }
    AdvanceWalk(walk);
  }
  CloseArchiveWalk(walk);
  return result;
}

WalkResult TestInParallel(ExtractRun& run, Console& console, const std::string& archive_path,
                          const std::vector<std::string>& wildcards, const WorkPlan& plan, TestTotals& totals) {
  ArchiveWalk walk;
  if (!OpenReportedWalk(walk, console, archive_path)) return WalkResult::kFatal;
  std::vector<DecodeWorker> workers(plan.workers);
  std::vector<PendingEntry> batch;
  WalkResult result = WalkResult::kDone;
  bool solid_lost = false;
  for (;;) {
    const BatchEnd end = ReadBatch(walk, wildcards, plan, false, run, batch);
    const bool went_on = RunBatch(batch, workers, archive_path, plan, false, &console.counters.bytes_done,
                                  [&](std::size_t k, bool by_worker) {
                                    PendingEntry& entry = batch[k];
                                    const bool solid = entry.header.solid != 0;
                                    if (solid && solid_lost) {
                                      SayF(console, "Error: damaged entry %s\n", StoredPath(entry.header).c_str());
                                      ++totals.damaged;
                                      console.counters.files_done += 1;
                                      return true;
                                    }
                                    bool damaged = false;
                                    if (!TestEntry(run, console, walk.archive, entry.entry_start, entry.header,
                                                   by_worker ? &entry.decoded : nullptr, totals, damaged)) {
                                      result = WalkResult::kFatal;
                                      return false;
                                    }
                                    solid_lost = solid_lost || (solid && damaged);
                                    return true;
                                  });
    if (!went_on) break;
    if (end == BatchEnd::kDamaged) {
      ReportDamagedArchive(console, archive_path);
      ++totals.damaged;
    }
    if (end != BatchEnd::kFull) break;
  }
  CloseArchiveWalk(walk);
  return result;
}

// Surveys the archive when the pass needs it: to show progress, and to tell
// whether its entries can be decoded on several threads. Returns the plan
// (no workers: one thread), or false after the open failure was reported.
bool PlanPass(ExtractRun& run, Console& console, const std::string& archive_path,
              const std::vector<std::string>& wildcards, bool buffered, WorkPlan& plan) {
  plan = WorkPlan{};
  if (run.jobs < 2 && !console.terminal) return true;
  ArchiveSurvey survey;
  if (!SurveyArchive(archive_path, wildcards, survey)) {
    SayF(console, "Error: cannot open Archive file %s\n", archive_path.c_str());
    return false;
  }
  StartProgress(console, survey.entries, survey.bytes);
  // Solid entries each continue the one before.
  if (run.jobs >= 2 && !survey.any_solid) {
    plan = PlanWork(run.jobs, DecoderBytes(survey), static_cast<std::size_t>(survey.entries), buffered);
  }
  return true;
}

}  // namespace

WalkResult ExtractArchive(ExtractRun& run, Console& console, const std::string& archive_path,
                          const std::string& dest_path, const std::string& wildcard) {
  const std::vector<std::string> wildcards = {wildcard};
  WorkPlan plan;
  if (!PlanPass(run, console, archive_path, wildcards, true, plan)) return WalkResult::kFatal;
  const WalkResult result = plan.workers != 0
                                ? ExtractInParallel(run, console, archive_path, dest_path, wildcards, plan)
                                : ExtractInTurn(run, console, archive_path, dest_path, wildcards);
  StopProgress(console);
  return result;
}

WalkResult TestArchive(ExtractRun& run, Console& console, const std::string& archive_path,
                       const std::vector<std::string>& wildcards, TestTotals& totals) {
  WorkPlan plan;
  if (!PlanPass(run, console, archive_path, wildcards, false, plan)) return WalkResult::kFatal;
  const WalkResult result = plan.workers != 0 ? TestInParallel(run, console, archive_path, wildcards, plan, totals)
                                              : TestInTurn(run, console, archive_path, wildcards, totals);
  StopProgress(console);
  return result;
}

WalkResult ListArchive(Console& console, const std::string& archive_path, const std::string& pattern,
                       int& list_count) {
  ArchiveWalk walk;
  if (!OpenReportedWalk(walk, console, archive_path)) return WalkResult::kFatal;
  WalkResult result = WalkResult::kDone;
  for (;;) {
    const WalkStatus status = ReadNextEntry(walk);
    if (status == WalkStatus::kEnd) break;
    if (status == WalkStatus::kDamaged) {
      ReportDamagedArchive(console, archive_path);
      result = WalkResult::kFatal;
      break;
    }
    const std::string stored = StoredPath(walk.header);
    if (MatchWildcard(pattern, FileNamePart(stored))) {
      ++list_count;
      SayF(console, "%s \n", stored.c_str());
    }
    AdvanceWalk(walk);
  }
  CloseArchiveWalk(walk);
  return result;
}

}  // namespace tessarca
