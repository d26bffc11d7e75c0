#pragma once
// Decoding one entry of an archive: the header's checks around the codec's
// decoder (decompressor.h), and the checksums of the entry's record. A
// non-solid entry decodes on its own; the entries of a solid archive share
// the decoder's window, tables and models, so each must come from the run
// that wrote the first.

#include <cstdint>
#include <string>

#include "archive/entry_header.h"
#include "engine/byte_io.h"
#include "codec/coding_parameters.h"
#include "codec/decompressor.h"

namespace tessarca {

// What one thread decodes entries with. In a solid archive it carries from
// entry to entry; otherwise each entry resets what it uses.
struct EntryDecoder {
  DecompressorState decompressor;
  // Smallest block size accepted from a header. Archives use 4 MiB and up;
  // tests lower it to reach block boundaries with small files.
  std::uint32_t smallest_buffer_size = kSmallestBufferSize;
};

// Decodes the entry whose header is `header` from `stream` (positioned at the
// first coded byte; `stream_length` bytes belong to the entry). Decoded bytes
// go to `output` in writes of at most kOutputChunk bytes, unless it is null.
// When the header's record holds checksums, the header checksum is checked
// before decoding and the checksum of the decoded bytes after it; either
// mismatch, and a record that cannot be right, is kDamaged.
// kDamaged also for a header that no writer stores (a size with bit 63 set,
// a slot count or block size outside the limits of coding_parameters.h,
// context distances outside 1..64, the delta filter without 1..32 channels)
// and for a solid entry whose block size or slot count the decoder's window
// and tables cannot take; kOutOfMemory when they cannot be obtained.
DecodeResult DecodeEntry(EntryDecoder& decoder, const EntryHeader& header, const ByteSource& stream,
                         std::uint64_t stream_length, const ByteSink* output);

// The longest text of a link entry that is read: more than any system's
// limit for a link's target, far less than a header may claim.
inline constexpr std::uint64_t kLinkTextLimit = 64 * 1024;

// A link entry's text as it is decoded; the sink refuses what goes past
// kLinkTextLimit.
struct LinkText {
  std::string bytes;
};
ByteSink LinkTextSink(LinkText& text);

}  // namespace tessarca
