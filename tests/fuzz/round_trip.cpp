// Compression and decoding of files and switches chosen by the fuzzer
// (round_trip_case.h says how): every file must come back byte for byte,
// as an intact entry whose checksums the decoder checked; a file that
// shrank while it was read comes back as the bytes it yielded and zeros up
// to its size. One compressor run and
// one decoding run go through the files in turn, as `a` and `x` go through
// an archive's entries, so solid runs carry their state from file to file
// on both sides.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "archive/add.h"
#include "archive/entry_decoding.h"
#include "archive/entry_header.h"
#include "codec/compressor.h"
#include "round_trip_case.h"

using namespace tessarca;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::RoundTripCase round_trip = fuzz::ReadRoundTripCase(data, size);
  auto compressor = std::make_unique<CompressorState>();
  compressor->settings = round_trip.settings;
  auto decoder = std::make_unique<EntryDecoder>();
  decoder->smallest_buffer_size = round_trip.settings.buffer_size;
  for (std::size_t k = 0; k < round_trip.files.size(); ++k) {
    const fuzz::Bytes& file = round_trip.files[k];
    const std::size_t yielded = fuzz::YieldedBytes(round_trip, file);
    MemoryInput input{file.data(), yielded};
    const ByteSource source = MemorySource(input);
    if (!PrepareFile(*compressor, source, file.size())) std::abort();
    EntryHeader written = HeaderFor(*compressor, "", "", file.size());
    PlaceRecord(written, kRecordChecksums);
    fuzz::Bytes stream;
    compressor->encoder.coder.sink = MemorySink(stream);
    ResetEncoderOutput(compressor->encoder.coder);
    CompressBlocks(*compressor, source);
    // The header with both checksums as the reader finds it in an archive.
    written.record.content_checksum = compressor->content_checksum;
    SealEntryHeader(written);
    const fuzz::Bytes stored = SerializeEntryHeader(written);
    EntryHeader header;
    if (ParseEntryHeader(stored.data(), stored.size(), header) != HeaderStatus::kOk || !HasChecksums(header.record) ||
        !header.record.header_intact) {
      std::abort();
    }
    if (compressor->input_short != (yielded < file.size())) {
      std::fprintf(stderr, "file %zu yielded %zu of %zu bytes, but the compressor %s\n", k, yielded, file.size(),
                   compressor->input_short ? "says it ended early" : "did not see it end early");
      std::abort();
    }
    fuzz::Bytes expected(file.begin(), file.begin() + yielded);
    expected.resize(file.size(), 0);

    fuzz::Bytes decoded;
    MemoryInput coded{stream.data(), stream.size()};
    const ByteSink sink = MemorySink(decoded);
    const DecodeResult result = DecodeEntry(*decoder, header, MemorySource(coded), stream.size(), &sink);
    if (result.status != DecodeStatus::kOk || decoded != expected) {
      std::fprintf(stderr, "file %zu of %zu bytes: status %d, %zu bytes decoded%s\n", k, file.size(),
                   static_cast<int>(result.status), decoded.size(), decoded == expected ? "" : ", not the same");
      std::abort();
    }
  }
  return 0;
}
