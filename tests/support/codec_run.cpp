/*
 * Round-trips files through the codec in memory. Coding passes one CompressorState, and decoding
 * one EntryDecoder, from file to file, so coded files go back in the order they were made.
 */
#include "support/codec_run.h"

#include <memory>

namespace tessarca::test {

bool CompressOne(CompressorState& state, const Bytes& file, CodedFile& coded) {
  MemoryInput input{file.data(), file.size()};
  return CompressFrom(state, MemorySource(input), file.size(), coded);
}

bool CompressFrom(CompressorState& state, const ByteSource& source, std::uint64_t size, CodedFile& coded) {
  if (!PrepareFile(state, source, size)) return false;
  // HeaderFor gets the announced `size`, not a count of the bytes `source` yielded.
  coded.header = HeaderFor(state, "", "", size);
  coded.stream.clear();
  // The sink stays in `state` after the return, so each call must bind it to its own `coded`
  // before CompressBlocks.
  state.encoder.coder.sink = MemorySink(coded.stream);
  ResetEncoderOutput(state.encoder.coder);
  CompressBlocks(state, source);
  return !state.encoder.coder.write_failed;
}

std::vector<CodedFile> CompressRun(const CompressorSettings& settings, const std::vector<Bytes>& files) {
  auto state = std::make_unique<CompressorState>();
  state->settings = settings;
  std::vector<CodedFile> out;
  for (const Bytes& file : files) {
    CodedFile coded;
    // One failure also drops the files already coded; empty `files` gives the same empty result.
    if (!CompressOne(*state, file, coded)) return {};
    out.push_back(std::move(coded));
  }
  return out;
}

std::vector<DecodedFile> DecodeRun(EntryDecoder& run, const std::vector<CodedFile>& coded) {
  std::vector<DecodedFile> out;
  for (const CodedFile& file : coded) {
    DecodedFile decoded;
    MemoryInput input{file.stream.data(), file.stream.size()};
    const ByteSink sink = MemorySink(decoded.bytes);
    // A failed status does not stop the loop, so result i belongs to coded[i].
    decoded.status = DecodeEntry(run, file.header, MemorySource(input), file.stream.size(), &sink).status;
    out.push_back(std::move(decoded));
  }
  return out;
}

std::vector<DecodedFile> DecodeRun(const std::vector<CodedFile>& coded) {
  auto run = std::make_unique<EntryDecoder>();
  run->smallest_buffer_size = 1;
  return DecodeRun(*run, coded);
}

}  // namespace tessarca::test
