// The status line: its text, its presence on a terminal, its absence
// everywhere else, and that the program's own lines come through it whole.
// Whether it shows must not hang on how fast the build runs: the add and the
// test of the library run here with a console whose quiet period is 0, in a
// child process on a pseudo-terminal of the test's own, so the line is drawn
// at once however short the run. The program itself runs on a pseudo-terminal
// made by `script`, where its lines must come through whole. Windows has
// neither: there only the absence is checked, with both streams going to
// files.

#include <gtest/gtest.h>

#include <cinttypes>
#include <filesystem>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#endif

#include "support/codec_run.h"
#include "support/run.h"
#include "archive/file_io.h"
#include "cli/command_line.h"
#include "cli/console.h"

namespace tessarca::test {
namespace {


TEST(Progress, StatusLineText) {
  constexpr std::uint64_t kMiB = 1 << 20;
  EXPECT_EQ(StatusLine(3, 10, 5 * kMiB, 20 * kMiB, 2.0), " 3/10 files  5.0/20.0 MiB  2.5 MiB/s  0:06 left");
  EXPECT_EQ(StatusLine(0, 7, 0, 3 * kMiB, 0.6), " 0/7 files  0.0/3.0 MiB  0.0 MiB/s  --:-- left");
  EXPECT_EQ(StatusLine(1, 2, kMiB, 7201 * kMiB, 1.0), " 1/2 files  1.0/7201.0 MiB  1.0 MiB/s  2:00:00 left");
}

// Progress counts each byte of a file once: the head read for
// classification and read again for coding, a file that its head holds
// whole (never read again), and a file whose first block is read in two
// pieces.
TEST(Progress, EveryByteOfAFileCountedOnce) {
  const ScratchDir scratch;
  const std::string path = (scratch.path() / "f").string();
  WriteFile(path, std::string(3000, 'x'));
  struct Read {
    bool rewind_first;
    std::size_t size;
  };
  const std::vector<std::pair<const char*, std::vector<Read>>> cases = {
      {"head, then again from the start", {{false, 1000}, {true, 2000}, {false, 2000}}},
      {"head alone", {{false, 3000}}},
      {"head, then the rest", {{false, 1000}, {false, 5000}}},
      {"all twice", {{false, 3000}, {true, 3000}}},
  };
  for (const auto& [name, reads] : cases) {
    std::atomic<std::uint64_t> counter{0};
    CountedInput input;
    input.counter = &counter;
    PathStatus status;
    input.file = OpenInputFile(path, status);
    ASSERT_TRUE(IsOpen(input.file)) << name;
    const ByteSource source = CountedSource(input);
    std::vector<std::uint8_t> buffer(5000);
    for (const Read& read : reads) {
      if (read.rewind_first) source.rewind(source.context);
      ReadFully(source, buffer.data(), read.size);
    }
    CountRest(input);
    CloseFile(input.file);
    EXPECT_EQ(counter.load(), 3000u) << name;
  }
}

// The text as a terminal program receives it: the terminal's "\r\n" for
// every line end turned back into "\n".
std::string Lines(const std::string& screen) { return WithoutCarriageReturns(screen); }

bool IsStatusText(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  const std::string end = " left";
  return text.size() > 2 && text[0] == ' ' && text[1] >= '0' && text[1] <= '9' &&
         text.find(" files  ") != std::string::npos && text.find(" MiB/s  ") != std::string::npos &&
         text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// What a pseudo-terminal shows once the status line's drawings ("\r" and
// the line) and clearings ("\r", blanks, "\r") are taken out; `draws`
// counts the drawings. Any other carriage return stays, to be seen.
std::string WithoutStatus(const std::string& screen, int& draws) {
  const std::string lines = Lines(screen);
  std::string out;
  draws = 0;
  for (std::size_t i = 0; i < lines.size();) {
    if (lines[i] != '\r') {
      out += lines[i++];
      continue;
    }
    std::size_t j = i + 1;
    while (j < lines.size() && lines[j] == ' ') ++j;
    if (j > i + 1 && j < lines.size() && lines[j] == '\r') {
      i = j + 1;
      continue;
    }
    const std::size_t next = std::min(lines.find('\r', i + 1), lines.size());
    if (IsStatusText(lines.substr(i + 1, next - i - 1))) {
      ++draws;
      i = next;
      continue;
    }
    out += lines[i++];
  }
  return out;
}

#ifndef _WIN32

// Runs `command` in a child process in `directory`, with standard output on
// a pseudo-terminal made here and standard error there too, or in
// `error_file` when one is named; returns what the terminal showed, and in
// `status` what `command` returned (-1 when the child ended otherwise). The
// child reports through its status alone: a test failure there would never
// reach this process.
std::string OnPseudoTerminal(const std::string& directory, const std::function<int()>& command, int& status,
                             const std::string& error_file = "") {
  status = -1;
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    ADD_FAILURE() << "no pseudo-terminal";
    return "";
  }
  const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  if (terminal < 0) {
    ADD_FAILURE() << "cannot open the pseudo-terminal";
    ::close(master);
    return "";
  }
  std::fflush(nullptr);  // nothing buffered here is written twice
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(master);
    const int error = error_file.empty() ? terminal : ::open(error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (::chdir(directory.c_str()) != 0 || error < 0 || ::dup2(terminal, 1) < 0 || ::dup2(error, 2) < 0) ::_exit(125);
    ::close(terminal);
    if (error != terminal) ::close(error);
    int code = 126;
    try {
      code = command();
    } catch (...) {
      // Never back into the test runner: the child would run the other tests.
    }
    std::fflush(nullptr);
    ::_exit(code);
  }
  ::close(terminal);
  // Read while the child runs; the read fails once its last descriptor of
  // the terminal is closed, after what it wrote has been read.
  std::string screen;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(master, buffer, sizeof buffer);
    if (got > 0) {
      screen.append(buffer, static_cast<std::size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  ::close(master);
  int wait_status = 0;
  if (child > 0 && ::waitpid(child, &wait_status, 0) == child && WIFEXITED(wait_status)) {
    status = WEXITSTATUS(wait_status);
  }
  EXPECT_GT(child, 0) << "fork failed";
  return screen;
}

// The program's entry with `arguments`, on consoles that show the status
// line at once.
int RunAtOnce(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "tessarca");
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  ConsoleSettings settings;
  settings.quiet_seconds = 0;
  return RunProgram(static_cast<int>(arguments.size()), argv.data(), settings);
}

#endif  // _WIN32

// Incompressible bytes, the slowest to code and to decode: under the
// sanitizers the program runs for seconds, so the status line it draws
// after its quiet period is seen cleared there too.
class ProgressRuns : public EndToEnd {
 protected:
  static constexpr std::size_t kFileBytes = 3000000;

  void SetUp() override {
    for (int i = 1; i <= 4; ++i) {
      const std::string n = std::to_string(i);
      test::WriteFile(scratch_ / ("r" + n + ".bin"), AsText(RandomBytes(i, kFileBytes)));
    }
  }

  // Runs `command` (shell text, the binary's arguments) on a pseudo-terminal
  // and returns what it showed.
  std::string OnTerminal(const std::string& command) const {
    const std::string run = test::ShellQuote(TESSARCA_BINARY) + " " + command;
    const std::string text = "script -qc " + test::ShellQuote(run) + " /dev/null >screen.txt </dev/null";
    EXPECT_EQ(test::RunShellText(cwd_, text), 0);
    return test::ReadWholeFile(scratch_ / "screen.txt");
  }

  // The lines of `a -v` over the four files, as the add stage prints them.
  std::string AddLines() const {
    std::string lines;
    for (const test::StoredEntry& e : test::ReadEntriesOf(scratch_ / "arc")) {
      lines += "compress.. " + e.name + "  " + std::to_string(kFileBytes) + " to " + std::to_string(e.entry_size) +
               " \n";
    }
    return lines + std::to_string(4 * kFileBytes) + " bytes, 4 files.\n";
  }
};

TEST_F(ProgressRuns, ShownAtOnceOnATerminalAndClearedBeforeEveryLine) {
#ifdef _WIN32
  GTEST_SKIP() << "the terminal is a POSIX pseudo-terminal";
#else
  const std::string archive = cwd_ + test::kJoin + "arc";
  const Strings add = {"a", "-v", "-j1", "arc", "r1.bin", "r2.bin", "r3.bin", "r4.bin"};
  int status = -1;
  const std::string screen = OnPseudoTerminal(cwd_, [&add] { return RunAtOnce(add); }, status);
  EXPECT_EQ(status, 0);
  int draws = 0;
  EXPECT_EQ(WithoutStatus(screen, draws), test::kBanner + "Archive=" + archive + " \n" + AddLines());
  EXPECT_GT(draws, 0) << screen;

  // The walks of t and x show it too, and clear it before their lines.
  const std::string dest = cwd_ + test::kJoin + "out" + test::kJoin;
  const std::pair<Strings, std::string> walks[] = {
      {{"t", "-j1", "arc"}, "Archive Test ... " + archive + " \n 4 entries OK, 0 damaged \n"},
      {{"x", "-j1", "arc", "out"}, "ARGV=out\nArchive=" + archive + " Wild=* DEST=" + dest + "\n OK! \n"},
  };
  for (const auto& [arguments, lines] : walks) {
    const std::string walk_screen = OnPseudoTerminal(cwd_, [&arguments] { return RunAtOnce(arguments); }, status);
    EXPECT_EQ(status, 0) << arguments[0];
    EXPECT_EQ(WithoutStatus(walk_screen, draws), test::kBanner + lines) << arguments[0];
    EXPECT_GT(draws, 0) << arguments[0] << ": " << walk_screen;
  }
#endif
}

// Without a quiet period too, nothing but the lines when standard error is
// a file.
TEST_F(ProgressRuns, NoneOffATerminalEvenAtOnce) {
#ifdef _WIN32
  GTEST_SKIP() << "the terminal is a POSIX pseudo-terminal";
#else
  int status = -1;
  const Strings add = {"a", "-j1", "arc", "r1.bin", "r2.bin", "r3.bin", "r4.bin"};
  const std::string screen =
      OnPseudoTerminal(cwd_, [&add] { return RunAtOnce(add); }, status, scratch_ / "err.txt");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(test::ReadWholeFile(scratch_ / "err.txt"), "");
  const std::string lines = Lines(screen);
  EXPECT_EQ(lines, test::kBanner + "Archive=" + cwd_ + test::kJoin + "arc \n" + std::to_string(4 * kFileBytes) +
                       " bytes, 4 files.\n");
  EXPECT_EQ(lines.find('\r'), std::string::npos);
#endif
}

// The program's own lines on a terminal: whole, whether or not the status
// line had time to appear (how long the run takes is the build's affair).
TEST_F(ProgressRuns, TheProgramsLinesComeThroughWholeOnATerminal) {
  if (test::kWindows) GTEST_SKIP() << "the terminal is a pseudo-terminal made by script, which Windows lacks";
  const std::string screen = OnTerminal("a -v -j1 arc r1.bin r2.bin r3.bin r4.bin");
  int draws = 0;
  EXPECT_EQ(WithoutStatus(screen, draws), test::kBanner + "Archive=" + cwd_ + test::kJoin + "arc \n" + AddLines());

  const std::string test_screen = OnTerminal("t -j1 arc");
  EXPECT_EQ(WithoutStatus(test_screen, draws),
            test::kBanner + "Archive Test ... " + cwd_ + test::kJoin + "arc \n 4 entries OK, 0 damaged \n");
}

// Standard output on the terminal (on Windows in a file too), standard
// error in a file: nothing but the program's own lines.
TEST_F(ProgressRuns, NothingWhenStandardErrorIsNoTerminal) {
  const std::string expected = test::kBanner + "Archive=" + cwd_ + test::kJoin + "arc \n" +
                               std::to_string(4 * kFileBytes) + " bytes, 4 files.\n";
  if (test::kWindows) {
    const test::RunResult run = test::RunTessarca(cwd_, {"a", "-j1", "arc", "r1.bin", "r2.bin", "r3.bin", "r4.bin"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.out.find('\r'), std::string::npos);
    return;
  }
  const std::string screen = OnTerminal("a -j1 arc r1.bin r2.bin r3.bin r4.bin 2>err.txt");
  EXPECT_EQ(test::ReadWholeFile(scratch_ / "err.txt"), "");
  const std::string lines = Lines(screen);
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(lines.find('\r'), std::string::npos);
}

}  // namespace
}  // namespace tessarca::test
