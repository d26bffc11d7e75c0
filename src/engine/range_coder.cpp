#include "engine/range_coder.h"

#include <cstring>

namespace tessarca {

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

void RefillCoderInput(ByteSource source, std::uint8_t* buffer) {
  const std::size_t got = ReadFully(source, buffer, kCoderBufferSize);
  if (got < kCoderBufferSize) std::memset(buffer + got, 0, kCoderBufferSize - got);
}

void StartDecoder(RangeDecoder& coder, std::uint64_t stream_length) {
  coder.input_remaining = 0;
  coder.code = 0;
  coder.stream_available = stream_length;
  coder.overrun = false;
  for (int i = 0; i < 5; ++i) coder.code = (coder.code << 8) + NextInputByte(coder);
  coder.range = 0xFFFFFFFF;
}

}  // namespace tessarca
