#pragma once
// The archive is a plain sequence of entries: no archive header, no index, no
// end marker. Each entry is an `EntryHeader` followed by its coded stream;
// `entry_size` (the first eight bytes) says where the next entry begins.
// Integers are little-endian, with no padding; `name` and `dir` are stored
// with their terminating NUL, which their lengths count.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "codec/coding_parameters.h"

namespace tessarca {

struct CompressorState;

inline constexpr std::uint32_t kFixedHeaderBytes = 40;  // header size without name and dir
inline constexpr std::uint32_t kMaxStoredText = 259;    // name or dir, without the NUL

struct EntryHeader {
  std::uint64_t entry_size = 0;  // this header plus the coded stream
  std::uint8_t solid = 0;
  std::string name;  // file name without directory
  std::string dir;   // empty, or ending with a separator
  std::uint64_t uncompressed_size = 0;
  CodingParameters params;  // stored after the size, field by field in declaration order
  // Bytes the header takes in the archive, as read (a stored text may hold a
  // NUL before the one its length counts, which ends the text early).
  std::uint64_t header_length = 0;
};

// Bytes of the header as written: 40 + name and dir with their NULs.
inline std::uint64_t HeaderBytes(const EntryHeader& header) {
  return kFixedHeaderBytes + header.name.size() + 1 + header.dir.size() + 1;
}

// The header of a file that `compressor` has just prepared: the run's solid
// switch, the file's coding parameters, and `entry_size` still 0.
EntryHeader HeaderFor(const CompressorState& compressor, const std::string& entry_name,
                      const std::string& entry_dir, std::uint64_t uncompressed_size);

// The header in its stored form.
std::vector<std::uint8_t> SerializeEntryHeader(const EntryHeader& header);

enum class HeaderStatus { kOk, kTruncated, kDamaged };

// Reads a header from `data` (at most `size` bytes: the entry as far as the
// archive holds it). kTruncated: the bytes end inside the header; kDamaged: a
// text length of 0 or above 260, or a text without its terminator where the
// length says. `header.name` and `dir` exclude the NUL; `header_length` is
// set.
HeaderStatus ParseEntryHeader(const std::uint8_t* data, std::size_t size, EntryHeader& header);

}  // namespace tessarca
