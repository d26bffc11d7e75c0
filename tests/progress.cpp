// The status line: its text, its presence on a terminal (a pseudo-terminal
// made by `script`), its absence everywhere else, and that the program's own
// lines come through it whole. Windows has no `script`: there only the
// absence is checked, with both streams going to files.

#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <string>
#include <vector>

#include "support/codec_run.h"
#include "support/run.h"
#include "archive/file_io.h"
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

// Long enough (seconds under the sanitizers, well over the half second after
// which the status line appears): incompressible bytes are the slowest to
// code and to decode.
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
};

TEST_F(ProgressRuns, ShownOnATerminalAndClearedBeforeEveryLine) {
  if (test::kWindows) GTEST_SKIP() << "the terminal is a pseudo-terminal made by script, which Windows lacks";
  const std::string screen = OnTerminal("a -v -j1 arc r1.bin r2.bin r3.bin r4.bin");
  std::string expected = test::kBanner + "Archive=" + cwd_ + test::kJoin + "arc \n";
  for (const test::StoredEntry& e : test::ReadEntriesOf(scratch_ / "arc")) {
    expected += "compress.. " + e.name + "  " + std::to_string(kFileBytes) + " to " + std::to_string(e.entry_size) + " \n";
  }
  expected += std::to_string(4 * kFileBytes) + " bytes, 4 files.\n";
  int draws = 0;
  EXPECT_EQ(WithoutStatus(screen, draws), expected);
  EXPECT_GT(draws, 0) << screen;

  const std::string test_screen = OnTerminal("t -j1 arc");
  EXPECT_EQ(WithoutStatus(test_screen, draws),
            test::kBanner + "Archive Test ... " + cwd_ + test::kJoin + "arc \n 4 entries OK, 0 damaged \n");
  EXPECT_GT(draws, 0) << test_screen;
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
