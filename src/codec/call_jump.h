#pragma once
// The call/jump address transform. x86 code is full of CALL (E8) and JMP
// (E9) instructions whose 32-bit operand is a displacement from the next
// instruction; the same target called from different places gives different
// bytes. Turning each displacement into an offset from the block's start
// makes repeated targets repeat, which the match finder can use. The map is
// one-to-one on 32-bit values for every position, so any block, code or not,
// comes back exactly.

#include <cstdint>

namespace tessarca {

enum class TransformDirection { kEncode, kDecode };

// Rewrites, in place, the operand after every E8/E9 that the scan meets in
// block[0 .. n). Blocks of 4 bytes or fewer are left alone.
void CallJumpTransform(std::uint8_t* block, std::uint32_t n, TransformDirection direction);

// The decoding direction over a block that is still being decoded, into a
// copy: `out` holds block[from .. ready), the block's bytes that are final,
// and gets the operands of the opcodes the scan meets from `from` on whose
// operand lies below `ready` (all of them once `ready` is n). The block
// itself is only read. Returns the end of the bytes of `out` that are now
// final: `ready` at the block's end, otherwise where the scan stopped, at
// most four bytes short of `ready`; the next call starts there. Calls that
// cover a block in turn give what CallJumpTransform(kDecode) gives it.
// The encoding direction, in place, over a block that arrives in pieces:
// block[0 .. ready) has arrived. Rewrites the operands of the opcodes the
// scan meets from `cursor` on whose operand lies below `ready` (all of them
// once `ready` is n) and returns where the scan stopped, at most four bytes
// short of `ready` before the block's end and n at it: the bytes before it
// are final, and the next call starts there. Calls that cover a block in
// turn give what CallJumpTransform(kEncode) gives it.
std::uint32_t CallJumpEncodePart(std::uint8_t* block, std::uint32_t n, std::uint32_t cursor, std::uint32_t ready);

std::uint32_t CallJumpDecodeInto(const std::uint8_t* block, std::uint32_t n, std::uint32_t from,
                                 std::uint32_t ready, std::uint8_t* out);

}  // namespace tessarca
