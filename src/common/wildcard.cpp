// Wildcard matching with a single back-tracking point.
//
// Only the most recent "*" is ever returned to: when a later literal part
// fails, that "*" swallows one more name byte and matching resumes behind it.
// Returning to an earlier "*" could never help, because the most recent one
// can already absorb whatever an earlier one would, so the result equals full
// back-tracking while the work stays within pattern length times name length.

#include "common/wildcard.h"

#include <cstddef>

namespace tessarca {

bool MatchWildcard(std::string_view pattern, std::string_view name) {
  std::size_t p = 0;
  std::size_t n = 0;
  // Past its end the pattern reads as 0, which never counts as "*" or "?".
  auto pattern_at = [&](std::size_t i) { return i < pattern.size() ? pattern[i] : '\0'; };

  // The literal head before the first "*" must match exactly.
  while (n < name.size() && pattern_at(p) != '*') {
    if (p == pattern.size() || (pattern[p] != '?' && pattern[p] != name[n])) return false;
    ++p;
    ++n;
  }

  std::size_t restart_p = 0;
  std::size_t restart_n = 0;
  while (n < name.size()) {
    const char c = pattern_at(p);
    if (c == '*') {
      ++p;
      if (p == pattern.size()) return true;
      restart_p = p;
      restart_n = n + 1;
    } else if (p < pattern.size() && (c == '?' || c == name[n])) {
      ++p;
      ++n;
    } else {
      p = restart_p;
      n = restart_n;
      ++restart_n;
    }
  }

  while (pattern_at(p) == '*') ++p;
  return p == pattern.size();
}

}  // namespace tessarca
