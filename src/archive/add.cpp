#include "archive/add.h"

#include <atomic>
#include <cinttypes>
#include <csignal>
#include <cstdio>

#include "archive/entry_header.h"
#include "archive/extract.h"
#include "archive/file_io.h"
#include "frontend/paths.h"
#include "platform/platform.h"

namespace tessarca {

namespace {

// A signal handler cannot be handed any context, so the one entry that the
// process may be writing is recorded here for it.
struct InterruptRecord {
  FileHandle archive;
  std::uint64_t entry_start = 0;
  volatile std::sig_atomic_t writing = 0;
};
InterruptRecord g_interrupt;

void OnInterrupt(int signal_number) {
  if (g_interrupt.writing) TruncateFile(g_interrupt.archive, g_interrupt.entry_start);
  ExitImmediately(128 + signal_number);
}

void BeginEntry(const FileHandle& archive, std::uint64_t entry_start) {
  g_interrupt.archive = archive;
  g_interrupt.entry_start = entry_start;
  // The handler must never see `writing` set before the entry it describes.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_interrupt.writing = 1;
}

void EndEntry() { g_interrupt.writing = 0; }

// Opens the archive for appending, creating it on the first call of a run.
// An archive that existed before the run must be non-solid, and only a
// non-solid run may append to it.
AddStatus OpenArchive(AddSession& session, FileHandle& archive) {
  archive = OpenForWriting(session.archive_path);
  if (!IsOpen(archive)) {
    archive = CreateForReadWrite(session.archive_path);
    if (!IsOpen(archive)) {
      std::printf("Error: cannot open Output file %s\n", session.archive_path.c_str());
      return AddStatus::kFatal;
    }
    session.archive_open = true;
    return AddStatus::kAdded;
  }
  if (session.archive_open) return AddStatus::kAdded;
  CloseFile(archive);
  FileHandle reader = OpenForReading(session.archive_path);
  if (!IsOpen(reader)) {
    std::printf("Error: cannot open Archive file %s\n", session.archive_path.c_str());
    return AddStatus::kFatal;
  }
  // The first entry's solid byte; an archive too short to hold one counts as
  // non-solid.
  std::uint8_t first[9] = {};
  SeekTo(reader, 0);
  const std::int64_t got = ReadBytes(reader, first, sizeof first);
  CloseFile(reader);
  const std::uint8_t solid_byte = got >= 9 ? first[8] : 0;
  if (solid_byte != 0 || session.compressor->settings.solid) {
    std::printf("Not implemented in Solid mode ! ");
    return AddStatus::kFatal;
  }
  archive = OpenForWriting(session.archive_path);
  if (!IsOpen(archive)) {
    std::printf("Error: cannot open Output file %s\n", session.archive_path.c_str());
    return AddStatus::kFatal;
  }
  session.archive_open = true;
  return AddStatus::kAdded;
}

}  // namespace

void StartAddSession(AddSession& session, const std::string& archive_path,
                     const CompressorSettings& settings, bool verbose, bool recurse) {
  session.compressor->settings = settings;
  session.archive_path = archive_path;
  session.verbose = verbose;
  session.recurse = recurse;
}

void GuardAddRunAgainstInterrupts() { InstallInterruptHandler(OnInterrupt); }

AddStatus CompressFile(AddSession& session, std::string& path, std::string entry_name,
                       std::string entry_dir) {
  CompressorState& compressor = *session.compressor;
  if (session.recurse) {
    CollapseSeparators(entry_name);
    CollapseSeparators(entry_dir);
  }
  // Readers of the format hold each stored text in 260 bytes.
  if (entry_name.size() > kMaxStoredText || entry_dir.size() > kMaxStoredText) {
    std::printf("Error: path too long %s\n", path.c_str());
    return AddStatus::kInputUnreadable;
  }
  // Extraction refuses a stored path that climbs out of the destination
  // (a pattern such as "../data/*"), so such an entry could never be
  // restored: it is not written, and the run reports the file as not added.
  if (!StaysInside(entry_dir + entry_name)) {
    std::printf("Error: unsafe path %s\n", path.c_str());
    return AddStatus::kInputUnreadable;
  }
  FileHandle input = OpenForReading(path);
  if (!IsOpen(input)) {
    std::printf("Error: cannot open Input file %s\n", path.c_str());
    return AddStatus::kInputUnreadable;
  }
  FileHandle archive;
  if (OpenArchive(session, archive) == AddStatus::kFatal) {
    CloseFile(input);
    return AddStatus::kFatal;
  }
  const std::uint64_t entry_start = LookUpPath(session.archive_path).size;
  SeekTo(archive, entry_start);
  const std::uint64_t uncompressed_size = LookUpPath(path).size;

  const ByteSource source = FileSource(input);
  if (!PrepareFile(compressor, source, uncompressed_size)) {
    CloseFile(input);
    CloseFile(archive);
    return AddStatus::kFatal;  // the tables could not be obtained
  }
  CollapseSeparators(path);
  if (session.verbose) std::printf("compress.. %s ", path.c_str());

  const FileParameters& params = compressor.params;
  EntryHeader header;
  header.solid = compressor.settings.solid ? 1 : 0;
  header.name = entry_name;
  header.dir = entry_dir;
  header.uncompressed_size = uncompressed_size;
  header.filter = params.filter;
  header.channels = params.channels;
  header.element_size = params.element_size;
  header.lz_enabled = params.lz_enabled;
  header.hash_order = params.hash_order;
  header.match_keys = static_cast<std::uint16_t>(compressor.settings.match_keys);
  header.buffer_size = compressor.settings.buffer_size;
  header.context_distance_a = params.context_distance_a;
  header.context_distance_b = params.context_distance_b;
  header.row_width = params.row_width;
  header.method = static_cast<std::uint16_t>(compressor.settings.method);

  BeginEntry(archive, entry_start);
  const std::vector<std::uint8_t> header_bytes = SerializeEntryHeader(header);
  bool written = WriteBytes(archive, header_bytes.data(), header_bytes.size());
  RangeEncoder& coder = compressor.encoder.coder;
  coder.sink = FileSink(archive);
  ResetEncoderOutput(coder);
  if (written) {
    CompressBlocks(compressor, source);
    written = !coder.write_failed;
  }
  const std::uint64_t entry_size = header_bytes.size() + coder.bytes_written;
  if (written) {
    std::uint8_t size_bytes[8];
    for (int i = 0; i < 8; ++i) size_bytes[i] = static_cast<std::uint8_t>(entry_size >> (8 * i));
    written = SeekTo(archive, entry_start) && WriteBytes(archive, size_bytes, sizeof size_bytes);
  }
  if (!written) TruncateFile(archive, entry_start);
  EndEntry();
  CloseFile(input);
  CloseFile(archive);
  // Nothing is printed while the entry is open: a write to a closed pipe
  // (`tessarca a -v ... | head`) ends the process, and it must not end it
  // with a half-written entry in the archive.
  if (!written) {
    if (session.verbose) std::printf("\n");
    std::printf("Error: cannot write Archive file %s\n", session.archive_path.c_str());
    return AddStatus::kFatal;
  }
  if (session.verbose) std::printf(" %" PRIu64 " to %" PRIu64 " \n", uncompressed_size, entry_size);
  if (compressor.input_short) {
    std::printf("Warning: %s changed while being read\n", path.c_str());
    return AddStatus::kAddedChanged;
  }
  return AddStatus::kAdded;
}

}  // namespace tessarca
