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

}  // namespace tessarca
