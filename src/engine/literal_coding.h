#pragma once
// Literals: eight bits, most significant first, down a tree of 255 nodes in
// `LiteralModel`. Node 1 is the root; the children of node n are 2n (after a
// 0) and 2n + 1 (after a 1). Each bit is coded with one cell from the block of
// the primary context byte and one from the block of the secondary one.
//
// These routines (EncodeLiteral, DecodeLiteral, and DecodePlanarLiteral for
// the decoder's planar loop) run for every literal, prologue and planar byte
// and for the first byte of every method-0 match, more often than anything
// else: each is eight unrolled bit steps. They work on a coder that the
// caller keeps in a local (see range_coder.h); the forms taking a whole
// state are for callers outside the loops.
//
// Invariants shared by both directions: the walk starts at the root whatever
// `TreeNode` held, both cells of a bit are read from the registers' blocks at
// the same node, and both adapt (x first, y read again). Both routines also
// mark the two half-blocks they select (MarkContext), which is what lets
// ResetModels rewrite only those.
//
// Why the decoder is fast: the bit it needs next is the sum of the cells of
// one of the two children of the current node. Both children sit side by
// side, so while the current bit is decided two 32-bit loads fetch all four
// cells, and the bit's own comparison picks the half (DecodeBitSelect). The
// chain from one bit to the next is then shift, multiply, compare, move.

#include <cstdint>
#include <cstring>

#include "engine/coder_state.h"
#include "platform/machine.h"

namespace tessarca {

#if TESSARCA_X86_64
#define TESSARCA_ENCODE_STEP_ASM 1
// One bit of a literal for the encoder, written out for x86-64, on two cells
// that are not one cell. `bits` holds the bits still to code from bit 31
// down; the step shifts the next one out into the carry flag, which then
// picks the range and low (two conditional moves), the adaptation row (as a
// mask, as the decoder's step does) and the child node (2n + bit by an
// add-with-carry). The encoder knows its bits, so nothing on the path from
// one bit to the next waits for a load: what remains is shift, multiply,
// subtract, move. The compiler's own form of this step recomputed the
// cells' addresses and spilled the coder to the stack. Normalisation stays
// with the caller. Measured with bench/perf_coder (BM_EncodeLiterals) on one
// core: 87 -> 70 ms; about 10.5 -> 8.5 cycles per coded bit on a photograph.
// Tried and dropped: the split as (range >> 12) × (±sum) added to range or 0,
// one cycle shorter from bit to bit but three operations more: 8% slower.
[[gnu::always_inline]] inline void EncodeLiteralStep(std::uint32_t& range, std::uint64_t& low, std::uintptr_t& node,
                                                     std::uint32_t& bits, ProbabilityCell* primary,
                                                     ProbabilityCell* secondary) {
  using HalfBlock = ProbabilityCell[256];
  std::uintptr_t x, y, bound, sum, raised, mask, row;
  __asm__("movzwl (%[p],%[node],2), %k[x]\n\t"
          "movzwl (%[s],%[node],2), %k[y]\n\t"
          "leal (%q[x],%q[y]), %k[sum]\n\t"
          "movl %[range], %k[bound]\n\t"
          "shrl $12, %k[bound]\n\t"
          "imull %k[sum], %k[bound]\n\t"
          "leaq (%[low],%[bound]), %[raised]\n\t"
          "subl %k[bound], %[range]\n\t"
          "addl %[bits], %[bits]\n\t"
          "cmovcl %k[bound], %[range]\n\t"
          "cmovncq %[raised], %[low]\n\t"
          "sbbq %[mask], %[mask]\n\t"
          "leaq 2(%[table],%[mask],2), %[row]\n\t"
          "movzwl (%[row],%[x],4), %k[x]\n\t"
          "movw %w[x], (%[p],%[node],2)\n\t"
          "movzwl (%[row],%[y],4), %k[y]\n\t"
          "movw %w[y], (%[s],%[node],2)\n\t"
          "adcq %[node], %[node]"
          : [range] "+r"(range), [low] "+r"(low), [node] "+r"(node), [bits] "+r"(bits), [x] "=&r"(x),
            [y] "=&r"(y), [bound] "=&r"(bound), [sum] "=&r"(sum), [raised] "=&r"(raised), [mask] "=&r"(mask),
            [row] "=&r"(row), "+m"(*reinterpret_cast<HalfBlock*>(primary)),
            "+m"(*reinterpret_cast<HalfBlock*>(secondary))
          : [p] "r"(primary), [s] "r"(secondary), [table] "r"(kMaskedAdaptTable.next.data()),
            "m"(kMaskedAdaptTable)
          : "cc");
}
#endif

// `kMark`: false when the caller has marked the registers' half-blocks
// already.
template <bool kMark = true>
[[gnu::always_inline]] inline void EncodeLiteral(RangeEncoder& coder, ContextRegisters& registers,
                                                 Models& models, std::uint32_t value) {
  if constexpr (kMark) {
    MarkContext(models.literal, registers.primary_context);
    MarkContext(models.literal, registers.secondary_context);
  }
  ProbabilityCell* primary = models.literal.cells + registers.primary_context;
  ProbabilityCell* secondary = models.literal.cells + registers.secondary_context;
#ifdef TESSARCA_ENCODE_STEP_ASM
  // Both references fall on one cell only at the start of a stream; that
  // case goes through EncodeBit, which reads the second cell again.
  if (primary != secondary) [[likely]] {
    std::uintptr_t node = 1;
    std::uint32_t bits = value << 24;
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
      GuardEncoderRange(coder);
      EncodeLiteralStep(coder.range, coder.low, node, bits, primary, secondary);
      NormaliseEncoder(coder);
    }
    registers.tree_node = static_cast<std::uint32_t>(node);
    return;
  }
#endif
  std::uint32_t node = 1;
#pragma GCC unroll 8
  for (int i = 7; i >= 0; --i) {
    const std::uint32_t bit = (value >> i) & 1;
    EncodeBit(coder, primary[node], secondary[node], bit);
    node = 2 * node + bit;
  }
  registers.tree_node = node;
}

