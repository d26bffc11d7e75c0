/*
 * Wraps open files, memory buffers and spools as byte sources and sinks, each a context pointer
 * with callbacks. The context is the object passed in, so it must stay alive and in place while
 * the source or sink is in use. Two adapters add a helper thread: one reads input ahead into the
 * reader's buffer, the other drains a ring of pieces into a file. Both share their counters under
 * a mutex and wake the waiting side through a condition variable.
 */
#include "archive/file_io.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>

#include "common/side_by_side.h"

namespace tessarca {

// A read error and the end of the file both come back as 0 bytes, so the reader cannot tell them
// apart.
ByteSource FileSource(FileHandle& file) {
  ByteSource source;
  source.context = &file;
  source.read = [](void* context, std::uint8_t* data, std::size_t size) -> std::size_t {
    const std::int64_t got = ReadBytes(*static_cast<FileHandle*>(context), data, size);
    return got > 0 ? static_cast<std::size_t>(got) : 0;
  };
  source.rewind = [](void* context) { return SeekTo(*static_cast<FileHandle*>(context), 0); };
  return source;
}

ByteSink FileSink(FileHandle& file) {
  ByteSink sink;
  sink.context = &file;
  sink.write = [](void* context, const std::uint8_t* data, std::size_t size) {
    return WriteBytes(*static_cast<FileHandle*>(context), data, size);
  };
  return sink;
}

ByteSource CountedSource(CountedInput& input) {
  ByteSource source;
  source.context = &input;
  source.read = [](void* context, std::uint8_t* data, std::size_t size) -> std::size_t {
    auto& in = *static_cast<CountedInput*>(context);
    CountRest(in);
    if (in.rewind_due) {
      in.rewind_due = false;
      if (!SeekTo(in.file, 0)) return 0;
      in.position = 0;
    }
    const std::int64_t got = ReadBytes(in.file, data, size);
    if (got <= 0) return 0;
    in.position += static_cast<std::uint64_t>(got);
    // Only bytes past the furthest point reached are new. After 100 bytes, a rewind and two reads
    // of 60, the first read ends at 60 and adds nothing; the second ends at 120 and leaves 20 to
    // count.
    if (in.position > in.furthest) {
      in.uncounted = in.position - in.furthest;
      in.furthest = in.position;
    }
    return static_cast<std::size_t>(got);
  };
  source.rewind = [](void* context) {
    auto& in = *static_cast<CountedInput*>(context);
    // No seek is tried yet, so one that fails shows later, as a read of 0 bytes.
    in.rewind_due = true;
    return IsOpen(in.file);
  };
  return source;
}

void CountRest(CountedInput& input) {
  if (input.counter != nullptr && input.uncounted != 0) input.counter->fetch_add(input.uncounted);
  input.uncounted = 0;
}

namespace {

// What a helper thread reads at a time: the reader sees each piece as soon
// as it is in.
constexpr std::size_t kReadPiece = 256u << 10;

// Fills `data` without the lock; the reader may touch only the bytes below `arrived`, which is
// raised once they are in place. For a fetch of 600 KiB with 300 KiB left in the source, the first
// piece sets `arrived` to 256 KiB; the second gets 44 KiB, zeroes the rest and sets `got` to 300
// KiB and `arrived` to 600 KiB.
void ReadInPieces(ReadAhead& ahead) {
  std::size_t got = 0;
  while (got < ahead.size) {
    const std::size_t piece = std::min(ahead.size - got, kReadPiece);
    const std::size_t read = ReadFully(ahead.inner, ahead.data + got, piece);
    got += read;
    // A short read ends the source: zeros stand for the rest.
    if (read < piece) std::memset(ahead.data + got, 0, ahead.size - got);
    {
      std::lock_guard<std::mutex> lock(ahead.mutex);
      ahead.got = got;
      ahead.arrived = read < piece ? ahead.size : got;
    }
    ahead.more.notify_one();
    if (read < piece) return;
  }
}

}  // namespace

ReadAhead::~ReadAhead() {
  // Destroying a joinable std::thread ends the program, and the helper still uses this object, so
  // an abandoned fetch is waited for.
  if (reader.joinable()) reader.join();
}

ByteSource ReadAheadSource(ReadAhead& ahead) {
  ByteSource source;
  source.context = &ahead;
  // Uses `inner` without the lock, so reads and rewinds belong between fetches, when no helper is
  // reading from it.
  source.read = [](void* context, std::uint8_t* data, std::size_t size) {
    const ByteSource& inner = static_cast<ReadAhead*>(context)->inner;
    return inner.read(inner.context, data, size);
  };
  source.rewind = [](void* context) {
    const ByteSource& inner = static_cast<ReadAhead*>(context)->inner;
    return inner.rewind(inner.context);
  };
  source.fetch = [](void* context, std::uint8_t* data, std::size_t size) {
    auto& self = *static_cast<ReadAhead*>(context);
    // Set without the lock, as no helper runs yet. The previous fetch must have been awaited to
    // its end, which joins its thread: assigning to a joinable std::thread ends the program.
    self.data = data;
    self.size = size;
    self.arrived = 0;
    self.got = 0;
    try {
      self.reader = std::thread(ReadInPieces, std::ref(self));
    } catch (const std::system_error&) {
      return false;
    }
    return true;
  };
  source.await = [](void* context, std::size_t have, std::size_t& yielded) {
    auto& self = *static_cast<ReadAhead*>(context);
    std::size_t arrived;
    {
      std::unique_lock<std::mutex> lock(self.mutex);
      // The second condition lets a caller that already has everything, or a fetch of size 0,
      // return instead of waiting forever.
      self.more.wait(lock, [&]() { return self.arrived > have || self.arrived == self.size; });
      arrived = self.arrived;
      yielded = self.got;
    }
    if (arrived == self.size && self.reader.joinable()) self.reader.join();
    return arrived;
  };
  return source;
}

ByteSink MemoryOutputSink(MemoryOutput& output) {
  ByteSink sink;
  sink.context = &output;
  sink.write = [](void* context, const std::uint8_t* data, std::size_t size) {
    auto& out = *static_cast<MemoryOutput*>(context);
    try {
      out.bytes.insert(out.bytes.end(), data, data + size);
    } catch (const std::bad_alloc&) {
      return false;
    }
    if (out.counter != nullptr) out.counter->fetch_add(size);
    return true;
  };
  return sink;
}

ByteSink CountedSink(CountedOutput& output) {
  ByteSink sink;
  sink.context = &output;
  sink.write = [](void* context, const std::uint8_t* data, std::size_t size) {
    auto& out = *static_cast<CountedOutput*>(context);
    // Counted before the bytes are passed on, so a write that `inner` refuses is counted too.
    if (out.counter != nullptr) out.counter->fetch_add(size);
    return out.inner == nullptr || out.inner->write(out.inner->context, data, size);
  };
  return sink;
}

namespace {

// The ring between the coding thread, which fills pieces, and the helper
// thread, which writes them. A piece belongs to one thread at a time: the
// counters say which, and change only under the lock.
constexpr std::size_t kPieceSize = 32u << 10;
constexpr unsigned kPieces = 4;

// `handed` and `written` only grow, and their difference, from 0 to kPieces, is the number of
// pieces the helper still has to finish. `filling` belongs to the coding thread alone and needs no
// lock.
struct WritePipe {
  FileHandle file;
  std::unique_ptr<std::uint8_t[]> memory;  // kPieces * kPieceSize
  std::size_t piece_bytes[kPieces] = {};
  std::uint64_t handed = 0;   // pieces filled and passed to the helper
  std::uint64_t written = 0;  // pieces the helper has finished with
  std::size_t filling = 0;    // bytes in the coding thread's current piece (number `handed`)
  bool closed = false;        // no piece follows the ones handed
  bool failed = false;
  std::mutex mutex;
  std::condition_variable changed;
};

// Piece numbers wrap onto the slots: with `handed` 5 and `written` 2, pieces 2, 3 and 4 lie in
// slots 2, 3 and 0, and piece 5 is filled in slot 1.
std::uint8_t* PieceOf(WritePipe& pipe, std::uint64_t number) {
  return pipe.memory.get() + (number % kPieces) * kPieceSize;
}

// The length is stored in the same locked step that raises `handed`, so the helper never sees a
// piece without its size.
void HandOver(WritePipe& pipe) {
  {
    std::lock_guard<std::mutex> lock(pipe.mutex);
    pipe.piece_bytes[pipe.handed % kPieces] = pipe.filling;
    ++pipe.handed;
  }
  pipe.changed.notify_all();
  pipe.filling = 0;
}

// The coding thread's side: waits for a free piece when the ring is full.
bool PipeWrite(void* context, const std::uint8_t* data, std::size_t size) {
  WritePipe& pipe = *static_cast<WritePipe*>(context);
  while (size > 0) {
    // A slot is waited for only at the start of a piece. Once free it stays this thread's until
    // handed over, so the rest is filled without the lock.
    if (pipe.filling == 0) {
      std::unique_lock<std::mutex> lock(pipe.mutex);
      pipe.changed.wait(lock, [&pipe]() { return pipe.failed || pipe.handed - pipe.written < kPieces; });
      if (pipe.failed) return false;
    }
    const std::size_t count = std::min(size, kPieceSize - pipe.filling);
    std::memcpy(PieceOf(pipe, pipe.handed) + pipe.filling, data, count);
    pipe.filling += count;
    data += count;
    size -= count;
    if (pipe.filling == kPieceSize) HandOver(pipe);
  }
  std::lock_guard<std::mutex> lock(pipe.mutex);
  return !pipe.failed;
}

// The helper's side: writes the pieces in order until the ring is closed
// and empty, or a write fails.
void WritePieces(WritePipe& pipe) {
  for (;;) {
    std::size_t bytes = 0;
    {
      std::unique_lock<std::mutex> lock(pipe.mutex);
      pipe.changed.wait(lock, [&pipe]() { return pipe.closed || pipe.written < pipe.handed; });
      if (pipe.written == pipe.handed) return;  // closed and empty
      bytes = pipe.piece_bytes[pipe.written % kPieces];
    }
    // Done outside the lock, so that the coding thread can fill other pieces meanwhile; this slot
    // is not reused before `written` rises.
    const bool ok = WriteBytes(pipe.file, PieceOf(pipe, pipe.written), bytes);
    {
      std::lock_guard<std::mutex> lock(pipe.mutex);
      ++pipe.written;
      // Set in the same step as the count, so a coding thread waiting on a full ring gives up
      // instead of waiting for a helper that has left.
      if (!ok) pipe.failed = true;
    }
    pipe.changed.notify_all();
    if (!ok) return;
  }
}

// Hands over the last, partly filled piece: 70,000 bytes make two pieces of 32,768 and one of
// 4,464. `closed` is set after that, or the helper could find the ring empty and leave before the
// last piece came.
void ClosePipe(WritePipe& pipe) {
  if (pipe.filling > 0) {
    bool failed = false;
    {
      std::unique_lock<std::mutex> lock(pipe.mutex);
      pipe.changed.wait(lock, [&pipe]() { return pipe.failed || pipe.handed - pipe.written < kPieces; });
      failed = pipe.failed;
    }
    if (!failed) HandOver(pipe);
  }
  {
    std::lock_guard<std::mutex> lock(pipe.mutex);
    pipe.closed = true;
  }
  pipe.changed.notify_all();
}

}  // namespace

bool WriteBehind(FileHandle& file, const std::function<void(const ByteSink&)>& work) {
  WritePipe pipe;
  pipe.file = file;
  pipe.memory.reset(new (std::nothrow) std::uint8_t[kPieces * kPieceSize]);
  bool direct = pipe.memory == nullptr;
  if (!direct) {
    ByteSink sink;
    sink.context = &pipe;
    sink.write = PipeWrite;
    // Task 0 codes and task 1 writes. When this returns false, the direct path runs `work` from
    // its beginning, so a refusal must come before either task has started.
    direct = !RunSideBySide(2, [&](unsigned task) {
      if (task == 1) {
        WritePieces(pipe);
        return;
      }
      work(sink);
      ClosePipe(pipe);
    });
  }
  if (direct) {
    // No helper: the writes fail as they happen, as the sink reports them.
    struct Direct {
      FileHandle file;
      bool failed = false;
    } state{file};
    ByteSink sink;
    sink.context = &state;
    sink.write = [](void* context, const std::uint8_t* data, std::size_t size) {
      auto& d = *static_cast<Direct*>(context);
      // A failure sticks, so no later bytes land behind a gap even if `work` ignores the refusal.
      if (!d.failed && !WriteBytes(d.file, data, size)) d.failed = true;
      return !d.failed;
    };
    work(sink);
    return !state.failed;
  }
  return !pipe.failed;
}

Spool::~Spool() { CloseFile(file); }

ByteSink SpoolSink(Spool& spool) {
  ByteSink sink;
  sink.context = &spool;
  sink.write = [](void* context, const std::uint8_t* data, std::size_t size) {
    Spool& s = *static_cast<Spool*>(context);
    // With a limit of 100 and 80 bytes held, a write of 20 stays in memory; one of 21 first moves
    // the 80 to the file and then follows them there.
    if (!IsOpen(s.file) && s.memory.size() + size > s.memory_limit) {
      // Past the bound the bytes go to a file, those held so far first.
      s.file = CreateUnnamedTemporaryFile();
      if (!IsOpen(s.file) || !WriteBytes(s.file, s.memory.data(), s.memory.size())) return false;
      s.memory = std::vector<std::uint8_t>();
    }
    if (IsOpen(s.file)) {
      if (!WriteBytes(s.file, data, size)) return false;
    } else {
      try {
        s.memory.insert(s.memory.end(), data, data + size);
      } catch (const std::bad_alloc&) {
        return false;
      }
    }
    // Raised only once the bytes are held, because readers take `size` as the limit of what they
    // can read.
    s.size += size;
    return true;
  };
  return sink;
}

// Moves the file's position, where the sink appends, so the spool must be completely written
// before it is read.
bool WriteSpool(Spool& spool, const FileHandle& out) {
  if (!IsOpen(spool.file)) return WriteBytes(out, spool.memory.data(), spool.memory.size());
  if (!SeekTo(spool.file, 0)) return false;
  std::vector<std::uint8_t> piece(1 << 20);
  for (std::uint64_t left = spool.size; left != 0;) {
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(left, piece.size()));
    const std::int64_t got = ReadBytes(spool.file, piece.data(), wanted);
    // Bytes are still owed here, so an early end of the file counts as a failure too.
    if (got <= 0 || !WriteBytes(out, piece.data(), static_cast<std::size_t>(got))) return false;
    left -= static_cast<std::uint64_t>(got);
  }
  return true;
}

ByteSource SpoolSource(SpoolReader& reader) {
  ByteSource source;
  source.context = &reader;
  source.read = [](void* context, std::uint8_t* data, std::size_t size) -> std::size_t {
    SpoolReader& r = *static_cast<SpoolReader*>(context);
    const Spool& spool = *r.spool;
    // With 100 bytes held and `position` at 90, a read of 64 gives 10 and the next gives 0, which
    // is the end.
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(size, spool.size - r.position));
    if (count == 0) return 0;
    if (IsOpen(spool.file)) {
      // The position is kept in the reader, not in the file, so several readers can take turns on
      // one spool.
      if (!SeekTo(spool.file, r.position)) return 0;
      const std::int64_t got = ReadBytes(spool.file, data, count);
      if (got <= 0) return 0;
      r.position += static_cast<std::uint64_t>(got);
      return static_cast<std::size_t>(got);
    }
    std::memcpy(data, spool.memory.data() + r.position, count);
    r.position += count;
    return count;
  };
  source.rewind = [](void* context) {
    static_cast<SpoolReader*>(context)->position = 0;
    return true;
  };
  return source;
}

}  // namespace tessarca
