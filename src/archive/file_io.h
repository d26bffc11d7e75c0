#pragma once
// Open files as the coder's byte ends.

#include "engine/byte_io.h"
#include "platform/platform.h"

namespace tessarca {

// Reads from the file's current position; rewinding seeks to offset 0.
ByteSource FileSource(FileHandle& file);

// Writes at the file's current position; a short or failed write reports false.
ByteSink FileSink(FileHandle& file);

}  // namespace tessarca
