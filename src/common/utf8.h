#pragma once
// Names as UTF-8: which texts are plain ASCII, and which are well-formed
// UTF-8 (RFC 3629: no overlong forms, no surrogates, nothing above
// U+10FFFF).

#include <cstddef>
#include <string_view>

namespace tessarca {

bool IsAscii(std::string_view text);

// The length of the well-formed UTF-8 sequence that starts `text` at `at`,
// or 0 when the byte there starts none.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t at);

bool IsValidUtf8(std::string_view text);

}  // namespace tessarca
