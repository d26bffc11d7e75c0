#pragma once

// What every test that touches files or runs the built binary shares: a
// scratch directory that removes itself, file and tree writers and readers,
// runners for the binary (plain, behind a shell prefix, or as shell text), a
// reader of archive entries that is independent of the program's own, so
// that tests can check and patch header bytes, a reader of listings, and
// the fixture of the end-to-end runs.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "common/checksum.h"
#include "platform/platform.h"

namespace tessarca::test {

using Strings = std::vector<std::string>;
using Tree = std::map<std::string, std::string>;  // relative path with "/" -> contents

#ifdef _WIN32
inline constexpr bool kWindows = true;
#else
inline constexpr bool kWindows = false;
#endif

// The separator the program writes when it joins two paths, as a text.
inline const std::string kJoin(1, kPathSeparator);

// The first line of every run.
inline const std::string kBanner = std::string("Tessarca Archiver ") + TESSARCA_VERSION + "\n";

// An example path written in POSIX form ("/home/u/out") as the same place
// reads on this system: on Windows a leading "/" stands for "C:\" and every
// "/" becomes "\"; elsewhere the text is unchanged.
inline std::string Native(std::string text) {
  if (!kWindows) return text;
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  return !text.empty() && text[0] == '\\' ? "C:" + text : text;
}

// A fresh directory under the system's temporary folder, named after the
// test, with `suffix` at the end of its name (a test can so give its
// directory a "." or a blank).
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& suffix = "") {
    static std::atomic<unsigned> counter{0};
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("tessarca_") + (info ? info->name() : "test") + "_" +
                       std::to_string(std::random_device{}()) + "_" + std::to_string(counter++);
    for (char& c : name) {
      if (c == '/') c = '_';  // parameterised tests are named "Case/param"
    }
    path_ = std::filesystem::temp_directory_path() / (name + suffix);
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  // Joined as texts: std::filesystem::path would read bytes above ASCII in
  // the ANSI code page on Windows, where the program's names are UTF-8.
  std::string operator/(const std::string& relative) const {
    return str() + (kWindows ? "\\" : "/") + relative;
  }

 private:
  std::filesystem::path path_;
};

// The text with every "\\" turned into "/", as the file collector writes the
// paths it builds.
inline std::string ForwardSlashes(std::string text) {
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  return text;
}

// A path text as the program reads it, for the C++ library: on Windows the
// text is UTF-8 (a text that is not throws std::filesystem::filesystem_error),
// elsewhere bytes. The library's own conversion, so that tests name files
// without the program's.
inline std::filesystem::path FileSystemPath(const std::string& text) {
  if (!kWindows) return std::filesystem::path(text);
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(FileSystemPath(path).parent_path());
  std::ofstream out(FileSystemPath(path), std::ios::binary);
  out << bytes;
}

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(FileSystemPath(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Quotes a text for the POSIX shell.
inline std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// Quotes one argument so that the C runtime of a Windows program parses it
// back unchanged: backslashes count only before a quote.
inline std::string WindowsQuote(const std::string& text) {
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (char c : text) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    quoted += c;
    backslashes = 0;
  }
  quoted.append(2 * backslashes, '\\');
  return quoted + "\"";
}

// The same for a command line that cmd.exe reads first: every character that
// cmd gives a meaning gets its escape "^", so quotes inside an argument
// cannot expose a "&" or ">" to it.
inline std::string CmdQuote(const std::string& text) {
  std::string escaped;
  for (char c : WindowsQuote(text)) {
    if (std::string_view("()%!^\"<>&|").find(c) != std::string_view::npos) escaped += '^';
    escaped += c;
  }
  return escaped;
}

// Windows consoles end lines with CR LF in text mode; the tests compare LF.
inline std::string WithoutCarriageReturns(std::string text) {
  std::string::size_type kept = 0;
  for (std::string::size_type i = 0; i < text.size(); ++i) {
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) text[kept++] = text[i];
  }
  text.resize(kept);
  return text;
}

struct RunResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs `before program arguments... after` in `directory` through the POSIX
// shell, the captures of both streams placed right after the arguments and
// the status read behind `after`. The shell reports the status as text,
// whatever way the program ended.
inline RunResult RunPosixShell(const std::string& directory, const std::string& before, const std::string& program,
                               const std::vector<std::string>& arguments, const std::string& after) {
  const ScratchDir captures;
  const std::string base = captures / "run";
  std::string command = "cd " + ShellQuote(directory) + " && " + before + program;
  for (const std::string& argument : arguments) command += ' ' + ShellQuote(argument);
  command += " >" + ShellQuote(base + ".out") + " 2>" + ShellQuote(base + ".err") + " </dev/null" + after +
             "; echo $? >" + ShellQuote(base + ".rc");
  RunResult result;
  if (std::system(command.c_str()) != 0) return result;
  result.out = ReadWholeFile(base + ".out");
  result.err = ReadWholeFile(base + ".err");
  result.exit_code = std::atoi(ReadWholeFile(base + ".rc").c_str());
  return result;
}

