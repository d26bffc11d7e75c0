/*
 * Turns archive events and argument problems into the lines the user sees. EventText builds the
 * text of one event without printing it, with the names escaped by ShownName; SayEvent sends that
 * text to the console, and EventsText joins the texts of a list. SeverityOf judges an event by its
 * kind alone, apart from its wording, and the sink made by PrinterSink uses it to record errors
 * while it prints. Some verbose lines are built from two events, compressing and then added, so
 * events must be shown in the order they were reported.
 */
#include "cli/messages.h"

#include <cinttypes>

#include "common/utf8.h"
#include "platform/platform.h"

namespace tessarca {

namespace {

// One line of the listing with sizes.
std::string ListingLine(std::uint64_t size, std::uint64_t stored, const std::string& coding, const std::string& time,
                        char unchecked, const std::string& path) {
  // The ratio is the size over the stored size: 1000 bytes stored in 250 show 4.00, and an entry
  // that grew shows less than 1. A size of zero shows 0.00 whatever was stored, which also avoids
  // 0 / 0 in the totals of an empty listing.
  const double ratio = size == 0 ? 0.0 : static_cast<double>(size) / static_cast<double>(stored);
  std::string text;
  // The widths are minimums, not limits: a longer value shifts the rest of its line and is not
  // cut. Empty texts are padded too, which keeps the columns of the totals line in place.
  AppendF(text, "%12llu %12llu %6.2f %-5s %-19s %c %s\n", static_cast<unsigned long long>(size),
          static_cast<unsigned long long>(stored), ratio, coding.c_str(), time.c_str(), unchecked, path.c_str());
  return text;
}

// The coding of a file's entry, or the kind of any other entry.
std::string CodingName(const ListingDetails& listed) {
  switch (listed.entry_kind) {
    case EntryKind::kSymbolicLink:
      return "link";
    case EntryKind::kHardLink:
      return "hlink";
    case EntryKind::kDirectory:
      return "dir";
    case EntryKind::kFile:
      break;
  }
  // Only files get here. Planar is tested before method1, so a planar file shows "plan" whatever
  // method1 says; "+s" is added to any of the three names, as in "m1+s", but never to a link or
  // directory.
  std::string name = listed.planar ? "plan" : listed.method1 ? "m1" : "m0";
  if (listed.solid) name += "+s";
  return name;
}

// The modification time in local time, or dashes when it is not known.
std::string TimeText(const ListingDetails& listed) {
  constexpr std::int64_t kBillion = 1000000000;
  LocalTime local;
  // Rounds down to the whole second, where the division alone rounds toward zero. For -1500000000
  // ns it gives -1 with a negative remainder, so the result is -2; -2000000000 ns has no remainder
  // and stays at -2.
  const std::int64_t seconds =
      listed.modification_time / kBillion - (listed.modification_time % kBillion < 0 ? 1 : 0);
  // The order matters: local is read only after ToLocalTime has filled it. A year outside 0..9999
  // would not fit the four digits, and the 19 dashes are exactly as wide as a printed time, so the
  // columns after it stay aligned.
  if (!listed.has_time || !ToLocalTime(seconds, local) || local.year < 0 || local.year > 9999) {
    return std::string(19, '-');
  }
  std::string text;
  AppendF(text, "%04d-%02d-%02d %02d:%02d:%02d", local.year, local.month, local.day, local.hour, local.minute,
          local.second);
  return text;
}

}  // namespace

std::string ShownName(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string shown;
  shown.reserve(name.size());
  std::size_t at = 0;
  while (at < name.size()) {
    // Unsigned, because a plain char may be negative from 0x80 up: such a byte would then pass as
    // below 0x20, and its shift would give an index outside kHex.
    const auto byte = static_cast<unsigned char>(name[at]);
    // Control bytes get length 0 before the UTF-8 test, since as ASCII they are well-formed and
    // would be copied. Length 0 means one escaped byte: 0x1B becomes "\x1B", from kHex[1] and
    // kHex[11].
    const std::size_t length = byte < 0x20 || byte == 0x7F ? 0 : Utf8SequenceAt(name, at);
    if (length == 0) {
      // One byte at a time: the byte that broke a sequence may begin the next.
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 0x0F];
      ++at;
    } else {
      // A valid sequence is copied whole, so its later bytes are never examined alone and escaped.
      shown.append(name.substr(at, length));
      at += length;
    }
  }
  return shown;
}

