#include "codec/call_jump.h"

#include <algorithm>
#include <cstring>

#include "platform/machine.h"
#if TESSARCA_SSE2
#include <emmintrin.h>
#endif

namespace tessarca {

namespace {

std::int32_t EncodeOperand(std::int32_t v, std::int32_t i, std::int32_t n) {
  if (-i <= v && v < n - i) return v + i;
  if (0 < v && v < n) return v - n;  // would otherwise read as a converted value
  return v;
}

std::int32_t DecodeOperand(std::int32_t v, std::int32_t i, std::int32_t n) {
  if (0 <= v && v < n) return v - i;
  if (-i <= v && v < 0) return v + n;
  return v;
}

// The scan looks at every byte of most blocks and finds few opcodes outside
// code, so it skips many bytes at a time: masking the low bit makes E9 read
// as E8. With SSE2, sixteen bytes are compared at once. Without it, eight:
// the classic zero-byte test flags the bytes equal to E8, of which only the
// lowest flag is exact (a borrow can raise false ones above it), and only
// the lowest is used.
constexpr std::uint64_t kEveryByte(std::uint8_t b) { return 0x0101010101010101ull * b; }

std::uint32_t NextOpcodeCandidate(const std::uint8_t* block, std::uint32_t cursor, std::uint32_t scan_end) {
#if TESSARCA_SSE2
  const __m128i low_bit_off = _mm_set1_epi8(static_cast<char>(0xFE));
  const __m128i opcode = _mm_set1_epi8(static_cast<char>(0xE8));
  while (cursor + 16 <= scan_end) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + cursor));
    const int hits = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(x, low_bit_off), opcode));
    if (hits != 0) return cursor + static_cast<std::uint32_t>(__builtin_ctz(static_cast<unsigned>(hits)));
    cursor += 16;
  }
#endif
  while (cursor + 8 <= scan_end) {
    std::uint64_t x;
    std::memcpy(&x, block + cursor, 8);
    const std::uint64_t v = (x & kEveryByte(0xFE)) ^ kEveryByte(0xE8);
    const std::uint64_t zero = (v - kEveryByte(0x01)) & ~v & kEveryByte(0x80);
    if (zero != 0) return cursor + (static_cast<std::uint32_t>(__builtin_ctzll(zero)) >> 3);  // little-endian
    cursor += 8;
  }
  return cursor;
}

}  // namespace

void CallJumpTransform(std::uint8_t* block, std::uint32_t n, TransformDirection direction) {
  if (n <= 4) return;
  const std::int32_t size = static_cast<std::int32_t>(n);
  const std::uint32_t scan_end = n - 4;  // opcodes are looked for below this offset
  std::uint32_t cursor = 0;
  while (cursor < scan_end) {
    cursor = NextOpcodeCandidate(block, cursor, scan_end);
    if (cursor >= scan_end) break;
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
    cursor += 4;
  }
}

std::uint32_t CallJumpEncodePart(std::uint8_t* block, std::uint32_t n, std::uint32_t cursor, std::uint32_t ready) {
  if (n <= 4) return ready;
  const std::uint32_t scan_end = n - 4;
  const std::uint32_t limit = ready == n ? scan_end : std::min(scan_end, ready >= 4 ? ready - 4 : 0);
  const std::int32_t size = static_cast<std::int32_t>(n);
  while (cursor < limit) {
    cursor = NextOpcodeCandidate(block, cursor, limit);
    if (cursor >= limit) break;
    const std::uint8_t opcode = block[cursor++];
    if (opcode != 0xE8 && opcode != 0xE9) continue;
    std::uint32_t raw;
    std::memcpy(&raw, block + cursor, 4);
    raw = static_cast<std::uint32_t>(
        EncodeOperand(static_cast<std::int32_t>(raw), static_cast<std::int32_t>(cursor), size));
    std::memcpy(block + cursor, &raw, 4);
    cursor += 4;
  }
  return ready == n ? n : std::min(cursor, ready);
}

std::uint32_t CallJumpDecodeInto(const std::uint8_t* block, std::uint32_t n, std::uint32_t from,
                                 std::uint32_t ready, std::uint8_t* out) {
  if (n <= 4) return ready;
  const std::uint32_t scan_end = n - 4;
  // Before the block's end, an opcode is examined only once its operand is final.
  const std::uint32_t limit = ready == n ? scan_end : std::min(scan_end, ready >= 4 ? ready - 4 : 0);
  const std::int32_t size = static_cast<std::int32_t>(n);
  std::uint32_t cursor = from;
  while (cursor < limit) {
    cursor = NextOpcodeCandidate(block, cursor, limit);
    if (cursor >= limit) break;
    const std::uint8_t opcode = block[cursor++];
    if (opcode != 0xE8 && opcode != 0xE9) continue;
    std::uint32_t raw;
    std::memcpy(&raw, block + cursor, 4);
    raw = static_cast<std::uint32_t>(
        DecodeOperand(static_cast<std::int32_t>(raw), static_cast<std::int32_t>(cursor), size));
    std::memcpy(out + (cursor - from), &raw, 4);
    cursor += 4;
  }
  return ready == n ? n : std::max(from, std::min(cursor, ready));
}

}  // namespace tessarca
