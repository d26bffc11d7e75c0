#pragma once
// The binary range coder.
//
// Every bit of the format is coded against the sum of two probability cells
// (each in units of 1/2048, so the pair is in units of 1/4096). The interval
// [Low, Low + Range) is split at bound = (Range >> 12) × (x + y): the lower
// part belongs to a 1 bit, the upper part to a 0 bit. After the split both
// cells adapt through `kAdaptTable`, x first and then y read again, so a bit
// coded with both references on one cell moves that cell two steps.
//
// Normalisation makes at most one shift per bit, and only when Range fell
// below 0xFFFFFF; the decoder follows the same rule, so it is part of the
// stream format. The encoder keeps the low end in 32 bits with the carry out
// of them above, and holds back one byte (`cache`) and a run of 0xFF bytes
// (`pending_count` counts both) until a carry can no longer reach them. A
// stream is exactly as long as the number of ShiftLow calls: one per
// normalisation plus five from the flush; the decoder consumes five bytes at
// start and one per normalisation, so an intact stream is consumed to its
// last byte.
//
// Range guard: a long run of improbable bits could shrink Range below 4096,
// where Range >> 12 is 0 and encoder and decoder would part ways silently.
// Before each split, a Range below 4096 is normalised until it is at least
// 2^24 on both sides. Streams that never reach that state are unchanged.
//
// Speed. The split, the interval update and the adaptation are branch-free:
// the bit selects Range, Low/Code (and, in the decoder's tree walks, the next
// node's sum) through conditional moves on one comparison, and indexes the
// adaptation pair, because coded bits are as hard to predict as the data.
// GCC turns the plain ternaries into branches, so the moves are written out
// for x86 (SelectIfBelow3, SelectIfSet2, SplitIfBelow) with a mask form
// elsewhere. What remains per bit is a chain of one shift, one
// multiplication, one comparison and one conditional move; the decoder
// reads the children's cells a bit ahead so that no load sits on it.
//
// The decoder tests for the end of its input once per token, not per byte
// (ReserveInput, below): the test per byte was a branch and two live
// pointers in every bit step, and with it GCC spilled the coder to the
// stack. The coder structs are small and plain so that the drivers copy them
// into locals for their loops and the compiler keeps Range, Low/Code and the
// buffer cursor in registers; the rare paths (a full output buffer, a held
// run of 0xFF bytes, a refill, the end of the coded stream) are out of line
// and take and return values, so the locals' addresses never escape.
//
// Measured with bench/perf_coder on a 3 MiB picture: literal decoding
// 21 -> 31 MB/s, encoding 33 -> 35 MB/s.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/adapt_table.h"
#include "engine/byte_io.h"
#include "platform/machine.h"

