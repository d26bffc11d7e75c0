#include "archive/file_io.h"

#include <new>

namespace tessarca {

ByteSource FileSource(FileHandle& file) {
  ByteSource source;
  source.context = &file;
  source.read = [](void* context, std::uint8_t* data, std::size_t size) -> std::size_t {
    const std::int64_t got = ReadBytes(*static_cast<FileHandle*>(context), data, size);
    return got > 0 ? static_cast<std::size_t>(got) : 0;
  };
  source.rewind = [](void* context) { return SeekTo(*static_cast<FileHandle*>(context), 0); };
  return source;
}

ByteSink FileSink(FileHandle& file) {
  ByteSink sink;
  sink.context = &file;
  sink.write = [](void* context, const std::uint8_t* data, std::size_t size) {
    return WriteBytes(*static_cast<FileHandle*>(context), data, size);
  };
  return sink;
}

ByteSource CountedSource(CountedInput& input) {
  ByteSource source;
  source.context = &input;
  source.read = [](void* context, std::uint8_t* data, std::size_t size) -> std::size_t {
    auto& in = *static_cast<CountedInput*>(context);
    CountRest(in);
    if (in.rewind_due) {
      in.rewind_due = false;
      if (!SeekTo(in.file, 0)) return 0;
    }
    const std::int64_t got = ReadBytes(in.file, data, size);
    if (got <= 0) return 0;
    if (in.counting) in.uncounted = static_cast<std::uint64_t>(got);
    return static_cast<std::size_t>(got);
  };
  source.rewind = [](void* context) {
    auto& in = *static_cast<CountedInput*>(context);
    in.rewind_due = true;
    return IsOpen(in.file);
  };
  return source;
}

void CountRest(CountedInput& input) {
  if (input.counter != nullptr && input.uncounted != 0) input.counter->fetch_add(input.uncounted);
  input.uncounted = 0;
}

ByteSink MemoryOutputSink(MemoryOutput& output) {
  ByteSink sink;
  sink.context = &output;
  sink.write = [](void* context, const std::uint8_t* data, std::size_t size) {
    auto& out = *static_cast<MemoryOutput*>(context);
    try {
      out.bytes.insert(out.bytes.end(), data, data + size);
    } catch (const std::bad_alloc&) {
      return false;
    }
    if (out.counter != nullptr) out.counter->fetch_add(size);
    return true;
  };
  return sink;
}

ByteSink CountedSink(CountedOutput& output) {
  ByteSink sink;
  sink.context = &output;
  sink.write = [](void* context, const std::uint8_t* data, std::size_t size) {
    auto& out = *static_cast<CountedOutput*>(context);
    if (out.counter != nullptr) out.counter->fetch_add(size);
    return out.inner == nullptr || out.inner->write(out.inner->context, data, size);
  };
  return sink;
}

}  // namespace tessarca
