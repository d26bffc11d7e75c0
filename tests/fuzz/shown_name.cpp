// How a name shows in the program's lines, over the fuzzer's bytes as a
// stored name. The result is held against a reference that decodes UTF-8
// by its code points (what each length may hold, surrogates excluded)
// rather than by the byte ranges the program checks: each well-formed
// character that is no control byte and no DEL is kept, each other byte
// becomes \xHH. The result carries no control byte and no DEL, and showing
// it again changes nothing, so no name can reach the terminal as anything
// but text.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cli/messages.h"

using namespace tessarca;

namespace {

// The length of the character at `at` when it is well-formed UTF-8, else 0.
std::size_t ReferenceLength(std::string_view text, std::size_t at) {
  const auto byte = static_cast<unsigned char>(text[at]);
  std::size_t length = 0;
  std::uint32_t code = 0;
  if (byte < 0x80) return 1;
  if ((byte & 0xE0) == 0xC0) {
    length = 2;
    code = byte & 0x1Fu;
  } else if ((byte & 0xF0) == 0xE0) {
    length = 3;
    code = byte & 0x0Fu;
  } else if ((byte & 0xF8) == 0xF0) {
    length = 4;
    code = byte & 0x07u;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return 0;
    code = code << 6 | (next & 0x3Fu);
  }
  static const std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

std::string ReferenceShown(std::string_view name) {
  std::string shown;
  for (std::size_t at = 0; at < name.size();) {
    const auto byte = static_cast<unsigned char>(name[at]);
    const std::size_t length = byte < 0x20 || byte == 0x7F ? 0 : ReferenceLength(name, at);
    if (length == 0) {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      shown += escape;
      ++at;
    } else {
      shown.append(name.substr(at, length));
      at += length;
    }
  }
  return shown;
}

void Fail(const char* what) {
  std::fprintf(stderr, "shown name: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string name(reinterpret_cast<const char*>(data), size);
  const std::string shown = ShownName(name);
  if (shown != ReferenceShown(name)) Fail("differs from the reference");
  for (const char c : shown) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) Fail("a control byte got through");
  }
  if (ShownName(shown) != shown) Fail("showing the shown name changed it");
  return 0;
}
