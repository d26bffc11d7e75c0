// Whole-codec benchmarks: one buffer through the compression driver and back
// through the entry decoder, for each method the command line offers
// (-m0: method 0; -m1: method 1; -m2: method 1 with the deep parse), at the
// default block size and slot count.
//
// Inputs come from the machine at run time: text from the system's license
// and copyright files, the largest ELF binary of at most 20 MiB, the largest
// 32-bit DLL of the MinGW runtime when it is installed, and a 24-bit bitmap
// of gradients and noise made in memory. A missing source skips its cases.
// Every real input is cut to TESSARCA_BENCH_MB MiB (default 8).
//
// MB/s is of uncompressed bytes in both directions. The counters give the
// coded stream's size and the ratio (input / coded). The compressor state is
// kept between iterations like a run keeps it between files, so the per-file
// resets are timed and the first allocation is not.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"

namespace tessarca::bench {
namespace {

struct Input {
  std::string name;
  Bytes data;
};

struct Method {
  const char* name;
  std::uint32_t method;
  bool deep_parse;
};

constexpr Method kMethods[] = {{"m0", 0, false}, {"m1", 1, false}, {"m2", 1, true}};

CompressorSettings SettingsFor(const Method& method) {
  CompressorSettings settings;
  settings.method = method.method;
  settings.deep_parse = method.deep_parse;
  return settings;
}

void SetSizeCounters(benchmark::State& state, const Bytes& data, const test::CodedFile& coded) {
  state.counters["compressed"] = static_cast<double>(coded.stream.size());
  state.counters["ratio"] =
      coded.stream.empty() ? 0.0 : static_cast<double>(data.size()) / static_cast<double>(coded.stream.size());
}

void Compress(benchmark::State& state, const Input* input, Method method) {
  auto compressor = std::make_unique<CompressorState>();
  compressor->settings = SettingsFor(method);
  test::CodedFile coded;
  coded.stream.reserve(input->data.size() + (input->data.size() >> 3) + 65536);
  for (auto _ : state) {
    if (!test::CompressOne(*compressor, input->data, coded)) {
      state.SkipWithError("compression failed");
      return;
    }
    benchmark::DoNotOptimize(coded.stream.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(input->data.size()));
  SetSizeCounters(state, input->data, coded);
}

void Decompress(benchmark::State& state, const Input* input, Method method) {
  test::CodedFile coded;
  {
    auto compressor = std::make_unique<CompressorState>();
    compressor->settings = SettingsFor(method);
    if (!test::CompressOne(*compressor, input->data, coded)) {
      state.SkipWithError("compression failed");
      return;
    }
  }
  auto run = std::make_unique<EntryDecoder>();
  Bytes out(input->data.size());
  bool decoded = true;
  for (auto _ : state) {
    decoded = DecodeBuffer(*run, coded, out) && decoded;
    benchmark::DoNotOptimize(out.data());
  }
  if (!decoded || out != input->data) {
    state.SkipWithError("the entry did not decode to its input");
    return;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(input->data.size()));
  SetSizeCounters(state, input->data, coded);
}

std::vector<Input> LoadInputs() {
  const std::size_t cap = RealInputCap();
  std::vector<Input> inputs;
  auto add = [&](std::string name, Bytes data, const std::string& origin) {
    if (data.empty()) {
      std::fprintf(stderr, "skipping %s: %s\n", name.c_str(), origin.c_str());
      return;
    }
    std::fprintf(stderr, "%s: %zu bytes from %s\n", name.c_str(), data.size(), origin.c_str());
    inputs.push_back({std::move(name), std::move(data)});
  };

  add("text", SystemText(cap), "/usr/share/common-licenses and /usr/share/doc/*/copyright");

  const auto elf = LargestElf({"/usr/bin", "/usr/lib"}, 20u << 20);
  Bytes elf_bytes;
  if (!elf.empty()) AppendFile(elf, cap, elf_bytes);
  add("elf", std::move(elf_bytes), elf.empty() ? "no ELF file under /usr/bin or /usr/lib" : elf.string());

  const auto dll = LargestPeDll();
  Bytes dll_bytes;
  if (!dll.empty()) AppendFile(dll, cap, dll_bytes);
  add("pe_dll", std::move(dll_bytes), dll.empty() ? "no MinGW runtime DLL installed" : dll.string());

  // 1280 x 1024 x 3 bytes: about 3.75 MiB of pixels.
  add("bmp24", test::Bitmap24(5, 1280, 1024, test::Pixels::kGradient), "synthesised gradients with noise");
  return inputs;
}

}  // namespace
}  // namespace tessarca::bench

int main(int argc, char** argv) {
  using namespace tessarca::bench;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Registered benchmarks keep pointers into this vector: it lives until exit.
  static const std::vector<Input> inputs = LoadInputs();
  for (const Input& input : inputs) {
    for (const Method& method : kMethods) {
      benchmark::RegisterBenchmark(("Compress/" + input.name + "/" + method.name).c_str(), Compress, &input, method)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("Decompress/" + input.name + "/" + method.name).c_str(), Decompress, &input,
                                   method)
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