// The two cells of a node's children (2n and 2n + 1) are adjacent, so one
// 32-bit load per table fetches both, and adding the two loads adds both
// pairs at once (each half stays below 4,096). The decoder reads the children
// while it decides the current bit and then only selects a half: the load
// latency leaves the chain from one bit to the next. The children are never
// the cells being updated, so reading them early reads the same values.
// Nodes are machine words so that the cells' addresses are plain scaled
// indices (the children of n lie at byte 4n).
inline std::uint32_t ChildPairSums(const ProbabilityCell* primary, const ProbabilityCell* secondary,
                                   std::uintptr_t node) {
  std::uint32_t a, b;
  std::memcpy(&a, primary + 2 * node, 4);
  std::memcpy(&b, secondary + 2 * node, 4);
  return a + b;  // low half: child 2n; high half: child 2n + 1 (little-endian)
}

#if TESSARCA_X86_64
#define TESSARCA_LITERAL_STEP_ASM 1
// One bit of a literal, written out for x86-64: the compiler otherwise keeps
// the node as a byte offset and recomputes the cells' addresses in every
// step, a third more instructions than the step needs. The same order as
// the portable step: split, the bit's mask, x then y through the masked row
// (y read after x is stored), node = 2n − mask. Normalisation stays with the
// caller.
using HalfBlock = ProbabilityCell[256];
// `pairs` holds the sums of the current node's two children (low half:
// 2n, high half: 2n + 1), one of which is the next bit's sum. With
// `kGrandchildren` the step also reads the four cells below those children
// (4n .. 4n + 3, eight bytes per table) and leaves the pair of the child it
// takes in `pairs`: the loads then have a whole bit to arrive before a split
// needs them, where reading a node's children only once the node is known
// put their latency on the path from bit to bit (measured: about 2% on
// pictures and binaries). The cells read ahead are never the ones a step
// updates before they are used. Without `kGrandchildren` (the seventh bit,
// whose grandchildren would lie past the tree) `pairs` is only read; `kLast`
// (the eighth) reads no sums.
template <bool kGrandchildren, bool kLast = false>
[[gnu::always_inline]] inline void LiteralBitStep(std::uint32_t& range, std::uint32_t& code, std::uint32_t& sum,
                                                  std::uint32_t& pairs, std::uintptr_t& node,
                                                  ProbabilityCell* primary, ProbabilityCell* secondary) {
  std::uint32_t bound, held, next_if_zero;
  std::uintptr_t cell, quad;
#define TESSARCA_LITERAL_SPLIT                      \
  "movl %[range], %[bound]\n\t"                     \
  "shrl $12, %[bound]\n\t"                          \
  "imull %[sum], %[bound]\n\t"                      \
  "movl %[code], %[held]\n\t"
#define TESSARCA_LITERAL_CHOOSE                     \
  "subl %[bound], %[range]\n\t"                     \
  "subl %[bound], %[code]\n\t"                      \
  "cmovbl %[bound], %[range]\n\t"                   \
  "cmovbl %[held], %[code]\n\t"
#define TESSARCA_LITERAL_ADAPT                      \
  "sbbq %q[bound], %q[bound]\n\t"                   \
  "leaq 2(%[table],%q[bound],2), %q[held]\n\t"      \
  "movzwl (%[p],%[node],2), %k[cell]\n\t"           \
  "movzwl (%q[held],%[cell],4), %k[cell]\n\t"       \
  "movw %w[cell], (%[p],%[node],2)\n\t"             \
  "movzwl (%[s],%[node],2), %k[cell]\n\t"           \
  "movzwl (%q[held],%[cell],4), %k[cell]\n\t"       \
  "movw %w[cell], (%[s],%[node],2)\n\t"             \
  "addq %[node], %[node]\n\t"                       \
  "subq %q[bound], %[node]"
  if constexpr (kLast) {
    __asm__(TESSARCA_LITERAL_SPLIT
            TESSARCA_LITERAL_CHOOSE
            TESSARCA_LITERAL_ADAPT
            : [range] "+r"(range), [code] "+r"(code), [node] "+r"(node),
              [bound] "=&r"(bound), [held] "=&r"(held), [cell] "=&r"(cell),
              "+m"(*reinterpret_cast<HalfBlock*>(primary)), "+m"(*reinterpret_cast<HalfBlock*>(secondary))
            : [sum] "r"(sum), [p] "r"(primary), [s] "r"(secondary),
              [table] "r"(kMaskedAdaptTable.next.data()), "m"(kMaskedAdaptTable)
            : "cc");
  } else if constexpr (kGrandchildren) {
    __asm__("movq (%[p],%[node],8), %[quad]\n\t"
            "addq (%[s],%[node],8), %[quad]\n\t"
            TESSARCA_LITERAL_SPLIT
            "movzwl %w[pairs], %[sum]\n\t"
            "shrl $16, %[pairs]\n\t"
            "movl %k[quad], %[next_if_zero]\n\t"
            "shrq $32, %[quad]\n\t"
            TESSARCA_LITERAL_CHOOSE
            "cmovbl %[pairs], %[sum]\n\t"
            "cmovbl %k[quad], %[next_if_zero]\n\t"
            "movl %[next_if_zero], %[pairs]\n\t"
            TESSARCA_LITERAL_ADAPT
            : [range] "+r"(range), [code] "+r"(code), [sum] "+r"(sum), [pairs] "+r"(pairs), [node] "+r"(node),
              [quad] "=&r"(quad), [next_if_zero] "=&r"(next_if_zero), [bound] "=&r"(bound), [held] "=&r"(held),
              [cell] "=&r"(cell),
              "+m"(*reinterpret_cast<HalfBlock*>(primary)), "+m"(*reinterpret_cast<HalfBlock*>(secondary))
            : [p] "r"(primary), [s] "r"(secondary), [table] "r"(kMaskedAdaptTable.next.data()),
              "m"(kMaskedAdaptTable)
            : "cc");
  } else {
    __asm__(TESSARCA_LITERAL_SPLIT
            "movzwl %w[pairs], %[sum]\n\t"
            "shrl $16, %[pairs]\n\t"
            TESSARCA_LITERAL_CHOOSE
            "cmovbl %[pairs], %[sum]\n\t"
            TESSARCA_LITERAL_ADAPT
            : [range] "+r"(range), [code] "+r"(code), [sum] "+r"(sum), [pairs] "+r"(pairs), [node] "+r"(node),
              [bound] "=&r"(bound), [held] "=&r"(held), [cell] "=&r"(cell),
              "+m"(*reinterpret_cast<HalfBlock*>(primary)), "+m"(*reinterpret_cast<HalfBlock*>(secondary))
            : [p] "r"(primary), [s] "r"(secondary), [table] "r"(kMaskedAdaptTable.next.data()),
              "m"(kMaskedAdaptTable)
            : "cc");
  }
  (void)next_if_zero;
  (void)quad;
}