// Runs `program` (a command text for the system's shell, already quoted) in
// `directory` with `arguments` and captures both streams and the exit
// status. The captures go to a directory of their own, so `directory` sees
// only what the program writes.
inline RunResult RunProgram(const std::string& program, const std::string& directory,
                            const std::vector<std::string>& arguments) {
  RunResult result;
#ifdef _WIN32
  const ScratchDir captures;
  const std::string base = captures / "run";
  // cmd.exe runs the command and reports the program's status as its own.
  std::string command = "cd /d " + WindowsQuote(directory) + " && " + program;
  for (const std::string& argument : arguments) command += ' ' + CmdQuote(argument);
  command += " >" + WindowsQuote(base + ".out") + " 2>" + WindowsQuote(base + ".err") + " <NUL";
  result.exit_code = std::system(command.c_str());
  result.out = WithoutCarriageReturns(ReadWholeFile(base + ".out"));
  result.err = WithoutCarriageReturns(ReadWholeFile(base + ".err"));
#else
  result = RunPosixShell(directory, "", program, arguments, "");
#endif
  return result;
}

// Runs the built tessarca; see RunProgram.
inline RunResult RunTessarca(const std::string& directory, const std::vector<std::string>& arguments) {
#ifdef _WIN32
  return RunProgram(WindowsQuote(TESSARCA_BINARY), directory, arguments);
#else
  return RunProgram(ShellQuote(TESSARCA_BINARY), directory, arguments);
#endif
}

// As RunTessarca, for arguments and a directory beyond ASCII: on Windows the
// command line reaches cmd.exe, and so the program, in UTF-16 converted from
// the UTF-8 texts, where RunTessarca's goes through the ANSI code page.
// Elsewhere the same as RunTessarca.
inline RunResult RunTessarcaUnicode(const std::string& directory, const std::vector<std::string>& arguments) {
#ifdef _WIN32
  RunResult result;
  const ScratchDir captures;
  const std::string base = captures / "run";
  std::string command = "cd /d " + WindowsQuote(directory) + " && " + WindowsQuote(TESSARCA_BINARY);
  for (const std::string& argument : arguments) command += ' ' + CmdQuote(argument);
  command += " >" + WindowsQuote(base + ".out") + " 2>" + WindowsQuote(base + ".err") + " <NUL";
  // The library's reading of UTF-8, as for the paths of WriteFile.
  const std::wstring wide_command = FileSystemPath(command).native();
  result.exit_code = ::_wsystem(wide_command.c_str());
  result.out = WithoutCarriageReturns(ReadWholeFile(base + ".out"));
  result.err = WithoutCarriageReturns(ReadWholeFile(base + ".err"));
  return result;
#else
  return RunTessarca(directory, arguments);
#endif
}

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
  return RunPosixShell(directory, "( " + shell_prefix + " ", ShellQuote(TESSARCA_BINARY), arguments, " )");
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
  std::string name;  // up to its first NUL, as every reader ends it
  std::string dir;
  std::uint64_t record_offset = 0;  // of the extension record ("TX"); 0 when it has none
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

