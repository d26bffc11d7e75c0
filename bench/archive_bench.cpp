// Archive-level benchmarks over archives built at run time, in a temporary
// directory.
//
// BM_TestCraftedHeaders: `t -j1` (TestArchive on one thread) of an archive
// of 23,302 entries of one coded byte each whose sealed headers declare
// 512 MiB at 256 match keys: about 1 MiB of archive. What an entry costs
// must follow the bytes it decodes, never what its header declares, so
// this takes about as long as testing a real archive of that size (about a
// millisecond per 160 entries); were the declared sizes to decide the
// clears or the allocations, it would take seconds.
//
// BM_TestRealEntries: the same number of entries, each a real one-byte
// file, for comparison.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "archive/extract.h"
#include "archive/selection.h"

namespace tessarca::bench {
namespace {

constexpr std::size_t kEntries = 23302;

// An archive of kEntries entries of the byte 'x', with their headers
// changed by `craft` and sealed again, written to a temporary file whose
// path is returned.
template <typename Craft>
std::string WriteArchive(const char* name, Craft craft) {
  CompressorSettings settings;
  const std::vector<test::CodedFile> coded = test::CompressRun(settings, {Bytes{'x'}});
  if (coded.empty()) return "";
  std::string archive;
  for (std::size_t i = 0; i < kEntries; ++i) {
    EntryHeader header = coded[0].header;
    // Made apart: GCC 12 warns of a false overlap in "f" + text.
    std::string entry_name = std::to_string(i);
    entry_name.insert(entry_name.begin(), 'f');
    header.name = std::move(entry_name);
    craft(header);
    PlaceRecord(header, kRecordAllFields);
    header.record.content_checksum = ChecksumOf(Bytes{'x'}.data(), 1);
    header.entry_size = HeaderBytes(header) + coded[0].stream.size();
    SealEntryHeader(header);
    const std::vector<std::uint8_t> bytes = SerializeEntryHeader(header);
    archive.append(bytes.begin(), bytes.end());
    archive.append(coded[0].stream.begin(), coded[0].stream.end());
  }
  std::string file = name;
  file += '-';
  file += std::to_string(::getpid());
  file += ".tca";
  const std::string path = (std::filesystem::temp_directory_path() / file).string();
  std::ofstream(path, std::ios::binary).write(archive.data(), static_cast<std::streamsize>(archive.size()));
  return path;
}

void TestArchiveOf(benchmark::State& state, const std::string& path) {
  if (path.empty()) {
    state.SkipWithError("the archive could not be built");
    return;
  }
  for (auto _ : state) {
    ExtractRun run;
    run.jobs = 1;
    Selection selection;
    TestTotals totals;
    TestArchive(run, path, selection, totals);
    benchmark::DoNotOptimize(totals.damaged);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kEntries));
  std::remove(path.c_str());
}

void BM_TestCraftedHeaders(benchmark::State& state) {
  TestArchiveOf(state, WriteArchive("crafted", [](EntryHeader& header) {
                  header.uncompressed_size = 512u << 20;
                  header.params.match_keys = 256;
                  header.params.buffer_size = 512u << 20;
                }));
}
BENCHMARK(BM_TestCraftedHeaders)->Unit(benchmark::kMillisecond);

void BM_TestRealEntries(benchmark::State& state) {
  TestArchiveOf(state, WriteArchive("real", [](EntryHeader&) {}));
}
BENCHMARK(BM_TestRealEntries)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessarca::bench

BENCHMARK_MAIN();
