#pragma once
// The program's output: its lines on standard output, the few that go to
// standard error, and, when standard error is a terminal, one status line
// kept up to date while a long command runs.
//
// The status line lives on standard error only, and only on a terminal, so
// pipes, logs and tests see exactly the program's own lines. It first
// appears once a command has run for quiet_seconds and is redrawn a few
// times a second by a ticker thread. Every line the program prints while it
// is shown goes through Say or SayError, which clear it first (under the same
// lock the ticker draws under) and leave it to the next tick to redraw, so
// the two never share a row on a terminal that shows both streams.
//
// Standard output is flushed after each text only while progress is on;
// the ticker never touches standard output, so a closed output pipe can
// only end the process where the program itself prints, which is always
// between two archive entries.

#include <condition_variable>
#include <cstdio>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "archive/events.h"

namespace tessarca {

// What a run sets of its console; tests take the quiet period away, so
// that the status line is seen however fast the build is.
struct ConsoleSettings {
  double quiet_seconds = 0.5;  // a command shorter than this shows no status line; 0: shown at once
};

struct Console {
  bool terminal = false;  // standard error is a terminal: progress may be shown
  // Where the messages go: standard output, unless data goes there (an
  // archive, or extracted bytes), when every message goes to standard error.
  std::FILE* messages = stdout;
  double quiet_seconds = ConsoleSettings{}.quiet_seconds;
  std::mutex mutex;       // the two streams, the status line and the ticker state below
  std::condition_variable wake;
  std::thread ticker;
  bool ticker_stop = false;
  bool ticker_running = false;    // progress is on: standard output is flushed after each text
  bool line_open = false;         // the last standard output text did not end a line
  std::size_t status_width = 0;   // characters of the status line on screen; 0: none shown
  std::uint64_t files_total = 0;
  std::uint64_t bytes_total = 0;
  double started = 0;             // MonotonicSeconds when progress started
  ProgressCounters counters;     // what the status line shows; the archive operations count into it

  Console();
  ~Console();  // stops the ticker and clears the status line
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;
};

// Writes `text` where the messages go.
void Say(Console& console, std::string_view text);
void SayF(Console& console, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Writes `text` to standard error, after everything said so far.
void SayError(Console& console, std::string_view text);

// Starts counting towards `files_total` files of `bytes_total` bytes; the
// status line appears after the quiet period when standard error is a
// terminal. Standard output is flushed first.
void StartProgress(Console& console, std::uint64_t files_total, std::uint64_t bytes_total);

// Stops the ticker and clears the status line. Harmless when no progress
// runs.
void StopProgress(Console& console);

// The status line for the counts given, as drawn (exposed for tests):
// files done of total, bytes done of total in MiB, MiB/s and time left.
std::string StatusLine(std::uint64_t files_done, std::uint64_t files_total, std::uint64_t bytes_done,
                       std::uint64_t bytes_total, double elapsed_seconds);

// printf into a string.
void AppendF(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace tessarca