// The eighth bit of a planar literal, which also picks the next literal's
// root sums: `next_sum` and `next_pairs` come in as those for a 0 bit and
// are replaced by `sum_if_one` and `pairs_if_one` on the same comparison.
[[gnu::always_inline]] inline void LiteralLastStepChoosing(std::uint32_t& range, std::uint32_t& code,
                                                           std::uint32_t sum, std::uintptr_t& node,
                                                           ProbabilityCell* primary, ProbabilityCell* secondary,
                                                           std::uint32_t& next_sum, std::uint32_t& next_pairs,
                                                           std::uint32_t sum_if_one, std::uint32_t pairs_if_one) {
  std::uint32_t bound, held;
  std::uintptr_t cell;
  __asm__(TESSARCA_LITERAL_SPLIT
          TESSARCA_LITERAL_CHOOSE
          "cmovbl %[sum_if_one], %[next_sum]\n\t"
          "cmovbl %[pairs_if_one], %[next_pairs]\n\t"
          TESSARCA_LITERAL_ADAPT
          : [range] "+r"(range), [code] "+r"(code), [node] "+r"(node), [next_sum] "+r"(next_sum),
            [next_pairs] "+r"(next_pairs), [bound] "=&r"(bound), [held] "=&r"(held), [cell] "=&r"(cell),
            "+m"(*reinterpret_cast<HalfBlock*>(primary)), "+m"(*reinterpret_cast<HalfBlock*>(secondary))
          : [sum] "r"(sum), [p] "r"(primary), [s] "r"(secondary), [sum_if_one] "r"(sum_if_one),
            [pairs_if_one] "r"(pairs_if_one), [table] "r"(kMaskedAdaptTable.next.data()), "m"(kMaskedAdaptTable)
          : "cc");
#undef TESSARCA_LITERAL_SPLIT
#undef TESSARCA_LITERAL_CHOOSE
#undef TESSARCA_LITERAL_ADAPT
}
#endif

