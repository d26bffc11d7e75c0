/*
 * Decodes one entry's stream once its header is not known to be damaged and its coding parameters
 * are in range. The decompressor state is prepared before the blocks are decoded, and a failure at
 * either step is returned as the status. The link text sink can serve as the output, gathering the
 * bytes in memory.
 */
#include "archive/entry_decoding.h"

namespace tessarca {

namespace {

// Subtracting 1 flips the lowest set bit and those below it: 8 & 7 is 0, but 12 & 11 is 8. Zero
// would pass that test, so it is ruled out first.
bool IsPowerOfTwo(std::uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

// Values no writer stores, and which would let decoding reach outside its
// buffers or allocate without bound.
bool HeaderUsable(const EntryHeader& h, std::uint32_t smallest_buffer_size) {
  const CodingParameters& p = h.params;
  if (h.uncompressed_size >> 63) return false;
  if (!IsPowerOfTwo(p.match_keys) || p.match_keys < kFewestMatchKeys || p.match_keys > kMostMatchKeys) return false;
  if (!IsPowerOfTwo(p.buffer_size) || p.buffer_size < smallest_buffer_size || p.buffer_size > kLargestBufferSize) {
    return false;
  }
  if (p.context_distance_a < 1 || p.context_distance_a > kLargestContextDistance) return false;
  if (p.context_distance_b < 1 || p.context_distance_b > kLargestContextDistance) return false;
  // The channel count matters only to the delta filter; with another filter any value passes.
  if (p.filter == BlockFilter::kDelta && (p.channels < 1 || p.channels > kDeltaChannels)) return false;
  return true;
}

}  // namespace

// The sink keeps a pointer to `text`, which must outlive it.
ByteSink LinkTextSink(LinkText& text) {
  ByteSink sink;
  sink.context = &text;
  sink.write = [](void* context, const std::uint8_t* data, std::size_t size) {
    std::string& bytes = static_cast<LinkText*>(context)->bytes;
    // Comparing with the room left avoids overflow in a sum. A piece too large is refused whole,
    // leaving the text unchanged.
    if (size > kLinkTextLimit - bytes.size()) return false;
    bytes.append(reinterpret_cast<const char*>(data), size);
    return true;
  };
  return sink;
}

DecodeResult DecodeEntry(EntryDecoder& decoder, const EntryHeader& h, const ByteSource& stream,
                         std::uint64_t stream_length, const ByteSink* output) {
  DecodeResult result;
  // A header that fails its own checksum is not trusted to decode with.
  const EntryRecord& record = h.record;
  if (HeaderKnownDamaged(record) || !HeaderUsable(h, decoder.smallest_buffer_size)) {
    result.status = DecodeStatus::kDamaged;
    return result;
  }
  DecompressorState& state = decoder.decompressor;
  const bool solid = h.solid != 0;
  result.status = PrepareDecoding(state, h.params, solid, h.uncompressed_size);
  if (result.status != DecodeStatus::kOk) return result;
  const bool checked = HasChecksums(record);
  result = DecompressBlocks(state, h.params, solid, h.uncompressed_size, stream, stream_length, output, checked);
  // An earlier failure keeps its own status. The output has already received its bytes when a
  // mismatch shows, so the caller must heed the status.
  if (checked && result.status == DecodeStatus::kOk && result.content_checksum != record.content_checksum) {
    result.status = DecodeStatus::kDamaged;
  }
  return result;
}

}  // namespace tessarca
