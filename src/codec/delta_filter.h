#pragma once
// The delta filter for sampled data: each element becomes its difference
// from the previous element of the same channel. Elements of 1, 2 or 4 bytes
// are filtered whole (little-endian), elements of 3 bytes only in their first
// byte; other sizes are left alone. Every call starts from zero state, so a
// block is filtered independently of the blocks before it.

#include <cstdint>

namespace tessarca {

inline constexpr std::uint32_t kDeltaChannels = 32;

// Filter buffer[start .. start + length) in place. `channels` outside 1..32
// leave the bytes unchanged (no writer stores such a value with the filter).
void DeltaEncode(std::uint8_t* buffer, std::uint64_t start, std::uint64_t length,
                 std::uint32_t channels, std::uint32_t element_size);
void DeltaDecode(std::uint8_t* buffer, std::uint64_t start, std::uint64_t length,
                 std::uint32_t channels, std::uint32_t element_size);

}  // namespace tessarca
