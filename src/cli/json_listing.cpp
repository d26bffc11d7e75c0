#include "cli/json_listing.h"

#include <chrono>
#include <nlohmann/json.hpp>

#include "cli/console.h"
#include "common/utf8.h"

namespace tessarca {
namespace {

// Keys stay in the order they are set, which the header pins.
using Json = nlohmann::ordered_json;

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0x0F];
  }
  return hex;
}

// A name as `key`, and as `key`_hex beside it when it is not UTF-8. The
// text is kept as it is here: the dump replaces each byte that is not UTF-8.
void PutName(Json& object, const std::string& key, const std::string& name) {
  object[key] = name;
  if (!IsValidUtf8(name)) object[key + "_hex"] = Hex(name);
}

const char* KindName(EntryKind kind) {
  switch (kind) {
    case EntryKind::kSymbolicLink:
      return "symlink";
    case EntryKind::kHardLink:
      return "hardlink";
    case EntryKind::kDirectory:
      return "directory";
    case EntryKind::kFile:
      break;
  }
  return "file";
}

std::string Line(const Json& object) {
  return object.dump(-1, ' ', false, Json::error_handler_t::replace) + '\n';
}

}  // namespace

std::string Rfc3339Time(std::int64_t nanoseconds) {
  using namespace std::chrono;
  // Split into whole seconds and the nanoseconds after them first: the day
  // of the earliest times, in nanoseconds, lies below the range.
  std::int64_t whole = nanoseconds / 1000000000;
  std::int64_t fraction = nanoseconds % 1000000000;
  if (fraction < 0) {
    fraction += 1000000000;
    whole -= 1;
  }
  const sys_seconds moment{seconds{whole}};
  const sys_days day = floor<days>(moment);
  const year_month_day date{day};
  const hh_mm_ss<seconds> time{moment - day};
  std::string text;
  AppendF(text, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
          static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
          static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()));
  if (fraction != 0) {
    std::string digits;
    AppendF(digits, ".%09lld", static_cast<long long>(fraction));
    while (digits.back() == '0') digits.pop_back();
    text += digits;
  }
  return text + 'Z';
}

std::string JsonEntryLine(const ArchiveEvent& event) {
  const ListingDetails& listed = event.listed;
  Json entry = Json::object();
  PutName(entry, "path", event.path);
  entry["kind"] = KindName(listed.entry_kind);
  if (listed.entry_kind == EntryKind::kSymbolicLink || listed.entry_kind == EntryKind::kHardLink) {
    // A link's target is its content, never empty: none is one that did not decode.
    if (event.target.empty()) {
      entry["target"] = nullptr;
    } else {
      PutName(entry, "target", event.target);
    }
  }
  entry["size"] = event.file_bytes;
  entry["packed_size"] = event.entry_bytes;
  entry["method"] = listed.planar ? "plan" : listed.method1 ? "m1" : "m0";
  entry["solid"] = listed.solid;
  if (listed.has_time) {
    entry["mtime"] = Rfc3339Time(listed.modification_time);
    entry["mtime_ns"] = listed.modification_time;
  } else {
    entry["mtime"] = nullptr;
    entry["mtime_ns"] = nullptr;
  }
  if (listed.has_permissions) {
    entry["permissions"] = listed.permissions;
  } else {
    entry["permissions"] = nullptr;
  }
  if (listed.checksums) {
    std::string checksum;
    AppendF(checksum, "%016llx", static_cast<unsigned long long>(listed.content_checksum));
    entry["checksum"] = checksum;
  } else {
    entry["checksum"] = nullptr;
  }
  entry["record"] = listed.has_record;
  entry["header_damaged"] = listed.header_damaged;
  return Line(entry);
}

std::string JsonSummaryLine(const JsonSummary& summary) {
  Json counts = Json::object();
  counts["entries"] = summary.entries;
  counts["size"] = summary.size;
  counts["packed_size"] = summary.packed_size;
  counts["damaged"] = summary.damaged;
  Json line = Json::object();
  line["summary"] = counts;
  return Line(line);
}

}  // namespace tessarca
