#pragma once
// The listing for scripts, `l --json`: one JSON object per line for each
// entry listed (or named as damaged), and one summary object at the end.
// These lines are the run's data, on standard output; every message goes to
// standard error.
//
// An entry's object, its keys always in this order:
//   path            the stored path as UTF-8 (a directory's ends with "/");
//                   bytes that are not UTF-8 each become U+FFFD
//   path_hex        only when the path is not UTF-8: its bytes, as lowercase hex
//   kind            "file", "symlink", "hardlink" or "directory"
//   target          links only: the link's text, or for a hard link the
//                   stored path of its file, as `path` (null when it does not
//                   decode); target_hex as path_hex
//   size            bytes of the file
//   packed_size     bytes of the whole entry, its header included
//   method          "m0", "m1" or "plan" (planar bytes without LZ)
//   solid           true in a solid archive
//   mtime           the modification time, RFC 3339 in UTC ("Z"), with as
//                   many digits of the second as it has (none when whole)
//   mtime_ns        the same in nanoseconds since 1970-01-01 UTC
//   permissions     the permission bits as a number (0644 is 420)
//   checksum        the XXH3-64 of the bytes, 16 lowercase hex digits
//   record          whether the entry has its extension record
//   header_damaged  whether the header fails its checksum (then the other
//                   values are what it says, not to be trusted)
// A value the entry does not have (no record, or none of that field) is
// null. The summary: {"summary":{"entries":N,"size":S,"packed_size":P,
// "damaged":D}}, the entries listed, their sizes, and the entries named as
// damaged.

#include <cstdint>
#include <string>

#include "archive/events.h"

namespace tessarca {

// The line (its newline included) for a kEntryListed event, or for a
// kEntryDamaged one of a listing.
std::string JsonEntryLine(const ArchiveEvent& event);

struct JsonSummary {
  std::uint64_t entries = 0;
  std::uint64_t size = 0;
  std::uint64_t packed_size = 0;
  std::uint64_t damaged = 0;
};

std::string JsonSummaryLine(const JsonSummary& summary);

// `nanoseconds` since 1970-01-01 UTC as RFC 3339: "2024-05-01T12:02:11Z",
// or with the digits of the second it has, "2024-05-01T12:02:11.25Z".
std::string Rfc3339Time(std::int64_t nanoseconds);

}  // namespace tessarca
