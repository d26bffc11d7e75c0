#pragma once

// The names that the tests of names between systems share: texts beyond
// ASCII that both systems must store and restore byte for byte (UTF-8, and on
// Windows the UTF-16 the system holds, spelled out here so that no test
// takes it from the conversion it checks), and texts that are not UTF-8,
// which name no file on Windows.

#include <string>
#include <vector>

namespace tessarca::test {

struct NameRow {
  std::string row;     // for the test's trace
  std::string utf8;    // the name as the program and an archive hold it
  std::wstring utf16;  // the same name as Windows holds it
};

inline const std::vector<NameRow>& NamesBeyondAscii() {
  static const std::vector<NameRow> rows = {
      {"ascii", "plain.txt", L"plain.txt"},
      {"accent", "caf\xc3\xa9.txt", L"caf\u00e9.txt"},                    // café.txt
      {"cjk", "\xe6\x96\x87\xe4\xbb\xb6.dat", L"\u6587\u4ef6.dat"},      // 文件.dat
      {"emoji", "\xf0\x9f\x98\x80.bin", L"\U0001F600.bin"},              // 😀.bin: beyond 16 bits
      // Greek, Cyrillic, CJK and a symbol together: no 8-bit code page has
      // them all.
      {"mixed", "\xce\xa9 \xd0\xb6 \xe6\x96\x87 \xe2\x98\x83.txt", L"\u03a9 \u0436 \u6587 \u2603.txt"},  // Ω ж 文 ☃.txt
  };
  return rows;
}

// A directory name beyond ASCII, for paths with such components on the way.
inline const std::string kDirectoryBeyondAscii = "dossier \xc3\xa9";  // dossier é

struct ByteRow {
  std::string row;
  std::string bytes;
  std::string shown;  // as every message shows the text: each byte outside UTF-8 as \xHH
};

// Texts that are not UTF-8.
inline const std::vector<ByteRow>& TextsThatAreNotUtf8() {
  static const std::vector<ByteRow> rows = {
      {"byte_ff", "\xff.txt", "\\xFF.txt"},
      {"latin1", "caf\xe9.txt", "caf\\xE9.txt"},                // café in an 8-bit code page
      {"cut_short", "caf\xc3", "caf\\xC3"},                     // the first byte of é alone
      {"surrogate", "\xed\xa0\x80.txt", "\\xED\\xA0\\x80.txt"},  // U+D800, which UTF-8 never spells
      {"overlong_slash", "\xc0\xaf" "f.txt", "\\xC0\\xAFf.txt"},  // "/" in two bytes: a separator to a lax decoder
      {"beyond_unicode", "\xf4\x90\x80\x80.txt", "\\xF4\\x90\\x80\\x80.txt"},  // past U+10FFFF
  };
  return rows;
}

}  // namespace tessarca::test