// The sums that a literal's first bit starts from: cell 1 of both blocks,
// and the pairs of cells 2 and 3.
struct LiteralRoot {
  std::uint32_t sum;
  std::uint32_t pairs;
};
inline LiteralRoot LiteralRootOf(const ProbabilityCell* primary, const ProbabilityCell* secondary) {
  return {std::uint32_t{primary[1]} + secondary[1], ChildPairSums(primary, secondary, 1)};
}

#ifdef TESSARCA_LITERAL_STEP_ASM
// Bit `i` (0..7, a constant once the caller's loop is unrolled) of a
// literal's walk, between the range guard and the normalisation. With
// `choose` (the planar loop), the eighth bit also picks the next literal's
// roots (see DecodePlanarLiteral): those below the block of either byte it
// can give and `next_secondary`. Without it, the eighth bit reads no sums.
template <bool kReserved>
[[gnu::always_inline]] inline void DecodeLiteralBit(RangeDecoder& coder, int i, std::uint32_t& sum,
                                                    std::uint32_t& pairs, std::uintptr_t& node,
                                                    ProbabilityCell* primary, ProbabilityCell* secondary,
                                                    LiteralRoot* choose, const ProbabilityCell* cells,
                                                    const ProbabilityCell* next_secondary) {
  GuardRange<kReserved>(coder);
  if constexpr (kCountDecoding) ++coder.counts.bits;
  std::uint32_t range = coder.range;  // locals, as in DecodeBitSelect
  std::uint32_t code = coder.code;
  if (i < 6) {
    LiteralBitStep<true>(range, code, sum, pairs, node, primary, secondary);
  } else if (i == 6) {
    LiteralBitStep<false>(range, code, sum, pairs, node, primary, secondary);
  } else if (choose == nullptr) {
    LiteralBitStep<false, true>(range, code, sum, pairs, node, primary, secondary);
  } else {
    // node is 128 + the top seven bits: the byte is 2(node - 128) + bit.
    const ProbabilityCell* if_zero = cells + 2 * (node - 128) * kModelBlockCells;
    const LiteralRoot zero = LiteralRootOf(if_zero, next_secondary);
    const LiteralRoot one = LiteralRootOf(if_zero + kModelBlockCells, next_secondary);
    *choose = zero;
    LiteralLastStepChoosing(range, code, sum, node, primary, secondary, choose->sum, choose->pairs, one.sum,
                            one.pairs);
  }
  coder.range = range;
  coder.code = code;
  Normalise<kReserved>(coder);
}
#endif

