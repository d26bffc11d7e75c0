#pragma once
// Runs the compressor and the entry decoder over files held in memory: one
// run of the compressor gives one header and one coded stream per file, and
// one decoder run takes them back in order.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codec/decompressor.h"
#include "archive/entry_header.h"
#include "codec/compressor.h"

namespace tessarca::test {

using Bytes = std::vector<std::uint8_t>;

struct CodedFile {
  EntryHeader header;  // entry_size, name and dir are left empty
  Bytes stream;
};

std::vector<CodedFile> CompressRun(const CompressorSettings& settings, const std::vector<Bytes>& files);

struct DecodedFile {
  DecodeStatus status = DecodeStatus::kOk;
  Bytes bytes;
};

std::vector<DecodedFile> DecodeRun(DecoderRun& run, const std::vector<CodedFile>& coded);
std::vector<DecodedFile> DecodeRun(const std::vector<CodedFile>& coded);

// Test data.
Bytes RandomBytes(std::uint32_t seed, std::size_t size);
Bytes WordText(std::uint32_t seed, std::size_t size);
Bytes CodeLike(std::uint32_t seed, std::size_t size);  // full of E8/E9 with small displacements
Bytes Bitmap24(std::uint32_t seed, std::uint32_t width, std::uint32_t height);
Bytes Wave16Stereo(std::uint32_t seed, std::uint32_t frames);

}  // namespace tessarca::test
