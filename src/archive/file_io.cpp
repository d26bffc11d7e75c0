#include "archive/file_io.h"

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

}  // namespace tessarca
