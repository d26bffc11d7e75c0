#pragma once
// How one file is coded: every choice the decoder must know besides the
// file's size. The run's switches give the block size, the slot count and
// the method; classification gives the rest from the file's first bytes.
// The compressor reads this struct, the entry header stores it field by
// field in this order, and the decoder reads it back from there, so a
// parameter reaches the coder and the decoder in the same place.
//
// Stored values are read by rules, not as a closed set: an archive may hold
// any byte in a field, and the decoder reads it as the compressor would
// have coded it (a filter other than 1 is the call/jump transform, a method
// other than 1 the single-candidate tokens, a `hash_order` other than 2 a
// three-byte hash). The decoder checks the fields that could take it outside
// its buffers before it uses them.

#include <cstdint>

namespace tessarca {

// The limits of the run's share of the parameters: every writer stays
// within them, and a reader refuses a header outside them, since the window
// and the tables are sized from these fields.
inline constexpr std::uint32_t kSmallestBufferSize = 4u << 20;   // -b1
inline constexpr std::uint32_t kLargestBufferSize = 512u << 20;  // -b8
inline constexpr std::uint32_t kDefaultBufferSize = 16u << 20;   // -b3
inline constexpr std::uint32_t kFewestMatchKeys = 4;             // -c1
inline constexpr std::uint32_t kMostMatchKeys = 256;             // -c7
inline constexpr std::uint32_t kDefaultMatchKeys = 16;           // -c3

// The limits of what classification sets: the context distances reach at
// most this far back (the planar channel stride included), and the delta
// filter takes 1..kDeltaChannels interleaved channels.
inline constexpr std::uint32_t kLargestContextDistance = 64;
inline constexpr std::uint32_t kDeltaChannels = 32;

// Every block starts with this many plain literals, coded before any
// context register is set; none of them is inserted into the match tables.
inline constexpr std::uint32_t kBlockPrologue = 64;

// The filter every block passes through before it is coded. Only kDelta is
// the delta filter; every other stored value, kExecutable included, is the
// call/jump transform. kExecutable is written for an executable signature.
enum class BlockFilter : std::uint8_t {
  kCallJump = 0,
  kDelta = 1,
  kExecutable = 2,
};

struct CodingParameters {
  BlockFilter filter = BlockFilter::kCallJump;
  // The delta filter's layout: elements of `element_size` bytes (1..4 are
  // filtered) in `channels` interleaved channels (1..kDeltaChannels). Only format rules
  // set these two and `row_width`, so a file that no rule touches carries
  // the previous file's values; a run starts them at 0, 0 and 1.
  std::uint8_t channels = 0;
  std::uint8_t element_size = 0;
  std::uint8_t lz_enabled = 1;  // 0: after the prologue, planar literals instead of tokens
  // 2: the context hash takes two bytes; any other value three. From 3 on,
  // a token's secondary context is the first byte of the latest token under
  // the same hash instead of the byte `context_distance_b` back.
  std::uint8_t hash_order = 3;
  std::uint16_t match_keys = kDefaultMatchKeys;    // N: slots per bucket, a power of two 4..256
  std::uint32_t buffer_size = kDefaultBufferSize;  // block and window bytes, a power of two
  std::uint8_t context_distance_a = 1;    // back to the primary context byte; the planar channel stride
  std::uint8_t context_distance_b = 2;    // back to the secondary context byte
  std::uint32_t row_width = 1;            // pixels per image row, for three-byte pixels in planar order
  std::uint16_t method = 0;               // 1: tokens name a slot; any other value: a first byte
};

}  // namespace tessarca
