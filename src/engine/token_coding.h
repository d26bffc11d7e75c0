#pragma once
// Tokens of the LZ path: a flag (0 literal, 1 match), then either a literal,
// or for a match its first byte (method 0) or its slot number (method 1),
// followed by its length. No distance is ever coded: the match finder's
// tables, rebuilt identically by the decoder, name the source.
//
// Length code: a length L in class k (2^k + 1 ≤ L ≤ 2^(k+1)) is k − 1 one
// bits, a zero bit, then L − 2^k − 1 in k bits. While the class bits are
// coded the contexts move along the match: the two bytes after each class
// boundary. The decoder places the match bytes up to each boundary before it
// reads the next context from them, which is what makes those contexts
// decodable even when the match overlaps itself.

#include <array>
#include <cstdint>

#include "engine/coder_state.h"

namespace tessarca {

inline constexpr std::uint32_t kMaxMatchLength = 8192;

// Entry n: the number of bits, minus one, that any slot number below n needs.
struct BitLengthTable {
  std::array<std::uint8_t, 257> bits;
};

constexpr BitLengthTable BuildBitLengthTable() {
  BitLengthTable table{};
  for (int n = 256; n >= 0; --n) {
    const std::uint32_t v = static_cast<std::uint32_t>(n) - 1;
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

template <bool kReserved = false>
inline std::uint32_t DecodeSlotBit(RangeDecoder& coder, ContextRegisters& r, Models& m) {
  MarkContext(m.slot, r.primary_context);
  MarkContext(m.slot, r.secondary_context);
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
  std::uint32_t slot = 0;
  for (int i = kBitLengthTable.bits[count]; i >= 0; --i) slot = 2 * slot + DecodeSlotBit<kReserved>(coder, r, m);
  return slot;
}

template <bool kReserved = false>
inline std::uint32_t DecodeLengthBit(RangeDecoder& coder, ContextRegisters& r, Models& m) {
  MarkContext(m.length, r.length_context_far);
  MarkContext(m.length, r.length_context_near + 256);
  const std::uint32_t bit = DecodeBit<kReserved>(coder, m.length.cells[r.length_context_far + r.tree_node],
                                      m.length.cells[r.length_context_near + 256 + r.tree_node]);
  r.tree_node = (2 * r.tree_node + bit) & 0xFF;
  return bit;
}

// Copies window[source + from .. source + to) to window[pos + from ..],
// forward, byte by byte, so that an overlapping source repeats itself and a
// source ahead of the destination is read before it is overwritten.
inline void PlaceMatchBytes(std::uint8_t* window, std::uint32_t source, std::uint32_t pos,
                            std::uint32_t from, std::uint32_t to) {
  std::uint8_t* out = window + pos;
  const std::uint8_t* in = window + source;
  for (std::uint32_t j = from; j < to; ++j) out[j] = in[j];
}

// Decodes the length of a match from `source` to `pos` and copies its bytes
// while it reads the length bits. `max_length` (at least the longest match the
// encoder could have coded here, at most what the window holds at both ends)
// bounds every byte placed and every context read; a code that would pass it
// comes from a damaged stream and yields 0 with nothing placed beyond it.
template <bool kReserved = false>
inline std::uint32_t DecodeMatchLength(RangeDecoder& coder, ContextRegisters& r, Models& m,
                                       std::uint8_t* window, std::uint32_t source, std::uint32_t pos,
                                       std::uint32_t max_length) {
  if (max_length < 3) return 0;
  PlaceMatchBytes(window, source, pos, 0, 3);
  std::uint32_t offset = 0;
  std::uint32_t k = 1;
  r.tree_node = 1;
  for (;;) {
    // The near byte is read where it was just placed: a source one byte
    // ahead (a position of the previous block) has had that byte
    // overwritten by the match's own first bytes. The far byte is not in
    // place yet, and the source still holds it.
    r.length_context_near = PrimaryContextOf(window[pos + offset + 1]);
    r.length_context_far = PrimaryContextOf(window[source + offset + 2]);
    if (!DecodeLengthBit<kReserved>(coder, r, m)) break;
    const std::uint32_t next = offset + (1u << k);
    // The one bit says the match reaches at least offset next + 2.
    if (next + 3 > max_length) return 0;
    PlaceMatchBytes(window, source, pos, offset + 2, next + 2);
    offset = next;
    ++k;
  }
  std::uint32_t tail = 0;
  for (std::uint32_t i = 0; i < k; ++i) tail = 2 * tail + DecodeLengthBit<kReserved>(coder, r, m);
  const std::uint32_t length = offset + tail + 3;
  if (length > max_length) return 0;
  PlaceMatchBytes(window, source, pos, offset + 2, length);
  return length;
}

inline std::uint32_t DecodeFlag(DecoderState& s) { return DecodeFlag(s.coder, s.registers, s.models); }
inline std::uint32_t DecodeSlotIndex(DecoderState& s, std::uint32_t count) {
  return DecodeSlotIndex(s.coder, s.registers, s.models, count);
}
inline std::uint32_t DecodeLengthBit(DecoderState& s) { return DecodeLengthBit(s.coder, s.registers, s.models); }
inline std::uint32_t DecodeMatchLength(DecoderState& s, std::uint8_t* window, std::uint32_t source,
                                       std::uint32_t pos, std::uint32_t max_length) {
  return DecodeMatchLength(s.coder, s.registers, s.models, window, source, pos, max_length);
}

}  // namespace tessarca
