#include "codec/delta_filter.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace tessarca {

namespace {

// Decoding walks the elements in order, each slot holding its channel's
// last restored value. An element cut off by the range's end is processed
// in its low-order bytes only, which is exactly what processing it whole
// would give them.
void DecodeWalk(std::uint8_t* buffer, std::uint64_t start, std::uint64_t length, std::uint32_t channels,
                std::uint32_t element_size) {
  if (channels == 0 || channels > kDeltaChannels) return;
  if (element_size == 0 || element_size > 4) return;  // stepped over unchanged
  const std::uint32_t width = element_size == 3 ? 1 : element_size;
  std::uint32_t slot[kDeltaChannels] = {};
  std::uint32_t c = 0;
  const std::uint64_t end = start + length;
  for (std::uint64_t pos = start; pos < end; pos += element_size) {
    const std::uint64_t available = end - pos;
    const std::uint32_t bytes = available < width ? static_cast<std::uint32_t>(available) : width;
    std::uint32_t value = 0;
    for (std::uint32_t k = 0; k < bytes; ++k) value |= std::uint32_t{buffer[pos + k]} << (8 * k);
    const std::uint32_t mask = width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
    const std::uint32_t result = (value + slot[c]) & mask;
    slot[c] = result;
    for (std::uint32_t k = 0; k < bytes; ++k) buffer[pos + k] = static_cast<std::uint8_t>(result >> (8 * k));
    if (++c == channels) c = 0;
  }
}

// Elements first .. last - 1 of `base`, kStep bytes apart, each less the
// element `back` bytes before it, from the last down: each takes the value
// before it while that is still unchanged, so the loop carries nothing from
// one element to the next. Packed elements go 32 bytes at a time, both
// operands loaded before the result is stored: the compiler cannot see
// that this is safe when `back` is below 32, as it is for every image.
template <typename Element, std::uint32_t kStep>
void SubtractEarlier(std::uint8_t* base, std::uint64_t first, std::uint64_t last, std::uint64_t back) {
  std::uint64_t i = last;
  if constexpr (kStep == sizeof(Element)) {
    constexpr std::uint64_t kLanes = 32 / sizeof(Element);
    for (; i - first >= kLanes; i -= kLanes) {
      std::uint8_t* at = base + (i - kLanes) * kStep;
      Element value[kLanes];
      Element earlier[kLanes];
      std::memcpy(value, at, sizeof value);  // little-endian hosts only
      std::memcpy(earlier, at - back, sizeof earlier);
      for (std::uint64_t k = 0; k < kLanes; ++k) value[k] = static_cast<Element>(value[k] - earlier[k]);
      std::memcpy(at, value, sizeof value);
    }
  }
  for (; i-- > first;) {
    std::uint8_t* at = base + i * kStep;
    Element value;
    Element earlier;
    std::memcpy(&value, at, sizeof value);  // little-endian hosts only
    std::memcpy(&earlier, at - back, sizeof earlier);
    value = static_cast<Element>(value - earlier);
    std::memcpy(at, &value, sizeof value);
  }
}

// `count` whole elements of `in` restored into `out`, carrying the
// channels' last values in `cursor`. Once the first element of each channel
// is out, the earlier element of a channel is the one `channels` back in
// `out`; one or two channels (mono and stereo sound, the common case) keep
// it in registers instead, which takes the store-to-load latency off each
// element. Was a byte loop per element: 5% of decoding a WAVE file.
template <typename Element>
void RestoreElements(const std::uint8_t* in, std::uint8_t* out, std::uint32_t count, std::uint32_t channels,
                     DeltaCursor& cursor) {
  const auto load = [](const std::uint8_t* at) {
    Element value;
    std::memcpy(&value, at, sizeof value);  // little-endian hosts only
    return value;
  };
  const auto store = [](std::uint8_t* at, Element value) { std::memcpy(at, &value, sizeof value); };
  constexpr std::uint32_t kSize = sizeof(Element);
  std::uint32_t k = 0;
  std::uint32_t c = cursor.channel;
  if (channels <= 2) {
    // Slots in channel order from the next element's channel on.
    Element first = static_cast<Element>(cursor.last[c]);
    Element second = static_cast<Element>(cursor.last[channels == 2 ? c ^ 1 : c]);
    if (channels == 1) {
      for (; k < count; ++k) {
        first = static_cast<Element>(first + load(in + k * kSize));
        store(out + k * kSize, first);
      }
    } else {
      for (; k + 2 <= count; k += 2) {
        first = static_cast<Element>(first + load(in + k * kSize));
        second = static_cast<Element>(second + load(in + (k + 1) * kSize));
        store(out + k * kSize, first);
        store(out + (k + 1) * kSize, second);
      }
      if (k < count) {
        first = static_cast<Element>(first + load(in + k * kSize));
        store(out + k * kSize, first);
        ++k;
        std::swap(first, second);
        c ^= 1;
      }
      cursor.last[c ^ 1] = second;
    }
    cursor.last[c] = first;
    cursor.channel = c;
    return;
  }
  for (; k < count && k < channels; ++k) {
    const auto result = static_cast<Element>(load(in + k * kSize) + cursor.last[c]);
    store(out + k * kSize, result);
    if (++c == channels) c = 0;
  }
  for (; k < count; ++k) {
    store(out + k * kSize, static_cast<Element>(load(in + k * kSize) + load(out + (k - channels) * kSize)));
    if (++c == channels) c = 0;
  }
  // The last element of each channel, for the next call.
  std::uint32_t back = c;
  for (std::uint32_t j = 1; j <= channels && j <= count; ++j) {
    back = back == 0 ? channels - 1 : back - 1;
    cursor.last[back] = load(out + (count - j) * kSize);
  }
  cursor.channel = c;
}

}  // namespace

