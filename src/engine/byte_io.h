#pragma once
// The two ends that coded bytes flow through. The coder calls them once per
// 65,536-byte buffer, never per bit, so an indirect call costs nothing here;
// the archive passes its files, tests pass memory.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tessarca {

struct ByteSink {
  // Writes all `size` bytes; returns false when they could not all be written.
  bool (*write)(void* context, const std::uint8_t* data, std::size_t size) = nullptr;
  void* context = nullptr;
};

struct ByteSource {
  // Reads up to `size` bytes; returns how many were read (0 at the end or on error).
  std::size_t (*read)(void* context, std::uint8_t* data, std::size_t size) = nullptr;
  // Goes back to the first byte; returns false when it could not.
  bool (*rewind)(void* context) = nullptr;
  void* context = nullptr;
};

// Reads until `size` bytes have arrived or the source yields no more; returns
// the count.
std::size_t ReadFully(const ByteSource& source, std::uint8_t* data, std::size_t size);

// A sink that appends to a vector.
ByteSink MemorySink(std::vector<std::uint8_t>& bytes);

// A source over bytes in memory; `cursor` is the read position it advances.
struct MemoryInput {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t cursor = 0;
};
ByteSource MemorySource(MemoryInput& input);

}  // namespace tessarca
