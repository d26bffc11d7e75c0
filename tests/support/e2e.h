#pragma once

// Helpers for the end-to-end runs of the built binary: a runner with a shell
// prefix (resource limits, ignored signals, a timeout), a reader of archive
// entries that is independent of the program's own, so that tests can check
// and patch header bytes, and readers of whole trees and listings.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/run.h"
#include "platform/platform.h"

namespace tessarca::test {

inline const std::string kBanner = std::string("Tessarca Archiver ") + TESSARCA_VERSION + "\n";

// As RunTessarca, but the binary runs in a subshell behind `shell_prefix`,
// which may set up the process ("trap '' XFSZ; ulimit -f 64;") or wrap it
// ("timeout --preserve-status -s TERM 0.5"). The prefix is shell text and is
// not quoted. `ulimit -f` counts 512-byte blocks in Debian's sh. Needs a
// POSIX shell: tests that use it are skipped on Windows.
inline RunResult RunTessarcaWith(const std::string& directory, const std::string& shell_prefix,
                                 const std::vector<std::string>& arguments) {
  if (kWindows) {
    ADD_FAILURE() << "a shell prefix needs a POSIX shell";
    return RunResult{};
  }
  const ScratchDir captures;
  const std::string base = captures / "run";
  std::string command = "cd " + ShellQuote(directory) + " && ( " + shell_prefix + " " + ShellQuote(TESSARCA_BINARY);
  for (const std::string& argument : arguments) {
    command += ' ';
    command += ShellQuote(argument);
  }
  command += " >" + ShellQuote(base + ".out") + " 2>" + ShellQuote(base + ".err") + " </dev/null ); echo $? >" +
             ShellQuote(base + ".rc");
  RunResult result;
  if (std::system(command.c_str()) != 0) return result;
  result.out = ReadWholeFile(base + ".out");
  result.err = ReadWholeFile(base + ".err");
  result.exit_code = std::atoi(ReadWholeFile(base + ".rc").c_str());
  return result;
}

// Runs shell text in `directory` and returns its exit status, for
// pipelines the runners above cannot express. "$TESSARCA" names the binary.
// POSIX shells only, as RunTessarcaWith.
inline int RunShellText(const std::string& directory, const std::string& text) {
  if (kWindows) {
    ADD_FAILURE() << "shell text needs a POSIX shell";
    return -1;
  }
  const std::string command =
      "cd " + ShellQuote(directory) + " && TESSARCA=" + ShellQuote(TESSARCA_BINARY) + " && " + text;
  const int status = std::system(command.c_str());
  return status >= 0 && (status & 0x7f) == 0 ? (status >> 8) & 0xff : -1;
}

inline std::string AsText(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// One entry of an archive as its bytes say, with the offsets tests patch.
struct StoredEntry {
  std::uint64_t offset = 0;  // of the entry's first byte
  std::uint64_t entry_size = 0;
  std::uint8_t solid = 0;
  std::string name;  // without the NUL
  std::string dir;
  std::uint64_t name_length_offset = 0;  // of the 2-byte name_length
  std::uint64_t dir_length_offset = 0;
  std::uint64_t fixed_offset = 0;  // of uncompressed_size, the first field after dir
  std::uint64_t uncompressed_size = 0;
  std::uint16_t match_keys = 0;
  std::uint32_t buffer_size = 0;
  std::uint16_t method = 0;
  std::uint64_t header_bytes = 0;  // 40 + both texts with their NULs
};

inline std::uint64_t LittleEndian(const std::string& bytes, std::uint64_t at, int width) {
  std::uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

inline void PutLittleEndian(std::string& bytes, std::uint64_t at, int width, std::uint64_t value) {
  for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// Walks a well-formed archive. Fails the test (and returns what it read so
// far) at the first entry that does not fit.
inline std::vector<StoredEntry> ReadEntries(const std::string& archive) {
  std::vector<StoredEntry> entries;
  std::uint64_t at = 0;
  while (at < archive.size()) {
    StoredEntry e;
    e.offset = at;
    const std::uint64_t left = archive.size() - at;
    if (left < 13) {
      ADD_FAILURE() << "archive ends inside a header at " << at;
      return entries;
    }
    e.entry_size = LittleEndian(archive, at, 8);
    e.solid = static_cast<std::uint8_t>(archive[at + 8]);
    e.name_length_offset = at + 9;
    const std::uint64_t n = LittleEndian(archive, e.name_length_offset, 2);
    e.dir_length_offset = at + 11 + n;
    if (n == 0 || e.dir_length_offset + 2 > archive.size()) {
      ADD_FAILURE() << "bad name length at " << at;
      return entries;
    }
    const std::uint64_t d = LittleEndian(archive, e.dir_length_offset, 2);
    e.header_bytes = 40 + n + d;
    if (d == 0 || e.entry_size < e.header_bytes || e.entry_size > left) {
      ADD_FAILURE() << "bad entry at " << at;
      return entries;
    }
    e.name = archive.substr(at + 11, n - 1);
    e.dir = archive.substr(e.dir_length_offset + 2, d - 1);
    e.fixed_offset = e.dir_length_offset + 2 + d;
    e.uncompressed_size = LittleEndian(archive, e.fixed_offset, 8);
    e.match_keys = static_cast<std::uint16_t>(LittleEndian(archive, e.fixed_offset + 13, 2));
    e.buffer_size = static_cast<std::uint32_t>(LittleEndian(archive, e.fixed_offset + 15, 4));
    e.method = static_cast<std::uint16_t>(LittleEndian(archive, e.fixed_offset + 25, 2));
    entries.push_back(e);
    at += e.entry_size;
  }
  return entries;
}

inline std::vector<StoredEntry> ReadEntriesOf(const std::string& archive_path) {
  return ReadEntries(ReadWholeFile(archive_path));
}

// The stored paths (dir then name) of an archive, in archive order.
inline std::vector<std::string> StoredPaths(const std::string& archive_path) {
  std::vector<std::string> paths;
  for (const StoredEntry& e : ReadEntriesOf(archive_path)) paths.push_back(e.dir + e.name);
  return paths;
}

// The paths that `l` printed: the lines between the heading and the count
// line, each without its trailing blank.
inline std::vector<std::string> ListedPaths(const std::string& out) {
  std::vector<std::string> lines;
  std::size_t at = out.find("Archive List ... ");
  if (at == std::string::npos) return lines;
  at = out.find('\n', at) + 1;
  while (at < out.size() && out.compare(at, 3, " n.") != 0) {
    const std::size_t end = out.find('\n', at);
    if (end == std::string::npos) break;
    std::string line = out.substr(at, end - at);
    if (!line.empty() && line.back() == ' ') line.pop_back();
    lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

// Every regular file below `root` (symbolic links not followed), by path
// relative to it with "/" between components, with its bytes. The walk goes
// through the platform layer, so that names come back as the program sees
// them: on Windows std::filesystem would re-encode bytes above ASCII.
inline std::map<std::string, std::string> ReadTree(const std::string& root) {
  std::map<std::string, std::string> files;
  std::vector<std::string> pending = {""};  // directories relative to root
  while (!pending.empty()) {
    const std::string relative = pending.back();
    pending.pop_back();
    const auto names = ListDirectory(relative.empty() ? root : root + "/" + relative);
    if (!names) continue;
    for (const std::string& name : *names) {
      if (name == "." || name == "..") continue;
      const std::string path = relative.empty() ? name : relative + "/" + name;
      const PathStatus status = QueryPathStatus(root + "/" + path);
      if (!status.ok || status.is_symlink) continue;
      if (status.type == PathType::kRegularFile) files[path] = ReadWholeFile(root + "/" + path);
      if (status.type == PathType::kDirectory) pending.push_back(path);
    }
  }
  return files;
}

// Writes each file (relative path to bytes) below `root`.
inline void WriteTree(const std::string& root, const std::map<std::string, std::string>& files) {
  for (const auto& [relative, bytes] : files) WriteFile(root + "/" + relative, bytes);
}

}  // namespace tessarca::test
