// The lines of l --json over the fuzzer's bytes as an entry's stored path
// and link target (split at the first NUL). Whatever the bytes, the line is
// one line of JSON that nlohmann-json parses back; its texts are UTF-8; a
// name that is UTF-8 comes back as it is, and one that is not has its bytes
// in the _hex key beside it, with U+FFFD in the text, as the reference
// decoder of the library reads them.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/json_listing.h"
#include "common/utf8.h"

using namespace tessarca;

namespace {

void Fail(const char* what) {
  std::fprintf(stderr, "json_entry: %s\n", what);
  std::abort();
}

std::string FromHex(const std::string& hex) {
  if (hex.size() % 2 != 0) Fail("hex of odd length");
  std::string bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

void CheckName(const nlohmann::json& object, const std::string& key, const std::string& name) {
  const std::string text = object.at(key).get<std::string>();
  if (!IsValidUtf8(text)) Fail("a text that is no UTF-8");
  const bool valid = IsValidUtf8(name);
  // The library agrees on what UTF-8 is: a strict dump of the name fails
  // exactly when the program calls it no UTF-8.
  bool strict_ok = true;
  try {
    (void)nlohmann::json(name).dump();
  } catch (const nlohmann::json::type_error&) {
    strict_ok = false;
  }
  if (strict_ok != valid) Fail("the library and the program disagree on UTF-8");
  if (valid) {
    if (object.contains(key + "_hex")) Fail("hex of a UTF-8 name");
    if (text != name) Fail("a UTF-8 name changed");
  } else {
    if (!object.contains(key + "_hex")) Fail("no hex of a name that is no UTF-8");
    if (FromHex(object.at(key + "_hex").get<std::string>()) != name) Fail("hex that is not the name");
    if (text.find("\xEF\xBF\xBD") == std::string::npos) Fail("no U+FFFD for what is no UTF-8");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t split = bytes.find('\0');
  ArchiveEvent event;
  event.kind = EventKind::kEntryListed;
  event.path = bytes.substr(0, split);
  event.target = split == std::string::npos ? std::string() : bytes.substr(split + 1);
  event.listed.entry_kind = event.target.empty() ? EntryKind::kFile : EntryKind::kSymbolicLink;
  event.listed.has_time = size % 2 == 1;
  event.listed.modification_time = static_cast<std::int64_t>(size) * -987654321987LL;
  const std::string line = JsonEntryLine(event);
  if (line.empty() || line.find('\n') != line.size() - 1) Fail("not one line");
  const nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
  if (!object.is_object()) Fail("no JSON object");
  CheckName(object, "path", event.path);
  if (!event.target.empty()) CheckName(object, "target", event.target);
  if (event.listed.has_time && object.at("mtime_ns").get<std::int64_t>() != event.listed.modification_time) {
    Fail("a time that changed");
  }
  return 0;
}
