#pragma once

// Helpers shared by the front end's tests: a scratch directory that removes
// itself, small file writers, and a runner for the built binary.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace tessarca::test {

#ifdef _WIN32
inline constexpr bool kWindows = true;
#else
inline constexpr bool kWindows = false;
#endif

// The separator the program writes when it joins two paths, as a text.
inline const std::string kJoin(1, kPathSeparator);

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

// A fresh directory under the system's temporary folder. Its name has no "."
// so that the single-argument and destination rules, which look for "." in
// the whole path, are not triggered by accident.
class ScratchDir {
 public:
  ScratchDir() {
    static std::atomic<unsigned> counter{0};
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("tessarca_") + (info ? info->name() : "test") + "_" +
                       std::to_string(std::random_device{}()) + "_" + std::to_string(counter++);
    for (char& c : name) {
      if (c == '.' || c == '/') c = '_';
    }
    path_ = std::filesystem::temp_directory_path() / name;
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
  // Joined as texts: std::filesystem::path would re-encode bytes above ASCII
  // on Windows, where names reach the system in the 8-bit code page.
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

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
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

// Runs `program` (a command text for the system's shell, already quoted) in
// `directory` with `arguments` and captures both streams and the exit
// status. The captures go to a directory of their own, so `directory` sees
// only what the program writes.
inline RunResult RunProgram(const std::string& program, const std::string& directory,
                            const std::vector<std::string>& arguments) {
  const ScratchDir captures;
  const std::string base = captures / "run";
  RunResult result;
#ifdef _WIN32
  // cmd.exe runs the command and reports the program's status as its own.
  std::string command = "cd /d " + WindowsQuote(directory) + " && " + program;
  for (const std::string& argument : arguments) command += ' ' + CmdQuote(argument);
  command += " >" + WindowsQuote(base + ".out") + " 2>" + WindowsQuote(base + ".err") + " <NUL";
  result.exit_code = std::system(command.c_str());
  result.out = WithoutCarriageReturns(ReadWholeFile(base + ".out"));
  result.err = WithoutCarriageReturns(ReadWholeFile(base + ".err"));
#else
  // The shell reports the status as text, whatever way the program ended.
  std::string command = "cd " + ShellQuote(directory) + " && " + program;
  for (const std::string& argument : arguments) command += ' ' + ShellQuote(argument);
  command += " >" + ShellQuote(base + ".out") + " 2>" + ShellQuote(base + ".err") + " </dev/null; echo $? >" +
             ShellQuote(base + ".rc");
  if (std::system(command.c_str()) != 0) return result;
  result.out = ReadWholeFile(base + ".out");
  result.err = ReadWholeFile(base + ".err");
  result.exit_code = std::atoi(ReadWholeFile(base + ".rc").c_str());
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

}  // namespace tessarca::test
