// Micro-benchmarks of the coding engine on its own: literals through the
// eight-step tree, and the flag + length part of LZ tokens.
//
// Literals are coded under the contexts the token path gives text (the byte
// one back and the byte two back), so the contexts change with every byte and
// the cells are spread over the whole literal table as in real use. Figures
// are MB/s of literal bytes. The token mix is measured in tokens per second
// and in MB/s of the bytes those tokens stand for (a literal flag stands for
// one byte, a match for its length); its literals are not coded, so it shows
// the flag and length code alone.
//
// Everything is built in memory; encoders write to a sink that only counts.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>

#include "bench_support.h"
#include "engine/coder_state.h"
#include "engine/literal_coding.h"
#include "engine/range_coder.h"
#include "engine/token_coding.h"

namespace tessarca::bench {
namespace {

constexpr std::size_t kLiteralBytes = 1u << 20;

enum DataKind { kText = 0, kRandom = 1 };

Bytes LiteralInput(int kind) {
  return kind == kText ? test::ProseText(7, kLiteralBytes) : test::RandomBytes(7, kLiteralBytes);
}

// The context rule of the token path for distances 1 and 2.
inline void SetLiteralContexts(ContextRegisters& registers, const std::uint8_t* data, std::size_t i) {
  if (i < 2) return;  // stream start: both registers stay 0
  registers.primary_context = PrimaryContextOf(data[i - 1]);
  registers.secondary_context = SecondaryContextOf(data[i - 2]);
}

void StartEncoding(EncoderState& encoder) {
  ResetModels(encoder.models);
  ClearContexts(encoder.registers);
  ResetEncoderOutput(encoder.coder);
  StartEncoder(encoder.coder);
}

void StartDecoding(DecoderState& decoder, MemoryInput& input, std::size_t length) {
  ResetModels(decoder.models);
  ClearContexts(decoder.registers);
  input.cursor = 0;
  decoder.input.source = MemorySource(input);
  StartDecoder(decoder.coder, decoder.input, length);
}

Bytes EncodeLiterals(const Bytes& data) {
  auto encoder = std::make_unique<EncoderState>();
  Bytes stream;
  encoder->coder.sink = MemorySink(stream);
  StartEncoding(*encoder);
  for (std::size_t i = 0; i < data.size(); ++i) {
    SetLiteralContexts(encoder->registers, data.data(), i);
    EncodeLiteral(*encoder, data[i]);
  }
  FlushEncoder(encoder->coder);
  return stream;
}

void BM_EncodeLiteral(benchmark::State& state) {
  const Bytes data = LiteralInput(static_cast<int>(state.range(0)));
  auto encoder = std::make_unique<EncoderState>();
  CountingOutput output;
  encoder->coder.sink = CountingSink(output);
  for (auto _ : state) {
    StartEncoding(*encoder);
    for (std::size_t i = 0; i < data.size(); ++i) {
      SetLiteralContexts(encoder->registers, data.data(), i);
      EncodeLiteral(*encoder, data[i]);
    }
    FlushEncoder(encoder->coder);
    benchmark::DoNotOptimize(encoder->coder.bytes_written);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(data.size()));
  state.counters["coded_bytes"] = static_cast<double>(encoder->coder.bytes_written);
}

void BM_DecodeLiteral(benchmark::State& state) {
  const Bytes data = LiteralInput(static_cast<int>(state.range(0)));
  const Bytes stream = EncodeLiterals(data);
  auto decoder = std::make_unique<DecoderState>();
  MemoryInput input{stream.data(), stream.size()};
  Bytes out(data.size());
  for (auto _ : state) {
    StartDecoding(*decoder, input, stream.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
      SetLiteralContexts(decoder->registers, out.data(), i);
      out[i] = DecodeLiteral(*decoder);
    }
    benchmark::DoNotOptimize(out.data());
  }
  if (out != data || Overran(decoder->coder)) state.SkipWithError("literals did not decode to their input");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(data.size()));
  state.counters["coded_bytes"] = static_cast<double>(stream.size());
}

BENCHMARK(BM_EncodeLiteral)->ArgName("random")->Arg(kText)->Arg(kRandom);
BENCHMARK(BM_DecodeLiteral)->ArgName("random")->Arg(kText)->Arg(kRandom);

// --- flag + length tokens --------------------------------------------------

struct Token {
  std::uint32_t pos;
  std::uint32_t length;    // 0: a literal
  std::uint32_t distance;  // of a match: source = pos - distance
};

struct TokenMix {
  Bytes window;    // the bytes the tokens produce
  Bytes literals;  // the same with every match byte zeroed: what a decoder has before the matches
  std::vector<Token> tokens;
};

// Lengths as an LZ parse of ordinary files yields them: mostly short, with a
// tail of long ones up to the cap (about 60 bytes on average). About 45% of
// tokens are matches.
std::uint32_t DrawLength(std::mt19937& random) {
  const std::uint32_t r = static_cast<std::uint32_t>(random()) % 100;
  if (r < 50) return 3 + static_cast<std::uint32_t>(random()) % 6;      // 3..8
  if (r < 85) return 9 + static_cast<std::uint32_t>(random()) % 24;     // 9..32
  if (r < 98) return 33 + static_cast<std::uint32_t>(random()) % 224;   // 33..256
  if (r < 99) return 257 + static_cast<std::uint32_t>(random()) % 1792;  // 257..2048
  return 2049 + static_cast<std::uint32_t>(random()) % (kMaxMatchLength - 2048);  // 2049..8192
}

TokenMix BuildTokenMix(std::size_t size) {
  std::mt19937 random(11);
  const Bytes text = test::ProseText(3, size);
  TokenMix mix;
  mix.window.resize(size);
  mix.literals.assign(size, 0);
  std::uint32_t p = 0;
  while (p < size) {
    const std::uint32_t room = static_cast<std::uint32_t>(size - p);
    const bool match = p >= 64 && static_cast<std::uint32_t>(random()) % 100 < 45 && room >= 3;
    if (!match) {
      mix.window[p] = mix.literals[p] = text[p];
      mix.tokens.push_back({p, 0, 0});
      ++p;
      continue;
    }
    const std::uint32_t length = std::min(DrawLength(random), room);
    const std::uint32_t distance = 1 + static_cast<std::uint32_t>(random()) % std::min<std::uint32_t>(p, 65536);
    for (std::uint32_t j = 0; j < length; ++j) mix.window[p + j] = mix.window[p - distance + j];
    mix.tokens.push_back({p, length, distance});
    p += length;
  }
  return mix;
}

void EncodeTokens(EncoderState& encoder, const TokenMix& mix) {
  const std::uint8_t* window = mix.window.data();
  for (const Token& token : mix.tokens) {
    SetLiteralContexts(encoder.registers, window, token.pos);
    EncodeFlag(encoder, token.length != 0);
    if (token.length != 0) EncodeMatchLength(encoder, token.length, window, token.pos);
  }
}

void BM_EncodeTokens(benchmark::State& state) {
  const TokenMix mix = BuildTokenMix(kLiteralBytes);
  auto encoder = std::make_unique<EncoderState>();
  CountingOutput output;
  encoder->coder.sink = CountingSink(output);
  for (auto _ : state) {
    StartEncoding(*encoder);
    EncodeTokens(*encoder, mix);
    FlushEncoder(encoder->coder);
    benchmark::DoNotOptimize(encoder->coder.bytes_written);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(mix.tokens.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(mix.window.size()));
  state.counters["tokens"] = static_cast<double>(mix.tokens.size());
  state.counters["coded_bytes"] = static_cast<double>(encoder->coder.bytes_written);
}

void BM_DecodeTokens(benchmark::State& state) {
  const TokenMix mix = BuildTokenMix(kLiteralBytes);
  Bytes stream;
  {
    auto encoder = std::make_unique<EncoderState>();
    encoder->coder.sink = MemorySink(stream);
    StartEncoding(*encoder);
    EncodeTokens(*encoder, mix);
    FlushEncoder(encoder->coder);
  }
  auto decoder = std::make_unique<DecoderState>();
  MemoryInput input{stream.data(), stream.size()};
  // The match copy's slack past the end; the literals ahead of a match are
  // in place already, so each copy keeps the bytes after its match.
  Bytes window(mix.window.size() + kMatchCopySlack);
  const std::uint32_t size = static_cast<std::uint32_t>(mix.window.size());
  bool tokens_match = true;
  for (auto _ : state) {
    // The literal bytes are in place already; the matches must rebuild the rest.
    std::memcpy(window.data(), mix.literals.data(), mix.window.size());
    StartDecoding(*decoder, input, stream.size());
    for (const Token& token : mix.tokens) {
      SetLiteralContexts(decoder->registers, window.data(), token.pos);
      const std::uint32_t flag = DecodeFlag(*decoder);
      if (flag != (token.length != 0)) {
        tokens_match = false;
        break;
      }
      if (flag) {
        const std::uint32_t limit = std::min(kMaxMatchLength, size - token.pos);
        if (DecodeMatchLength(*decoder, window.data(), token.pos - token.distance, token.pos, limit, true) !=
            token.length) {
          tokens_match = false;
          break;
        }
      }
    }
    benchmark::DoNotOptimize(window.data());
  }
  if (!tokens_match || !std::equal(mix.window.begin(), mix.window.end(), window.begin()) ||
      Overran(decoder->coder)) {
    state.SkipWithError("tokens did not decode to their input");
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(mix.tokens.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(mix.window.size()));
  state.counters["tokens"] = static_cast<double>(mix.tokens.size());
  state.counters["coded_bytes"] = static_cast<double>(stream.size());
}

BENCHMARK(BM_EncodeTokens);
BENCHMARK(BM_DecodeTokens);

}  // namespace
}  // namespace tessarca::bench

BENCHMARK_MAIN();
