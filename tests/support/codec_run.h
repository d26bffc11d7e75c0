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
#include "support/data.h"

namespace tessarca::test {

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

}  // namespace tessarca::test
