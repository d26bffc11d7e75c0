#pragma once
// Names for the rows of parameterised tables: gtest takes only letters,
// digits and "_" in a test's name, and a row is best found by the words
// that describe it.

#include <string>
#include <string_view>

namespace tessarca::test {

// The letters and digits of `what`, every other run of characters between
// them made one "_": "a FIFO, named" gives "a_FIFO_named".
inline std::string TestNameOf(std::string_view what) {
  std::string name;
  bool gap = false;
  for (const char c : what) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!kept) {
      gap = true;
      continue;
    }
    if (gap && !name.empty()) name += '_';
    name += c;
    gap = false;
  }
  return name;
}

}  // namespace tessarca::test
