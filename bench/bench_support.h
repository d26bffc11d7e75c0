#pragma once
// Helpers shared by the benchmarks: sinks that cost nothing per byte, real
// data found on the machine at run time, and the entry decoder over a
// buffer. Data made in memory and the compressor over a buffer come from
// the test support (tests/support/data.h, tests/support/codec_run.h).
//
// Real data is looked up, never shipped: a case whose source is missing is
// skipped by the benchmark that needs it. `TESSARCA_BENCH_MB` caps every real
// input (in MiB, default 8) so that the slow parses stay within a few seconds
// per iteration.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "archive/entry_decoding.h"
#include "archive/entry_header.h"
#include "engine/byte_io.h"
#include "codec/compressor.h"
#include "support/codec_run.h"
#include "support/data.h"

namespace tessarca::bench {

using Bytes = std::vector<std::uint8_t>;

// --- sinks -----------------------------------------------------------------

// Counts what it is given and keeps nothing: the coder's own speed.
struct CountingOutput {
  std::uint64_t bytes = 0;
};

inline ByteSink CountingSink(CountingOutput& output) {
  ByteSink sink;
  sink.context = &output;
  sink.write = [](void* context, const std::uint8_t*, std::size_t size) {
    static_cast<CountingOutput*>(context)->bytes += size;
    return true;
  };
  return sink;
}

// Writes into a buffer sized in advance, so that decoding a buffer over and
// over never reallocates; `overflow` records a write past its end.
struct FixedOutput {
  std::uint8_t* data = nullptr;
  std::size_t capacity = 0;
  std::size_t size = 0;
  bool overflow = false;
};

inline ByteSink FixedSink(FixedOutput& output) {
  ByteSink sink;
  sink.context = &output;
  sink.write = [](void* context, const std::uint8_t* data, std::size_t size) {
    auto& out = *static_cast<FixedOutput*>(context);
    if (size > out.capacity - out.size) {
      out.overflow = true;
      return false;
    }
    std::memcpy(out.data + out.size, data, size);
    out.size += size;
    return true;
  };
  return sink;
}

// --- data found on the machine ---------------------------------------------

inline std::size_t RealInputCap() {
  std::size_t megabytes = 8;
  if (const char* text = std::getenv("TESSARCA_BENCH_MB")) {
    const long value = std::strtol(text, nullptr, 10);
    if (value > 0) megabytes = static_cast<std::size_t>(value);
  }
  return megabytes << 20;
}

// Appends up to `limit` bytes of the file at `path` to `out`; false when it
// cannot be read.
inline bool AppendFile(const std::filesystem::path& path, std::size_t limit, Bytes& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const std::size_t start = out.size();
  out.resize(start + limit);
  in.read(reinterpret_cast<char*>(out.data() + start), static_cast<std::streamsize>(limit));
  out.resize(start + static_cast<std::size_t>(in.gcount()));
  return true;
}

inline std::vector<std::filesystem::path> SortedRegularFiles(const std::filesystem::path& dir,
                                                            bool recursive) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  std::error_code error;
  const auto options = fs::directory_options::skip_permission_denied;
  auto visit = [&](const fs::directory_entry& entry) {
    std::error_code e;
    if (entry.is_regular_file(e) && !entry.is_symlink(e)) files.push_back(entry.path());
  };
  if (recursive) {
    for (fs::recursive_directory_iterator it(dir, options, error), end; !error && it != end;
         it.increment(error)) {
      visit(*it);
    }
  } else {
    for (fs::directory_iterator it(dir, options, error), end; !error && it != end; it.increment(error)) {
      visit(*it);
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Plain text from the system's documentation: the license texts, then the
// packages' copyright files, up to `limit` bytes. Empty when none is there.
inline Bytes SystemText(std::size_t limit) {
  Bytes out;
  for (const auto& file : SortedRegularFiles("/usr/share/common-licenses", false)) {
    if (out.size() >= limit) break;
    AppendFile(file, limit - out.size(), out);
  }
  std::vector<std::filesystem::path> copyrights;
  for (const auto& file : SortedRegularFiles("/usr/share/doc", true)) {
    if (file.filename() == "copyright") copyrights.push_back(file);
  }
  for (const auto& file : copyrights) {
    if (out.size() >= limit) break;
    AppendFile(file, limit - out.size(), out);
  }
  return out;
}

inline bool HasMagic(const std::filesystem::path& path, const char* magic, std::size_t length) {
  std::ifstream in(path, std::ios::binary);
  char head[8] = {};
  in.read(head, static_cast<std::streamsize>(length));
  return in.gcount() == static_cast<std::streamsize>(length) && std::memcmp(head, magic, length) == 0;
}

// The path of the largest ELF file of at most `max_size` bytes under the
// directories given, or empty.
inline std::filesystem::path LargestElf(const std::vector<std::string>& dirs, std::uintmax_t max_size) {
  std::vector<std::pair<std::uintmax_t, std::filesystem::path>> candidates;
  for (const auto& dir : dirs) {
    for (const auto& file : SortedRegularFiles(dir, true)) {
      std::error_code error;
      const std::uintmax_t size = std::filesystem::file_size(file, error);
      if (!error && size <= max_size && size >= 4096) candidates.emplace_back(size, file);
    }
  }
  std::sort(candidates.begin(), candidates.end(),
            [](const auto& a, const auto& b) { return a.first != b.first ? a.first > b.first : a.second < b.second; });
  for (const auto& candidate : candidates) {
    if (HasMagic(candidate.second, "\x7F" "ELF", 4)) return candidate.second;
  }
  return {};
}

// The largest 32-bit Windows DLL of the MinGW runtime, or empty.
inline std::filesystem::path LargestPeDll() {
  std::filesystem::path best;
  std::uintmax_t best_size = 0;
  for (const char* dir : {"/usr/lib/gcc/i686-w64-mingw32", "/usr/i686-w64-mingw32"}) {
    for (const auto& file : SortedRegularFiles(dir, true)) {
      if (file.extension() != ".dll" || !HasMagic(file, "MZ", 2)) continue;
      std::error_code error;
      const std::uintmax_t size = std::filesystem::file_size(file, error);
      if (!error && size > best_size) {
        best = file;
        best_size = size;
      }
    }
  }
  return best;
}

// --- the codec over one buffer ---------------------------------------------

// Decodes `coded` into `out` (which must hold uncompressed_size bytes);
// false when the entry does not decode to exactly that many bytes.
inline bool DecodeBuffer(EntryDecoder& run, const test::CodedFile& coded, Bytes& out) {
  MemoryInput input{coded.stream.data(), coded.stream.size()};
  FixedOutput output{out.data(), out.size()};
  const ByteSink sink = FixedSink(output);
  const DecodeResult result =
      DecodeEntry(run, coded.header, MemorySource(input), coded.stream.size(), &sink);
  return result.status == DecodeStatus::kOk && result.consumed == coded.stream.size() &&
         !output.overflow && output.size == coded.header.uncompressed_size;
}

}  // namespace tessarca::bench
