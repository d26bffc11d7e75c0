// The program's line for every event the archive operations report, with
// and without -v. The end-to-end tests see most of these lines in context;
// this table holds each one, also those that only a rare failure prints.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "cli/messages.h"

namespace tessarca {
namespace {

ArchiveEvent Event(EventKind kind, std::string path = std::string()) {
  ArchiveEvent event;
  event.kind = kind;
  event.path = std::move(path);
  return event;
}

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
      {Event(EventKind::kInputChanged, "f.txt"), "Warning: f.txt changed while being read\n",
       "Warning: f.txt changed while being read\n"},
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

// An add's events become one text, in the order they were reported.
TEST(Messages, AddEventsInOrder) {
  ArchiveEvent added = Event(EventKind::kEntryAdded);
  added.file_bytes = 5;
  added.entry_bytes = 57;
  const EventList changed = {Event(EventKind::kCompressing, "f"), added, Event(EventKind::kInputChanged, "f")};
  EXPECT_EQ(EventsText(changed, true), "compress.. f  5 to 57 \nWarning: f changed while being read\n");
  EXPECT_EQ(EventsText(changed, false), "Warning: f changed while being read\n");
  const EventList failed = {Event(EventKind::kCompressing, "big"), Event(EventKind::kArchiveWriteFailed, "arc")};
  EXPECT_EQ(EventsText(failed, true), "compress.. big \nError: cannot write Archive file arc\n");
}

}  // namespace
}  // namespace tessarca
