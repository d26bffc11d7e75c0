#pragma once
// The program's lines for what the archive operations report, and for what
// the command flows find wrong with their arguments. Every message text of
// adding, extracting, testing and listing stands here, once; the command
// flows print their own headings and summaries.

#include <cstdint>
#include <string>
#include <string_view>

#include "archive/events.h"
#include "cli/console.h"
#include "cli/lists.h"

namespace tessarca {

// A name (a stored path, a local path, an argument) as every line shows it:
// each byte below 0x20, the byte 0x7F and each byte that is not part of
// well-formed UTF-8 (RFC 3629: no overlong forms, no surrogates, nothing
// above U+10FFFF) becomes "\xHH" with two uppercase hex digits; every other
// byte is kept. An archive's names so can never end a line early, move the
// cursor or switch colours on the user's terminal, in a pipe or a log alike.
// Only what is printed is changed: files are made under the real bytes.
std::string ShownName(std::string_view name);

// The text of `event`, or nothing: the per-file lines (kCompressing,
// kEntryAdded, kExtracting, kTesting) print only with `verbose`, and
// kPassStarted is no line at all.
std::string EventText(const ArchiveEvent& event, bool verbose);

// What an event's line is. An error ends its command with exit code 1
// (its line begins with "Error:", or is one of the fatal lines of the bare
// format); a warning never changes the exit code; any other event is a line
// of the command's course, or none.
enum class Severity { kCourse, kWarning, kError };
Severity SeverityOf(EventKind kind);

// True when one of `events` is an error.
bool AnyError(const EventList& events);

// The line of `l -v` that follows its entry lines: the sums of their sizes
// in the same columns.
std::string ListTotalsText(std::uint64_t size, std::uint64_t stored);

// The line of `t` after its count line when `entries` tested entries had no
// checksums.
std::string UncheckedEntriesText(std::uint64_t entries);

// The line for a pattern of x, t or l (given as typed) that selected no
// entry.
std::string NoEntryMatchesText(const std::string& typed);

// The line for an argument after the archive name that reads as a switch.
std::string LateSwitchText(const std::string& argument);

// The line that follows " Unknown option! ": the switch argument (as typed)
// that holds a letter no switch of the command has, or a value out of range.
std::string UnknownSwitchText(const std::string& argument);

// The line for characters of a switch argument that no switch took, such as
// the "r" of "-m1r" (a value ends its argument).
std::string IgnoredInSwitchText(const std::string& ignored, const std::string& argument);

// The line for a list (-i@<name>, -x@<name>) that cannot be used: it
// cannot be read, or its lines hold a NUL or are UTF-16. The run ends there.
std::string ListProblemText(ListProblem problem, const std::string& name);

// The line that refuses a run in which two things would read standard
// input (`first` and `second` as the line names them: "-i@-", "-x@-" or
// "the archive -").
std::string StandardInputTwiceText(const std::string& first, const std::string& second);

// The texts of an add's events, in order, as one text.
std::string EventsText(const EventList& events, bool verbose);

// Prints the text of `event` on its stream: standard output, except the
// size error, which goes to standard error.
void SayEvent(Console& console, const ArchiveEvent& event, bool verbose);

// A walk's events as the program shows them: each line printed as it comes,
// and the status line started with the totals of a pass.
struct WalkPrinter {
  Console& console;
  bool verbose = false;
  bool error_seen = false;  // an error was printed: the command ends with 1
};

EventSink PrinterSink(WalkPrinter& printer);

}  // namespace tessarca
