#include "cli/console.h"

#include <chrono>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <system_error>

#include "platform/platform.h"

namespace tessarca {

namespace {

constexpr auto kTick = std::chrono::milliseconds(250);
constexpr double kMebibyte = 1048576.0;

// The first pass consumes only the copy, so the original list is still unread for a second one.
// 255 characters still fit the small buffer; from 256 on, the string grows by the reported length
// plus one for the terminating null, which the last resize drops.
void VAppendF(std::string& text, const char* format, std::va_list arguments) {
  char small[256];
  std::va_list copy;
  va_copy(copy, arguments);
  const int length = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (length < 0) return;
  if (static_cast<std::size_t>(length) < sizeof small) {
    text.append(small, static_cast<std::size_t>(length));
    return;
  }
  const std::size_t at = text.size();
  text.resize(at + static_cast<std::size_t>(length) + 1);
  std::vsnprintf(text.data() + at, static_cast<std::size_t>(length) + 1, format, arguments);
  text.resize(at + static_cast<std::size_t>(length));
}

std::string Duration(double seconds) {
  // Written as a negation so that NaN fails too. The limit 359999 is 99:59:59, the longest time
  // shown.
  if (!(seconds >= 0) || seconds > 359999) return "--:--";
  const auto total = static_cast<std::uint64_t>(seconds + 0.5);
  std::string text;
  if (total >= 3600) {
    AppendF(text, "%" PRIu64 ":%02" PRIu64 ":%02" PRIu64, total / 3600, total / 60 % 60, total % 60);
  } else {
    AppendF(text, "%" PRIu64 ":%02" PRIu64, total / 60, total % 60);
  }
  return text;
}

// Both with the console's mutex held.
void ClearStatus(Console& console) {
  if (console.status_width == 0) return;
  std::string blank = "\r";
  blank.append(console.status_width, ' ');
  blank += '\r';
  std::fputs(blank.c_str(), stderr);
  std::fflush(stderr);
  console.status_width = 0;
}

void DrawStatus(Console& console, double now) {
  // A partial line on standard output would be overwritten from its start.
  if (console.line_open) return;
  const std::string line =
      StatusLine(console.counters.files_done.load(), console.files_total, console.counters.bytes_done.load(),
                 console.bytes_total, now - console.started);
  std::string text = "\r" + line;
  // Blanks cover the tail of a longer earlier line: after 60 characters, a line of 57 gets 3.
  if (line.size() < console.status_width) text.append(console.status_width - line.size(), ' ');
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
  if (line.size() > console.status_width) console.status_width = line.size();
}

void RunTicker(Console& console) {
  std::unique_lock<std::mutex> lock(console.mutex);
  while (!console.ticker_stop) {
    console.wake.wait_for(lock, kTick);
    if (console.ticker_stop) break;
    const double now = MonotonicSeconds();
    if (now - console.started >= console.quiet_seconds) DrawStatus(console, now);
  }
}

void Write(Console& console, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), console.messages);
  if (!text.empty()) console.line_open = text.back() != '\n';
}

}  // namespace

Console::Console() : terminal(StandardErrorIsTerminal()) {}

// A std::thread destroyed while joinable terminates the process, so the ticker is joined here on
// every way out.
Console::~Console() { StopProgress(*this); }

void AppendF(std::string& text, const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  VAppendF(text, format, arguments);
  va_end(arguments);
}

void Say(Console& console, std::string_view text) {
  if (text.empty()) return;
  std::lock_guard<std::mutex> lock(console.mutex);
  ClearStatus(console);
  Write(console, text);
  // On a terminal the text must be out before the status line comes back.
  if (console.ticker_running) std::fflush(console.messages);
}

void SayF(Console& console, const char* format, ...) {
  std::string text;
  std::va_list arguments;
  va_start(arguments, format);
  VAppendF(text, format, arguments);
  va_end(arguments);
  Say(console, text);
}

void SayError(Console& console, std::string_view text) {
  std::lock_guard<std::mutex> lock(console.mutex);
  ClearStatus(console);
  std::fflush(console.messages);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void StartProgress(Console& console, std::uint64_t files_total, std::uint64_t bytes_total) {
  StopProgress(console);
  std::fflush(console.messages);
  std::lock_guard<std::mutex> lock(console.mutex);
  console.files_total = files_total;
  console.bytes_total = bytes_total;
  console.counters.files_done = 0;
  console.counters.bytes_done = 0;
  console.started = MonotonicSeconds();
  if (!console.terminal) return;
  console.ticker_stop = false;
  try {
    console.ticker = std::thread(RunTicker, std::ref(console));
    console.ticker_running = true;
    // Without a quiet period even a command shorter than one tick shows it.
    if (console.quiet_seconds <= 0) DrawStatus(console, console.started);
  } catch (const std::system_error&) {
    // No status line, then; the command itself goes on.
  }
}

void StopProgress(Console& console) {
  {
    std::lock_guard<std::mutex> lock(console.mutex);
    console.ticker_stop = true;
    console.ticker_running = false;
  }
  console.wake.notify_all();
  // Joined with the mutex released, since the ticker must take it again to leave its wait; holding
  // it here would deadlock.
  if (console.ticker.joinable()) console.ticker.join();
  std::lock_guard<std::mutex> lock(console.mutex);
  ClearStatus(console);
}

std::string StatusLine(std::uint64_t files_done, std::uint64_t files_total, std::uint64_t bytes_done,
                       std::uint64_t bytes_total, double elapsed_seconds) {
  const double rate = elapsed_seconds > 0 ? static_cast<double>(bytes_done) / elapsed_seconds : 0;
  // With no rate yet, or more bytes done than announced, the unsigned difference is not taken and
  // -1 makes Duration print dashes. Example: 3 of 12 MiB in 2 seconds is 1.5 MiB/s, which leaves 6
  // seconds, "0:06".
  const double left = rate > 0 && bytes_done <= bytes_total ? static_cast<double>(bytes_total - bytes_done) / rate : -1;
  std::string line;
  AppendF(line, " %" PRIu64 "/%" PRIu64 " files  %.1f/%.1f MiB  %.1f MiB/s  %s left", files_done, files_total,
          static_cast<double>(bytes_done) / kMebibyte, static_cast<double>(bytes_total) / kMebibyte,
          rate / kMebibyte, Duration(left).c_str());
  return line;
}

}  // namespace tessarca