namespace tessarca {

inline constexpr std::uint32_t kCoderBufferSize = 65536;
inline constexpr std::uint32_t kNormaliseBelow = 0xFFFFFF;
inline constexpr std::uint32_t kRangeGuard = 4096;
inline constexpr std::uint32_t kRangeTop = 1u << 24;

// At most four bytes per bit (the range guard's three shifts and one
// normalisation) and at most 41 bits per token (flag, eight literal or slot
// bits, 24 length bits), with room to spare.
inline constexpr std::uint32_t kInputReserve = 256;
// The input buffer: one read of kCoderBufferSize bytes after up to
// kInputReserve bytes kept from the previous read, then zeros for reading
// past a stream's end.
inline constexpr std::uint32_t kInputBufferSize = kCoderBufferSize + 2 * kInputReserve;

struct RangeEncoder {
  // Low end of the interval in bits 0..31, and in bit 32 the carry out of
  // them (0 or 1) that the next ShiftLow adds to the held bytes. One 64-bit
  // addition per bit keeps both, where a separate carry word took a compare
  // and an add-with-carry.
  std::uint64_t low = 0;
  std::uint32_t range = 0xFFFFFFFF;
  std::uint32_t cache = 0;          // the byte held back for a possible carry
  std::uint32_t pending_count = 1;  // `cache` plus the 0xFF bytes behind it
  std::uint32_t output_fill = 0;    // bytes in `output_buffer`, 0..65,535
  std::uint8_t* output_buffer = nullptr;  // kCoderBufferSize bytes, owned elsewhere
  std::uint64_t bytes_written = 0;  // bytes handed to the sink for this entry
  bool write_failed = false;        // a sink write failed since the last reset
  ByteSink sink;
};

// The decoder's input side that the bit steps never touch: the buffer, the
// source and what is left of the entry's coded stream.
struct DecoderInput {
  std::uint8_t* buffer = nullptr;  // kInputBufferSize bytes, owned elsewhere
  ByteSource source;
  std::uint64_t stream_length = 0;  // bytes of the entry's coded stream
  std::uint64_t stream_unread = 0;  // stream bytes not yet in the buffer window
  bool overrun = false;  // the decoder wanted a byte beyond the coded stream
};

// What a decoder did, counted only in benchmark builds (configured with
// TESSARCA_COUNT_BITS), so that decoding time can be stated per coded bit and
// per token; in other builds nothing increments these.
#ifdef TESSARCA_COUNT_BITS
inline constexpr bool kCountDecoding = true;
#else
inline constexpr bool kCountDecoding = false;
#endif
struct DecodeCounts {
  std::uint64_t bits = 0;     // coded bits decoded
  std::uint64_t tokens = 0;   // LZ tokens, literal or match
  std::uint64_t matches = 0;  // LZ tokens that were matches
};

struct RangeDecoder {
  std::uint32_t code = 0;
  std::uint32_t range = 0xFFFFFFFF;
  // Unconsumed input: [next, limit) of the buffer, cut at the stream's end
  // (limit − next is the input buffer's remaining count). `next` passes
  // `limit` only when a reserved step read past the stream's end.
  const std::uint8_t* next = nullptr;
  const std::uint8_t* limit = nullptr;
  DecoderInput* input = nullptr;
  DecodeCounts counts;  // benchmark builds only; carried across entries
};

// Owns the buffer of a coder: 65,536 bytes of output, or the input buffer
// with its reserve (see the decoder below).
struct CoderBuffer {
  std::unique_ptr<std::uint8_t[]> bytes{new std::uint8_t[kInputBufferSize]()};
};

// The conditional moves below are written out for x86 with GCC-style
// assembly; elsewhere, or in the portable build (platform/machine.h), they
// are masks.
//
// When a < b: a_out = a_in, b_out = b_in, c_out = c_in (three conditional
// moves on one comparison); otherwise the outputs keep their values. Coded
// bits are as hard to predict as the data, so a branch here is mispredicted
// about as often as not, and GCC makes branches of the plain ternaries.
[[gnu::always_inline]] inline void SelectIfBelow3(std::uint32_t a, std::uint32_t b, std::uint32_t& a_out,
                                                  std::uint32_t a_in, std::uint32_t& b_out,
                                                  std::uint32_t b_in, std::uint32_t& c_out,
                                                  std::uint32_t c_in) {
#if TESSARCA_X86
  __asm__("cmpl %[b], %[a]\n\t"
          "cmovbl %[a_in], %[a_out]\n\t"
          "cmovbl %[b_in], %[b_out]\n\t"
          "cmovbl %[c_in], %[c_out]"
          : [a_out] "+r"(a_out), [b_out] "+r"(b_out), [c_out] "+r"(c_out)
          : [a] "r"(a), [b] "r"(b), [a_in] "r"(a_in), [b_in] "r"(b_in), [c_in] "r"(c_in)
          : "cc");
#else
  const std::uint32_t mask = 0u - static_cast<std::uint32_t>(a < b);
  a_out = (a_in & mask) | (a_out & ~mask);
  b_out = (b_in & mask) | (b_out & ~mask);
  c_out = (c_in & mask) | (c_out & ~mask);
#endif
}

// The decoder's split of the interval by `sum` (x + y), with the bit taken
// from the borrow of code − bound: after a 1 bit (code < bound) range =
// bound, code keeps its value and next = next_if_one; after a 0 bit range
// and code drop by bound and next keeps its value (the caller presets it for
// a 0 bit). Returns the bit as a mask: 0 or all ones, which indexes
// MaskedAdaptRow and steps a tree node (2n − mask) without a conversion.
[[gnu::always_inline]] inline std::uintptr_t SplitToMask(std::uint32_t& range, std::uint32_t& code,
                                                         std::uint32_t sum, std::uint32_t& next,
                                                         std::uint32_t next_if_one) {
#if TESSARCA_X86
  std::uint32_t bound;
  std::uintptr_t held;  // code before the subtraction, then the mask
  __asm__("movl %[range], %[bound]\n\t"
          "shrl $12, %[bound]\n\t"
          "imull %[sum], %[bound]\n\t"
          "movl %[code], %k[held]\n\t"
          "subl %[bound], %[range]\n\t"
          "subl %[bound], %[code]\n\t"
          "cmovbl %[bound], %[range]\n\t"
          "cmovbl %k[held], %[code]\n\t"
          "cmovbl %[next_if_one], %[next]\n\t"
          "sbb %[held], %[held]"
          : [range] "+r"(range), [code] "+r"(code), [next] "+r"(next), [bound] "=&r"(bound),
            [held] "=&r"(held)
          : [sum] "r"(sum), [next_if_one] "rm"(next_if_one)
          : "cc");
  return held;
#else
  const std::uint32_t bound = (range >> 12) * sum;
  const std::uint32_t bit = code < bound;
  std::uint32_t rest = range - bound;
  std::uint32_t lowered = code - bound;
  SelectIfBelow3(code, bound, rest, bound, lowered, code, next, next_if_one);
  range = rest;
  code = lowered;
  return std::uintptr_t{0} - bit;
#endif
}

// --- encoder ---------------------------------------------------------------

// Starts a stream: the interval is the whole 32-bit range, nothing is held.
// The output buffer and `bytes_written` are left alone; the caller clears them
// before it writes the entry header.
inline void StartEncoder(RangeEncoder& coder) {
  coder.pending_count = 1;
  coder.range = 0xFFFFFFFF;
  coder.cache = 0;
  coder.low = 0;
}

// Empties the output buffer and the byte count before a new entry.
inline void ResetEncoderOutput(RangeEncoder& coder) {
  coder.output_fill = 0;
  coder.bytes_written = 0;
  coder.write_failed = false;
}

// Writes `size` bytes of the buffer to the sink. Out of line: once per 64 KiB.
[[gnu::noinline]] bool WriteCoderOutput(ByteSink sink, const std::uint8_t* data,
                                        std::size_t size);

inline void EmitByte(RangeEncoder& coder, std::uint32_t byte) {
  coder.output_buffer[coder.output_fill++] = static_cast<std::uint8_t>(byte);
  if (coder.output_fill == kCoderBufferSize) [[unlikely]] {
    if (!WriteCoderOutput(coder.sink, coder.output_buffer, kCoderBufferSize)) coder.write_failed = true;
    coder.bytes_written += kCoderBufferSize;
    coder.output_fill = 0;
  }
}

// The general ShiftLow: a held run of 0xFF bytes, a byte that joins the run,
// or a full output buffer. Takes and returns the coder by value (see above).
[[gnu::noinline]] RangeEncoder ShiftLowSlow(RangeEncoder coder);

// Bits 24..32 of `low`: the carry above the top byte.
inline std::uint32_t CarryAndTop(std::uint64_t low) { return static_cast<std::uint32_t>(low >> 24); }
// `low` after its top byte and carry have left it.
inline std::uint64_t ShiftedLow(std::uint64_t low) {
  return std::uint64_t{static_cast<std::uint32_t>(low) << 8};
}

// Moves the top byte of `low` towards the output. The common case, nothing
// held but `cache` and no byte joining a run of 0xFF, stays in line.
inline void ShiftLow(RangeEncoder& coder) {
  const std::uint32_t carry_and_top = CarryAndTop(coder.low);  // 0xFF: a top byte of 0xFF, no carry
  if (coder.pending_count == 1 && carry_and_top != 0xFF && coder.output_fill + 1 < kCoderBufferSize) [[likely]] {
    coder.output_buffer[coder.output_fill++] = static_cast<std::uint8_t>(coder.cache + (carry_and_top >> 8));
    coder.cache = carry_and_top & 0xFF;
    coder.low = ShiftedLow(coder.low);
  } else {
    coder = ShiftLowSlow(coder);
  }
}

// When `bit` is not 0: a_out = a_in and b_out = b_in; otherwise both keep
// their values. As SelectIfBelow3, for the encoder, which knows its bit.
[[gnu::always_inline]] inline void SelectIfSet2(std::uint32_t bit, std::uint32_t& a_out, std::uint32_t a_in,
                                                std::uint32_t& b_out, std::uint32_t b_in) {
#if TESSARCA_X86
  __asm__("testl %[bit], %[bit]\n\t"
          "cmovnel %[a_in], %[a_out]\n\t"
          "cmovnel %[b_in], %[b_out]"
          : [a_out] "+r"(a_out), [b_out] "+r"(b_out)
          : [bit] "r"(bit), [a_in] "r"(a_in), [b_in] "r"(b_in)
          : "cc");
#else
  const std::uint32_t mask = 0u - static_cast<std::uint32_t>(bit != 0);
  a_out = (a_in & mask) | (a_out & ~mask);
  b_out = (b_in & mask) | (b_out & ~mask);
#endif
}

// The range guard and the normalisation of an encoder step, around the split.
[[gnu::always_inline]] inline void GuardEncoderRange(RangeEncoder& coder) {
  if (coder.range < kRangeGuard) [[unlikely]] {
    do {
      coder.range <<= 8;
      ShiftLow(coder);
    } while (coder.range < kRangeTop);
  }
}
[[gnu::always_inline]] inline void NormaliseEncoder(RangeEncoder& coder) {
  if (coder.range < kNormaliseBelow) {
    coder.range <<= 8;
    ShiftLow(coder);
  }
}

// Codes one bit against the cell pair and adapts both cells.
[[gnu::always_inline]] inline void EncodeBit(RangeEncoder& coder, ProbabilityCell& x,
                                             ProbabilityCell& y, std::uint32_t bit) {
  GuardEncoderRange(coder);
  const std::uint32_t bound = (coder.range >> 12) * (std::uint32_t{x} + y);
  // A 0 bit takes the upper part: low moves up by bound, range shrinks by it.
  std::uint32_t range = coder.range - bound;
  std::uint32_t added = bound;
  SelectIfSet2(bit, range, bound, added, 0);
  coder.low += added;
  coder.range = range;
  x = kAdaptTable.next[x].after[bit];
  y = kAdaptTable.next[y].after[bit];  // read again: x and y may be one cell
  NormaliseEncoder(coder);
}

// Ends the stream: five ShiftLow calls settle every byte that carries
// information, then the rest of the buffer is written. `output_fill` stays.
void FlushEncoder(RangeEncoder& coder);

// --- decoder ---------------------------------------------------------------
//
// Input comes in two ways. Checked: every byte read tests for the end of the
// buffer (NextInputByte). Reserved: the token loops call ReserveInput once
// per token, which guarantees kInputReserve readable bytes ahead of `next`
// (stream bytes, or zeros past the stream's end), and the bit steps of that
// token read without a test. One test per token instead of one per byte is
// what keeps the bit steps short enough for the compiler to hold the whole
// coder in registers. Zeros past the end are exactly what the checked path
// yields there; reading them is an overrun, which `Overran` reports.

// Brings the next piece of the coded stream into view: reads the next
// 65,536-byte buffer, or, past the stream's end, records the overrun and
// yields zero bytes. Takes and returns the coder by value (see above).
[[gnu::noinline]] RangeDecoder RefillDecoder(RangeDecoder coder);

// Makes kInputReserve bytes readable after `next` without changing what has
// been consumed: keeps the unconsumed bytes and reads the next buffer behind
// them. Records an overrun when a reserved step read past the stream's end.
[[gnu::noinline]] RangeDecoder ReserveInputSlow(RangeDecoder coder);

// Returns false once the decoder has overrun the stream (see Overran); the
// loops stop there. One comparison while input is plentiful.
inline bool ReserveInput(RangeDecoder& coder) {
  if (coder.limit - coder.next < static_cast<std::ptrdiff_t>(kInputReserve)) [[unlikely]] {
    coder = ReserveInputSlow(coder);
    return !coder.input->overrun;
  }
  return true;
}

// Returns the next byte of the coded stream; past its end, 0.
template <bool kReserved = false>
inline std::uint32_t NextInputByte(RangeDecoder& coder) {
  if constexpr (!kReserved) {
    if (coder.next >= coder.limit) [[unlikely]] coder = RefillDecoder(coder);
  }
  return *coder.next++;
}

// Primes the decoder from a coded stream of `stream_length` bytes that
// `input->source` delivers.
void StartDecoder(RangeDecoder& coder, DecoderInput& input, std::uint64_t stream_length);

// The range guard and the normalisation of a decoder step, around the split.
template <bool kReserved>
[[gnu::always_inline]] inline void GuardRange(RangeDecoder& coder) {
  if (coder.range < kRangeGuard) [[unlikely]] {
    do {
      coder.range <<= 8;
      coder.code = (coder.code << 8) | NextInputByte<kReserved>(coder);
    } while (coder.range < kRangeTop);
  }
}
template <bool kReserved>
[[gnu::always_inline]] inline void Normalise(RangeDecoder& coder) {
  if (coder.range < kNormaliseBelow) {
    coder.range <<= 8;
    coder.code = (coder.code << 8) | NextInputByte<kReserved>(coder);
  }
}

// One decoded bit as a mask (0 or all ones), and a value chosen by it:
// `next` is `if_one` after a 1 bit and `if_zero` after a 0.
struct DecodedBit {
  std::uintptr_t mask;
  std::uint32_t next;
};

// Decodes one bit with the cell pair and picks `if_zero` or `if_one` by it
// with the same comparison, so that a caller walking a tree has the next
// node's sum one instruction after the bit is known. `sum` is x + y, read by
// the caller (which may have read it ahead).
template <bool kReserved = false>
[[gnu::always_inline]] inline DecodedBit DecodeBitSelect(RangeDecoder& coder, ProbabilityCell& x,
                                                         ProbabilityCell& y, std::uint32_t sum,
                                                         std::uint32_t if_zero, std::uint32_t if_one) {
  GuardRange<kReserved>(coder);
  if constexpr (kCountDecoding) ++coder.counts.bits;
  std::uint32_t next = if_zero;
  // The split works on locals, not on the coder's fields: an asm operand
  // naming a field takes the struct's address, and then GCC keeps the whole
  // coder in memory (its code stored to the stack at every bit) instead of
  // splitting it into registers.
  std::uint32_t range = coder.range;
  std::uint32_t code = coder.code;
  const std::uintptr_t mask = SplitToMask(range, code, sum, next, if_one);
  coder.range = range;
  coder.code = code;
  const std::uint16_t* adapt = MaskedAdaptRow(mask);
  x = adapt[2 * std::uintptr_t{x}];
  y = adapt[2 * std::uintptr_t{y}];  // read again: x and y may be one cell
  Normalise<kReserved>(coder);
  return {mask, next};
}

template <bool kReserved = false>
[[gnu::always_inline]] inline std::uint32_t DecodeBitWithSum(RangeDecoder& coder, ProbabilityCell& x,
                                                             ProbabilityCell& y, std::uint32_t sum) {
  return static_cast<std::uint32_t>(DecodeBitSelect<kReserved>(coder, x, y, sum, 0, 0).mask & 1);
}

// Decodes one bit with the cell pair, adapting the cells as the encoder did.
template <bool kReserved = false>
[[gnu::always_inline]] inline std::uint32_t DecodeBit(RangeDecoder& coder, ProbabilityCell& x,
                                                      ProbabilityCell& y) {
  return DecodeBitWithSum<kReserved>(coder, x, y, std::uint32_t{x} + y);
}

// Bytes of the coded stream consumed so far, and whether the decoder wanted
// more than the stream holds.
std::uint64_t ConsumedBytes(const RangeDecoder& coder);
inline bool Overran(const RangeDecoder& coder) { return coder.input->overrun || coder.next > coder.limit; }

}  // namespace tessarca
