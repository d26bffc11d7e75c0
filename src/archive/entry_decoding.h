#pragma once
// Decoding one entry of an archive: the header's checks and the lifecycle
// of the decoder's window and tables around the codec's block loop
// (DecompressBlocks). A non-solid entry decodes on its own, in a window of
// its own size and from cleared tables and models; the entries of a solid
// archive share one window, one position table and the models, obtained
// and reset at the first of them, so each must come from the run that
// wrote the first.

#include <cstdint>

#include "archive/entry_header.h"
#include "engine/byte_io.h"
#include "codec/decompressor.h"

namespace tessarca {

// The decoding state of one run. In a solid archive it carries from entry to
// entry; otherwise each entry resets what it uses.
struct DecoderRun {
  DecompressorState decompressor;
  std::uint32_t table_keys = 0;  // N the position table is sized for
  bool solid_started = false;    // the solid window exists and the models were reset
  // Smallest block size accepted from a header. Archives use 4 MiB and up;
  // tests lower it to reach block boundaries with small files.
  std::uint32_t smallest_buffer_size = 4u << 20;
};

// Decodes the entry whose header is `header` from `stream` (positioned at the
// first coded byte; `stream_length` bytes belong to the entry). Decoded bytes
// go to `output` in writes of at most kOutputChunk bytes, unless it is null.
// kDamaged also for a header that no writer stores (a size with bit 63 set,
// a slot count or block size out of range, context distances outside 1..64,
// the delta filter without 1..32 channels) and for a solid entry whose
// block size or slot count the run's window and tables cannot take;
// kOutOfMemory when they cannot be obtained.
DecodeResult DecodeEntry(DecoderRun& run, const EntryHeader& header, const ByteSource& stream,
                         std::uint64_t stream_length, const ByteSink* output);

// Returns a solid run to its start state before the archive is walked again.
// The window and the position table stay allocated with their contents.
void ResetSolidState(DecoderRun& run);

}  // namespace tessarca