// Walks an archive up to the first entry that does not fit and returns the
// entries before it; `problem` says what did not fit, and stays empty when
// the archive walked whole. For tests whose archives may be damaged.
inline std::vector<StoredEntry> WalkEntries(const std::string& archive, std::string& problem) {
  std::vector<StoredEntry> entries;
  problem.clear();
  std::uint64_t at = 0;
  while (at < archive.size()) {
    StoredEntry e;
    e.offset = at;
    const std::uint64_t left = archive.size() - at;
    if (left < 13) {
      problem = "archive ends inside a header at " + std::to_string(at);
      return entries;
    }
    e.entry_size = LittleEndian(archive, at, 8);
    e.solid = static_cast<std::uint8_t>(archive[at + 8]);
    e.name_length_offset = at + 9;
    const std::uint64_t n = LittleEndian(archive, e.name_length_offset, 2);
    e.dir_length_offset = at + 11 + n;
    if (n == 0 || e.dir_length_offset + 2 > archive.size()) {
      problem = "bad name length at " + std::to_string(at);
      return entries;
    }
    const std::uint64_t d = LittleEndian(archive, e.dir_length_offset, 2);
    e.header_bytes = 40 + n + d;
    if (d == 0 || e.entry_size < e.header_bytes || e.entry_size > left) {
      problem = "bad entry at " + std::to_string(at);
      return entries;
    }
    // A record may follow a text's NUL inside its field: after dir, else after name.
    const auto text_of = [&](std::uint64_t from, std::uint64_t length) {
      const std::string field = archive.substr(from, length);
      const std::string text = field.substr(0, field.find('\0'));
      if (e.record_offset == 0 && field.size() >= text.size() + 3 && field.compare(text.size() + 1, 2, "TX") == 0) {
        e.record_offset = from + text.size() + 1;
      }
      return text;
    };
    e.dir = text_of(e.dir_length_offset + 2, d);
    e.name = text_of(at + 11, n);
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

// Walks a well-formed archive. Fails the test (and returns what it read so
// far) at the first entry that does not fit.
inline std::vector<StoredEntry> ReadEntries(const std::string& archive) {
  std::string problem;
  std::vector<StoredEntry> entries = WalkEntries(archive, problem);
  if (!problem.empty()) ADD_FAILURE() << problem;
  return entries;
}

inline std::vector<StoredEntry> ReadEntriesOf(const std::string& archive_path) {
  return ReadEntries(ReadWholeFile(archive_path));
}

// Sets the header checksum of entry `e` of `archive` to what its bytes give
// now, as a writer would have sealed them: for crafted headers that must
// pass the checksum (the checksum is XXH3-64 of the header from its `solid`
// byte on, with its own four bytes taken as zero, cut to its low half).
inline void ResealHeader(std::string& archive, const StoredEntry& e) {
  ASSERT_NE(e.record_offset, 0u) << "no record to seal";
  ASSERT_NE(archive[e.record_offset + 4] & 1, 0) << "no checksums to seal";
  const std::uint64_t checksum_at = e.record_offset + 4 + 1 + 8;
  PutLittleEndian(archive, checksum_at, 4, 0);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(archive.data()) + e.offset + 8;
  PutLittleEndian(archive, checksum_at, 4, ChecksumOf(bytes, e.header_bytes - 8) & 0xFFFFFFFFu);
}

// Makes the record of entry `e` one of version 2 with one more field after
// version 1's (flag bit 3), holding `byte`, as a later writer would: the
// field, its text's length and the entry's size grow by one, and the header
// is sealed again.
inline void WithLaterRecordField(std::string& archive, const StoredEntry& e, char byte) {
  ASSERT_NE(e.record_offset, 0u);
  const std::uint64_t length = static_cast<unsigned char>(archive[e.record_offset + 3]);
  const std::uint64_t record_end = e.record_offset + 4 + length;
  archive[e.record_offset + 2] = 2;
  archive[e.record_offset + 3] = static_cast<char>(length + 1);
  archive[e.record_offset + 4] = static_cast<char>(archive[e.record_offset + 4] | 0x20);
  archive.insert(archive.begin() + static_cast<std::ptrdiff_t>(record_end), byte);
  const bool in_dir = e.record_offset > e.dir_length_offset;
  const std::uint64_t length_at = in_dir ? e.dir_length_offset : e.name_length_offset;
  PutLittleEndian(archive, length_at, 2, LittleEndian(archive, length_at, 2) + 1);
  PutLittleEndian(archive, e.offset, 8, e.entry_size + 1);
  StoredEntry grown = e;
  grown.header_bytes += 1;
  grown.entry_size += 1;
  if (!in_dir) {
    grown.dir_length_offset += 1;
    grown.fixed_offset += 1;
  } else {
    grown.fixed_offset += 1;
  }
  ResealHeader(archive, grown);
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

// Checks what a run printed on standard output against a table row: every
// line of `wanted` appears as a whole line, in this order (other lines may
// come between), and no line of `unwanted` appears at all.
inline void ExpectPrintedLines(const std::string& out, const Strings& wanted, const Strings& unwanted) {
  Strings printed;
  for (std::size_t at = 0; at < out.size();) {
    std::size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    printed.push_back(out.substr(at, end - at));
    at = end + 1;
  }
  std::size_t at = 0;
  for (const std::string& line : wanted) {
    while (at < printed.size() && printed[at] != line) ++at;
    EXPECT_LT(at, printed.size()) << "missing, or out of order: " << line << "\n" << out;
    if (at < printed.size()) ++at;
  }
  for (const std::string& line : unwanted) {
    for (const std::string& p : printed) EXPECT_NE(p, line) << out;
  }
}

// Every regular file below `root` (symbolic links not followed), by path
// relative to it with "/" between components, with its bytes. The walk goes
// through the platform layer, so that names come back as the program sees
// them: on Windows std::filesystem would re-encode bytes above ASCII.
inline Tree ReadTree(const std::string& root) {
  Tree files;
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
inline void WriteTree(const std::string& root, const Tree& files) {
  for (const auto& [relative, bytes] : files) WriteFile(root + "/" + relative, bytes);
}

// CreateFileBelow for tests that look only at whether a file came of it.
inline FileHandle CreatedBelow(const DirectoryHandle& directory, const std::string& name) {
  FileHandle file;
  CreateFileBelow(directory, name, file);
  return file;
}

// The fixture of the end-to-end runs: a scratch directory of the test's own,
// which is the current directory of every run.
class EndToEnd : public ::testing::Test {
 protected:
  EndToEnd() = default;
  // The scratch directory's name ends with `suffix`.
  explicit EndToEnd(const std::string& suffix) : scratch_(suffix) {}

  RunResult Run(const Strings& arguments) const { return RunTessarca(cwd_, arguments); }
  RunResult RunWith(const std::string& prefix, const Strings& arguments) const {
    return RunTessarcaWith(cwd_, prefix, arguments);
  }
  std::string In(const std::string& relative) const { return scratch_ / relative; }

  ScratchDir scratch_;
  std::string cwd_ = scratch_.str();
};

}  // namespace tessarca::test
