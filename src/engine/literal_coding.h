#pragma once
// Literals: eight bits, most significant first, down a tree of 255 nodes in
// `LiteralModel`. Node 1 is the root; the children of node n are 2n (after a
// 0) and 2n + 1 (after a 1). Each bit is coded with one cell from the block of
// the primary context byte and one from the secondary context byte.
//
// These two routines run for every literal, prologue and planar byte and for
// the first byte of every method-0 match, more often than anything else.
// They copy the coder into a local so that Range, Low/Code and the buffer
// cursor stay in registers through eight unrolled steps, and write the coder
// back once.

#include <cstdint>

#include "engine/coder_state.h"

namespace tessarca {

[[gnu::always_inline]] inline void EncodeLiteral(EncoderState& state, std::uint32_t value) {
  RangeEncoder coder = state.coder;
  ProbabilityCell* primary = state.models.literal.cells + state.registers.primary_context;
  ProbabilityCell* secondary = state.models.literal.cells + state.registers.secondary_context;
  std::uint32_t node = 1;
#pragma GCC unroll 8
  for (int i = 7; i >= 0; --i) {
    const std::uint32_t bit = (value >> i) & 1;
    EncodeBit(coder, primary[node], secondary[node], bit);
    node = 2 * node + bit;
  }
  state.registers.tree_node = node;
  state.coder = coder;
}

[[gnu::always_inline]] inline std::uint8_t DecodeLiteral(DecoderState& state) {
  RangeDecoder coder = state.coder;
  ProbabilityCell* primary = state.models.literal.cells + state.registers.primary_context;
  ProbabilityCell* secondary = state.models.literal.cells + state.registers.secondary_context;
  std::uint32_t node = 1;
#pragma GCC unroll 8
  for (int i = 0; i < 8; ++i) {
    node = 2 * node + DecodeBit(coder, primary[node], secondary[node]);
  }
  state.registers.tree_node = node;
  state.coder = coder;
  return static_cast<std::uint8_t>(node - 256);
}

// Context rule of the LZ token path: the byte `distance_a` back, and either
// the byte `distance_b` back or the first byte of the latest token under the
// same hash.
inline void SetTokenContexts(ContextRegisters& registers, const std::uint8_t* window,
                             std::uint32_t pos, std::uint32_t distance_a,
                             std::uint32_t distance_b, bool use_last_byte,
                             std::uint8_t last_byte) {
  registers.primary_context = PrimaryContextOf(window[pos - distance_a]);
  registers.secondary_context =
      SecondaryContextOf(use_last_byte ? last_byte : window[pos - distance_b]);
}

// Context rule of the planar path: the byte `distance_a` back, and the byte
// `distance_b` back or, for three-byte pixels past the first row, the same
// colour component one row up (`row_back` = 3 × row width, 0 when unused).
inline void SetPlanarContexts(ContextRegisters& registers, const std::uint8_t* window,
                              std::uint64_t pos, std::uint32_t distance_a,
                              std::uint32_t distance_b, std::uint64_t row_back,
                              std::uint64_t block_start) {
  registers.primary_context = PrimaryContextOf(window[pos - distance_a]);
  const bool row_up = row_back != 0 && pos > block_start + row_back;
  registers.secondary_context =
      SecondaryContextOf(row_up ? window[pos - row_back] : window[pos - distance_b]);
}

}  // namespace tessarca