Severity SeverityOf(EventKind kind) {
  switch (kind) {
    case EventKind::kPassStarted:
    case EventKind::kCompressing:
    case EventKind::kEntryAdded:
    case EventKind::kExtracting:
    case EventKind::kTesting:
    case EventKind::kEntryListed:
    case EventKind::kEntryDeleted:
      return Severity::kCourse;
    case EventKind::kLinkLoop:
    case EventKind::kArchiveItself:
    case EventKind::kMetadataNotRestored:
    case EventKind::kArchiveBeingWritten:
    case EventKind::kLockRefused:
    case EventKind::kUnfinishedRemoved:
    case EventKind::kUnfinishedCompleted:
    case EventKind::kDirectoryNotEntered:
    case EventKind::kNotStreamed:
      return Severity::kWarning;
    // Waiting for another process is no failure and leaves the exit code alone, yet its line is
    // printed without verbose too.
    case EventKind::kArchiveBusy:
      return Severity::kCourse;
    case EventKind::kInputUnopenable:
    case EventKind::kInputChanged:  // its entry is kept, padded with zeros, but does not hold the file as it is
    case EventKind::kPathTooLong:
    case EventKind::kUnsafePath:
    case EventKind::kOutputUnopenable:
    case EventKind::kOutputWriteFailed:
    case EventKind::kEntryDamaged:
    case EventKind::kNoFilesMatch:
    case EventKind::kDirectoryUnreadable:
    case EventKind::kNotRegularFile:
    case EventKind::kNameUnstorable:
    case EventKind::kDirectoryNamed:
    case EventKind::kLinkTargetMissing:
    case EventKind::kLinkUncreatable:
    case EventKind::kLinkTargetRemoved:
    case EventKind::kArchiveUnopenable:
    case EventKind::kArchiveDamaged:
    case EventKind::kArchiveSkipped:
    case EventKind::kLaterEntriesLost:
    case EventKind::kUnfinishedEntry:
    case EventKind::kArchiveWriteFailed:
    case EventKind::kSolidRefused:
    case EventKind::kNotAnArchive:
    case EventKind::kSizeError:
      return Severity::kError;
  }
  // Reached only by a value that no case names. It counts as an error, so an unknown kind fails
  // the command and does not pass unnoticed. With no default in the switch, compilers that check
  // enum switches can report a kind left out.
  return Severity::kError;
}

bool AnyError(const EventList& events) {
  for (const ArchiveEvent& event : events) {
    if (SeverityOf(event.kind) == Severity::kError) return true;
  }
  return false;
}

// Uses the layout of an entry's line with coding, time and mark left blank, so the sums stand
// under the columns they add up. The ratio shown is that of the two sums, not an average of the
// entries' ratios.
std::string ListTotalsText(std::uint64_t size, std::uint64_t stored) {
  return ListingLine(size, stored, "", "", ' ', "total");
}

std::string UncheckedEntriesText(std::uint64_t entries) {
  std::string text;
  AppendF(text, " %" PRIu64 " entries had no checksum \n", entries);
  return text;
}