// `kReserved`: the caller has made kInputReserve input bytes readable
// (ReserveInput), so the bit steps read without testing for the buffer's end.
//
// `table_hint`, when not null, is the table entry that the decoded byte b
// will index as table_hint[b]: once the top four bits are known, the 16
// entries it can be lie in one 64-byte span, which is fetched while the four
// remaining bits are decoded. The token loops index the position table that
// way, and a miss there would otherwise stall them.
//
// `ahead`, when not null, names a byte table entry that the decoded byte b
// selects, table[(base + step × b) mod 2^16], and receives it: both
// candidates' entries are read once seven bits are known, and the eighth
// bit's value picks one, so that a caller whose next step starts from that
// entry has it right after the byte rather than a multiplication and a
// load later.
struct ByteTableAhead {
  const std::uint8_t* table;
  std::uint32_t base;
  std::uint32_t step;
  std::uint8_t entry;
};

// `kMark`: false when the caller has marked the registers' half-blocks
// already (the token flag marks the same two).
template <bool kReserved = false, bool kMark = true>
[[gnu::always_inline]] inline std::uint8_t DecodeLiteral(RangeDecoder& coder, ContextRegisters& registers,
                                                         Models& models, const std::uint32_t* table_hint = nullptr,
                                                         ByteTableAhead* ahead = nullptr) {
  std::uint8_t entry_if_zero = 0;
  std::uint8_t entry_if_one = 0;
  if constexpr (kMark) {
    MarkContext(models.literal, registers.primary_context);
    MarkContext(models.literal, registers.secondary_context);
  }
  ProbabilityCell* primary = models.literal.cells + registers.primary_context;
  ProbabilityCell* secondary = models.literal.cells + registers.secondary_context;
  std::uintptr_t node = 1;
  std::uint32_t sum = std::uint32_t{primary[1]} + secondary[1];
#ifdef TESSARCA_LITERAL_STEP_ASM
  std::uint32_t pairs = ChildPairSums(primary, secondary, 1);
#endif
#pragma GCC unroll 8
  for (int i = 0; i < 8; ++i) {
#ifdef TESSARCA_LITERAL_STEP_ASM
    DecodeLiteralBit<kReserved>(coder, i, sum, pairs, node, primary, secondary, nullptr, nullptr, nullptr);
#else
    // The last bit has no children to read ahead.
    const std::uint32_t children = i < 7 ? ChildPairSums(primary, secondary, node) : 0;
    const DecodedBit step = DecodeBitSelect<kReserved>(coder, primary[node], secondary[node], sum,
                                                       children & 0xFFFF, children >> 16);
    node = 2 * node - step.mask;
    sum = step.next;
#endif
    if (i == 3 && table_hint != nullptr) __builtin_prefetch(table_hint + 16 * (node - 16), 1);
    if (i == 6 && ahead != nullptr) {
      // node is 128 + the top seven bits: the byte is 2(node − 128) or one more.
      const std::uint32_t key = ahead->base + ahead->step * 2 * static_cast<std::uint32_t>(node - 128);
      entry_if_zero = ahead->table[key & 0xFFFF];
      entry_if_one = ahead->table[(key + ahead->step) & 0xFFFF];
    }
  }
  if (ahead != nullptr) {
    const std::uint8_t pick = static_cast<std::uint8_t>(0 - (node & 1));
    ahead->entry = static_cast<std::uint8_t>(entry_if_zero ^ ((entry_if_zero ^ entry_if_one) & pick));
  }
  registers.tree_node = static_cast<std::uint32_t>(node);
  return static_cast<std::uint8_t>(node - 256);
}

