#pragma once
// Open files, and memory, as the coder's byte ends.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/byte_io.h"
#include "platform/platform.h"

namespace tessarca {

// Reads from the file's current position; rewinding seeks to offset 0.
ByteSource FileSource(FileHandle& file);

// Writes at the file's current position; a short or failed write reports false.
ByteSink FileSink(FileHandle& file);

// A file read as FileSource reads it, whose bytes are added to `*counter`
// as progress: each byte once, however often it is read (the head is read
// for classification and, without a trial to read beside, again for
// coding). The coder reads a whole block before it codes it, so a read is
// counted when the next one starts, by then mostly coded, and the last by
// CountRest. A rewind is done by the next read, so a file that its head
// holds whole is never sought back.
struct CountedInput {
  FileHandle file;
  std::atomic<std::uint64_t>* counter = nullptr;  // may be null
  std::uint64_t position = 0;   // offset of the next read
  std::uint64_t furthest = 0;   // bytes from the start read at least once
  std::uint64_t uncounted = 0;  // of those, the latest read's, not counted yet
  bool rewind_due = false;      // the next read starts at offset 0
};
ByteSource CountedSource(CountedInput& input);
void CountRest(CountedInput& input);

// A source that reads ahead beside its reader: its `fetch` starts a helper
// thread that reads the fetched bytes through `inner` in pieces, and its
// `await` waits for them (see ByteSource); reads and rewinds go to `inner`.
// Without a thread to be had, `fetch` declines and the reader reads.
struct ReadAhead {
  ByteSource inner;
  std::thread reader;
  std::mutex mutex;
  std::condition_variable more;
  std::uint8_t* data = nullptr;
  std::size_t size = 0;     // of the fetch running
  std::size_t arrived = 0;  // bytes read, or zeroed after a short read
  std::size_t got = 0;      // of them, what the source yielded
  ReadAhead() = default;
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  ~ReadAhead();
};
ByteSource ReadAheadSource(ReadAhead& ahead);

// Bytes collected in memory. A write that memory cannot hold reports false
// (the coder's failed-write path) instead of throwing through the coder.
struct MemoryOutput {
  std::vector<std::uint8_t> bytes;
  std::atomic<std::uint64_t>* counter = nullptr;  // counts every byte written, when set
};
ByteSink MemoryOutputSink(MemoryOutput& output);

// Passes writes on to `inner` (or drops them when it is null) and counts them.
struct CountedOutput {
  const ByteSink* inner = nullptr;
  std::atomic<std::uint64_t>* counter = nullptr;
};
ByteSink CountedSink(CountedOutput& output);

// Bytes held for a while: in memory up to `memory_limit`, beyond it in an
// unnamed temporary file, which goes when the spool does. A write that
// neither can take reports false.
struct Spool {
  std::size_t memory_limit = 0;
  std::vector<std::uint8_t> memory;
  FileHandle file;
  std::uint64_t size = 0;
  Spool() = default;
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;
  ~Spool();
};
ByteSink SpoolSink(Spool& spool);

// Writes everything `spool` holds to `out`, in order. False when a read or
// a write failed.
bool WriteSpool(Spool& spool, const FileHandle& out);

// The bytes a spool holds as a coder's source, which can rewind.
struct SpoolReader {
  Spool* spool = nullptr;
  std::uint64_t position = 0;
};
ByteSource SpoolSource(SpoolReader& reader);

// Files of at least this many bytes are written on a helper thread while
// they are coded; below it the thread would cost more than the writes.
inline constexpr std::uint64_t kWriteBehindSize = 4u << 20;

// Runs `work` with a sink that passes the bytes, in pieces of a small ring,
// to a helper thread that writes them to `file` in order, so that the
// system's part of writing overlaps the coding. Every byte is written, or a
// write has failed, by the time the call returns. Once a write has failed
// the sink refuses the bytes that follow (the failure shows one or more
// writes late). Without a thread to be had, the sink writes directly.
// Returns false when a write failed.
bool WriteBehind(FileHandle& file, const std::function<void(const ByteSink&)>& work);

}  // namespace tessarca