std::string EventText(const ArchiveEvent& event, bool verbose) {
  const std::string shown_path = ShownName(event.path);
  // Points into shown_path, which therefore has to live until the return. Escaping comes first for
  // another reason too: a NUL in the raw path would end a %s early, while here it is already
  // "\x00".
  const char* path = shown_path.c_str();
  std::string text;
  switch (event.kind) {
    case EventKind::kPassStarted:
      break;
    case EventKind::kCompressing:
      // Ends without a line break, because the text of kEntryAdded completes the line: "compress..
      // a.txt " is followed by " 100 to 40 ".
      if (verbose) AppendF(text, "compress.. %s ", path);
      break;
    case EventKind::kEntryAdded:
      if (verbose) AppendF(text, " %" PRIu64 " to %" PRIu64 " \n", event.file_bytes, event.entry_bytes);
      break;
    case EventKind::kExtracting:
    case EventKind::kTesting:
      // An entry without a record can only be decoded, not checked.
      if (verbose) AppendF(text, event.listed.checksums ? " %s \n" : " %s (no record) \n", path);
      break;
    case EventKind::kEntryListed:
      if (verbose) {
        // The mark column holds "!" when the entry has no checksums. A target that is not empty is
        // shown after an arrow, escaped separately from the path.
        text = ListingLine(event.file_bytes, event.entry_bytes, CodingName(event.listed), TimeText(event.listed),
                           event.listed.checksums ? ' ' : '!',
                           event.target.empty() ? shown_path : shown_path + " -> " + ShownName(event.target));
      } else {
        AppendF(text, "%s \n", path);
      }
      break;
    case EventKind::kInputUnopenable:
      AppendF(text, "Error: cannot open Input file %s\n", path);
      break;
    case EventKind::kPathTooLong:
      AppendF(text, "Error: path too long %s\n", path);
      break;
    case EventKind::kUnsafePath:
      // Through a link the place to look is the local link, not the archive.
      if (event.link.empty()) {
        AppendF(text, "Error: unsafe path %s\n", path);
      } else {
        AppendF(text, "Error: unsafe path %s: %s is a link\n", path, ShownName(event.link).c_str());
      }
      break;
    case EventKind::kInputChanged:
      AppendF(text, "Error: %s changed while being read\n", path);
      break;
    case EventKind::kOutputUnopenable:
      AppendF(text, "Error: cannot open Output file %s\n", path);
      break;
    case EventKind::kOutputWriteFailed:
      AppendF(text, "Error: cannot write Output file %s\n", path);
      break;
    case EventKind::kEntryDamaged:
      AppendF(text, "Error: damaged entry %s\n", path);
      break;
    case EventKind::kMetadataNotRestored:
      AppendF(text, "Warning: cannot set time or permissions of %s\n", path);
      break;
    case EventKind::kNoFilesMatch:
      AppendF(text, "Error: no files match %s\n", path);
      break;
    case EventKind::kDirectoryUnreadable:
      AppendF(text, "Error: cannot read directory %s\n", path);
      break;
    case EventKind::kNotRegularFile:
      AppendF(text, "Error: not a regular file %s\n", path);
      break;
    case EventKind::kNameUnstorable:
      AppendF(text, "Error: cannot store name %s\n", path);
      break;
    case EventKind::kLinkLoop:
      AppendF(text, "Warning: link loop %s\n", path);
      break;
    case EventKind::kArchiveItself:
      AppendF(text, "Warning: %s is the archive, skipped\n", path);
      break;
    case EventKind::kDirectoryNamed:
      AppendF(text, "Error: %s is a directory (add -r to include it)\n", path);
      break;
    case EventKind::kDirectoryNotEntered:
      AppendF(text, "Warning: directory %s skipped (no -r)\n", path);
      break;
    case EventKind::kLinkTargetMissing:
      // Here path is the link and target the file it needs.
      AppendF(text, "Error: cannot link %s: %s was not extracted\n", path, ShownName(event.target).c_str());
      break;
    case EventKind::kLinkUncreatable:
      AppendF(text, "Error: cannot create link %s\n", path);
      break;
    case EventKind::kEntryDeleted:
      if (verbose) AppendF(text, "deleted %s\n", path);
      break;
    case EventKind::kLinkTargetRemoved:
      // The roles are the reverse of kLinkTargetMissing: path is the file the link depends on, and
      // target carries the name of the hard link.
      AppendF(text, "Error: %s is the target of hard link %s\n", path, ShownName(event.target).c_str());
      break;
    case EventKind::kNotStreamed:
      // Every kind other than a directory is called a link here, so this event suits only
      // directories and links.
      AppendF(text, "Warning: %s is a %s: nothing of it written to standard output\n", path,
              event.listed.entry_kind == EntryKind::kDirectory ? "directory" : "link");
      break;
    case EventKind::kArchiveUnopenable:
      AppendF(text, "Error: cannot open Archive file %s\n", path);
      break;
    case EventKind::kArchiveDamaged:
      AppendF(text, "Error: damaged archive %s\n", path);
      break;
    case EventKind::kArchiveSkipped:
      // In this event file_bytes is the length of the skipped stretch, not the size of a file, and
      // offset is where that stretch lies.
      AppendF(text, "Error: damaged archive %s: skipped %" PRIu64 " bytes at offset %" PRIu64 "\n", path,
              event.file_bytes, event.offset);
      break;
    case EventKind::kLaterEntriesLost:
      AppendF(text, "Error: damaged archive %s: %" PRIu64 " later entries cannot be decoded\n", path, event.entries);
      break;
    case EventKind::kUnfinishedEntry:
      AppendF(text, "Error: unfinished entry %s at the end of the archive\n", path);
      break;
    case EventKind::kArchiveBeingWritten:
      AppendF(text, "Warning: %s is being written; its last entry is not finished\n", path);
      break;
    case EventKind::kArchiveWriteFailed:
      // It comes between the two halves of the verbose line of its entry.
      if (verbose) text += '\n';
      AppendF(text, "Error: cannot write Archive file %s\n", path);
      break;
    case EventKind::kSolidRefused:
      // This text has no line break of its own, so whatever is printed next continues on the same
      // line.
      text = "Not implemented in Solid mode ! ";
      break;
    case EventKind::kNotAnArchive:
      AppendF(text, "Error: not an archive or damaged: %s\n", path);
      break;
    case EventKind::kArchiveBusy:
      AppendF(text, "Waiting for %s: another process is adding to it\n", path);
      break;
    case EventKind::kLockRefused:
      AppendF(text, "Warning: cannot lock %s\n", path);
      break;
    case EventKind::kUnfinishedRemoved:
      // Here path names the entry and archive the file that holds it; in events such as
      // kArchiveDamaged, path is the archive itself.
      AppendF(text, "Warning: removed the unfinished entry %s at the end of %s\n", path,
              ShownName(event.archive).c_str());
      break;
    case EventKind::kUnfinishedCompleted:
      AppendF(text, "Warning: completed the unfinished entry %s of %s\n", path, ShownName(event.archive).c_str());
      break;
    case EventKind::kSizeError:
      text = "size error\n";
      break;
  }
  return text;
}

