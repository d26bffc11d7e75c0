/*
 * Rewrites in place the 32-bit operands after the x86 opcodes E8 and E9, turning relative targets
 * inside the block into absolute ones, and back. Calls to one target then share the same bytes.
 */
#include "lz/call_jump.h"

#include <cstring>

namespace tessarca {

namespace {

std::int32_t EncodeOperand(std::int32_t v, std::int32_t i, std::int32_t n) {
  // With n = 100 and i = 10, operands -10..89 become 0..99, and the displaced 90..99 become
  // -10..-1, so decoding can tell them apart.
  if (-i <= v && v < n - i) return v + i;
  if (0 < v && v < n) return v - n;  // would otherwise read as a converted value
  return v;
}

std::int32_t DecodeOperand(std::int32_t v, std::int32_t i, std::int32_t n) {
  if (0 <= v && v < n) return v - i;
  if (-i <= v && v < 0) return v + n;
  return v;
}

}  // namespace

void CallJumpTransform(std::uint8_t* block, std::uint32_t n, TransformDirection direction) {
  // Also keeps n - 4 below from wrapping.
  if (n <= 4) return;
  const std::int32_t size = static_cast<std::int32_t>(n);
  std::uint32_t cursor = 0;
  while (cursor < n - 4) {
    const std::uint8_t opcode = block[cursor++];
    if (opcode != 0xE8 && opcode != 0xE9) continue;
    std::uint32_t raw;
    std::memcpy(&raw, block + cursor, 4);  // little-endian hosts only
    const std::int32_t v = static_cast<std::int32_t>(raw);
    const std::int32_t i = static_cast<std::int32_t>(cursor);
    const std::int32_t result = direction == TransformDirection::kEncode ? EncodeOperand(v, i, size)
                                                                         : DecodeOperand(v, i, size);
    raw = static_cast<std::uint32_t>(result);
    std::memcpy(block + cursor, &raw, 4);
    // Skipping the operand keeps its changed bytes from being taken for opcodes, so both
    // directions stop at the same places.
    cursor += 4;
  }
}

}  // namespace tessarca
