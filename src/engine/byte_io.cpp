/*
 * Loops over partial reads and fetches until a size is reached, and builds ends over memory whose
 * context points at the caller's object, which must outlive them.
 */
#include "engine/byte_io.h"

#include <algorithm>
#include <cstring>

namespace tessarca {

std::size_t ReadFully(const ByteSource& source, std::uint8_t* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const std::size_t got = source.read(source.context, data + done, size - done);
    if (got == 0) break;
    done += got;
  }
  return done;
}

std::size_t AwaitFetch(const ByteSource& source, std::size_t size) {
  std::size_t yielded = 0;
  // Each count goes back in as `have`: for 100 bytes, 0 may give 40, then 40 gives 100. Size 0
  // never calls `await`.
  for (std::size_t have = 0; have < size;) have = source.await(source.context, have, yielded);
  return yielded;
}

ByteSink MemorySink(std::vector<std::uint8_t>& bytes) {
  ByteSink sink;
  sink.context = &bytes;
  sink.write = [](void* context, const std::uint8_t* data, std::size_t size) {
    auto& out = *static_cast<std::vector<std::uint8_t>*>(context);
    out.insert(out.end(), data, data + size);
    return true;
  };
  return sink;
}

ByteSource MemorySource(MemoryInput& input) {
  ByteSource source;
  source.context = &input;
  source.read = [](void* context, std::uint8_t* data, std::size_t size) {
    auto& in = *static_cast<MemoryInput*>(context);
    // Needs cursor <= size, or the subtraction wraps; with size 10 and cursor 8, a request for 5
    // gets 2, the next 0.
    const std::size_t count = std::min(size, in.size - in.cursor);
    if (count > 0) std::memcpy(data, in.data + in.cursor, count);
    in.cursor += count;
    return count;
  };
  source.rewind = [](void* context) {
    static_cast<MemoryInput*>(context)->cursor = 0;
    return true;
  };
  return source;
}

}  // namespace tessarca