std::string NoEntryMatchesText(const std::string& typed) {
  std::string text;
  AppendF(text, "Error: no entry matches %s\n", ShownName(typed).c_str());
  return text;
}

std::string LateSwitchText(const std::string& argument) {
  std::string text;
  AppendF(text, "Warning: switches go before the archive name: %s\n", ShownName(argument).c_str());
  return text;
}

std::string UnknownSwitchText(const std::string& argument) {
  std::string text;
  AppendF(text, "Error: unknown switch %s\n", ShownName(argument).c_str());
  return text;
}

std::string IgnoredInSwitchText(const std::string& ignored, const std::string& argument) {
  std::string text;
  AppendF(text, "Warning: ignored %s in switch %s\n", ShownName(ignored).c_str(), ShownName(argument).c_str());
  return text;
}

std::string ListProblemText(ListProblem problem, const std::string& name) {
  const std::string shown = ShownName(name);
  std::string text;
  switch (problem) {
    // No problem gives an empty text.
    case ListProblem::kNone:
      break;
    case ListProblem::kUnreadable:
      AppendF(text, "Error: cannot read list %s\n", shown.c_str());
      break;
    case ListProblem::kNulInLines:
      AppendF(text, "Error: list %s holds a NUL byte (a NUL-separated list needs -0)\n", shown.c_str());
      break;
    case ListProblem::kUtf16:
      AppendF(text, "Error: list %s is UTF-16 text (lists are read as UTF-8)\n", shown.c_str());
      break;
  }
  return text;
}

std::string StandardInputTwiceText(const std::string& first, const std::string& second) {
  std::string text;
  // Both texts are printed as they come, without ShownName, because they are meant to be fixed
  // wordings of the program; a name typed by the user would have to be escaped first.
  AppendF(text, "Error: %s and %s both read standard input\n", first.c_str(), second.c_str());
  return text;
}

std::string EventsText(const EventList& events, bool verbose) {
  std::string text;
  // Nothing is put between the texts, as they bring their own line breaks. A separator would split
  // the line that a compressing and an added event form together.
  for (const ArchiveEvent& event : events) text += EventText(event, verbose);
  return text;
}

void SayEvent(Console& console, const ArchiveEvent& event, bool verbose) {
  const std::string text = EventText(event, verbose);
  // The stream is chosen by this one kind, not by severity: the other errors go through Say like
  // ordinary lines.
  if (event.kind == EventKind::kSizeError) {
    SayError(console, text);
  } else {
    Say(console, text);
  }
}

// The sink holds a bare pointer to `printer`, so the printer and the console it refers to must
// outlive every report made through the sink.
EventSink PrinterSink(WalkPrinter& printer) {
  EventSink sink;
  sink.context = &printer;
  sink.report = [](void* context, const ArchiveEvent& event) {
    // The cast is valid only while context points to a WalkPrinter, so context and report have to
    // be set as a pair.
    WalkPrinter& p = *static_cast<WalkPrinter*>(context);
    // Set here and never cleared, so one error is remembered through all later events. A printer
    // used again for another walk keeps the old result unless its owner resets it.
    if (SeverityOf(event.kind) == Severity::kError) p.error_seen = true;
    // This kind has no text. Its entries and file_bytes are the totals of the coming pass, which
    // the progress display needs before the events of single files arrive.
    if (event.kind == EventKind::kPassStarted) {
      StartProgress(p.console, event.entries, event.file_bytes);
    } else {
      SayEvent(p.console, event, p.verbose);
    }
  };
  return sink;
}

}  // namespace tessarca
