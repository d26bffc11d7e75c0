#pragma once
// Tokens of the LZ path: a flag (0 literal, 1 match), then either a literal,
// or for a match its first byte (method 0) or its slot number (method 1),
// followed by its length. No distance is ever coded: the match finder's
// tables, rebuilt identically by the decoder, name the source.
//
// Length code: a length L in class k (2^k + 1 ≤ L ≤ 2^(k+1)) is k − 1 one
// bits, a zero bit, then L − 2^k − 1 in k bits. While the class bits are
// coded the contexts move along the match: the two bytes after each class
// boundary. A one bit at a boundary tells the decoder that the match reaches
// past those two bytes, so it can read them from the match's source (see
// DecodeMatchLength), even when the match overlaps itself.

#include <array>
#include <cstdint>
#include <cstring>

#include "engine/coder_state.h"
#include "engine/literal_coding.h"

namespace tessarca {

inline constexpr std::uint32_t kMaxMatchLength = 8192;

// Entry n: the number of bits, minus one, that any slot number below n needs.
struct BitLengthTable {
  std::array<std::uint8_t, 257> bits;
};

constexpr BitLengthTable BuildBitLengthTable() {
  BitLengthTable table{};
  for (std::uint32_t n = 0; n <= 256; ++n) {
    const std::uint32_t v = n - 1;
    if ((v >> 1) == 0) {
      table.bits[n] = 0;
    } else {
      int significant = 0;
      for (std::uint32_t rest = v; rest != 0; rest >>= 1) ++significant;
      table.bits[n] = static_cast<std::uint8_t>(significant - 1);
    }
  }
  return table;
}

inline constexpr BitLengthTable kBitLengthTable = BuildBitLengthTable();

// --- encoding --------------------------------------------------------------
//
// Each operation takes the coder, the registers and the models separately so
// that the parse loops can keep the coder and the registers in locals; the
// forms taking an EncoderState or DecoderState are for other callers.

inline void EncodeFlag(RangeEncoder& coder, ContextRegisters& r, Models& m, std::uint32_t bit) {
  MarkContext(m.literal, r.primary_context);
  MarkContext(m.literal, r.secondary_context);
  r.tree_node = 0;
  EncodeBit(coder, m.literal.cells[r.primary_context], m.literal.cells[r.secondary_context], bit);
  r.tree_node = bit;
}

inline void EncodeSlotBit(RangeEncoder& coder, ContextRegisters& r, Models& m, std::uint32_t bit) {
  MarkContext(m.slot, r.primary_context);
  MarkContext(m.slot, r.secondary_context);
  EncodeBit(coder, m.slot.cells[r.primary_context + r.tree_node],
            m.slot.cells[r.secondary_context + r.tree_node], bit);
  r.tree_node = 2 * r.tree_node + bit;
}

// Slot `slot` (0 = most recent) among `count` remembered positions.
inline void EncodeSlotIndex(RangeEncoder& coder, ContextRegisters& r, Models& m, std::uint32_t slot,
                            std::uint32_t count) {
  r.tree_node = 1;
  if (count <= 1) return;
  for (int i = kBitLengthTable.bits[count]; i >= 0; --i) EncodeSlotBit(coder, r, m, (slot >> i) & 1);
}

inline void EncodeLengthBit(RangeEncoder& coder, ContextRegisters& r, Models& m, std::uint32_t bit) {
  MarkContext(m.length, r.length_context_far);
  MarkContext(m.length, r.length_context_near + 256);
  EncodeBit(coder, m.length.cells[r.length_context_far + r.tree_node],
            m.length.cells[r.length_context_near + 256 + r.tree_node], bit);
  r.tree_node = (2 * r.tree_node + bit) & 0xFF;
}

// Length `length` (3..8192) of a match at `pos`; reads window[pos + 1 ..] for
// the contexts.
inline void EncodeMatchLength(RangeEncoder& coder, ContextRegisters& r, Models& m,
                              std::uint32_t length, const std::uint8_t* window, std::uint32_t pos) {
  std::uint32_t rest = length - 2;
  std::uint32_t offset = 0;
  std::uint32_t k = 1;
  r.tree_node = 1;
  for (;;) {
    r.length_context_near = PrimaryContextOf(window[pos + offset + 1]);
    r.length_context_far = PrimaryContextOf(window[pos + offset + 2]);
    if (rest <= (1u << k)) break;
    EncodeLengthBit(coder, r, m, 1);
    offset += 1u << k;
    rest -= 1u << k;
    ++k;
  }
  EncodeLengthBit(coder, r, m, 0);
  for (int i = static_cast<int>(k) - 1; i >= 0; --i) EncodeLengthBit(coder, r, m, ((rest - 1) >> i) & 1);
}

inline void EncodeFlag(EncoderState& s, std::uint32_t bit) { EncodeFlag(s.coder, s.registers, s.models, bit); }
inline void EncodeSlotIndex(EncoderState& s, std::uint32_t slot, std::uint32_t count) {
  EncodeSlotIndex(s.coder, s.registers, s.models, slot, count);
}
inline void EncodeMatchLength(EncoderState& s, std::uint32_t length, const std::uint8_t* window,
                              std::uint32_t pos) {
  EncodeMatchLength(s.coder, s.registers, s.models, length, window, pos);
}

// --- decoding --------------------------------------------------------------

// The decoding operations take `kReserved` as DecodeLiteral does: true when
// the caller has reserved the token's input bytes with ReserveInput.
template <bool kReserved = false>
inline std::uint32_t DecodeFlag(RangeDecoder& coder, ContextRegisters& r, Models& m) {
  MarkContext(m.literal, r.primary_context);
  MarkContext(m.literal, r.secondary_context);
  r.tree_node = 0;
  const std::uint32_t bit =
      DecodeBit<kReserved>(coder, m.literal.cells[r.primary_context], m.literal.cells[r.secondary_context]);
  r.tree_node = bit;
  return bit;
}

// `kMark`: whether the bit marks the half-blocks its registers select. A
// caller that decodes several bits under the same registers marks them once.
template <bool kReserved = false, bool kMark = true>
inline std::uint32_t DecodeSlotBit(RangeDecoder& coder, ContextRegisters& r, Models& m) {
  if constexpr (kMark) {
    MarkContext(m.slot, r.primary_context);
    MarkContext(m.slot, r.secondary_context);
  }
  const std::uint32_t bit = DecodeBit<kReserved>(coder, m.slot.cells[r.primary_context + r.tree_node],
                                      m.slot.cells[r.secondary_context + r.tree_node]);
  r.tree_node = 2 * r.tree_node + bit;
  return bit;
}

// The slot of a match among `count` remembered positions; no bits when the
// count is 0 or 1. A damaged stream can yield a slot at or above `count`; the
// caller checks.
template <bool kReserved = false>
inline std::uint32_t DecodeSlotIndex(RangeDecoder& coder, ContextRegisters& r, Models& m,
                                     std::uint32_t count) {
  r.tree_node = 1;
  if (count <= 1) return 0;
  MarkContext(m.slot, r.primary_context);
  MarkContext(m.slot, r.secondary_context);
  // As the literal does: each bit's split picks the next bit's sum among
  // the two children's, read while the split is made (the tree has no wrap,
  // so a child is never the node being updated).
  ProbabilityCell* primary = m.slot.cells + r.primary_context;
  ProbabilityCell* secondary = m.slot.cells + r.secondary_context;
  const int bits = kBitLengthTable.bits[count];
  std::uintptr_t node = 1;
  std::uint32_t sum = std::uint32_t{primary[1]} + secondary[1];
  for (int i = bits; i >= 0; --i) {
    const std::uint32_t children = i > 0 ? ChildPairSums(primary, secondary, node) : 0;
    const DecodedBit step = DecodeBitSelect<kReserved>(coder, primary[node], secondary[node], sum,
                                                       children & 0xFFFF, children >> 16);
    node = 2 * node - step.mask;
    sum = step.next;
  }
  r.tree_node = static_cast<std::uint32_t>(node);
  return static_cast<std::uint32_t>(node) - (2u << bits);
}

template <bool kReserved = false, bool kMark = true>
inline std::uint32_t DecodeLengthBit(RangeDecoder& coder, ContextRegisters& r, Models& m) {
  if constexpr (kMark) {
    MarkContext(m.length, r.length_context_far);
    MarkContext(m.length, r.length_context_near + 256);
  }
  const std::uint32_t bit = DecodeBit<kReserved>(coder, m.length.cells[r.length_context_far + r.tree_node],
                                      m.length.cells[r.length_context_near + 256 + r.tree_node]);
  r.tree_node = (2 * r.tree_node + bit) & 0xFF;
  return bit;
}

// How far past a match's end CopyMatch may read and write: the decoder's
// window holds this many bytes beyond its capacity.
inline constexpr std::uint32_t kMatchCopySlack = 16;

// Copies the `length` bytes of a match from `source` to `pos`, forward, as
// if byte by byte: a source just behind the destination repeats itself, and
// a source at or after it (the previous block, which later tokens may still
// match from) is read before it is overwritten.
//
// The copy moves whole 16-byte chunks and so may write up to 15 bytes past
// pos + length, and read up to 15 past source + length: the window needs
// kMatchCopySlack bytes beyond the last position a match can reach. Bytes
// written past the match's end are placed again by the tokens that follow
// before anything reads them, except where a later token of the block can
// still read the previous block's bytes there: with `keep_after` those 16
// bytes are read first and put back, so that nothing past the match's end
// changes.
//
// Chunks where the source allows: every chunk read lies either at least 16
// bytes behind the write, in bytes already final, or ahead of it, where each
// chunk is read before the write that could reach it. A source 1 to 15 bytes
// behind keeps exact steps: 8-byte words from a source 8 to 15 behind; from
// one fewer than 8 behind, a run of period d, the first bytes one by one up
// to a multiple of d of at least 8, and the rest as words from that far back
// in the run.
[[gnu::always_inline]] inline void CopyMatch(std::uint8_t* window, std::uint32_t source, std::uint32_t pos,
                                             std::uint32_t length, bool keep_after) {
  // The smallest multiple of d that is at least 8, for a period d of 1..7.
  static constexpr std::uint8_t kRunStride[8] = {0, 8, 8, 9, 8, 10, 12, 14};
  std::uint8_t* out = window + pos;
  const std::uint8_t* in = window + source;
  std::uint8_t after[16];
  if (keep_after) std::memcpy(after, out + length, 16);
  // 1..15 behind; a source at or after pos wraps to a large value.
  const std::uint32_t behind = pos - source;
  if (behind - 1 >= 15) {
    std::uint32_t j = 0;
    do {
      std::uint8_t chunk[16];
      std::memcpy(chunk, in + j, 16);
      std::memcpy(out + j, chunk, 16);
      j += 16;
    } while (j < length);
  } else {
    std::uint32_t j = 0;
    if (behind < 8) {
      const std::uint32_t stride = kRunStride[behind];
      const std::uint32_t head = length < stride ? length : stride;
      for (; j < head; ++j) out[j] = in[j];
      in = out - stride;
    }
    for (; j < length; j += 8) {
      std::uint64_t word;
      std::memcpy(&word, in + j, 8);
      std::memcpy(out + j, &word, 8);
    }
  }
  if (keep_after) std::memcpy(out + length, after, 16);
}

// The cells a length bit reads under one class step's contexts: cells
// 0..255 of the far byte's block and 256..511 of the near byte's, both
// indexed by the node.
struct LengthCells {
  ProbabilityCell* far;
  ProbabilityCell* near;
};

inline std::uint32_t LengthPairSum(LengthCells c, std::uint32_t node) {
  return std::uint32_t{c.far[node]} + c.near[node];
}

// `if_zero` when `mask` is 0, `if_one` when it is all ones, without a branch.
inline ProbabilityCell* SelectCell(std::uintptr_t mask, ProbabilityCell* if_zero, ProbabilityCell* if_one) {
  const std::uintptr_t zero = reinterpret_cast<std::uintptr_t>(if_zero);
  const std::uintptr_t one = reinterpret_cast<std::uintptr_t>(if_one);
  return reinterpret_cast<ProbabilityCell*>(zero ^ ((zero ^ one) & mask));
}

// Decodes the length of a match from `source` to `pos` and copies its bytes
// (CopyMatch, with `keep_after`). `max_length` (at least the longest match
// the encoder could have coded here, at most what the window holds at both
// ends) bounds every byte of the match and every context read; a code that
// would pass it comes from a damaged stream and yields 0 with nothing
// placed.
//
// The length contexts are the match's own bytes at offsets 2^k − 1 (near)
// and 2^k (far) for each class step k, the bytes the encoder read at pos.
// They are read before anything is placed, from the source, where they
// still stand as the encoder saw them: a source at or after pos (the
// previous block) is untouched, and a source d bytes behind pos repeats
// with period d, so offset j reads source + (j mod d), with 2^k mod d kept by
// doubling. So the length is known before the copy starts, and the copy can
// move words.
//
// The branch on a class bit waits one bit. Whatever a class bit is, a bit
// follows it: the next step's class bit (after a one, under that step's
// contexts, at node 2n + 1) or the first tail bit (after a zero, under the
// same, at node 2n). So for steps 1 to 3 (lengths up to 16, three matches
// in four) the bit after a class bit is decoded before the code branches on
// that class bit: its cells are picked by the class bit's mask, and its sum
// by the class bit's own split from the two candidates', read while the
// class bit is decided, as literal bits pick their children. A class bit is
// as hard to predict as the data, and its branch used to stop the chain
// from bit to bit until the right path was fetched; now that path arrives
// while the next bit is decoded. The next step's contexts are read before
// the match is known to reach them; where it might not, offset 0 is read
// instead (a bit under them is then one that a damaged stream gave, and the
// length is refused).
template <bool kReserved = false>
[[gnu::always_inline]] inline std::uint32_t DecodeMatchLength(RangeDecoder& coder, ContextRegisters& r,
                                                              Models& m, std::uint8_t* window,
                                                              std::uint32_t source, std::uint32_t pos,
                                                              std::uint32_t max_length, bool keep_after) {
  if (max_length < 3) return 0;
  const std::uint8_t* match = window + source;
  const std::uint32_t period = source < pos ? pos - source : ~0u;
  ProbabilityCell* const cells = m.length.cells;
  // 2^k mod period for k = 1, 2, 3, 4.
  std::uint32_t wrapped = 2;
  while (wrapped >= period) wrapped -= period;
  const auto twice = [&](std::uint32_t w) __attribute__((always_inline)) {
    w *= 2;
    if (w >= period) w -= period;
    return w;
  };
  // Step k's contexts from 2^k mod period, when the match reaches offset
  // 2^k + 1 (`reached`), else those of offset 0's bytes.
  struct Step {
    std::uint32_t near_context;
    std::uint32_t far_context;
    LengthCells cells;
  };
  const auto step_at = [&](std::uint32_t w, bool reached) __attribute__((always_inline)) {
    const std::uint32_t near = !reached ? 0 : w == 0 ? period - 1 : w - 1;
    const std::uint32_t far = reached ? w : 0;
    Step step;
    step.near_context = PrimaryContextOf(match[near]);
    step.far_context = PrimaryContextOf(match[far]);
    step.cells = {cells + step.far_context, cells + step.near_context + 256};
    return step;
  };
  const auto mark = [&](std::uint32_t far_context, std::uint32_t near_context) __attribute__((always_inline)) {
    MarkContext(m.length, far_context);
    MarkContext(m.length, near_context + 256);
  };
  const auto value = [](std::uintptr_t mask) { return static_cast<std::uint32_t>(mask & 1); };

  const Step s1 = step_at(wrapped, true);
  wrapped = twice(wrapped);
  const Step s2 = step_at(wrapped, max_length >= 5);
  const std::uint32_t w3 = twice(wrapped);
  const Step s3 = step_at(w3, max_length >= 9);
  mark(s1.far_context, s1.near_context);
  // Bit 1: step 1's class bit, at node 1. It picks bit 2's sum: step 1's
  // tail at node 2, or step 2's class bit at node 3.
  const DecodedBit b1 = DecodeBitSelect<kReserved>(coder, s1.cells.far[1], s1.cells.near[1],
                                                   LengthPairSum(s1.cells, 1), LengthPairSum(s1.cells, 2),
                                                   LengthPairSum(s2.cells, 3));
  ProbabilityCell* far = SelectCell(b1.mask, s1.cells.far + 2, s2.cells.far + 3);
  ProbabilityCell* near = SelectCell(b1.mask, s1.cells.near + 2, s2.cells.near + 3);
  // Marked whichever way: a half-block marked but never read still holds
  // what a reset gives it.
  mark(s2.far_context, s2.near_context);
  // Bit 2 picks bit 3's sum, which is needed only after a one at bit 1:
  // step 2's tail at node 6, or step 3's class bit at node 7.
  const DecodedBit b2 = DecodeBitSelect<kReserved>(coder, *far, *near, b1.next, LengthPairSum(s2.cells, 6),
                                                   LengthPairSum(s3.cells, 7));
  std::uint32_t length;
  if (b1.mask == 0) {
    // Lengths 3 and 4: bit 2 was the tail.
    r.length_context_near = s1.near_context;
    r.length_context_far = s1.far_context;
    r.tree_node = 4 + value(b2.mask);
    length = 3 + value(b2.mask);
  } else {
    // The one at bit 1 says the match reaches offset 2 + 2.
    if (max_length < 5) return 0;
    far = SelectCell(b2.mask, s2.cells.far + 6, s3.cells.far + 7);
    near = SelectCell(b2.mask, s2.cells.near + 6, s3.cells.near + 7);
    // Bit 3 picks bit 4's sum for step 2's second tail bit (nodes 12, 13).
    const DecodedBit b3 = DecodeBitSelect<kReserved>(coder, *far, *near, b2.next, LengthPairSum(s2.cells, 12),
                                                     LengthPairSum(s2.cells, 13));
    if (b2.mask == 0) {
      // Lengths 5 to 8: bit 3 was the first tail bit, at node 6.
      const std::uint32_t node = 12 + value(b3.mask);
      const DecodedBit b4 =
          DecodeBitSelect<kReserved>(coder, s2.cells.far[node], s2.cells.near[node], b3.next, 0, 0);
      r.length_context_near = s2.near_context;
      r.length_context_far = s2.far_context;
      r.tree_node = 2 * node + value(b4.mask);
      length = 2 + 2 * value(b3.mask) + value(b4.mask) + 3;
    } else {
      // Step 3 and on, as one loop: bit 3 was step 3's class bit.
      if (max_length < 9) return 0;
      mark(s3.far_context, s3.near_context);
      std::uint32_t offset = 6;
      std::uint32_t k = 3;
      wrapped = w3;
      r.length_context_near = s3.near_context;
      r.length_context_far = s3.far_context;
      r.tree_node = 14 + value(b3.mask);
      // After a one: false when the match would pass max_length.
      const auto advance = [&]() __attribute__((always_inline)) {
        const std::uint32_t next = offset + (1u << k);
        if (next + 3 > max_length) return false;
        offset = next;
        ++k;
        wrapped = twice(wrapped);
        const std::uint32_t near_index = wrapped == 0 ? period - 1 : wrapped - 1;
        r.length_context_near = PrimaryContextOf(match[near_index]);
        r.length_context_far = PrimaryContextOf(match[wrapped]);
        MarkContext(m.length, r.length_context_far);
        MarkContext(m.length, r.length_context_near + 256);
        return true;
      };
      const auto bit = [&]() __attribute__((always_inline)) {
        return DecodeLengthBit<kReserved, false>(coder, r, m);
      };
      if (b3.mask != 0) {
        for (;;) {
          if (!advance()) return 0;
          if (!bit()) break;
        }
      }
      std::uint32_t tail = 0;
      for (std::uint32_t i = 0; i < k; ++i) tail = 2 * tail + bit();
      length = offset + tail + 3;
    }
  }
  if (length > max_length) return 0;
  CopyMatch(window, source, pos, length, keep_after);
  return length;
}

inline std::uint32_t DecodeFlag(DecoderState& s) { return DecodeFlag(s.coder, s.registers, s.models); }
inline std::uint32_t DecodeSlotIndex(DecoderState& s, std::uint32_t count) {
  return DecodeSlotIndex(s.coder, s.registers, s.models, count);
}
inline std::uint32_t DecodeLengthBit(DecoderState& s) { return DecodeLengthBit(s.coder, s.registers, s.models); }
inline std::uint32_t DecodeMatchLength(DecoderState& s, std::uint8_t* window, std::uint32_t source,
                                       std::uint32_t pos, std::uint32_t max_length, bool keep_after) {
  return DecodeMatchLength(s.coder, s.registers, s.models, window, source, pos, max_length, keep_after);
}

}  // namespace tessarca
