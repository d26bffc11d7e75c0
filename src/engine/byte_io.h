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
  // A source that can read ahead beside its reader also has these two; the
  // reader decides what to fetch, the source how. `fetch` starts reading
  // the next `size` bytes into `data` and returns true, or returns false
  // having read nothing (the reader then reads them itself). While a fetch
  // runs, only `await` may be called: it waits until more than `have` bytes
  // of the fetch are in and returns how many are, all `size` of them once
  // the source yields no more (zeros stand for what it did not yield), and
  // sets `yielded` to the bytes the source gave. The fetch is over when
  // `await` returns `size`.
  bool (*fetch)(void* context, std::uint8_t* data, std::size_t size) = nullptr;
  std::size_t (*await)(void* context, std::size_t have, std::size_t& yielded) = nullptr;
};

// Waits until the fetch of `size` bytes that `source` runs is over; returns
// the bytes the source yielded for it.
std::size_t AwaitFetch(const ByteSource& source, std::size_t size);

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
