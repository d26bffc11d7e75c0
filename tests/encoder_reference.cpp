// The range encoder against a plain one kept here: the interval arithmetic
// bit by bit, a 32-bit low with a separate carry word, bytes held back one
// ShiftLow at a time and appended to a vector. The encoder's fast forms (the
// 64-bit low, the literal step written out in assembly, the buffer of
// 65,536 bytes) must give the same bytes and leave the same cells.
//
// The bits are chosen against the reference's own state so that the hard
// cases come often: while the interval holds the point where a carry would
// begin, the chooser keeps the part that holds it, so that every byte
// shifted out meanwhile is a held 0xFF; then it lets go to either side, so
// that the run ends with or without a carry through it. Near a multiple of
// 65,536 output bytes it holds on purpose, so that a run spans a buffer's
// end (every other one: the rest end between plain bytes). The reference counts what it met, and the tests check that they met
// each case, so that a change of the chooser cannot quietly test less.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "engine/coder_state.h"
#include "engine/literal_coding.h"

namespace tessarca::test {
namespace {

struct ReferenceEncoder {
  std::uint32_t low = 0;
  std::uint32_t carry = 0;
  std::uint32_t range = 0xFFFFFFFF;
  std::uint32_t cache = 0;
  std::uint32_t pending = 1;  // the cache and the 0xFF bytes behind it
  std::vector<std::uint8_t> out;
  // What the stream went through.
  std::uint32_t longest_run = 0;      // most 0xFF bytes held at once
  std::uint32_t carried_runs = 0;     // held 0xFF runs that a carry turned to zeros
  std::uint32_t runs_over_buffer = 0;  // held runs emitted across a multiple of 65,536
  std::uint32_t plain_buffer_ends = 0;  // buffers whose last byte came alone
  std::uint32_t guards = 0;           // splits that the range guard preceded
};

void ReferenceShiftLow(ReferenceEncoder& c) {
  const std::uint32_t top = c.low >> 24;
  if (c.carry == 0 && top == 0xFF) {
    ++c.pending;
    c.longest_run = std::max(c.longest_run, c.pending - 1);
  } else {
    const std::size_t first = c.out.size();
    if (c.pending > 1 && c.carry != 0) ++c.carried_runs;
    c.out.push_back(static_cast<std::uint8_t>(c.cache + c.carry));
    for (; c.pending > 1; --c.pending) c.out.push_back(static_cast<std::uint8_t>(0xFF + c.carry));
    if (first / kCoderBufferSize != (c.out.size() - 1) / kCoderBufferSize && c.out.size() - first > 2) {
      ++c.runs_over_buffer;
    }
    if (c.out.size() % kCoderBufferSize == 0 && c.out.size() - first == 1) ++c.plain_buffer_ends;
    c.cache = top;
    c.pending = 1;
  }
  c.carry = 0;
  c.low <<= 8;
}

void ReferenceEncodeBit(ReferenceEncoder& c, ProbabilityCell& x, ProbabilityCell& y, std::uint32_t bit) {
  if (c.range < 4096) {
    ++c.guards;
    do {
      c.range <<= 8;
      ReferenceShiftLow(c);
    } while (c.range < (1u << 24));
  }
  const std::uint32_t bound = (c.range >> 12) * (std::uint32_t{x} + y);
  if (bit != 0) {
    c.range = bound;
  } else {
    c.low += bound;
    if (c.low < bound) ++c.carry;
    c.range -= bound;
  }
  x = kAdaptTable.next[x].after[bit];
  y = kAdaptTable.next[y].after[bit];
  if (c.range < 0xFFFFFF) {
    c.range <<= 8;
    ReferenceShiftLow(c);
  }
}

void ReferenceFlush(ReferenceEncoder& c) {
  for (int i = 0; i < 5; ++i) ReferenceShiftLow(c);
}

// Picks each bit from the reference's state before that bit is coded.
struct BitChooser {
  std::mt19937 random;
  std::uint32_t hold = 0;  // bits left to keep the carry point inside
  explicit BitChooser(std::uint32_t seed) : random(seed) {}

