/*
 * Checks MatchWildcard, in which "*" stands for any run of bytes, even an empty one, and "?" for
 * exactly one byte. A table fixes chosen cases, then random short texts compare the matcher with a
 * slow recursive one that tries each length a "*" could take. The last test covers bytes above
 * ASCII.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/wildcard.h"

namespace tessarca::test {
namespace {

struct WildcardCase {
  const char* pattern;
  const char* name;
  bool matches;
};

// The dot has no special meaning: "*.*" needs a real one in the name, so "Makefile" fails.
TEST(MatchWildcard, Table) {
  const WildcardCase cases[] = {
      {"*", "Makefile", true},
      {"*", "a.txt", true},
      {"*", "", true},
      {"", "", true},
      {"", "a", false},
      {"a", "", false},
      {"*.*", "Makefile", false},
      {"*.*", "a.b", true},
      {"?.c", "x.c", true},
      {"?.c", "xy.c", false},
      {"?.c", ".c", false},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "abc", true},
      {"a*b*c", "abcd", false},
      {"*.txt", "a.txt", true},
      {"*.txt", "a.txt.bak", false},
      {"*.TXT", "a.txt", false},  // case is significant
      {"*.txt", "notes.txt.txt", true},
      {"a*", "a", true},
      {"a**", "a", true},
      {"**a", "a", true},
      {"*a", "bab", false},
      {"*b", "bab", true},
      {"*ab", "aab", true},   // the "*" has to give back a byte it took
      {"*aab", "aaab", true},
      {"*a?c", "abxabc", true},
      {"*?", "", false},
      {"?*", "x", true},
      {"a?", "a", false},
      {"docs*", "a.txt", false},
      {"*x*y*z", "xxyyzzxyz", true},
      {"*x*y*z", "xxyyzzxy", false},
  };
  for (const WildcardCase& c : cases) {
    EXPECT_EQ(MatchWildcard(c.pattern, c.name), c.matches) << "pattern '" << c.pattern << "' name '" << c.name << "'";
  }
}

// Full back-tracking, the meaning the single-restart matcher must equal.
bool ReferenceMatch(const std::string& pattern, std::size_t p, const std::string& name, std::size_t n) {
  // The whole name must be used up, not just a prefix: "a" does not match "ab".
  if (p == pattern.size()) return n == name.size();
  if (pattern[p] == '*') {
    // The bound is inclusive so that "*" can take the whole rest, or nothing at the end of the
    // name, as in "a*" against "a".
    for (std::size_t k = n; k <= name.size(); ++k) {
      if (ReferenceMatch(pattern, p + 1, name, k)) return true;
    }
    return false;
  }
  // This comes after the "*" branch because a "*" may still match an empty rest, while "?" or a
  // plain byte may not.
  if (n == name.size()) return false;
  return (pattern[p] == '?' || pattern[p] == name[n]) && ReferenceMatch(pattern, p + 1, name, n + 1);
}

TEST(MatchWildcard, EqualsFullBacktrackingOnSmallTexts) {
  // A fixed seed repeats the same cases on each run. It must not be zero, since shifts and xors
  // would then yield only zeros.
  std::uint32_t state = 12345;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  const char pattern_bytes[] = {'a', 'b', '*', '?'};
  const char name_bytes[] = {'a', 'b'};
  for (int round = 0; round < 20000; ++round) {
    // Patterns have 0 to 6 bytes and names 0 to 8, which keeps the exponential reference cheap.
    std::string pattern(next() % 7, ' ');
    for (char& c : pattern) c = pattern_bytes[next() % 4];
    std::string name(next() % 9, ' ');
    for (char& c : name) c = name_bytes[next() % 2];
    ASSERT_EQ(MatchWildcard(pattern, name), ReferenceMatch(pattern, 0, name, 0))
        << "pattern '" << pattern << "' name '" << name << "'";
  }
}

TEST(MatchWildcard, BytesAboveAsciiAreOrdinary) {
  EXPECT_TRUE(MatchWildcard("*\xe9t\xe9", "\xc3\xe9t\xe9"));
  EXPECT_FALSE(MatchWildcard("\xe9", "\xc9"));
}

}  // namespace
}  // namespace tessarca::test
