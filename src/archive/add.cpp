#include "archive/add.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <csignal>
#include <cstring>
#include <optional>

#include "archive/file_io.h"
#include "cli/console.h"
#include "common/paths.h"
#include "platform/platform.h"

namespace tessarca {

namespace {

// A signal handler cannot be handed any context, so the one entry that the
// process may be writing is recorded here for it. The handler may run on any
// thread, so every field is a lock-free atomic: `writing` is set only after
// the other two describe the entry, and they change only while it is clear.
struct InterruptRecord {
  std::atomic<std::intptr_t> archive{-1};
  std::atomic<std::uint64_t> entry_start{0};
  std::atomic<int> writing{0};
};
static_assert(std::atomic<std::intptr_t>::is_always_lock_free && std::atomic<std::uint64_t>::is_always_lock_free &&
              std::atomic<int>::is_always_lock_free);
InterruptRecord g_interrupt;

void OnInterrupt(int signal_number) {
  if (g_interrupt.writing.load(std::memory_order_acquire)) {
    TruncateFile(FileHandle{g_interrupt.archive.load()}, g_interrupt.entry_start.load());
  }
  ExitImmediately(128 + signal_number);
}

void BeginEntry(const FileHandle& archive, std::uint64_t entry_start) {
  g_interrupt.archive.store(archive.native);
  g_interrupt.entry_start.store(entry_start);
  g_interrupt.writing.store(1, std::memory_order_release);
}

void EndEntry() { g_interrupt.writing.store(0, std::memory_order_release); }

// Opens the archive for appending, creating it on the first call of a run.
// An archive that existed before the run must be non-solid, and only a
// non-solid run may append to it.
AddStatus OpenArchive(AddSession& session, FileHandle& archive, std::string& messages) {
  archive = OpenForWriting(session.archive_path);
  if (!IsOpen(archive)) {
    archive = CreateForReadWrite(session.archive_path);
    if (!IsOpen(archive)) {
      AppendF(messages, "Error: cannot open Output file %s\n", session.archive_path.c_str());
      return AddStatus::kFatal;
    }
    session.archive_open = true;
    return AddStatus::kAdded;
  }
  if (session.archive_open) return AddStatus::kAdded;
  CloseFile(archive);
  FileHandle reader = OpenForReading(session.archive_path);
  if (!IsOpen(reader)) {
    AppendF(messages, "Error: cannot open Archive file %s\n", session.archive_path.c_str());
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
    messages += "Not implemented in Solid mode ! ";
    return AddStatus::kFatal;
  }
  archive = OpenForWriting(session.archive_path);
  if (!IsOpen(archive)) {
    AppendF(messages, "Error: cannot open Output file %s\n", session.archive_path.c_str());
    return AddStatus::kFatal;
  }
  session.archive_open = true;
  return AddStatus::kAdded;
}

// Opens the archive and positions it at its end, where the entry goes.
AddStatus OpenArchiveAtEnd(AddSession& session, FileHandle& archive, std::uint64_t& entry_start,
                           std::string& messages) {
  if (OpenArchive(session, archive, messages) == AddStatus::kFatal) return AddStatus::kFatal;
  entry_start = LookUpPath(session.archive_path).size;
  SeekTo(archive, entry_start);
  return AddStatus::kAdded;
}

// The checks on the texts a file would be stored with; nothing is opened.
AddStatus CheckEntryTexts(bool recurse, const std::string& path, std::string& entry_name, std::string& entry_dir,
                          std::string& messages) {
  if (recurse) {
    CollapseSeparators(entry_name);
    CollapseSeparators(entry_dir);
  }
  // Readers of the format hold each stored text in 260 bytes.
  if (entry_name.size() > kMaxStoredText || entry_dir.size() > kMaxStoredText) {
    AppendF(messages, "Error: path too long %s\n", path.c_str());
    return AddStatus::kInputUnreadable;
  }
  // Extraction refuses a stored path that climbs out of the destination
  // (a pattern such as "../data/*"), so such an entry could never be
  // restored: it is not written, and the run reports the file as not added.
  if (!StaysInside(entry_dir + entry_name)) {
    AppendF(messages, "Error: unsafe path %s\n", path.c_str());
    return AddStatus::kInputUnreadable;
  }
  return AddStatus::kAdded;
}


// Writes `header` with a zero size at `entry_start`, then the coded stream
// that `write_stream(stream_size)` puts behind it, and patches the size in.
// A failed write cuts the archive back to `entry_start`. Returns the
// entry's size, or nothing when a write failed.
template <typename WriteStream>
std::optional<std::uint64_t> WriteEntry(FileHandle& archive, std::uint64_t entry_start, const EntryHeader& header,
                                        WriteStream write_stream) {
  BeginEntry(archive, entry_start);
  const std::vector<std::uint8_t> header_bytes = SerializeEntryHeader(header);
  bool written = WriteBytes(archive, header_bytes.data(), header_bytes.size());
  std::uint64_t stream_size = 0;
  if (written) written = write_stream(stream_size);
  const std::uint64_t entry_size = header_bytes.size() + stream_size;
  if (written) {
    std::uint8_t size_bytes[8];
    for (int i = 0; i < 8; ++i) size_bytes[i] = static_cast<std::uint8_t>(entry_size >> (8 * i));
    written = SeekTo(archive, entry_start) && WriteBytes(archive, size_bytes, sizeof size_bytes);
  }
  if (!written) TruncateFile(archive, entry_start);
  EndEntry();
  if (!written) return std::nullopt;
  return entry_size;
}

// The messages that close an entry once the archive is closed again.
AddStatus ReportEntry(const AddSession& session, const std::string& printed_path, std::uint64_t uncompressed_size,
                      std::optional<std::uint64_t> entry_size, bool input_short, std::string& messages) {
  if (!entry_size) {
    if (session.verbose) messages += "\n";
    AppendF(messages, "Error: cannot write Archive file %s\n", session.archive_path.c_str());
    return AddStatus::kFatal;
  }
  if (session.verbose) AppendF(messages, " %" PRIu64 " to %" PRIu64 " \n", uncompressed_size, *entry_size);
  if (input_short) {
    AppendF(messages, "Warning: %s changed while being read\n", printed_path.c_str());
    return AddStatus::kAddedChanged;
  }
  return AddStatus::kAdded;
}

}  // namespace

EntryHeader HeaderFor(const CompressorState& compressor, const std::string& entry_name,
                      const std::string& entry_dir, std::uint64_t uncompressed_size) {
  EntryHeader header;
  header.solid = compressor.settings.solid ? 1 : 0;
  header.name = entry_name;
  header.dir = entry_dir;
  header.uncompressed_size = uncompressed_size;
  header.params = compressor.params;
  return header;
}

void StartAddSession(AddSession& session, const std::string& archive_path,
                     const CompressorSettings& settings, bool verbose, bool recurse) {
  session.compressor->settings = settings;
  session.archive_path = archive_path;
  session.verbose = verbose;
  session.recurse = recurse;
}

void GuardAddRunAgainstInterrupts() { InstallInterruptHandler(OnInterrupt); }

AddStatus CompressFile(AddSession& session, std::string& path, std::string entry_name,
                       std::string entry_dir, std::string& messages) {
  CompressorState& compressor = *session.compressor;
  const AddStatus checked = CheckEntryTexts(session.recurse, path, entry_name, entry_dir, messages);
  if (checked != AddStatus::kAdded) return checked;
  CountedInput input;
  input.file = OpenForReading(path);
  input.counter = session.read_bytes;
  if (!IsOpen(input.file)) {
    AppendF(messages, "Error: cannot open Input file %s\n", path.c_str());
    return AddStatus::kInputUnreadable;
  }
  FileHandle archive;
  std::uint64_t entry_start = 0;
  if (OpenArchiveAtEnd(session, archive, entry_start, messages) == AddStatus::kFatal) {
    CloseFile(input.file);
    return AddStatus::kFatal;
  }
  const std::uint64_t uncompressed_size = LookUpPath(path).size;

  const ByteSource source = CountedSource(input);
  if (!PrepareFile(compressor, source, uncompressed_size)) {
    CloseFile(input.file);
    CloseFile(archive);
    return AddStatus::kFatal;  // the tables could not be obtained
  }
  input.counting = true;
  CollapseSeparators(path);
  if (session.verbose) AppendF(messages, "compress.. %s ", path.c_str());

  const EntryHeader header = HeaderFor(compressor, entry_name, entry_dir, uncompressed_size);
  RangeEncoder& coder = compressor.encoder.coder;
  const std::optional<std::uint64_t> entry_size =
      WriteEntry(archive, entry_start, header, [&](std::uint64_t& stream_size) {
        coder.sink = FileSink(archive);
        ResetEncoderOutput(coder);
        CompressBlocks(compressor, source);
        CountRest(input);
        stream_size = coder.bytes_written;
        return !coder.write_failed;
      });
  CloseFile(input.file);
  CloseFile(archive);
  return ReportEntry(session, path, uncompressed_size, entry_size, compressor.input_short, messages);
}

PlannedFile ClassifyAhead(Classifier& classifier, const AddSession& session, std::string path,
                          std::string entry_name, std::string entry_dir) {
  PlannedFile file;
  file.refused = CheckEntryTexts(session.recurse, path, entry_name, entry_dir, file.messages) != AddStatus::kAdded;
  file.path = std::move(path);
  file.entry_name = std::move(entry_name);
  file.entry_dir = std::move(entry_dir);
  if (file.refused) return file;
  FileHandle input = OpenForReading(file.path);
  if (!IsOpen(input)) {
    AppendF(file.messages, "Error: cannot open Input file %s\n", file.path.c_str());
    file.refused = true;
    return file;
  }
  file.size = LookUpPath(file.path).size;
  file.params_before = classifier.params;

  // The head as the compressor reads it: the file's first bytes, zeros after
  // them, so that the classification here and the worker's agree.
  if (classifier.head.empty()) classifier.head.assign(std::size_t{kHeadSize} + 1, 0);
  std::uint8_t* head = classifier.head.data();
  const ByteSource source = FileSource(input);
  const auto wanted = static_cast<std::uint32_t>(std::min<std::uint64_t>(file.size, kHeadSize));
  const auto got = static_cast<std::uint32_t>(ReadFully(source, head, wanted));
  if (got < classifier.head_dirty) std::memset(head + got, 0, classifier.head_dirty - got);
  classifier.head_dirty = wanted;
  source.rewind(source.context);
  ClassifyFile(classifier.params, head, wanted, file.size, *classifier.estimator, source);
  CloseFile(input);
  return file;
}

void CodeFileToMemory(CompressorState& compressor, const PlannedFile& file, CodedFile& coded,
                      std::atomic<std::uint64_t>* read_bytes) {
  CountedInput input;
  input.file = OpenForReading(file.path);
  input.counter = read_bytes;
  if (!IsOpen(input.file)) {
    AppendF(coded.messages, "Error: cannot open Input file %s\n", file.path.c_str());
    coded.outcome = CodedFile::Outcome::kUnreadable;
    return;
  }
  const std::uint64_t uncompressed_size = LookUpPath(file.path).size;
  const ByteSource source = CountedSource(input);
  compressor.params = file.params_before;
  if (!PrepareFile(compressor, source, uncompressed_size)) {
    CloseFile(input.file);
    return;  // not coded: the committer tries with its own tables
  }
  input.counting = true;
  coded.printed_path = file.path;
  CollapseSeparators(coded.printed_path);
  coded.header = HeaderFor(compressor, file.entry_name, file.entry_dir, uncompressed_size);

  MemoryOutput output;
  RangeEncoder& coder = compressor.encoder.coder;
  coder.sink = MemoryOutputSink(output);
  ResetEncoderOutput(coder);
  CompressBlocks(compressor, source);
  CountRest(input);
  CloseFile(input.file);
  if (coder.write_failed) return;  // memory ran out
  coded.stream = std::move(output.bytes);
  coded.input_short = compressor.input_short;
  coded.outcome = CodedFile::Outcome::kCoded;
}

AddStatus CommitCodedFile(AddSession& session, CodedFile& coded, std::string& messages) {
  FileHandle archive;
  std::uint64_t entry_start = 0;
  if (OpenArchiveAtEnd(session, archive, entry_start, messages) == AddStatus::kFatal) return AddStatus::kFatal;
  if (session.verbose) AppendF(messages, "compress.. %s ", coded.printed_path.c_str());
  const std::optional<std::uint64_t> entry_size =
      WriteEntry(archive, entry_start, coded.header, [&](std::uint64_t& stream_size) {
        stream_size = coded.stream.size();
        return WriteBytes(archive, coded.stream.data(), coded.stream.size());
      });
  CloseFile(archive);
  return ReportEntry(session, coded.printed_path, coded.header.uncompressed_size, entry_size, coded.input_short,
                     messages);
}

}  // namespace tessarca
