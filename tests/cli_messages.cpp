// The program's line for every event the archive operations report, with
// and without -v. The end-to-end tests see most of these lines in context;
// this table holds each one, also those that only a rare failure prints.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "cli/messages.h"

namespace tessarca {
namespace {

// Sets just the kind and the path. The byte and entry counts keep the defaults of ArchiveEvent, so
// a test that needs them assigns them afterwards.
ArchiveEvent Event(EventKind kind, std::string path = std::string()) {
  ArchiveEvent event;
  event.kind = kind;
  event.path = std::move(path);
  return event;
}

// Each row is checked in both modes. An empty string is an expectation too: the event must print
// nothing in that mode.
struct TextCase {
  ArchiveEvent event;
  std::string quiet;    // without -v
  std::string verbose;  // with -v
};

TEST(Messages, EveryEventText) {
  ArchiveEvent added = Event(EventKind::kEntryAdded);
  added.file_bytes = 1000;
  added.entry_bytes = 412;
  ArchiveEvent started = Event(EventKind::kPassStarted);
  started.entries = 3;
  started.file_bytes = 99;
  ArchiveEvent extracting = Event(EventKind::kExtracting, "/out/d/f.txt");
  extracting.listed.checksums = true;
  ArchiveEvent testing = Event(EventKind::kTesting, "d/f.txt");
  testing.listed.checksums = true;
  ArchiveEvent skipped = Event(EventKind::kArchiveSkipped, "/a");
  skipped.file_bytes = 3666;
  skipped.offset = 1511;
  ArchiveEvent lost = Event(EventKind::kLaterEntriesLost, "/a");
  lost.entries = 2;
  const std::vector<TextCase> cases = {
      {started, "", ""},
      {Event(EventKind::kCompressing, "d/f.txt"), "", "compress.. d/f.txt "},
      {added, "", " 1000 to 412 \n"},
      {extracting, "", " /out/d/f.txt \n"},
      {testing, "", " d/f.txt \n"},
      {Event(EventKind::kExtracting, "/out/p"), "", " /out/p (no record) \n"},
      {Event(EventKind::kTesting, "p"), "", " p (no record) \n"},
      {Event(EventKind::kEntryListed, "d/f.txt"), "d/f.txt \n",
       "           0            0   0.00 m0    ------------------- ! d/f.txt\n"},
      {Event(EventKind::kInputUnopenable, "f.txt"), "Error: cannot open Input file f.txt\n",
       "Error: cannot open Input file f.txt\n"},
      {Event(EventKind::kPathTooLong, "f.txt"), "Error: path too long f.txt\n", "Error: path too long f.txt\n"},
      {Event(EventKind::kUnsafePath, "../f.txt"), "Error: unsafe path ../f.txt\n", "Error: unsafe path ../f.txt\n"},
      {ThroughLink("d/f.txt", "/out/d"), "Error: unsafe path d/f.txt: /out/d is a link\n",
       "Error: unsafe path d/f.txt: /out/d is a link\n"},
      {Event(EventKind::kInputChanged, "f.txt"), "Error: f.txt changed while being read\n",
       "Error: f.txt changed while being read\n"},
      {Event(EventKind::kOutputUnopenable, "/out/f"), "Error: cannot open Output file /out/f\n",
       "Error: cannot open Output file /out/f\n"},
      {Event(EventKind::kOutputWriteFailed, "/out/f"), "Error: cannot write Output file /out/f\n",
       "Error: cannot write Output file /out/f\n"},
      {Event(EventKind::kEntryDamaged, "d/f"), "Error: damaged entry d/f\n", "Error: damaged entry d/f\n"},
      {Event(EventKind::kArchiveUnopenable, "/a"), "Error: cannot open Archive file /a\n",
       "Error: cannot open Archive file /a\n"},
      {Event(EventKind::kArchiveDamaged, "/a"), "Error: damaged archive /a\n", "Error: damaged archive /a\n"},
      {skipped, "Error: damaged archive /a: skipped 3666 bytes at offset 1511\n",
       "Error: damaged archive /a: skipped 3666 bytes at offset 1511\n"},
      {lost, "Error: damaged archive /a: 2 later entries cannot be decoded\n",
       "Error: damaged archive /a: 2 later entries cannot be decoded\n"},
      // Under -v it ends the line that "compress.. " began.
      {Event(EventKind::kArchiveWriteFailed, "/a"), "Error: cannot write Archive file /a\n",
       "\nError: cannot write Archive file /a\n"},
      {Event(EventKind::kSolidRefused), "Not implemented in Solid mode ! ", "Not implemented in Solid mode ! "},
      {Event(EventKind::kSizeError), "size error\n", "size error\n"},
      {Event(EventKind::kMetadataNotRestored, "/out/f"), "Warning: cannot set time or permissions of /out/f\n",
       "Warning: cannot set time or permissions of /out/f\n"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.event.kind));
    EXPECT_EQ(EventText(c.event, false), c.quiet);
    EXPECT_EQ(EventText(c.event, true), c.verbose);
  }
}

// How a name shows: control bytes, DEL and every byte outside well-formed
// UTF-8 as "\xHH", one byte at a time, and nothing else touched.
struct ShownCase {
  const char* what;
  std::string name;
  std::string shown;
};

TEST(Messages, ShownName) {
  const ShownCase cases[] = {
      {"plain path", "docs/a.txt", "docs/a.txt"},
      {"empty", "", ""},
      {"line feed", "a\nb", "a\\x0Ab"},
      {"carriage return and tab", "a\rb\tc", "a\\x0Db\\x09c"},
      {"NUL", std::string("a\0b", 3), "a\\x00b"},
      {"every other control byte", "\x01\x1f", "\\x01\\x1F"},
      {"escape sequence", "\x1b[31mred\x1b[0m", "\\x1B[31mred\\x1B[0m"},
      {"DEL", "del\x7f", "del\\x7F"},
      {"space, tilde and backslash are no escapes", " ~\\x41", " ~\\x41"},
      {"accent", "caf\xc3\xa9", "caf\xc3\xa9"},
      {"three bytes", "\xe6\x96\x87", "\xe6\x96\x87"},
      {"four bytes", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {"the lowest of each length", "\xc2\x80\xe0\xa0\x80\xf0\x90\x80\x80", "\xc2\x80\xe0\xa0\x80\xf0\x90\x80\x80"},
      {"the highest code point and the last before the surrogates", "\xf4\x8f\xbf\xbf\xed\x9f\xbf",
       "\xf4\x8f\xbf\xbf\xed\x9f\xbf"},
      {"C1 controls are characters", "\xc2\x85\xc2\x9b", "\xc2\x85\xc2\x9b"},
      {"latin-1 byte", "caf\xe9.txt", "caf\\xE9.txt"},
      {"byte FF", "\xff", "\\xFF"},
      {"lead bytes no sequence has", "\xc0\xc1\xf5\xfe", "\\xC0\\xC1\\xF5\\xFE"},
      {"stray continuation", "a\x80" "b\xbf", "a\\x80b\\xBF"},
      {"overlong slash", "\xc0\xaf", "\\xC0\\xAF"},
      {"overlong in three bytes", "\xe0\x80\xaf", "\\xE0\\x80\\xAF"},
      {"overlong in four bytes", "\xf0\x8f\xbf\xbf", "\\xF0\\x8F\\xBF\\xBF"},
      {"surrogate", "\xed\xa0\x80", "\\xED\\xA0\\x80"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
      {"cut short at the end", "caf\xc3", "caf\\xC3"},
      {"cut short by ASCII", "\xe6\x96x", "\\xE6\\x96x"},
      {"cut short by a sequence that is whole", "\xe6\xc3\xa9", "\\xE6\xc3\xa9"},
      {"cut short by a line feed", "\xf0\x9f\x98\n", "\\xF0\\x9F\\x98\\x0A"},
  };
  for (const ShownCase& c : cases) EXPECT_EQ(ShownName(c.name), c.shown) << c.what;
}

// Every line that names something shows the name as ShownName does: no
// event's text carries the raw bytes of its path or archive to the terminal.
TEST(Messages, EveryEventShowsItsNamesEscaped) {
  const std::string raw = "d\x1b[2J/\xff\n";
  const std::string shown = "d\\x1B[2J/\\xFF\\x0A";
  for (int k = 0; k <= static_cast<int>(EventKind::kSizeError); ++k) {
    ArchiveEvent event = Event(static_cast<EventKind>(k), raw);
    event.archive = raw;
    if (event.kind == EventKind::kUnsafePath) event.link = raw;
    for (const bool verbose : {false, true}) {
      SCOPED_TRACE(std::to_string(k) + (verbose ? " -v" : ""));
      const std::string text = EventText(event, verbose);
      EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
      EXPECT_EQ(text.find('\xff'), std::string::npos) << text;
      // Only the line's own end (and, for a failed archive write under -v,
      // the end of the line it interrupts) is a line feed.
      const auto ends = std::count(text.begin(), text.end(), '\n');
      EXPECT_LE(ends, event.kind == EventKind::kArchiveWriteFailed && verbose ? 2 : 1) << text;
      const bool names_nothing = event.kind == EventKind::kPassStarted || event.kind == EventKind::kEntryAdded ||
                                 event.kind == EventKind::kSolidRefused || event.kind == EventKind::kSizeError;
      if (!names_nothing && !text.empty()) {
        EXPECT_NE(text.find(shown), std::string::npos) << text;
      }
    }
  }
  ArchiveEvent removed = Event(EventKind::kUnfinishedRemoved, raw);
  removed.archive = "arc\x7f";
  EXPECT_EQ(EventText(removed, false),
            "Warning: removed the unfinished entry " + shown + " at the end of arc\\x7F\n");
  EXPECT_EQ(EventText(ThroughLink(raw, "/out/\x1b"), false),
            "Error: unsafe path " + shown + ": /out/\\x1B is a link\n");
  EXPECT_EQ(NoEntryMatchesText("*\n"), "Error: no entry matches *\\x0A\n");
  EXPECT_EQ(LateSwitchText("-v\x1b"), "Warning: switches go before the archive name: -v\\x1B\n");
  EXPECT_EQ(UnknownSwitchText("-q\x1b"), "Error: unknown switch -q\\x1B\n");
  EXPECT_EQ(IgnoredInSwitchText("\x1b", "-m1\x1b"), "Warning: ignored \\x1B in switch -m1\\x1B\n");
}

// An add's events become one text, in the order they were reported.
TEST(Messages, AddEventsInOrder) {
  ArchiveEvent added = Event(EventKind::kEntryAdded);
  added.file_bytes = 5;
  added.entry_bytes = 57;
  const EventList changed = {Event(EventKind::kCompressing, "f"), added, Event(EventKind::kInputChanged, "f")};
  EXPECT_EQ(EventsText(changed, true), "compress.. f  5 to 57 \nError: f changed while being read\n");
  EXPECT_EQ(EventsText(changed, false), "Error: f changed while being read\n");
  EXPECT_TRUE(AnyError(changed));
  const EventList failed = {Event(EventKind::kCompressing, "big"), Event(EventKind::kArchiveWriteFailed, "arc")};
  EXPECT_EQ(EventsText(failed, true), "compress.. big \nError: cannot write Archive file arc\n");
}

}  // namespace
}  // namespace tessarca
