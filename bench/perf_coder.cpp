// Benchmarks of the coder's hot loops: literals alone (the planar path of
// images and audio, and the bit coder's own speed), the two token loops in
// both directions, a run of many small files (the per-file resets), and the
// filter trial of a picture and a recording on one thread or several.
//
// The inputs are made in memory by the makers the tests use: prose, and the
// pixels of a smooth 24-bit picture with noise. Set TESSARCA_BENCH_FILE to a
// path to time the token loops on that file instead of the text.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "archive/entry_decoding.h"
#include "engine/literal_coding.h"
#include "codec/call_jump.h"
#include "codec/compressor.h"
#include "support/codec_run.h"
#include "support/data.h"

namespace tessarca {
namespace {

using test::Bytes;

Bytes FileOrProse(std::size_t size) {
  if (const char* path = std::getenv("TESSARCA_BENCH_FILE")) {
    if (std::FILE* f = std::fopen(path, "rb")) {
      Bytes out;
      std::uint8_t chunk[65536];
      for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, f)) > 0;) {
        out.insert(out.end(), chunk, chunk + got);
      }
      std::fclose(f);
      if (!out.empty()) return out;
    }
  }
  return test::ProseText(12345, size);
}

// --- literals alone ---------------------------------------------------------

// The planar path's loop for three-byte pixels: the byte one pixel back and
// the byte one row up select the cells.
struct PlanarShape {
  std::uint32_t distance = 3;
  std::uint32_t row_back = 0;
};

void EncodePlanarLiterals(EncoderState& state, const Bytes& data, PlanarShape shape) {
  RangeEncoder coder = state.coder;
  ContextRegisters registers = state.registers;
  for (std::size_t i = shape.row_back; i < data.size(); ++i) {
    registers.primary_context = PrimaryContextOf(data[i - shape.distance]);
    registers.secondary_context = SecondaryContextOf(data[i - shape.row_back]);
    EncodeLiteral(coder, registers, state.models, data[i]);
  }
  state.coder = coder;
  state.registers = registers;
}

std::size_t DecodePlanarLiterals(DecoderState& state, Bytes& data, PlanarShape shape) {
  RangeDecoder coder = state.coder;
  ContextRegisters registers = state.registers;
  for (std::size_t i = shape.row_back; i < data.size(); ++i) {
    registers.primary_context = PrimaryContextOf(data[i - shape.distance]);
    registers.secondary_context = SecondaryContextOf(data[i - shape.row_back]);
    ReserveInput(coder);
    data[i] = DecodeLiteral<true>(coder, registers, state.models);
  }
  state.coder = coder;
  state.registers = registers;
  return data.size() - shape.row_back;
}

constexpr std::uint32_t kPictureWidth = 1024;
constexpr std::uint32_t kPictureHeight = 1024;
constexpr PlanarShape kPictureShape{3, 3 * kPictureWidth};

Bytes EncodeAll(const Bytes& data, PlanarShape shape) {
  auto state = std::make_unique<EncoderState>();
  Bytes stream;
  state->coder.sink = MemorySink(stream);
  ResetEncoderOutput(state->coder);
  StartEncoder(state->coder);
  ResetModels(state->models);
  EncodePlanarLiterals(*state, data, shape);
  FlushEncoder(state->coder);
  return stream;
}

void BM_EncodeLiterals(benchmark::State& bench) {
  const Bytes picture = test::Pixels24(99, kPictureWidth, kPictureHeight, test::Pixels::kGradient);
  auto state = std::make_unique<EncoderState>();
  Bytes stream;
  for (auto _ : bench) {
    stream.clear();
    state->coder.sink = MemorySink(stream);
    ResetEncoderOutput(state->coder);
    StartEncoder(state->coder);
    ResetModels(state->models);
    EncodePlanarLiterals(*state, picture, kPictureShape);
    FlushEncoder(state->coder);
    benchmark::DoNotOptimize(stream.data());
  }
  bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations()) * static_cast<std::int64_t>(picture.size()));
  bench.counters["ratio"] = static_cast<double>(picture.size()) / static_cast<double>(stream.size());
}
BENCHMARK(BM_EncodeLiterals)->Unit(benchmark::kMillisecond);

