#pragma once
// Entry decoding: the mirror of the compression driver.
//
// The file is cut into the same blocks, each decoded into the same place of
// the window with the same prologue, the same planar order or token loop and
// the same table updates; each finished block has its filter undone, is
// written out, and gets the filter applied again so that the window holds what
// the compressor coded, which later blocks and (in solid archives) later
// entries take their matches and contexts from.
//
// Nothing from the archive is trusted. The header's parameters are checked
// before anything is allocated; every match source and length is bounded by
// the block and the window before a byte is placed; the range decoder never
// consumes past the entry's coded stream; and an intact entry consumes that
// stream exactly, which the caller uses to tell a damaged entry from a good
// one at no extra cost.
//
// Speed. The token loops (out of line, one per method, so each gets the
// registers to itself) test for the end of the input once per token, fetch
// the position-table line a method-0 token will read or write as soon as
// the top four bits of its literal are known, and leave the per-entry clears
// to what the entry touched: the position table through a touch log, the
// bucket counts only after method 1, the models by half-block marks. A
// small entry reads no more of the archive than its stream.

#include <cstdint>

#include "archive/entry_header.h"
#include "engine/byte_io.h"
#include "engine/coder_state.h"
#include "engine/zeroed_array.h"
#include "codec/match_finder.h"

namespace tessarca {

inline constexpr std::uint32_t kOutputChunk = 65535;  // largest single write of decoded bytes

// The decoding state of one run. In a solid archive it carries from entry to
// entry; otherwise each entry resets what it uses.
struct DecoderRun {
  DecoderState decoder;
  ZeroedArray<std::uint8_t> window;
  std::uint64_t capacity = 0;  // bytes `window` holds
  ZeroedArray<std::uint32_t> position_table;
  std::uint32_t table_keys = 0;  // N the position table is sized for
  TouchLog touched;              // position table entries written since its last clear
  std::uint32_t window_position = 0;
  bool solid_started = false;  // the solid window exists and the models were reset
  // Smallest block size accepted from a header. Archives use 4 MiB and up;
  // tests lower it to reach block boundaries with small files.
  std::uint32_t smallest_buffer_size = 4u << 20;
  std::uint16_t bucket_count[kHashCount];
  std::uint8_t last_byte_table[kHashCount];
  std::uint8_t ring_position[kHashCount];  // slot that took the bucket's latest position
  bool buckets_used = true;  // bucket_count or ring_position may be nonzero (method 1 ran since their clear)
};

enum class DecodeStatus {
  kOk,
  kDamaged,      // a header field out of range, an impossible token, or the wrong stream length
  kOutOfMemory,  // the window or the tables could not be obtained
};

struct DecodeResult {
  DecodeStatus status = DecodeStatus::kOk;
  std::uint64_t consumed = 0;  // coded bytes the decoder consumed
  bool write_failed = false;   // the output sink refused a write; decoding went on
};

// Decodes the entry whose header is `header` from `stream` (positioned at the
// first coded byte; `stream_length` bytes belong to the entry). Decoded bytes
// go to `output` in writes of at most kOutputChunk bytes, unless it is null.
DecodeResult DecodeEntry(DecoderRun& run, const EntryHeader& header, const ByteSource& stream,
                         std::uint64_t stream_length, const ByteSink* output);

// Returns a solid run to its start state before the archive is walked again.
// The window and the position table stay allocated with their contents.
void ResetSolidState(DecoderRun& run);

}  // namespace tessarca
