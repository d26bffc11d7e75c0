#include "engine/range_coder.h"

#include <cstring>

namespace tessarca {

namespace {
// What the decoder reads past the end of a coded stream: enough zeros for a
// reserved token.
const std::uint8_t kZeroBytes[kInputReserve + 1] = {};

RangeDecoder EnterOverrun(RangeDecoder coder) {
  coder.input->overrun = true;
  coder.next = kZeroBytes;
  coder.limit = kZeroBytes + 1;
  return coder;
}

// Reads the next piece of the stream to `at`: a whole buffer, or what is
// left of the stream when that is less (the archive walk positions the file
// before every entry, so nothing relies on reading further, and a small
// entry then costs a read of its own size instead of 64 KiB). Returns the
// piece's size. Bytes a short read leaves out read as zeros (and the input
// counts as overrun), and once the stream's end is in the buffer, zeros
// follow it there.
std::uint32_t ReadStreamPiece(DecoderInput& input, std::uint8_t* at) {
  const std::uint32_t size = static_cast<std::uint32_t>(
      input.stream_unread < kCoderBufferSize ? input.stream_unread : kCoderBufferSize);
  const std::size_t got = ReadFully(input.source, at, size);
  input.stream_unread -= size;
  // A source that ends before the stream's length does (a stream cut
  // short, a size no archive could hold) is overrun at once, so that
  // decoding stops within the block instead of decoding zeros for as long
  // as the length claims.
  if (got < size) input.overrun = true;
  const std::size_t zeros_end = input.stream_unread == 0 ? size + kInputReserve : size;
  if (got < zeros_end) std::memset(at + got, 0, zeros_end - got);
  return size;
}
}  // namespace

bool WriteCoderOutput(ByteSink sink, const std::uint8_t* data, std::size_t size) {
  return sink.write(sink.context, data, size);
}

RangeEncoder ShiftLowSlow(RangeEncoder coder) {
  const std::uint32_t carry_and_top = CarryAndTop(coder.low);
  if (carry_and_top == 0xFF) {
    ++coder.pending_count;
  } else {
    const std::uint32_t carry = carry_and_top >> 8;
    if (coder.pending_count > 0) {
      EmitByte(coder, (coder.cache + carry) & 0xFF);
      for (; coder.pending_count > 1; --coder.pending_count) EmitByte(coder, (0xFF + carry) & 0xFF);
    }
    coder.cache = carry_and_top & 0xFF;
    coder.pending_count = 1;
  }
  coder.low = ShiftedLow(coder.low);
  return coder;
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
  if (input.overrun || coder.next > coder.limit || input.stream_unread == 0) return EnterOverrun(coder);
  const std::uint32_t size = ReadStreamPiece(input, input.buffer);
  coder.next = input.buffer;
  coder.limit = input.buffer + size;
  return coder;
}

RangeDecoder ReserveInputSlow(RangeDecoder coder) {
  DecoderInput& input = *coder.input;
  if (input.overrun || coder.next > coder.limit) return EnterOverrun(coder);
  // With the stream's end in the buffer, zeros already follow it.
  if (input.stream_unread == 0) return coder;
  const std::uint32_t kept = static_cast<std::uint32_t>(coder.limit - coder.next);
  if (kept > 0) std::memmove(input.buffer, coder.next, kept);
  const std::uint32_t size = ReadStreamPiece(input, input.buffer + kept);
  coder.next = input.buffer;
  coder.limit = input.buffer + kept + size;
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
  if (Overran(coder)) return input.stream_length + 1;
  return input.stream_length - input.stream_unread - static_cast<std::uint64_t>(coder.limit - coder.next);
}

}  // namespace tessarca
