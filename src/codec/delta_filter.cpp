#include "codec/delta_filter.h"

namespace tessarca {

namespace {

// Walks the elements of the range; `decode` selects subtraction or addition.
// An element cut off by the range's end is processed in its low-order bytes
// only, which is exactly what processing it whole would give them.
template <bool kDecode>
void DeltaWalk(std::uint8_t* buffer, std::uint64_t start, std::uint64_t length,
               std::uint32_t channels, std::uint32_t element_size) {
  if (channels == 0 || channels > kDeltaChannels) return;
  if (element_size == 0 || element_size > 4) return;  // stepped over unchanged
  const std::uint32_t width = element_size == 3 ? 1 : element_size;
  std::uint32_t slot[kDeltaChannels] = {};
  std::uint32_t c = 0;
  const std::uint64_t end = start + length;
  for (std::uint64_t pos = start; pos < end; pos += element_size) {
    const std::uint64_t available = end - pos;
    const std::uint32_t bytes = available < width ? static_cast<std::uint32_t>(available) : width;
    std::uint32_t value = 0;
    for (std::uint32_t k = 0; k < bytes; ++k) value |= std::uint32_t{buffer[pos + k]} << (8 * k);
    const std::uint32_t mask = width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
    std::uint32_t result;
    if constexpr (kDecode) {
      result = (value + slot[c]) & mask;
      slot[c] = result;
    } else {
      result = (value - slot[c]) & mask;
      slot[c] = value;
    }
    for (std::uint32_t k = 0; k < bytes; ++k) buffer[pos + k] = static_cast<std::uint8_t>(result >> (8 * k));
    if (++c == channels) c = 0;
  }
}

}  // namespace

void DeltaEncode(std::uint8_t* buffer, std::uint64_t start, std::uint64_t length,
                 std::uint32_t channels, std::uint32_t element_size) {
  DeltaWalk<false>(buffer, start, length, channels, element_size);
}

void DeltaDecode(std::uint8_t* buffer, std::uint64_t start, std::uint64_t length,
                 std::uint32_t channels, std::uint32_t element_size) {
  DeltaWalk<true>(buffer, start, length, channels, element_size);
}

}  // namespace tessarca