void BM_DecodeLiterals(benchmark::State& bench) {
  const Bytes picture = test::Pixels24(99, kPictureWidth, kPictureHeight, test::Pixels::kGradient);
  const Bytes stream = EncodeAll(picture, kPictureShape);
  auto state = std::make_unique<DecoderState>();
  Bytes out(picture.size());
  for (auto _ : bench) {
    MemoryInput input{stream.data(), stream.size()};
    state->input.source = MemorySource(input);
    ResetModels(state->models);
    StartDecoder(state->coder, state->input, stream.size());
    ClearContexts(state->registers);
    std::memcpy(out.data(), picture.data(), kPictureShape.row_back);  // the rows the contexts start from
    DecodePlanarLiterals(*state, out, kPictureShape);
    benchmark::DoNotOptimize(out.data());
  }
  if (out != picture) bench.SkipWithError("decoded literals differ");
  bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations()) * static_cast<std::int64_t>(picture.size()));
}
BENCHMARK(BM_DecodeLiterals)->Unit(benchmark::kMillisecond);

// --- token loops and per-file runs --------------------------------------------

bool DecodeFiles(EntryDecoder& run, const std::vector<test::CodedFile>& coded, Bytes& out) {
  const ByteSink sink = MemorySink(out);
  for (const test::CodedFile& file : coded) {
    MemoryInput input{file.stream.data(), file.stream.size()};
    const DecodeResult result = DecodeEntry(run, file.header, MemorySource(input), file.stream.size(), &sink);
    if (result.status != DecodeStatus::kOk) return false;
  }
  return true;
}

std::size_t TotalSize(const std::vector<Bytes>& files) {
  std::size_t total = 0;
  for (const Bytes& f : files) total += f.size();
  return total;
}

std::vector<Bytes> TokenInput(std::int64_t files) {
  if (files == 1) return {FileOrProse(8u << 20)};
  // Many small files of one kind: a source tree's worth of 16 KiB texts.
  std::vector<Bytes> out;
  for (std::int64_t i = 0; i < files; ++i) out.push_back(test::ProseText(1000 + static_cast<std::uint32_t>(i), 16384));
  return out;
}

CompressorSettings SettingsFor(std::int64_t method) {
  CompressorSettings settings;
  settings.method = method == 0 ? 0 : 1;
  settings.deep_parse = method == 2;
  return settings;
}

// Arguments: method (0, 1, 2), number of files (1: one large file).
void BM_Compress(benchmark::State& bench) {
  const std::vector<Bytes> files = TokenInput(bench.range(1));
  std::size_t coded_size = 0;
  for (auto _ : bench) {
    const std::vector<test::CodedFile> coded = test::CompressRun(SettingsFor(bench.range(0)), files);
    coded_size = 0;
    for (const test::CodedFile& c : coded) coded_size += c.stream.size();
  }
  bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations()) *
                          static_cast<std::int64_t>(TotalSize(files)));
  bench.counters["ratio"] = static_cast<double>(TotalSize(files)) / static_cast<double>(coded_size);
}
BENCHMARK(BM_Compress)
    ->Args({0, 1})->Args({1, 1})->Args({2, 1})->Args({0, 2000})
    ->Unit(benchmark::kMillisecond);

void BM_Decode(benchmark::State& bench) {
  const std::vector<Bytes> files = TokenInput(bench.range(1));
  const std::vector<test::CodedFile> coded = test::CompressRun(SettingsFor(bench.range(0)), files);
  Bytes out;
  out.reserve(TotalSize(files));
  for (auto _ : bench) {
    auto run = std::make_unique<EntryDecoder>();
    out.clear();
    if (!DecodeFiles(*run, coded, out)) bench.SkipWithError("an entry did not decode");
  }
  std::size_t offset = 0;
  for (const Bytes& f : files) {
    if (offset + f.size() > out.size() || std::memcmp(out.data() + offset, f.data(), f.size()) != 0) {
      bench.SkipWithError("decoded bytes differ");
      break;
    }
    offset += f.size();
  }
  bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations()) *
                          static_cast<std::int64_t>(TotalSize(files)));
}
BENCHMARK(BM_Decode)->Args({0, 1})->Args({1, 1})->Args({0, 2000})->Unit(benchmark::kMillisecond);

