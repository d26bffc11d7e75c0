// The fast paths against plain forms of the same steps: the word-at-a-time
// opcode scan, the reserved input of the token loops (kept bytes across
// buffer boundaries, zeros and overrun past a stream's end), the lazy model
// reset and the side-by-side filter trial.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "support/codec_run.h"
#include "engine/coder_state.h"
#include "engine/literal_coding.h"
#include "codec/call_jump.h"
#include "codec/classify.h"

namespace tessarca::test {
namespace {

// The transform one byte at a time, exactly as the format tells it.
void PlainCallJump(std::uint8_t* block, std::uint32_t n, bool encode) {
  if (n <= 4) return;
  const std::int64_t size = n;
  for (std::uint32_t cursor = 0; cursor < n - 4;) {
    const std::uint8_t opcode = block[cursor++];
    if (opcode != 0xE8 && opcode != 0xE9) continue;
    std::int32_t v;
    std::memcpy(&v, block + cursor, 4);
    const std::int64_t i = cursor;
    std::int64_t r = v;
    if (encode) {
      if (-i <= v && v < size - i) {
        r = v + i;
      } else if (0 < v && v < size) {
        r = v - size;
      }
    } else {
      if (0 <= v && v < size) {
        r = v - i;
      } else if (-i <= v && v < 0) {
        r = v + size;
      }
    }
    const std::int32_t out = static_cast<std::int32_t>(r);
    std::memcpy(block + cursor, &out, 4);
    cursor += 4;
  }
}

TEST(FastCallJumpTest, MatchesTheBytewiseScan) {
  std::mt19937 random(7);
  // Opcodes at every alignment, in runs, and in the last bytes of a block;
  // operands near the block's bounds so that every branch of the map is taken.
  for (std::uint32_t n : {5u, 8u, 9u, 12u, 13u, 16u, 17u, 31u, 64u, 1000u, 4099u}) {
    for (int density : {2, 8, 64}) {
      Bytes block(n);
      for (std::uint32_t k = 0; k < n; ++k) {
        const std::uint32_t r = random();
        block[k] = r % density == 0 ? static_cast<std::uint8_t>(0xE8 + (r >> 8) % 2)
                                    : static_cast<std::uint8_t>(r >> 16);
        if (r % 5 == 0 && k + 4 < n) {
          const std::int32_t v = static_cast<std::int32_t>(r >> 12) % static_cast<std::int32_t>(2 * n) -
                                 static_cast<std::int32_t>(n);
          std::memcpy(&block[k], &v, 4);
          k += 3;
        }
      }
      for (bool encode : {true, false}) {
        Bytes fast = block;
        Bytes plain = block;
        CallJumpTransform(fast.data(), n, encode ? TransformDirection::kEncode : TransformDirection::kDecode);
        PlainCallJump(plain.data(), n, encode);
        ASSERT_EQ(fast, plain) << "n " << n << " density " << density << " encode " << encode;
      }
    }
  }
}

// Literals coded with the checked coder, decoded with the reserved path that
// the token loops use.
struct LiteralRun {
  Bytes data;
  Bytes stream;
};

LiteralRun EncodeLiterals(std::size_t size, std::uint32_t seed) {
  LiteralRun run;
  std::mt19937 random(seed);
  for (std::size_t k = 0; k < size; ++k) run.data.push_back(static_cast<std::uint8_t>(random() % 251));
  auto state = std::make_unique<EncoderState>();
  state->coder.sink = MemorySink(run.stream);
  ResetEncoderOutput(state->coder);
  StartEncoder(state->coder);
  ResetModels(state->models);
  for (std::size_t k = 0; k < size; ++k) {
    state->registers.primary_context = PrimaryContextOf(k > 0 ? run.data[k - 1] : 0);
    EncodeLiteral(*state, run.data[k]);
  }
  FlushEncoder(state->coder);
  return run;
}

// Decodes `count` literals the way the token loops do; returns them.
Bytes DecodeReserved(DecoderState& state, const Bytes& stream, std::size_t count, MemoryInput& input) {
  input = MemoryInput{stream.data(), stream.size()};
  state.input.source = MemorySource(input);
  ResetModels(state.models);
  StartDecoder(state.coder, state.input, stream.size());
  ClearContexts(state.registers);
  Bytes out;
  for (std::size_t k = 0; k < count; ++k) {
    ReserveInput(state.coder);
    state.registers.primary_context = PrimaryContextOf(k > 0 ? out[k - 1] : 0);
    out.push_back(DecodeLiteral<true>(state.coder, state.registers, state.models));
  }
  return out;
}

TEST(ReservedInputTest, DecodesAcrossBufferBoundariesAndConsumesTheStreamExactly) {
  // Random bytes cost about a byte each, so the stream spans several input
  // buffers and the reserve keeps bytes across each boundary.
  const LiteralRun run = EncodeLiterals(300000, 11);
  ASSERT_GT(run.stream.size(), 3 * kCoderBufferSize);
  auto state = std::make_unique<DecoderState>();
  MemoryInput input;
  EXPECT_EQ(DecodeReserved(*state, run.stream, run.data.size(), input), run.data);
  EXPECT_FALSE(Overran(state->coder));
  EXPECT_EQ(ConsumedBytes(state->coder), run.stream.size());
}

TEST(ReservedInputTest, ReadingPastTheEndIsAnOverrunAndYieldsZeros) {
  const LiteralRun run = EncodeLiterals(70000, 12);
  // A cut stream: the reserved path reads zeros where the stream stops, as
  // the checked path does, and both report the overrun.
  const Bytes cut(run.stream.begin(), run.stream.end() - 1000);
  auto reserved = std::make_unique<DecoderState>();
  MemoryInput reserved_input;
  const Bytes got = DecodeReserved(*reserved, cut, run.data.size(), reserved_input);
  EXPECT_TRUE(Overran(reserved->coder));
  EXPECT_EQ(ConsumedBytes(reserved->coder), cut.size() + 1);

  auto checked = std::make_unique<DecoderState>();
  MemoryInput checked_input{cut.data(), cut.size()};
  checked->input.source = MemorySource(checked_input);
  ResetModels(checked->models);
  StartDecoder(checked->coder, checked->input, cut.size());
  Bytes plain;
  for (std::size_t k = 0; k < run.data.size(); ++k) {
    checked->registers.primary_context = PrimaryContextOf(k > 0 ? plain[k - 1] : 0);
    plain.push_back(DecodeLiteral(*checked));
  }
  EXPECT_TRUE(Overran(checked->coder));
  EXPECT_EQ(got, plain);
}

// Resets the models and codes `data` as literals under order-1 and order-2
// contexts; returns the stream.
Bytes EncodeFromReset(EncoderState& state, const Bytes& data) {
  Bytes stream;
  state.coder.sink = MemorySink(stream);
  ResetEncoderOutput(state.coder);
  StartEncoder(state.coder);
  ResetModels(state.models);
  for (std::size_t k = 0; k < data.size(); ++k) {
    state.registers.primary_context = PrimaryContextOf(k > 0 ? data[k - 1] : 0);
    state.registers.secondary_context = SecondaryContextOf(k > 1 ? data[k - 2] : 0);
    EncodeLiteral(state, data[k]);
  }
  FlushEncoder(state.coder);
  return stream;
}

TEST(LazyResetTest, AResetStateCodesLikeAFreshOne) {
  // The reset must return every cell that the first stream moved, whichever
  // registers it used, and nothing else may differ from a fresh state.
  const LiteralRun first = EncodeLiterals(5000, 21);
  const LiteralRun second = EncodeLiterals(3000, 22);
  auto reused = std::make_unique<EncoderState>();
  EncodeFromReset(*reused, first.data);
  const Bytes again = EncodeFromReset(*reused, second.data);
  auto fresh = std::make_unique<EncoderState>();
  EXPECT_EQ(again, EncodeFromReset(*fresh, second.data));
  ResetModels(reused->models);
  ResetModels(fresh->models);
  for (std::uint32_t cell = 0; cell < kModelCells; ++cell) {
    ASSERT_EQ(reused->models.literal.cells[cell], kCellReset) << cell;
  }
}

CodingParameters ClassifyHead(const Bytes& file, bool side_by_side) {
  Bytes head(kHeadSize + 1, 0);
  const std::uint32_t length = static_cast<std::uint32_t>(std::min<std::size_t>(file.size(), kHeadSize));
  std::copy(file.begin(), file.begin() + length, head.begin());
  MemoryInput input{file.data(), file.size()};
  auto estimator = std::make_unique<EstimatorState>();
  auto second = std::make_unique<EstimatorState>();
  Bytes scratch(length);
  TrialScratch trial{scratch.data(), second.get(), 1, nullptr};
  CodingParameters params;
  ClassifyFile(params, head.data(), length, file.size(), *estimator, MemorySource(input),
               side_by_side ? &trial : nullptr);
  return params;
}

TEST(FilterTrialTest, SideBySideCountsGiveTheSameVerdict) {
  // Inputs on both sides of the verdict: smooth ones that the filter helps,
  // and noise that it does not.
  std::vector<Bytes> files = {Bitmap24(1, 300, 200), Wave16Stereo(2, 40000)};
  Bytes noisy = Bitmap24(3, 200, 100);
  std::mt19937 random(4);
  for (std::size_t k = 54; k < noisy.size(); ++k) noisy[k] = static_cast<std::uint8_t>(random());
  files.push_back(noisy);
  Bytes noisy_wave = Wave16Stereo(5, 20000);
  for (std::size_t k = 44; k < noisy_wave.size(); ++k) noisy_wave[k] = static_cast<std::uint8_t>(random());
  files.push_back(noisy_wave);
  std::set<int> verdicts;
  for (const Bytes& file : files) {
    const CodingParameters plain = ClassifyHead(file, false);
    const CodingParameters fast = ClassifyHead(file, true);
    EXPECT_EQ(fast.filter, plain.filter);
    EXPECT_EQ(fast.element_size, plain.element_size);
    EXPECT_EQ(fast.row_width, plain.row_width);
    verdicts.insert(static_cast<int>(plain.filter));
  }
  EXPECT_EQ(verdicts.size(), 2u);  // both verdicts were reached
}

}  // namespace
}  // namespace tessarca::test
