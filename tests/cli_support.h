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
#include <vector>

namespace tessarca::test {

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
  std::string operator/(const std::string& relative) const { return (path_ / relative).string(); }

 private:
  std::filesystem::path path_;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Quotes a text for the shell.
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

struct RunResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs the built tessarca in `directory` with `arguments` and captures both
// streams and the exit status (through the shell, which reports it as text).
// The captures go to a directory of their own, so `directory` sees only what
// the program writes.
inline RunResult RunTessarca(const std::string& directory, const std::vector<std::string>& arguments) {
  const ScratchDir captures;
  const std::string base = captures / "run";
  std::string command = "cd " + ShellQuote(directory) + " && " + ShellQuote(TESSARCA_BINARY);
  for (const std::string& argument : arguments) {
    command += ' ';
    command += ShellQuote(argument);
  }
  command += " >" + ShellQuote(base + ".out") + " 2>" + ShellQuote(base + ".err") + " </dev/null; echo $? >" +
             ShellQuote(base + ".rc");
  RunResult result;
  if (std::system(command.c_str()) != 0) return result;
  result.out = ReadWholeFile(base + ".out");
  result.err = ReadWholeFile(base + ".err");
  result.exit_code = std::atoi(ReadWholeFile(base + ".rc").c_str());
  return result;
}

}  // namespace tessarca::test