// A tree of tiny entries at the largest slot count (-c7, a 64 MiB position
// table): what an entry clears before the next must be what it touched, or
// the run costs entries × table size. Argument: method (0 or 1); compare the
// two, which should differ by little. 2,000 files of 300 bytes.
void BM_DecodeTinyEntries(benchmark::State& bench) {
  std::vector<Bytes> files;
  for (std::uint32_t i = 0; i < 2000; ++i) files.push_back(test::ProseText(7000 + i, 300));
  CompressorSettings settings = SettingsFor(bench.range(0));
  settings.match_keys = 256;
  const std::vector<test::CodedFile> coded = test::CompressRun(settings, files);
  Bytes out;
  out.reserve(TotalSize(files));
  auto run = std::make_unique<EntryDecoder>();
  for (auto _ : bench) {
    out.clear();
    if (!DecodeFiles(*run, coded, out)) bench.SkipWithError("an entry did not decode");
  }
  bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations()) *
                          static_cast<std::int64_t>(TotalSize(files)));
  bench.counters["entries"] = benchmark::Counter(
      static_cast<double>(bench.iterations()) * static_cast<double>(files.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeTinyEntries)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The block filter that every LZ block passes through twice on extraction.
// Argument 0: prose (hardly an opcode); 1: random bytes (one in 128).
void BM_CallJumpTransform(benchmark::State& bench) {
  Bytes block = bench.range(0) == 0 ? test::ProseText(5, 8u << 20) : test::RandomBytes(3, 8u << 20);
  for (auto _ : bench) {
    CallJumpTransform(block.data(), static_cast<std::uint32_t>(block.size()), TransformDirection::kEncode);
    CallJumpTransform(block.data(), static_cast<std::uint32_t>(block.size()), TransformDirection::kDecode);
    benchmark::DoNotOptimize(block.data());
  }
  bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations()) *
                          static_cast<std::int64_t>(block.size() * 2));
}
BENCHMARK(BM_CallJumpTransform)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The filter trial of one file: classification of a 1 MiB head, the two
// counts on `threads` threads. Argument 0: a picture (a 24-bit bitmap of
// gradients and noise), 1: a recording (16-bit stereo).
void BM_FilterTrial(benchmark::State& bench) {
  const Bytes file = bench.range(0) == 0 ? test::Bitmap24(7, 700, 600, test::Pixels::kGradient)
                                         : test::Wave16Stereo(7, 300000);
  const auto length = static_cast<std::uint32_t>(std::min<std::size_t>(file.size(), kHeadSize));
  Bytes head(kHeadSize + 1, 0);
  std::copy(file.begin(), file.begin() + length, head.begin());
  Bytes copy(length);
  auto estimator = std::make_unique<EstimatorState>();
  auto second = std::make_unique<EstimatorState>();
  auto space = std::make_unique<TrialSpace>();
  const TrialScratch trial{copy.data(), second.get(), static_cast<unsigned>(bench.range(1)), space.get()};
  for (auto _ : bench) {
    MemoryInput input{file.data(), file.size()};
    CodingParameters params;
    ClassifyFile(params, head.data(), length, file.size(), *estimator, MemorySource(input), &trial);
    benchmark::DoNotOptimize(params.filter);
  }
  bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations()) * static_cast<std::int64_t>(length));
}
BENCHMARK(BM_FilterTrial)
    ->ArgsProduct({{0, 1}, {1, 2, 4, 8, 14}})
    ->ArgNames({"recording", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace tessarca

BENCHMARK_MAIN();