  std::uint32_t Next(const ReferenceEncoder& c, std::uint32_t sum) {
    // The range the split will see, after the guard's shifts.
    std::uint64_t range = c.range;
    std::uint64_t low = c.low;
    while (range < 4096) {
      range <<= 8;
      low = (low << 8) & 0xFFFFFFFF;
    }
    const std::uint64_t bound = (range >> 12) * sum;
    const std::uint64_t point = std::uint64_t{1} << 32;  // where a carry begins
    const bool straddles = c.carry == 0 && low + range > point;
    // Every other buffer ends inside a held run, the others in plain bytes.
    const std::size_t held_end = c.out.size() + c.pending;
    const std::size_t to_end = kCoderBufferSize - held_end % kCoderBufferSize;
    if (hold == 0 && to_end < 40 && (held_end / kCoderBufferSize) % 2 == 1) hold = 3000;
    if (hold == 0 && to_end > 400 && straddles && random() % 4 == 0) hold = 50 + random() % 2000;
    if (hold > 0) {
      --hold;
      if (straddles) return low + bound > point ? 1 : 0;  // the part that holds the point
    }
    return random() % 2;
  }
};

struct Streams {
  ReferenceEncoder reference;
  std::unique_ptr<EncoderState> state = std::make_unique<EncoderState>();
  std::vector<std::uint8_t> bytes;
  std::vector<std::size_t> writes;  // the size of every write to the sink
  Streams() {
    state->coder.sink.context = this;
    state->coder.sink.write = [](void* context, const std::uint8_t* data, std::size_t size) {
      auto* self = static_cast<Streams*>(context);
      self->writes.push_back(size);
      self->bytes.insert(self->bytes.end(), data, data + size);
      return true;
    };
    ResetEncoderOutput(state->coder);
    StartEncoder(state->coder);
    ResetModels(state->models);
  }
  // Flushes both and compares what they wrote: the same bytes, given to
  // the sink in whole buffers and then the rest.
  void FinishAndCompare() {
    FlushEncoder(state->coder);
    ReferenceFlush(reference);
    ASSERT_EQ(bytes.size(), reference.out.size());
    EXPECT_TRUE(bytes == reference.out);
    EXPECT_EQ(state->coder.bytes_written, bytes.size());
    ASSERT_FALSE(writes.empty());
    for (std::size_t i = 0; i + 1 < writes.size(); ++i) ASSERT_EQ(writes[i], kCoderBufferSize) << i;
    EXPECT_LE(writes.back(), kCoderBufferSize);
  }
};

// Improbable bits on fresh cells at their floor until the next split must be
// preceded by the range guard.
void ShrinkRange(Streams& streams) {
  for (int i = 0; i < 2000 && streams.reference.range >= 4096; ++i) {
    ProbabilityCell x = 7, y = 7, rx = 7, ry = 7;
    ReferenceEncodeBit(streams.reference, rx, ry, 1);
    EncodeBit(streams.state->coder, x, y, 1);
  }
  ASSERT_LT(streams.reference.range, 4096u);
}

void ExpectMetTheHardCases(const ReferenceEncoder& r) {
  EXPECT_GE(r.longest_run, 200u);
  EXPECT_GE(r.carried_runs, 3u);
  EXPECT_GE(r.runs_over_buffer, 1u);
  EXPECT_GE(r.plain_buffer_ends, 1u);
  EXPECT_GE(r.guards, 1u);
  EXPECT_GT(r.out.size(), 3 * kCoderBufferSize);
}

// EncodeBit, the one-bit step of every flag, slot and length bit: pairs from
// a small pool of cells (so they adapt and reach their extremes), one cell
// twice now and then, and runs of improbable bits on fresh cells at their
// floor for the range guard.
TEST(EncoderReferenceTest, BitsMatchThePlainEncoder) {
  Streams streams;
  BitChooser chooser(11);
  std::mt19937 random(5);
  constexpr std::uint32_t kPool = 256;
  std::vector<ProbabilityCell> cells(kPool, kCellReset), reference_cells(kPool, kCellReset);
  for (int i = 0; i < 2'400'000; ++i) {
    if (i % 100'000 == 99'999) ShrinkRange(streams);
    const std::uint32_t a = random() % kPool;
    const std::uint32_t b = i % 7 == 0 ? a : random() % kPool;
    const std::uint32_t bit = chooser.Next(streams.reference, std::uint32_t{reference_cells[a]} + reference_cells[b]);
    ReferenceEncodeBit(streams.reference, reference_cells[a], reference_cells[b], bit);
    EncodeBit(streams.state->coder, cells[a], cells[b], bit);
  }
  streams.FinishAndCompare();
  ExpectMetTheHardCases(streams.reference);
  EXPECT_EQ(cells, reference_cells);
}

// EncodeLiteral, whose eight steps have a form of their own: literals under
// a few context pairs (and now and then both registers 0, where both
// references are one cell), each value built bit by bit by the chooser as
// the reference codes it.
TEST(EncoderReferenceTest, LiteralsMatchThePlainEncoder) {
  Streams streams;
  BitChooser chooser(3);
  std::mt19937 random(9);
  std::vector<ProbabilityCell> reference_cells(kModelCells, kCellReset);
  ContextRegisters& registers = streams.state->registers;
  std::uint32_t guarded_literals = 0;
  for (int i = 0; i < 300'000; ++i) {
    if (i % 20'000 == 19'990) ShrinkRange(streams);  // the next literal has two contexts
    const std::uint32_t guards_before = streams.reference.guards;
    if (i % 50 == 0) {
      ClearContexts(registers);
    } else {
      registers.primary_context = PrimaryContextOf(static_cast<std::uint8_t>(random() % 4));
      registers.secondary_context = SecondaryContextOf(static_cast<std::uint8_t>(random() % 4));
    }
    ProbabilityCell* primary = reference_cells.data() + registers.primary_context;
    ProbabilityCell* secondary = reference_cells.data() + registers.secondary_context;
    std::uint32_t node = 1;
    for (int k = 0; k < 8; ++k) {
      const std::uint32_t bit = chooser.Next(streams.reference, std::uint32_t{primary[node]} + secondary[node]);
      ReferenceEncodeBit(streams.reference, primary[node], secondary[node], bit);
      node = 2 * node + bit;
    }
    EncodeLiteral(streams.state->coder, registers, streams.state->models, node - 256);
    ASSERT_EQ(registers.tree_node, node);
    if (streams.reference.guards != guards_before) ++guarded_literals;
  }
  streams.FinishAndCompare();
  EXPECT_GE(guarded_literals, 10u);
  ExpectMetTheHardCases(streams.reference);
  EXPECT_TRUE(std::equal(reference_cells.begin(), reference_cells.end(), streams.state->models.literal.cells));
}

}  // namespace
}  // namespace tessarca::test