// The same as the walk, from the end back: an element cut off by the range's
// end first, in its low-order bytes, from the whole element before it; then
// every whole element after the first `channels`, which keep their values.
void DeltaEncode(std::uint8_t* buffer, std::uint64_t start, std::uint64_t length,
                 std::uint32_t channels, std::uint32_t element_size) {
  if (channels == 0 || channels > kDeltaChannels) return;
  if (element_size == 0 || element_size > 4 || length == 0) return;
  const std::uint32_t width = element_size == 3 ? 1 : element_size;
  const std::uint64_t back = std::uint64_t{channels} * element_size;
  std::uint8_t* base = buffer + start;
  std::uint64_t whole = (length + element_size - 1) / element_size;  // elements, the last maybe cut off
  const std::uint64_t last_at = (whole - 1) * element_size;
  if (length - last_at < width) {
    const auto bytes = static_cast<std::uint32_t>(length - last_at);
    std::uint32_t value = 0;
    for (std::uint32_t k = 0; k < bytes; ++k) value |= std::uint32_t{base[last_at + k]} << (8 * k);
    std::uint32_t earlier = 0;
    if (whole - 1 >= channels) {
      for (std::uint32_t k = 0; k < width; ++k) earlier |= std::uint32_t{base[last_at - back + k]} << (8 * k);
    }
    const std::uint32_t result = value - earlier;
    for (std::uint32_t k = 0; k < bytes; ++k) base[last_at + k] = static_cast<std::uint8_t>(result >> (8 * k));
    --whole;
  }
  if (whole <= channels) return;
  switch (element_size) {
    case 1: SubtractEarlier<std::uint8_t, 1>(base, channels, whole, back); break;
    case 2: SubtractEarlier<std::uint16_t, 2>(base, channels, whole, back); break;
    case 3: SubtractEarlier<std::uint8_t, 3>(base, channels, whole, back); break;
    default: SubtractEarlier<std::uint32_t, 4>(base, channels, whole, back); break;
  }
}

std::uint32_t DeltaDecodeInto(const std::uint8_t* block, std::uint32_t n, std::uint32_t from, std::uint32_t ready,
                              std::uint32_t channels, std::uint32_t element_size, DeltaCursor& cursor,
                              std::uint8_t* out) {
  if (channels == 0 || channels > kDeltaChannels) return ready;
  if (element_size == 0 || element_size > 4) return ready;
  const std::uint32_t width = element_size == 3 ? 1 : element_size;
  const std::uint32_t mask = width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
  std::uint32_t pos = from;
  if (width == element_size && ready > from) {
    // Whole elements of 1, 2 or 4 bytes, the bulk of every call.
    const std::uint32_t shift = element_size == 4 ? 2 : element_size - 1;
    const std::uint32_t count = (ready - from) >> shift;
    switch (element_size) {
      case 1: RestoreElements<std::uint8_t>(block + from, out, count, channels, cursor); break;
      case 2: RestoreElements<std::uint16_t>(block + from, out, count, channels, cursor); break;
      default: RestoreElements<std::uint32_t>(block + from, out, count, channels, cursor); break;
    }
    pos += count << shift;
  }
  // Before the block's end only whole elements are taken; at its end, the
  // low-order bytes of one cut off.
  const std::uint32_t whole_end = ready == n ? ready : ready - std::min(ready, element_size - 1);
  for (; pos < whole_end; pos += element_size) {
    const std::uint32_t bytes = std::min(width, ready - pos);
    std::uint32_t value = 0;
    for (std::uint32_t k = 0; k < bytes; ++k) value |= std::uint32_t{block[pos + k]} << (8 * k);
    const std::uint32_t result = (value + cursor.last[cursor.channel]) & mask;
    cursor.last[cursor.channel] = result;
    for (std::uint32_t k = 0; k < bytes; ++k) out[pos - from + k] = static_cast<std::uint8_t>(result >> (8 * k));
    if (++cursor.channel == channels) cursor.channel = 0;
  }
  return ready == n ? n : pos;
}

void DeltaDecode(std::uint8_t* buffer, std::uint64_t start, std::uint64_t length,
                 std::uint32_t channels, std::uint32_t element_size) {
  DecodeWalk(buffer, start, length, channels, element_size);
}

}  // namespace tessarca
