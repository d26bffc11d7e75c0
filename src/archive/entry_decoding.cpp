#include "archive/entry_decoding.h"

#include <algorithm>
#include <cstring>

#include "codec/delta_filter.h"
#include "common/checksum.h"

namespace tessarca {

namespace {

constexpr std::uint32_t kMaxBufferSize = 512u << 20;

bool IsPowerOfTwo(std::uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

// Values no writer stores, and which would let decoding reach outside its
// buffers or allocate without bound.
bool HeaderUsable(const EntryHeader& h, std::uint32_t smallest_buffer_size) {
  const CodingParameters& p = h.params;
  if (h.uncompressed_size >> 63) return false;
  if (!IsPowerOfTwo(p.match_keys) || p.match_keys < 4 || p.match_keys > 256) return false;
  if (!IsPowerOfTwo(p.buffer_size) || p.buffer_size < smallest_buffer_size || p.buffer_size > kMaxBufferSize) {
    return false;
  }
  if (p.context_distance_a < 1 || p.context_distance_a > 64) return false;
  if (p.context_distance_b < 1 || p.context_distance_b > 64) return false;
  if (p.filter == BlockFilter::kDelta && (p.channels < 1 || p.channels > kDeltaChannels)) return false;
  return true;
}

bool ObtainWindow(DecompressorState& state, std::uint64_t capacity) {
  if (!state.window || state.capacity < capacity) {
    state.window.reset();
    state.window = AllocateFilledZeroed<std::uint8_t>(capacity);
    if (!state.window) {
      state.capacity = 0;
      return false;
    }
    state.capacity = capacity;
  }
  return true;
}

// A position table for N slots per bucket with every entry empty.
bool ObtainPositionTable(DecoderRun& run, std::uint32_t match_keys) {
  DecompressorState& state = run.decompressor;
  const std::uint64_t entries = PositionTableEntries(match_keys);
  if (!state.position_table || run.table_keys != match_keys) {
    state.position_table.reset();
    state.position_table = AllocateMatchTable<std::uint32_t>(entries);
    AllocateTouchLog(state.touched, static_cast<std::uint32_t>(entries / 16));
    run.table_keys = state.position_table && state.touched.entries ? match_keys : 0;
    return run.table_keys != 0;
  }
  ClearTouched(state.position_table.get(), state.touched, entries);
  return true;
}

// Passes the decoded bytes on and checksums them on the way. It takes every
// write, so that the checksum covers the whole file also after the output
// refused one.
struct CheckedOutput {
  const ByteSink* inner = nullptr;
  bool inner_failed = false;
  StreamChecksum checksum;
};

bool WriteChecked(void* context, const std::uint8_t* data, std::size_t size) {
  CheckedOutput& output = *static_cast<CheckedOutput*>(context);
  AddToChecksum(output.checksum, data, size);
  if (output.inner != nullptr && !output.inner_failed && !output.inner->write(output.inner->context, data, size)) {
    output.inner_failed = true;
  }
  return true;
}

}  // namespace

DecodeResult DecodeEntry(DecoderRun& run, const EntryHeader& h, const ByteSource& stream,
                         std::uint64_t stream_length, const ByteSink* output) {
  DecodeResult result;
  // A header that fails its own checksum is not trusted to decode with.
  const EntryRecord& record = h.record;
  if (HeaderKnownDamaged(record) || !HeaderUsable(h, run.smallest_buffer_size)) {
    result.status = DecodeStatus::kDamaged;
    return result;
  }
  DecompressorState& state = run.decompressor;
  const CodingParameters& params = h.params;
  const bool solid = h.solid != 0;
  if (solid) {
    if (!run.solid_started) {
      if (!ObtainWindow(state, params.buffer_size) || !ObtainPositionTable(run, params.match_keys)) {
        result.status = DecodeStatus::kOutOfMemory;
        return result;
      }
      state.capacity = params.buffer_size;
      ResetWindow(state);
      ResetModels(state.decoder.models);
      state.window_position = 0;
      run.solid_started = true;
    } else if (params.buffer_size > state.capacity || params.match_keys != run.table_keys) {
      // Every entry of a solid archive comes from one run with one setting.
      result.status = DecodeStatus::kDamaged;
      return result;
    }
    std::memset(state.last_byte_table, 0, sizeof state.last_byte_table);
  } else {
    // A single-block file needs no more window than its own size.
    const std::uint64_t capacity =
        std::max<std::uint64_t>(1, std::min<std::uint64_t>(params.buffer_size, h.uncompressed_size));
    run.solid_started = false;
    if (!ObtainWindow(state, capacity) || !ObtainPositionTable(run, params.match_keys)) {
      result.status = DecodeStatus::kOutOfMemory;
      return result;
    }
    state.capacity = capacity;
    ResetWindow(state);
    ForgoTouchesForLargeFile(state.touched, h.uncompressed_size);
    state.window_position = 0;
  }
  if (!HasChecksums(record)) {
    return DecompressBlocks(state, params, solid, h.uncompressed_size, stream, stream_length, output);
  }
  CheckedOutput checked;
  checked.inner = output;
  StartChecksum(checked.checksum);
  ByteSink sink;
  sink.write = WriteChecked;
  sink.context = &checked;
  result = DecompressBlocks(state, params, solid, h.uncompressed_size, stream, stream_length, &sink);
  result.write_failed = checked.inner_failed;
  if (result.status == DecodeStatus::kOk && ChecksumValue(checked.checksum) != record.content_checksum) {
    result.status = DecodeStatus::kDamaged;
  }
  return result;
}

void ResetSolidState(DecoderRun& run) {
  DecompressorState& state = run.decompressor;
  state.window_position = 0;
  ResetWindow(state);
  ResetModels(state.decoder.models);
}

}  // namespace tessarca
