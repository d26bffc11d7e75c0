#pragma once

#include <string_view>

namespace tessarca {

// True when `name` matches `pattern`: "*" matches any run of bytes, the empty
// one included; "?" matches exactly one byte; every other byte (also ".")
// matches only itself. No classes, no escapes, no case folding: callers that
// want case-insensitive matching lower-case both sides first.
bool MatchWildcard(std::string_view pattern, std::string_view name);

}  // namespace tessarca
