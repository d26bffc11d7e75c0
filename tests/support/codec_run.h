#pragma once
// Runs the compressor and the entry decoder over files held in memory: one
// run of the compressor gives one header and one coded stream per file, and
// one decoder run takes them back in order.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/add.h"
#include "archive/entry_decoding.h"
#include "archive/entry_header.h"
#include "codec/compressor.h"
#include "support/data.h"

namespace tessarca::test {

struct CodedFile {
  EntryHeader header;  // entry_size, name and dir are left empty
  Bytes stream;
};

// Codes `file` as the next file of the run that `state` holds, replacing
// what `coded` held. The state keeps its buffers from call to call, as a run
// does from file to file. False when the file could not be prepared or its
// stream not written.
bool CompressOne(CompressorState& state, const Bytes& file, CodedFile& coded);
// The same for a file of `size` bytes read from `source`, which may yield
// fewer.
bool CompressFrom(CompressorState& state, const ByteSource& source, std::uint64_t size, CodedFile& coded);

// A fresh run with `settings` over `files`; empty when one of them fails.
std::vector<CodedFile> CompressRun(const CompressorSettings& settings, const std::vector<Bytes>& files);

struct DecodedFile {
  DecodeStatus status = DecodeStatus::kOk;
  Bytes bytes;
};

std::vector<DecodedFile> DecodeRun(EntryDecoder& run, const std::vector<CodedFile>& coded);
std::vector<DecodedFile> DecodeRun(const std::vector<CodedFile>& coded);

}  // namespace tessarca::test
