// The coding engine: adaptation, range coder, literal and token coding.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/coder_state.h"
#include "engine/estimator.h"
#include "engine/literal_coding.h"
#include "engine/token_coding.h"

namespace tessarca::test {
namespace {

// Checks the bit coder from the bottom up: the adaptation table, the encoder's byte output, bit
// round trips, then literals, slots and match lengths, and last the cost estimator. EncodedStream
// collects output in its bytes vector, which is complete after Finish, since the coder holds bytes
// back in its buffer until the flush. DecodedStream replays those bytes from freshly reset models.
// A replay works while both sides use the same cells or contexts and the same slot counts in the
// same order, because the stream carries none of these.
struct EncodedStream {
  std::unique_ptr<EncoderState> state = std::make_unique<EncoderState>();
  std::vector<std::uint8_t> bytes;
  EncodedStream() {
    state->coder.sink = MemorySink(bytes);
    ResetEncoderOutput(state->coder);
    StartEncoder(state->coder);
    // DecodedStream resets its models in the same way. If the cells started apart, the first bit
    // would already split the range at different points on the two sides.
    ResetModels(state->models);
  }
  void Finish() { FlushEncoder(state->coder); }
};

// Borrows the encoded bytes instead of copying them, so the vector must outlive this object and
// keep its storage. The source is in place before StartDecoder, which is handed that input and the
// stream's length.
struct DecodedStream {
  std::unique_ptr<DecoderState> state = std::make_unique<DecoderState>();
  MemoryInput input;
  explicit DecodedStream(const std::vector<std::uint8_t>& bytes) {
    input.data = bytes.data();
    input.size = bytes.size();
    state->input.source = MemorySource(input);
    ResetModels(state->models);
    StartDecoder(state->coder, state->input, bytes.size());
  }
  std::uint64_t Consumed() const { return ConsumedBytes(state->coder); }
};

// The rows fit a step equal to the distance to the end divided by the rate, rounded down. At 1024
// the rate is 28 and 1024 / 28 = 36, hence 988 and 1060. At 8 the rate is 8: a zero moves the cell
// by 1 to 7, but from 7 the step is 7 / 8 = 0, so the cell rests there.
TEST(AdaptTableTest, TellingRows) {
  struct Row { unsigned p, zero, one; };
  for (Row row : {Row{1024, 988, 1060}, Row{8, 7, 263}, Row{7, 7, 262}, Row{2048, 1792, 2048},
                  Row{2041, 1786, 2041}, Row{0, 0, 256}}) {
    EXPECT_EQ(kAdaptTable.next[row.p].after[0], row.zero) << row.p;
    EXPECT_EQ(kAdaptTable.next[row.p].after[1], row.one) << row.p;
  }
  // The rate is symmetric around one half and the bands end where tabled.
  for (unsigned p = 0; p <= 2048; ++p) EXPECT_EQ(AdaptRate(p), AdaptRate(2048 - p)) << p;
  EXPECT_EQ(AdaptRate(34), 8u);
  EXPECT_EQ(AdaptRate(35), 9u);
  EXPECT_EQ(AdaptRate(1020), 27u);
  EXPECT_EQ(AdaptRate(1021), 28u);
  // 1028 lies as far above one half as 1020 lies below it, so it gets 27 again; the rate of 28
  // covers 1021 to 1027.
  EXPECT_EQ(AdaptRate(1028), 27u);
}

// Follows both outcomes from 1024 until no new value turns up. With cells between 7 and 2041 a
// pair sums to between 14 and 4082, short of the 4096 parts the range is divided into, so neither
// side of a split is empty.
TEST(AdaptTableTest, CellsStartingAtOneHalfStayWithinSevenAnd2041) {
  std::set<unsigned> seen{1024};
  std::vector<unsigned> work{1024};
  while (!work.empty()) {
    const unsigned p = work.back();
    work.pop_back();
    for (unsigned next : {unsigned{kAdaptTable.next[p].after[0]}, unsigned{kAdaptTable.next[p].after[1]}}) {
      // A value is queued just the first time it is seen, which ends the walk even though 7 and
      // 2041 lead back to themselves.
      if (seen.insert(next).second) work.push_back(next);
    }
  }
  EXPECT_EQ(*seen.begin(), 7u);
  EXPECT_EQ(*seen.rbegin(), 2041u);
}

// The flush pushes out the cached byte and the four bytes of low. With no bit coded all five are
// still 0, so this is the shortest stream a finished encoder gives.
TEST(RangeEncoderTest, EmptyStreamIsFiveZeroBytes) {
  EncodedStream stream;
  stream.Finish();
  EXPECT_EQ(stream.bytes, std::vector<std::uint8_t>(5, 0));
  EXPECT_EQ(stream.state->coder.bytes_written, 5u);
}

TEST(RangeEncoderTest, CarryRunsThroughPendingBytes) {
  EncodedStream stream;
  RangeEncoder& coder = stream.state->coder;
  coder.cache = 0x12;
  coder.pending_count = 3;  // the cache and two 0xFF bytes
  // Bit 32 is the carry and 0x34 the top byte below it. The carry turns the cached 0x12 into 0x13
  // and both held 0xFF bytes into 0x00; 0x34 then becomes the new cache and waits, as a later
  // carry could still change it.
  coder.low = 0x134000000;  // a carry out of the low 32 bits
  ShiftLow(coder);
  ASSERT_EQ(coder.output_fill, 3u);
  EXPECT_EQ(coder.output_buffer[0], 0x13);
  EXPECT_EQ(coder.output_buffer[1], 0x00);
  EXPECT_EQ(coder.output_buffer[2], 0x00);
  EXPECT_EQ(coder.cache, 0x34u);
  EXPECT_EQ(coder.pending_count, 1u);
  // A top byte of 0xFF without a carry is held back.
  coder.low = 0xFF000000;
  // Had this 0xFF been written at once, a later carry could not reach the bytes before it. The
  // count rises to 2 and the output stays at three bytes.
  ShiftLow(coder);
  EXPECT_EQ(coder.output_fill, 3u);
  EXPECT_EQ(coder.pending_count, 2u);
}

TEST(RangeEncoderTest, NormalisesOnlyBelow0xFFFFFF) {
  struct Case { std::uint32_t range; ProbabilityCell x, y; std::uint32_t after; };
  // 4097 × 4095 = 0xFFFFFF stays; 178481 × 94 = 0xFFFFFE shifts once.
  for (Case c : {Case{4097u << 12, 2047, 2048, 0xFFFFFF}, Case{178481u << 12, 47, 47, 0xFFFFFE00}}) {
    EncodedStream stream;
    RangeEncoder& coder = stream.state->coder;
    // Set after the constructor has started the coder, which would otherwise overwrite it. Both
    // ranges are far above 4096, so the range guard stays out of the way and a 1 bit leaves
    // exactly the product as the new range.
    coder.range = c.range;
    ProbabilityCell x = c.x, y = c.y;
    EncodeBit(coder, x, y, 1);
    EXPECT_EQ(coder.range, c.after);
  }
}

// Pins the moment of the write: the byte that fills the buffer sends it, not the one after. The
// lambda has no captures, so both vectors are reached through the context pointer.
TEST(RangeEncoderTest, FullBufferIsWrittenWhenIts65536thByteArrives) {
  std::vector<std::size_t> writes;
  std::vector<std::uint8_t> bytes;
  struct Capture { std::vector<std::size_t>* writes; std::vector<std::uint8_t>* bytes; } capture{&writes, &bytes};
  auto state = std::make_unique<EncoderState>();
  RangeEncoder& coder = state->coder;
  coder.sink.context = &capture;
  coder.sink.write = [](void* context, const std::uint8_t* data, std::size_t size) {
    auto* c = static_cast<Capture*>(context);
    c->writes->push_back(size);
    c->bytes->insert(c->bytes->end(), data, data + size);
    return true;
  };
  ResetEncoderOutput(coder);
  StartEncoder(coder);
  // Stops one byte short of a full buffer. EmitByte bypasses the interval arithmetic, so low,
  // cache and the pending count keep their starting values for the flush below.
  for (std::uint32_t i = 0; i + 1 < kCoderBufferSize; ++i) EmitByte(coder, i & 0xFF);
  EXPECT_TRUE(writes.empty());
  EmitByte(coder, 0xAB);
  ASSERT_EQ(writes, std::vector<std::size_t>{kCoderBufferSize});
  EXPECT_EQ(bytes.back(), 0xAB);
  EXPECT_EQ(coder.output_fill, 0u);
  EXPECT_EQ(coder.bytes_written, kCoderBufferSize);
  FlushEncoder(coder);  // the five flush bytes follow in a write of their own
  EXPECT_EQ(writes.back(), 5u);
  EXPECT_EQ(coder.bytes_written, kCoderBufferSize + 5);
}

// Random bits over random cell pairs, the shared-cell pair included: the
// decoder must return every bit, leave every cell as the encoder did and
// consume the stream exactly.
TEST(RangeCoderTest, RandomBitsRoundTrip) {
  // The choices are drawn up front because the decoder has to replay the same pairs in the same
  // order. The fixed seed makes a failing index come up again on the next run.
  std::mt19937 random(7);
  constexpr int kBits = 200000;
  std::vector<std::uint32_t> x_index(kBits), y_index(kBits), bits(kBits);
  for (int i = 0; i < kBits; ++i) {
    x_index[i] = random() % 64;
    // With both indices equal, one cell serves as both x and y and adapts twice for a single bit,
    // so encoder and decoder must agree on that order of updates too.
    y_index[i] = i % 5 == 0 ? x_index[i] : random() % 64;
    // Skewed bits, so that cells travel to their extremes.
    bits[i] = (random() % 100) < (x_index[i] < 32 ? 95u : 20u);
  }
  std::vector<ProbabilityCell> encode_cells(64, kCellReset), decode_cells(64, kCellReset);
  EncodedStream stream;
  for (int i = 0; i < kBits; ++i) {
    EncodeBit(stream.state->coder, encode_cells[x_index[i]], encode_cells[y_index[i]], bits[i]);
  }
  stream.Finish();
  DecodedStream decoded(stream.bytes);
  for (int i = 0; i < kBits; ++i) {
    // Stops at the first wrong bit, since after it the decoder's cells and range have diverged and
    // later mismatches say nothing new.
    ASSERT_EQ(DecodeBit(decoded.state->coder, decode_cells[x_index[i]], decode_cells[y_index[i]]), bits[i]) << i;
  }
  EXPECT_EQ(encode_cells, decode_cells);
  EXPECT_EQ(decoded.Consumed(), stream.bytes.size());
  EXPECT_FALSE(Overran(decoded.state->coder));
}

// A run of improbable bits, each on fresh cells at their floor, would shrink
// the range to nothing without the guard.
TEST(RangeCoderTest, GuardKeepsImprobableRunsDecodable) {
  constexpr int kBits = 3000;
  std::vector<ProbabilityCell> encode_cells(2 * kBits, 7), decode_cells(2 * kBits, 7);
  EncodedStream stream;
  // Two cells at 7 keep 14 of 4096 parts, and one shift by 8 bits wins back a factor of 256, so
  // each bit leaves about 7/8 of the range. From the full 32 bits it drops below 4096 after about
  // a hundred bits, well within 3000. The cells must be fresh each time, as a 1 lifts a cell from
  // 7 to 262.
  for (int i = 0; i < kBits; ++i) {
    ASSERT_GT(stream.state->coder.range, 0u);
    EncodeBit(stream.state->coder, encode_cells[2 * i], encode_cells[2 * i + 1], 1);
  }
  stream.Finish();
  DecodedStream decoded(stream.bytes);
  for (int i = 0; i < kBits; ++i) {
    ASSERT_EQ(DecodeBit(decoded.state->coder, decode_cells[2 * i], decode_cells[2 * i + 1]), 1u) << i;
  }
  EXPECT_EQ(decoded.Consumed(), stream.bytes.size());
}

TEST(RangeDecoderTest, StopsAtTheEndOfTheStream) {
  EncodedStream stream;
  stream.Finish();
  DecodedStream decoded(stream.bytes);
  ProbabilityCell x = kCellReset, y = kCellReset;
  // Reading past the end still returns bits. The caller learns of it afterwards from Overran, and
  // the consumed count goes beyond the five bytes that exist.
  for (int i = 0; i < 1000; ++i) DecodeBit(decoded.state->coder, x, y);
  EXPECT_TRUE(Overran(decoded.state->coder));
  EXPECT_GT(decoded.Consumed(), 5u);
}

// With cleared contexts the primary and secondary references are the same cell. The second update
// must start from the result of the first: a cell at 1024 goes to 1060 and then takes its next
// step from there, rather than moving twice from 1024.
TEST(LiteralTest, FirstLiteralOfAStreamMovesTheSharedCellTwice) {
  EncodedStream stream;
  ClearContexts(stream.state->registers);
  EncodeLiteral(*stream.state, 0x80);  // first bit 1 at node 1 of block 0
  const ProbabilityCell once = kAdaptTable.next[kCellReset].after[1];
  EXPECT_EQ(stream.state->models.literal.cells[1], kAdaptTable.next[once].after[1]);
  // The node starts at 1 and becomes 2 * node + bit eight times, which leaves 256 plus the
  // literal, here 384.
  EXPECT_EQ(stream.state->registers.tree_node, 256u + 0x80);
}

// The rows fit the position of the highest set bit of n - 1: 5 to 8 give 4 to 7 and so 2, and 9
// gives 8 and so 3. The two edge rows are 1, where n - 1 has no set bit and the entry is 0, and 0,
// where 32-bit wraparound gives 31.
TEST(TokenTest, BitLengthTable) {
  struct Row { int n; int bits; };
  for (Row row : {Row{2, 0}, Row{3, 1}, Row{4, 1}, Row{5, 2}, Row{8, 2}, Row{9, 3}, Row{256, 7},
                  Row{1, 0}, Row{0, 31}}) {
    EXPECT_EQ(kBitLengthTable.bits[row.n], row.bits) << row.n;
  }
}

// The length code as bit strings, read back one bit at a time.
TEST(TokenTest, MatchLengthCodes) {
  // The codes fit k ones, a zero, then k + 1 bits counted from 2^(k+1) + 1. For 29, k is 3 and the
  // group starts at 17, so 1110 is followed by 12 as 1100. For 8192, k is 11 and the group starts
  // at 4097, leaving 4095, which is twelve ones.
  struct Case { std::uint32_t length; std::string bits; };
  const std::vector<Case> cases = {
      {3, "00"}, {4, "01"}, {5, "1000"}, {8, "1011"}, {9, "110000"}, {12, "110011"},
      {29, "11101100"}, {8191, std::string(11, '1') + "0" + "111111111110"},
      {8192, std::string(11, '1') + "0" + std::string(12, '1')}};
  const std::vector<std::uint8_t> window(kMaxMatchLength + 8, 0);
  for (const Case& c : cases) {
    EncodedStream stream;
    EncodeMatchLength(*stream.state, c.length, window.data(), 0);
    stream.Finish();
    DecodedStream decoded(stream.bytes);
    std::string bits;
    // The bits are read here without DecodeMatchLength, so the walk has to be put at the root of
    // the tree by hand.
    decoded.state->registers.tree_node = 1;
    for (std::size_t i = 0; i < c.bits.size(); ++i) bits += DecodeLengthBit(*decoded.state) ? '1' : '0';
    EXPECT_EQ(bits, c.bits) << c.length;
    EXPECT_EQ(decoded.Consumed(), stream.bytes.size()) << c.length;
  }
}

TEST(TokenTest, SlotIndices) {
  {
    EncodedStream stream;  // one remembered position: no bits at all
    // A choice among one needs no information, so the output equals that of an empty stream.
    EncodeSlotIndex(*stream.state, 0, 1);
    stream.Finish();
    EXPECT_EQ(stream.bytes, std::vector<std::uint8_t>(5, 0));
  }
  EncodedStream stream;
  for (std::uint32_t slot = 0; slot < 256; ++slot) EncodeSlotIndex(*stream.state, slot, 256);
  for (std::uint32_t slot = 0; slot < 3; ++slot) EncodeSlotIndex(*stream.state, slot, 3);
  stream.Finish();
  DecodedStream decoded(stream.bytes);
  // The count is given to the decoder as well, since it decides how an index is coded and is not
  // stored. Changing from 256 to 3 midway shows that both sides follow the change.
  for (std::uint32_t slot = 0; slot < 256; ++slot) ASSERT_EQ(DecodeSlotIndex(*decoded.state, 256), slot);
  for (std::uint32_t slot = 0; slot < 3; ++slot) ASSERT_EQ(DecodeSlotIndex(*decoded.state, 3), slot);
  EXPECT_EQ(decoded.Consumed(), stream.bytes.size());
}

// A run of one byte value, rebuilt from the byte just before it: every
// context the length code reads is a byte of the match itself. The copy
// keeps the bytes after the match when asked to, and otherwise writes none
// beyond its slack.
TEST(TokenTest, OverlappingMatchRebuildsARun) {
  constexpr std::uint32_t kPos = 100, kLength = 5000;
  std::vector<std::uint8_t> original(kPos + kLength + kMatchCopySlack + 8, 0x11);
  for (std::uint32_t i = 0; i < kPos; ++i) original[i] = static_cast<std::uint8_t>(i * 7);
  original[kPos - 1] = 0x5A;
  for (std::uint32_t i = 0; i < kLength; ++i) original[kPos + i] = 0x5A;
  EncodedStream stream;
  EncodeMatchLength(*stream.state, kLength, original.data(), kPos);
  stream.Finish();
  for (bool keep_after : {true, false}) {
    std::vector<std::uint8_t> rebuilt(original.size(), 0xEE);
    std::copy(original.begin(), original.begin() + kPos, rebuilt.begin());
    DecodedStream decoded(stream.bytes);
    EXPECT_EQ(DecodeMatchLength(*decoded.state, rebuilt.data(), kPos - 1, kPos, kMaxMatchLength, keep_after),
              kLength);
    EXPECT_TRUE(std::equal(original.begin(), original.begin() + kPos + kLength, rebuilt.begin()));
    const std::uint32_t untouched = kPos + kLength + (keep_after ? 0 : kMatchCopySlack - 1);
    EXPECT_EQ(std::count(rebuilt.begin() + untouched, rebuilt.end(), 0xEE),
              static_cast<std::ptrdiff_t>(rebuilt.size() - untouched))
        << "keep_after " << keep_after;
    // The same code read with too small a bound places nothing at all.
    std::vector<std::uint8_t> bounded(original.size(), 0xEE);
    std::copy(original.begin(), original.begin() + kPos, bounded.begin());
    DecodedStream again(stream.bytes);
    EXPECT_EQ(DecodeMatchLength(*again.state, bounded.data(), kPos - 1, kPos, 3000, keep_after), 0u);
    EXPECT_EQ(std::count(bounded.begin() + kPos, bounded.end(), 0xEE),
              static_cast<std::ptrdiff_t>(bounded.size() - kPos));
  }
}

// Every length of the first classes, and longer ones, against the bound
// the decoder is given, from sources that repeat with a short period, lie
// far behind, or lie ahead (the previous block). Length decoding reads the
// contexts of the next class steps before it knows that the match reaches
// them, and refuses a code at the first class bit that passes the bound: a
// bound of at least the length gives the length and the match's bytes, one
// below it gives 0 and places nothing.
TEST(TokenTest, LengthsAgainstTheirBound) {
  constexpr std::uint32_t kPos = 600;
  std::vector<std::uint32_t> lengths;
  for (std::uint32_t length = 3; length <= 40; ++length) lengths.push_back(length);
  for (std::uint32_t length : {63u, 64u, 65u, 300u, kMaxMatchLength}) lengths.push_back(length);
  std::vector<std::uint8_t> start(kPos + 2 * kMaxMatchLength + kMatchCopySlack + 64);
  for (std::uint32_t i = 0; i < start.size(); ++i) start[i] = static_cast<std::uint8_t>(i * 37 + i / 7 + i / 251);
  // The window as the encoder has it: the match's bytes at kPos, as a
  // forward byte copy from `source` leaves them.
  const auto encoded_window = [&](std::uint32_t source, std::uint32_t length) {
    std::vector<std::uint8_t> window = start;
    for (std::uint32_t j = 0; j < length; ++j) {
      window[kPos + j] = source < kPos ? window[source + j] : start[source + j];
    }
    return window;
  };
  for (int shift : {-1, -2, -3, -5, -16, -500, 1, 20}) {
    const std::uint32_t source = static_cast<std::uint32_t>(static_cast<int>(kPos) + shift);
    const bool ahead = shift > 0;
    // Accepted: all lengths in one stream, the bounds exact, then wider.
    EncodedStream stream;
    for (std::uint32_t length : lengths) {
      EncodeMatchLength(*stream.state, length, encoded_window(source, length).data(), kPos);
    }
    stream.Finish();
    for (std::uint32_t wider : {0u, 7u}) {
      DecodedStream decoded(stream.bytes);
      for (std::uint32_t length : lengths) {
        const std::vector<std::uint8_t> expected = encoded_window(source, length);
        std::vector<std::uint8_t> window = start;
        ASSERT_EQ(DecodeMatchLength(*decoded.state, window.data(), source, kPos, length + wider, ahead), length)
            << "shift " << shift << ", bound " << length + wider;
        ASSERT_TRUE(std::equal(expected.begin(), expected.begin() + kPos + length, window.begin()))
            << "shift " << shift << ", length " << length << ", bound " << length + wider;
      }
      EXPECT_EQ(decoded.Consumed(), stream.bytes.size());
    }
    // Refused: one length a stream, against a bound one below it.
    for (std::uint32_t length = 4; length <= 20; ++length) {
      EncodedStream single;
      EncodeMatchLength(*single.state, length, encoded_window(source, length).data(), kPos);
      single.Finish();
      DecodedStream refused(single.bytes);
      std::vector<std::uint8_t> window = start;
      EXPECT_EQ(DecodeMatchLength(*refused.state, window.data(), source, kPos, length - 1, ahead), 0u)
          << "shift " << shift << ", length " << length;
      EXPECT_TRUE(window == start) << "shift " << shift << ", length " << length;
    }
  }
}

// The match copy moves chunks, but must give what a forward byte copy
// gives: a source up to 20 behind (a run of that period, or plain bytes) or
// up to 20 ahead (the previous block, read before it is overwritten), every
// length up to 40 and long ones. With `keep_after` nothing past the match
// changes; without it, nothing past the slack.
TEST(TokenTest, MatchCopyGivesTheForwardByteCopy) {
  constexpr std::uint32_t kPos = 64;
  std::vector<std::uint32_t> lengths;
  for (std::uint32_t length = 3; length <= 40; ++length) lengths.push_back(length);
  for (std::uint32_t length : {47u, 48u, 49u, 63u, 64u, 65u, 255u, 1000u, 4097u, kMaxMatchLength}) {
    lengths.push_back(length);
  }
  std::vector<std::uint8_t> start(kPos + 20 + kMaxMatchLength + kMatchCopySlack + 40);
  for (std::uint32_t i = 0; i < start.size(); ++i) start[i] = static_cast<std::uint8_t>(i * 37 + 11 + i / 251);
  for (bool keep_after : {true, false}) {
    for (int shift = -20; shift <= 20; ++shift) {
      const std::uint32_t source = static_cast<std::uint32_t>(static_cast<int>(kPos) + shift);
      for (std::uint32_t length : lengths) {
        std::vector<std::uint8_t> expected = start, copied = start;
        for (std::uint32_t j = 0; j < length; ++j) expected[kPos + j] = expected[source + j];
        CopyMatch(copied.data(), source, kPos, length, keep_after);
        const std::uint32_t end = kPos + length;
        const std::uint32_t untouched = end + (keep_after ? 0 : kMatchCopySlack - 1);
        ASSERT_TRUE(std::equal(expected.begin(), expected.begin() + end, copied.begin()) &&
                    std::equal(expected.begin() + untouched, expected.end(), copied.begin() + untouched))
            << "source " << shift << " from the destination, length " << length << ", keep_after "
            << keep_after;
      }
    }
  }
}

// A window of `n` bytes and its slack, in a buffer of exactly that size (so
// that the sanitizers see its end), with a match whose source runs to the
// window's end: from behind (a run of each period 1..20 and plain bytes) and
// from ahead, of short and long lengths. The copy stays inside the buffer.
TEST(TokenTest, MatchCopyAtTheWindowsEnd) {
  constexpr std::uint32_t kWindow = 3 * kMaxMatchLength;
  std::vector<std::uint8_t> start(kWindow + kMatchCopySlack);
  for (std::uint32_t i = 0; i < start.size(); ++i) start[i] = static_cast<std::uint8_t>(i * 101 + i / 97);
  for (bool keep_after : {true, false}) {
    for (std::uint32_t length : {3u, 15u, 16u, 17u, 31u, 100u, kMaxMatchLength}) {
      for (int shift = -20; shift <= 20; ++shift) {
        // Behind: the match ends at the window's end. Ahead: its source does.
        const std::uint32_t pos = shift < 0 ? kWindow - length : kWindow - length - static_cast<std::uint32_t>(shift);
        const std::uint32_t source = static_cast<std::uint32_t>(static_cast<int>(pos) + shift);
        std::vector<std::uint8_t> expected = start, copied = start;
        for (std::uint32_t j = 0; j < length; ++j) expected[pos + j] = expected[source + j];
        CopyMatch(copied.data(), source, pos, length, keep_after);
        const std::uint32_t end = pos + length;
        const std::uint32_t untouched = std::min<std::uint32_t>(
            static_cast<std::uint32_t>(start.size()), end + (keep_after ? 0 : kMatchCopySlack - 1));
        ASSERT_TRUE(std::equal(expected.begin(), expected.begin() + end, copied.begin()) &&
                    std::equal(expected.begin() + untouched, expected.end(), copied.begin() + untouched))
            << "source " << shift << " from the destination, length " << length << ", keep_after "
            << keep_after;
      }
    }
  }
}

// Literals, flags, slots and lengths under contexts that change per token.
TEST(TokenTest, MixedTokensRoundTrip) {
  std::mt19937 random(11);
  struct Op { int kind; std::uint32_t value, count, primary, secondary; };
  std::vector<Op> ops;
  for (int i = 0; i < 20000; ++i) {
    Op op{static_cast<int>(random() % 4), 0, 0, PrimaryContextOf(random() % 4),
          SecondaryContextOf(random() % 3)};
    if (op.kind == 0) op.value = random() % 8 == 0 ? random() % 256 : 'a' + random() % 4;
    if (op.kind == 1) op.value = random() % 3 == 0;
    if (op.kind == 2) {
      op.count = 1 + random() % 256;
      op.value = random() % op.count;
    }
    if (op.kind == 3) op.value = 3 + random() % 300;
    ops.push_back(op);
  }
  std::vector<std::uint8_t> window(1024);
  for (auto& b : window) b = random() % 4;
  EncodedStream stream;
  for (const Op& op : ops) {
    stream.state->registers.primary_context = op.primary;
    stream.state->registers.secondary_context = op.secondary;
    if (op.kind == 0) EncodeLiteral(*stream.state, op.value);
    if (op.kind == 1) EncodeFlag(*stream.state, op.value);
    if (op.kind == 2) EncodeSlotIndex(*stream.state, op.value, op.count);
    if (op.kind == 3) EncodeMatchLength(*stream.state, op.value, window.data(), 0);
  }
  stream.Finish();
  DecodedStream decoded(stream.bytes);
  std::vector<std::uint8_t> target(window.size() * 2);
  std::copy(window.begin(), window.end(), target.begin());
  for (const Op& op : ops) {
    decoded.state->registers.primary_context = op.primary;
    decoded.state->registers.secondary_context = op.secondary;
    if (op.kind == 0) {
      ASSERT_EQ(DecodeLiteral(*decoded.state), op.value);
    } else if (op.kind == 1) {
      ASSERT_EQ(DecodeFlag(*decoded.state), op.value);
    } else if (op.kind == 2) {
      ASSERT_EQ(DecodeSlotIndex(*decoded.state, op.count), op.value);
    } else {
      ASSERT_EQ(DecodeMatchLength(*decoded.state, target.data(), 0, 1024, kMaxMatchLength, false), op.value);
    }
  }
  EXPECT_EQ(decoded.Consumed(), stream.bytes.size());
}

TEST(EstimatorTest, CountsTrackCost) {
  auto estimator = std::make_unique<EstimatorState>();
  auto estimate = [&](const std::vector<std::uint8_t>& data) {
    // One estimator serves all three inputs, so the low count for zeros after the noise also shows
    // that a restart drops what was learnt before.
    StartEstimator(*estimator);
    estimator->estimated_bytes = 0;
    // Starts at 3 because each byte is paired with the one three places earlier. Three bytes of
    // input therefore cost nothing.
    for (std::size_t i = 3; i < data.size(); ++i) EstimateByte(*estimator, data[i], data[i - 3]);
    return estimator->estimated_bytes;
  };
  std::mt19937 random(3);
  std::vector<std::uint8_t> noise(100000), zeros(100000, 0);
  for (auto& b : noise) b = random() & 0xFF;
  EXPECT_EQ(estimate({1, 2, 3}), 0u);
  EXPECT_GT(estimate(noise), 70000u);  // roughly a byte per byte
  EXPECT_LT(estimate(zeros), 1000u);
}

}  // namespace
}  // namespace tessarca::test
