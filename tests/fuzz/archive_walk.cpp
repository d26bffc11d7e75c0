// The archive walk and the decoding of every entry it finds, over an
// archive made of the fuzzer's bytes: what `x` and `t` do with an archive
// from anywhere, without the files. Entries decode in archive order with
// one decoding run, solid or not; a damaged solid entry ends the walk, as
// it ends extraction. The sanitizers watch for reads and writes outside a
// buffer; the harness itself checks what every intact entry promises: its
// stored size in bytes, the content checksum of its record, and the same bytes again when the archive is walked
// a second time after the solid state's reset.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive_walk.h"
#include "archive/entry_decoding.h"
#include "archive/file_io.h"
#include "common/checksum.h"

namespace {

using namespace tessarca;

// The archive lives in memory and is opened by its path, as `x` opens one:
// a file descriptor's path is the same in every process, which keeps runs
// of the same seed the same.
int archive_fd = -1;
std::string archive_path;

struct WalkedEntry {
  DecodeStatus status;
  std::vector<std::uint8_t> bytes;
};

// With `stream`, the archive is read as standard input is: once, front to
// back, through the walk's window of held bytes.
std::vector<WalkedEntry> WalkAndDecode(EntryDecoder& run, bool stream = false) {
  std::vector<WalkedEntry> walked;
  ArchiveWalk walk;
  if (!OpenArchiveWalk(walk, archive_path)) std::abort();
  if (stream) {
    walk.from_stream = true;
    walk.stream.file = walk.archive;
    walk.archive = FileHandle{};
    walk.archive_size = ~std::uint64_t{0};
  }
  while (ReadNextEntry(walk) == WalkStatus::kEntry) {
    const EntryHeader& h = walk.header;
    WalkedEntry entry;
    const ByteSink sink = MemorySink(entry.bytes);
    entry.status = DecodeEntry(run, h, EntryStreamSource(walk, walk.entry_start, h), h.entry_size - h.header_length,
                               &sink)
                       .status;
    if (entry.status == DecodeStatus::kOk && HasChecksums(h.record) &&
        ChecksumOf(entry.bytes.data(), entry.bytes.size()) != h.record.content_checksum) {
      std::fprintf(stderr, "intact entry %zu does not have the checksum its record holds\n", walked.size());
      std::abort();
    }
    if (entry.status == DecodeStatus::kOk && entry.bytes.size() != h.uncompressed_size) {
      std::fprintf(stderr, "intact entry %zu decoded to %zu bytes, its header says %llu\n", walked.size(),
                   entry.bytes.size(), static_cast<unsigned long long>(h.uncompressed_size));
      std::abort();
    }
    walked.push_back(std::move(entry));
    if (h.solid != 0 && walked.back().status != DecodeStatus::kOk) break;
    AdvanceWalk(walk);
  }
  CloseArchiveWalk(walk);
  return walked;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  archive_fd = memfd_create("archive", 0);
  if (archive_fd < 0) std::abort();
  archive_path = "/proc/self/fd/" + std::to_string(archive_fd);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (ftruncate(archive_fd, 0) != 0 || pwrite(archive_fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();

  auto run = std::make_unique<EntryDecoder>();
  // Archives use blocks of 4 MiB and up; small ones let a few kilobytes of
  // input cross block boundaries.
  run->smallest_buffer_size = 1;
  const std::vector<WalkedEntry> first = WalkAndDecode(*run);
  ResetSolidState(run->decompressor);
  const std::vector<WalkedEntry> second = WalkAndDecode(*run);
  // Read as a stream, every entry that decodes intact still keeps what its
  // header and record promise (checked in the walk).
  ResetSolidState(run->decompressor);
  WalkAndDecode(*run, true);
  // The second walk may find table entries that the first left behind, so
  // a damaged entry may decode there; an intact one must decode the same.
  for (std::size_t k = 0; k < first.size() && k < second.size(); ++k) {
    if (first[k].status != DecodeStatus::kOk) continue;
    if (second[k].status != DecodeStatus::kOk || second[k].bytes != first[k].bytes) {
      std::fprintf(stderr, "entry %zu decodes differently on the second walk\n", k);
      std::abort();
    }
  }
  return 0;
}