// A literal of the planar path, where the next literal's primary context is
// this byte and its secondary one (`next_secondary`, cells of the literal
// table) is known before this one ends. `root` comes in as this literal's
// root sums and leaves as the next one's. DecodeLiteral reads a literal's
// root only once the byte before it is decoded, so every literal began with
// the loads of the new blocks on the path from bit to bit; here the last
// bit's two possible bytes have their roots read while the bit is decided,
// and its comparison picks one (as the bits within a literal pick their
// children). Those are cells 1-3 of another half-block or of the next
// secondary one; the last bit adapts a cell of 128 or above of its own two,
// so the values are those the next literal would read. The steps also fetch
// the line of cells that the walk will reach four and five bits on, once
// the bits that pick it are known.
template <bool kReserved>
[[gnu::always_inline]] inline std::uint8_t DecodePlanarLiteral(RangeDecoder& coder, ContextRegisters& registers,
                                                               Models& models, LiteralRoot& root,
                                                               const ProbabilityCell* next_secondary) {
  MarkContext(models.literal, registers.primary_context);
  MarkContext(models.literal, registers.secondary_context);
  ProbabilityCell* primary = models.literal.cells + registers.primary_context;
  ProbabilityCell* secondary = models.literal.cells + registers.secondary_context;
  std::uintptr_t node = 1;
  std::uint32_t sum = root.sum;
  std::uint32_t pairs = root.pairs;
#pragma GCC unroll 8
  for (int i = 0; i < 8; ++i) {
    // Cells 32n .. 32n + 31 are one line: the level-5 nodes below node 1,
    // the level-6 ones below node n of level 1, the level-7 ones below
    // node n of level 2.
    if (i < 3) {
      __builtin_prefetch(primary + 32 * node, 1);
      __builtin_prefetch(secondary + 32 * node, 1);
    }
#ifdef TESSARCA_LITERAL_STEP_ASM
    DecodeLiteralBit<kReserved>(coder, i, sum, pairs, node, primary, secondary, &root, models.literal.cells,
                                next_secondary);
#else
    (void)pairs;
    if (i < 7) {
      const std::uint32_t children = ChildPairSums(primary, secondary, node);
      const DecodedBit step = DecodeBitSelect<kReserved>(coder, primary[node], secondary[node], sum,
                                                         children & 0xFFFF, children >> 16);
      node = 2 * node - step.mask;
      sum = step.next;
    } else {
      const ProbabilityCell* if_zero = models.literal.cells + 2 * (node - 128) * kModelBlockCells;
      const LiteralRoot zero = LiteralRootOf(if_zero, next_secondary);
      const LiteralRoot one = LiteralRootOf(if_zero + kModelBlockCells, next_secondary);
      const DecodedBit step = DecodeBitSelect<kReserved>(coder, primary[node], secondary[node], sum, 0, 0);
      node = 2 * node - step.mask;
      const std::uint32_t mask = static_cast<std::uint32_t>(step.mask);
      root = {(one.sum & mask) | (zero.sum & ~mask), (one.pairs & mask) | (zero.pairs & ~mask)};
    }
#endif
  }
  registers.tree_node = static_cast<std::uint32_t>(node);
  return static_cast<std::uint8_t>(node - 256);
}

inline void EncodeLiteral(EncoderState& state, std::uint32_t value) {
  EncodeLiteral(state.coder, state.registers, state.models, value);
}
inline std::uint8_t DecodeLiteral(DecoderState& state) {
  return DecodeLiteral(state.coder, state.registers, state.models);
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
// The byte of that rule for the secondary context:
inline std::uint8_t PlanarSecondaryByte(const std::uint8_t* window, std::uint64_t pos, std::uint32_t distance_b,
                                        std::uint64_t row_back, std::uint64_t block_start) {
  const bool row_up = row_back != 0 && pos > block_start + row_back;
  return row_up ? window[pos - row_back] : window[pos - distance_b];
}
// The rule with the byte `distance_a` back given: the decoder's planar
// loop holds it in a register, having just decoded it.
inline void SetPlanarContextsWith(ContextRegisters& registers, const std::uint8_t* window,
                                  std::uint64_t pos, std::uint8_t byte_a_back, std::uint32_t distance_b,
                                  std::uint64_t row_back, std::uint64_t block_start) {
  registers.primary_context = PrimaryContextOf(byte_a_back);
  registers.secondary_context =
      SecondaryContextOf(PlanarSecondaryByte(window, pos, distance_b, row_back, block_start));
}
inline void SetPlanarContexts(ContextRegisters& registers, const std::uint8_t* window,
                              std::uint64_t pos, std::uint32_t distance_a,
                              std::uint32_t distance_b, std::uint64_t row_back,
                              std::uint64_t block_start) {
  SetPlanarContextsWith(registers, window, pos, window[pos - distance_a], distance_b, row_back, block_start);
}

}  // namespace tessarca
