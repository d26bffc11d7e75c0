#include "engine/range_coder.h"

#include <cstring>

namespace tessarca {

namespace {
// What the decoder reads past the end of a coded stream.
const std::uint8_t kZeroByte[1] = {0};
}  // namespace

bool WriteCoderOutput(ByteSink sink, const std::uint8_t* data, std::size_t size) {
  return sink.write(sink.context, data, size);
}

void FlushEncoder(RangeEncoder& coder) {
  for (int i = 0; i < 5; ++i) ShiftLow(coder);
  if (coder.output_fill > 0) {
    if (!WriteCoderOutput(coder.sink, coder.output_buffer, coder.output_fill)) coder.write_failed = true;
    coder.bytes_written += coder.output_fill;
  }
}

RangeDecoder RefillDecoder(RangeDecoder coder) {
  DecoderInput& input = *coder.input;
  if (input.stream_unread == 0) {
    input.overrun = true;
    coder.next = kZeroByte;
    coder.limit = kZeroByte + 1;
    return coder;
  }
  // Whole buffers are read whatever is left of the stream; the bytes beyond
  // its end belong to the next entry and are never consumed.
  const std::size_t got = ReadFully(input.source, input.buffer, kCoderBufferSize);
  if (got < kCoderBufferSize) std::memset(input.buffer + got, 0, kCoderBufferSize - got);
  const std::uint64_t size = input.stream_unread < kCoderBufferSize ? input.stream_unread : kCoderBufferSize;
  input.stream_unread -= size;
  coder.next = input.buffer;
  coder.limit = input.buffer + size;
  return coder;
}

void StartDecoder(RangeDecoder& coder, DecoderInput& input, std::uint64_t stream_length) {
  input.stream_length = stream_length;
  input.stream_unread = stream_length;
  input.overrun = false;
  coder.input = &input;
  coder.next = nullptr;
  coder.limit = nullptr;
  coder.code = 0;
  for (int i = 0; i < 5; ++i) coder.code = (coder.code << 8) + NextInputByte(coder);
  coder.range = 0xFFFFFFFF;
}

std::uint64_t ConsumedBytes(const RangeDecoder& coder) {
  const DecoderInput& input = *coder.input;
  if (input.overrun) return input.stream_length + 1;
  return input.stream_length - input.stream_unread - static_cast<std::uint64_t>(coder.limit - coder.next);
}

}  // namespace tessarca
