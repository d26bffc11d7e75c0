#pragma once
// The delta filter for sampled data: each element becomes its difference
// from the previous element of the same channel. Elements of 1, 2 or 4 bytes
// are filtered whole (little-endian), elements of 3 bytes only in their first
// byte; other sizes are left alone. Every call starts from zero state, so a
// block is filtered independently of the blocks before it.

#include <cstdint>

#include "codec/coding_parameters.h"

namespace tessarca {

// Filter buffer[start .. start + length) in place. `channels` outside 1..32
// leave the bytes unchanged (no writer stores such a value with the filter).
void DeltaEncode(std::uint8_t* buffer, std::uint64_t start, std::uint64_t length,
                 std::uint32_t channels, std::uint32_t element_size);
void DeltaDecode(std::uint8_t* buffer, std::uint64_t start, std::uint64_t length,
                 std::uint32_t channels, std::uint32_t element_size);

// DeltaDecode over a block that is still being decoded, into a copy: `out`
// holds block[from .. ready), the block's final bytes, and gets them
// restored, element by element from `from` (an element's start, where the
// previous call stopped) while whole elements are final, and to `ready`
// once it is the block's end, n. `last` carries each channel's last restored
// value and `channel` the next element's channel from call to call; both
// start at zero for a block. Returns the end of the restored bytes. Calls
// that cover a block in turn give what DeltaDecode gives it.
struct DeltaCursor {
  std::uint32_t channel = 0;
  std::uint32_t last[kDeltaChannels] = {};
};
std::uint32_t DeltaDecodeInto(const std::uint8_t* block, std::uint32_t n, std::uint32_t from, std::uint32_t ready,
                              std::uint32_t channels, std::uint32_t element_size, DeltaCursor& cursor,
                              std::uint8_t* out);

}  // namespace tessarca
