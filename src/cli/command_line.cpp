// The program's spine: banner, start-up, command selection, switches, and the
// flows of the four commands with the lines they print around their stages.
//
// Exit status: 0 when a command completes, and for --help and --version; 1
// for the usage text, an unknown option, a test that found damage, and the
// fatal conditions the stages report.

#include "cli/command_line.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <string_view>
#include <vector>

#include "archive/extract.h"
#include "archive/list.h"
#include "archive/rewrite.h"
#include "archive/selection.h"
#include "cli/add_stage.h"
#include "cli/arguments.h"
#include "cli/console.h"
#include "cli/json_listing.h"
#include "cli/lists.h"
#include "cli/messages.h"
#include "cli/options.h"
#include "common/ordered_work.h"
#include "common/paths.h"
#include "platform/platform.h"

namespace tessarca {
namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;

struct UsageLine {
  std::string_view text;
  std::size_t width;
};

// The help's examples keep their drive-letter paths; the README shows the
// same commands with Linux paths.
constexpr UsageLine kUsageLines[] = {
    {"Usage: Tessarca <command> -<switch ..> <archive> <files...> <in path> <out path>", 80},
    {"<Commands>", 79},
    {" a                 Add files to archive", 79},
    {" x                 Extract files in destination path", 79},
    {" l                 List archive", 79},
    {" t                 Test archive integrity", 79},
    {" d                 Delete entries (d archive patterns...)", 79},
    {"", 79},
    {"<Switches>", 79},
    {" r                Recurse subdirectories", 79},
    {" s                Solid Mode ON", 79},
    {" v                Verbose Mode", 79},
    {" m                [default -m0] Compression Method (-m0 ... -m2)", 79},
    {" c                [default -c3] Max match keys     (-c1 ... -c7)", 79},
    {" b                [default -b3] Buffer Read/Write  (-b1 ... -b8)", 79},
    {" j                [default: all cores] Threads     (-j1 ... -j64)", 79},
    {" p                Plain entries: no checksums, times or permissions", 79},
    {" l                Keep links, hard links and directories as they are", 79},
    {" u                Update: add only files changed since their entries", 79},
    {" i                [a] Add the paths a list names, one a line (-i@<list>, -i@-)", 79},
    {" i                [x and t] Only stored paths matching (-i<pattern>, -i@<list>)", 79},
    {" x                Exclude names or paths matching (-x<pattern>, -x@<list>)", 79},
    {" 0                Lists are NUL-separated, as find -print0 writes them", 79},
    {" --json           [l] One JSON object per entry, for scripts", 79},
    {"", 79},
    {"< Examples of compression >", 79},
    {"Tessarca a c:\\archive c:\\infile", 77},
    {"Tessarca a -m0 -b1 -c2 c:\\archive c:\\infile", 77},
    {"Tessarca a -r c:\\archive c:\\path", 77},
    {"Tessarca a -r archive path", 79},
    {"Tessarca a -r archive path\\*.bmp", 78},
    {"Tessarca a -rl archive path", 79},
    {"Tessarca a -r -x.git/ archive path", 79},
    {"< Example of decompression >", 79},
    {"Tessarca x c:\\archive c:\\outpath", 77},
    {"Tessarca x archive outpath", 79},
    {"Tessarca x archive outpath*.bmp", 78},
    {"Tessarca x -isrc/* archive outpath", 79},
    {"", 79},
    {"<System Requirements>", 79},
    {" Min 10 Mb - Max 1 GB for compression", 79},
    {" Min 6 Mb  - Max 512 Mb for decompression", 79},
    {"", 79},
};

int PrintUsage() {
  std::fflush(stdout);  // the banner comes first also when both go to one file
  std::fputs(UsageText().c_str(), stderr);
  return kExitFailure;
}

// The bare format's line, then one that names the switch.
int PrintUnknownOption(const std::string& argument) {
  std::fputs("\n Unknown option! \n", stdout);
  std::fputs(UnknownSwitchText(argument).c_str(), stdout);
  return kExitFailure;
}

unsigned JobsOf(const Options& options) { return options.jobs != 0 ? options.jobs : DefaultJobs(); }

// An extract or test run that reports through `printer` and counts into its
// console's status line, which needs each pass's totals on a terminal.
void StartWalkRun(ExtractRun& run, const Options& options, WalkPrinter& printer) {
  run.jobs = JobsOf(options);
  run.want_totals = printer.console.terminal;
  run.events = PrinterSink(printer);
  run.progress = &printer.console.counters;
}

// Warns of every argument after the archive name (operands from `first` on)
// that would have been a switch before it; the arguments keep their meaning.
void WarnOfLateSwitches(Console& console, const std::vector<std::string>& operands, std::size_t first,
                        bool (*reads_as_switch)(const std::string&)) {
  for (std::size_t i = first; i < operands.size(); ++i) {
    if (reads_as_switch(operands[i])) Say(console, LateSwitchText(operands[i]));
  }
}

// One line for each pattern the user gave that took no entry; true when
// there was any, which fails the command.
bool ReportUnmatched(Console& console, const std::vector<EntryPattern>& patterns) {
  const std::vector<std::string> unmatched = UnmatchedPatterns(patterns);
  for (const std::string& typed : unmatched) Say(console, NoEntryMatchesText(typed));
  return !unmatched.empty();
}

// The -i patterns: each matched against the whole stored path, ignoring case.
std::vector<EntryPattern> IncludePatterns(const Options& options) {
  std::vector<EntryPattern> patterns;
  for (const std::string& typed : options.include_patterns) patterns.push_back(MakePathPattern(typed, true));
  return patterns;
}

// The archive a reader is given: standard input as "-", any other name as
// a path.
std::string ArchiveArgument(const std::string& argument, const std::string& current_dir, bool collapse) {
  if (argument == kStandardStream) return std::string(kStandardStream);
  return BuildArchivePath(argument, current_dir, collapse);
}

// The -x patterns, each an exclusion; `fold_case` as the command's patterns.
std::vector<EntryPattern> ExcludePatterns(const Options& options, bool fold_case) {
  std::vector<EntryPattern> patterns;
  for (const std::string& typed : options.exclude_patterns) patterns.push_back(MakeExclusion(typed, fold_case));
  return patterns;
}

// Replaces each list among the -i and -x texts by its items, in its place,
// so that from here on every text is a pattern (for a, a path). Standard
// input can be read once: a run where two lists, or a list and the archive
// (`archive_reads_input`, x, t and l with the archive "-"), would read it
// is refused. False, after the line that says why, when the run cannot go
// on.
bool ReadSwitchLists(Console& console, Options& options, bool archive_reads_input) {
  std::vector<std::string> readers;
  for (const auto* texts : {&options.include_patterns, &options.exclude_patterns}) {
    for (const std::string& text : *texts) {
      if (ListNameOf(text) == kStandardStream) readers.emplace_back(texts == &options.include_patterns ? "-i@-" : "-x@-");
    }
  }
  if (archive_reads_input) readers.emplace_back("the archive -");
  if (readers.size() >= 2) {
    Say(console, StandardInputTwiceText(readers[0], readers[1]));
    return false;
  }
  for (auto* texts : {&options.include_patterns, &options.exclude_patterns}) {
    std::vector<std::string> items;
    for (const std::string& text : *texts) {
      const std::string_view name = ListNameOf(text);
      if (name.empty()) {
        items.push_back(text);
        continue;
      }
      ListItems list = ReadList(std::string(name), options.null_separated);
      if (list.problem != ListProblem::kNone) {
        Say(console, ListProblemText(list.problem, std::string(name)));
        return false;
      }
      items.insert(items.end(), std::make_move_iterator(list.items.begin()), std::make_move_iterator(list.items.end()));
    }
    *texts = std::move(items);
  }
  return true;
}

// True when something other than a regular file stands at the archive path
// (a directory, FIFO, socket or device), which can never hold an archive.
bool NotAFile(const std::string& path) {
  const PathStatus status = QueryPathStatus(path);
  return status.ok && status.type != PathType::kRegularFile;
}

// The operands after a command's switches, or the exit status of the line
// that ends the run first: an unknown option, or no archive named.
struct Operands {
  std::vector<std::string> items;
  int exit_status = -1;  // -1: the run goes on
};

// The warnings of ignored characters go to `messages`.
Operands TakeOperands(const std::vector<std::string>& arguments, const SwitchScan& scan,
                      std::FILE* messages = stdout) {
  Operands taken;
  if (!scan.known) {
    taken.exit_status = PrintUnknownOption(scan.unknown);
    return taken;
  }
  for (const IgnoredText& ignored : scan.ignored) {
    std::fputs(IgnoredInSwitchText(ignored.text, ignored.argument).c_str(), messages);
  }
  taken.items.assign(arguments.begin() + static_cast<std::ptrdiff_t>(scan.operands_begin), arguments.end());
  if (taken.items.empty()) taken.exit_status = PrintUsage();
  return taken;
}

int RunAdd(const std::vector<std::string>& arguments, Options& options, const std::string& current_dir,
           const ConsoleSettings& settings) {
  const SwitchScan scan = ParseAddSwitches(arguments, options);
  const Operands taken = TakeOperands(arguments, scan);
  if (taken.exit_status >= 0) return taken.exit_status;
  const std::vector<std::string>& operands = taken.items;

  Console console;
  console.quiet_seconds = settings.quiet_seconds;
  const bool to_stream = operands.size() >= 2 && operands[0] == kStandardStream;
  if (to_stream) console.messages = stderr;
  // Only the record tells a link or a directory from a file, and an
  // update compares with what the records say.
  if ((options.keep_links || options.update) && options.plain) {
    SayF(console, "Error: -%c cannot be used with -p\n", options.update ? 'u' : 'l');
    std::fflush(stdout);
    return kExitFailure;
  }
  if (options.update && to_stream) {
    Say(console, "Error: -u cannot be used with the archive -\n");
    std::fflush(stdout);
    return kExitFailure;
  }
  WarnOfLateSwitches(console, operands, 1, ReadsAsAddSwitch);
  const bool from_lists = !options.include_patterns.empty();  // every -i of a names a list
  if (!ReadSwitchLists(console, options, false)) return kExitFailure;
  AddRequest request = BuildAddRequest(operands, current_dir, from_lists);
  if (to_stream) {
    // Built whole and moved in: GCC 12 at -O3 takes assigning a short text
    // into a string for an overlapping copy (-Wrestrict).
    request.archive_path = std::string(kStandardStream);
    request.to_stream = true;
    // An archive is no text to show: one that a terminal would receive is
    // not written.
    FileHandle output = StandardOutput();
    const bool terminal = IsTerminal(output);
    CloseFile(output);
    if (terminal) {
      SayF(console, "Archive=%s \n", request.archive_path.c_str());
      Say(console, "Error: standard output is a terminal: the archive is not written there\n");
      return kExitFailure;
    }
  }
  if (request.single_argument) Say(console, "Archiver not defined: Activate File-Folder control..  \n");
  SayF(console, "Archive=%s \n", ShownName(request.archive_path).c_str());
  if (!request.to_stream && NotAFile(request.archive_path)) {
    ArchiveEvent unopenable;
    unopenable.kind = EventKind::kOutputUnopenable;
    unopenable.path = request.archive_path;
    SayEvent(console, unopenable, false);
    std::fflush(stdout);
    return kExitFailure;
  }
  return RunAddStage(request, options, console);
}

int RunExtract(const std::vector<std::string>& arguments, Options& options, const std::string& current_dir,
               const ConsoleSettings& settings) {
  const SwitchScan scan = ParseExtractSwitches(arguments, options);
  const Operands taken = TakeOperands(arguments, scan);
  if (taken.exit_status >= 0) return taken.exit_status;
  const std::vector<std::string>& operands = taken.items;

  const std::string archive_path = ArchiveArgument(operands[0], current_dir, true);
  const std::vector<std::string> destinations = ArgumentsOrStar(operands, 1);
  Console console;
  console.quiet_seconds = settings.quiet_seconds;
  if (std::find(destinations.begin(), destinations.end(), kStandardStream) != destinations.end()) {
    console.messages = stderr;
  }
  // Each destination is a pass of its own, and a stream can be read once.
  if (archive_path == kStandardStream && destinations.size() > 1) {
    Say(console, "Error: the archive - is read once: give it one destination\n");
    return kExitFailure;
  }
  WarnOfLateSwitches(console, operands, 1, ReadsAsExtractSwitch);
  if (!ReadSwitchLists(console, options, operands[0] == kStandardStream)) return kExitFailure;
  WalkPrinter printer{console, options.verbose};
  ExtractRun run;
  StartWalkRun(run, options, printer);
  // An entry is extracted when it matches one of the -i patterns (if any)
  // and the destination's wildcard, and no -x pattern; the -i patterns count
  // over all passes.
  Selection selection;
  selection.paths = IncludePatterns(options);
  selection.excluded = ExcludePatterns(options, true);
  bool every_pass_whole = true;
  bool unmatched = false;
  for (std::size_t i = 0; i < destinations.size(); ++i) {
    SayF(console, "ARGV=%s\n", ShownName(destinations[i]).c_str());
    // "-": the entries' bytes go to standard output, one after the other.
    const bool to_stream = destinations[i] == kStandardStream;
    ExtractTarget target = to_stream ? ExtractTarget{} : BuildExtractTarget(destinations[i], current_dir);
    if (to_stream) {
      target.wildcard = std::string("*");
      target.dest_path = std::string(kStandardStream);
      if (!IsOpen(run.output_stream)) run.output_stream = StandardOutput();
    } else {
      CloseFile(run.output_stream);
    }
    SayF(console, "Archive=%s Wild=%s DEST=%s\n", ShownName(archive_path).c_str(),
         ShownName(target.wildcard).c_str(), ShownName(target.dest_path).c_str());
    const bool typed = operands.size() > 1 && target.typed_wildcard;
    selection.names.assign(1, MakeEntryPattern(target.wildcard, true, typed));
    selection.names.back().typed = destinations[i];
    const WalkResult result = ExtractArchive(run, archive_path, target.dest_path, selection);
    StopProgress(console);
    if (result == WalkResult::kFatal) {
      std::fflush(stdout);
      return kExitFailure;
    }
    // A pass cut short may not have reached the entries the wildcard names.
    if (run.walked_whole && ReportUnmatched(console, selection.names)) unmatched = true;
    every_pass_whole = every_pass_whole && run.walked_whole;
  }
  if (every_pass_whole && ReportUnmatched(console, selection.paths)) unmatched = true;
  // OK only when every entry asked for was written.
  if (run.failed || unmatched || printer.error_seen) return kExitFailure;
  Say(console, " OK! \n");
  return kExitSuccess;
}

int RunTest(const std::vector<std::string>& arguments, Options& options, const std::string& current_dir,
            const ConsoleSettings& settings) {
  const SwitchScan scan = ParseExtractSwitches(arguments, options);
  const Operands taken = TakeOperands(arguments, scan);
  if (taken.exit_status >= 0) return taken.exit_status;
  const std::vector<std::string>& operands = taken.items;

  const std::string archive_path = ArchiveArgument(operands[0], current_dir, true);
  Console console;
  console.quiet_seconds = settings.quiet_seconds;
  WarnOfLateSwitches(console, operands, 1, ReadsAsExtractSwitch);
  if (!ReadSwitchLists(console, options, operands[0] == kStandardStream)) return kExitFailure;
  // Patterns ignore case, as extraction's wildcards do; without any, every
  // entry is tested. As for x, -i patterns narrow the choice and -x
  // patterns take entries out.
  Selection selection;
  for (std::size_t i = 1; i < operands.size(); ++i) selection.names.push_back(MakeEntryPattern(operands[i], true));
  selection.paths = IncludePatterns(options);
  selection.excluded = ExcludePatterns(options, true);
  WalkPrinter printer{console, options.verbose};
  ExtractRun run;
  StartWalkRun(run, options, printer);
  SayF(console, "Archive Test ... %s \n", ShownName(archive_path).c_str());
  TestTotals totals;
  const WalkResult result = TestArchive(run, archive_path, selection, totals);
  StopProgress(console);
  if (result == WalkResult::kFatal) {
    std::fflush(stdout);
    return kExitFailure;
  }
  bool unmatched = false;
  if (run.walked_whole) {
    unmatched = ReportUnmatched(console, selection.names);
    unmatched = ReportUnmatched(console, selection.paths) || unmatched;
  }
  if (totals.skipped_bytes != 0) {
    SayF(console, " %" PRIu64 " entries OK, %" PRIu64 " damaged, %" PRIu64 " bytes skipped \n", totals.intact,
         totals.damaged, totals.skipped_bytes);
  } else {
    SayF(console, " %" PRIu64 " entries OK, %" PRIu64 " damaged \n", totals.intact, totals.damaged);
  }
  if (totals.unchecked != 0) Say(console, UncheckedEntriesText(totals.unchecked));
  return totals.damaged != 0 || unmatched || printer.error_seen ? kExitFailure : kExitSuccess;
}

// The listing's sums, counted on the way to the printer. With --json the
// entries' lines are written here, on standard output, as the run's data;
// a damaged entry's line goes there as well as its message.
struct ListTotals {
  EventSink printer;
  bool json = false;
  std::uint64_t size = 0;
  std::uint64_t stored = 0;
  std::uint64_t damaged = 0;
};

void WriteData(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

EventSink CountingSink(ListTotals& totals) {
  EventSink sink;
  sink.context = &totals;
  sink.report = [](void* context, const ArchiveEvent& event) {
    ListTotals& t = *static_cast<ListTotals*>(context);
    if (event.kind == EventKind::kEntryListed) {
      t.size += event.file_bytes;
      t.stored += event.entry_bytes;
    }
    if (event.kind == EventKind::kEntryDamaged) t.damaged += 1;
    if (t.json && (event.kind == EventKind::kEntryListed || event.listed.header_damaged)) {
      WriteData(JsonEntryLine(event));
      if (event.kind == EventKind::kEntryListed) return;
    }
    Report(t.printer, event);
  };
  return sink;
}

// The events of a delete, printed once the archive is whole again, and the
// exit status they call for.
int RunDelete(const std::vector<std::string>& arguments, Options& options, const std::string& current_dir,
              const ConsoleSettings& settings) {
  const SwitchScan scan = ParseDeleteSwitches(arguments, options);
  const Operands taken = TakeOperands(arguments, scan);
  if (taken.exit_status >= 0) return taken.exit_status;
  const std::vector<std::string>& operands = taken.items;
  // Deleting everything must be asked for: no pattern is no command.
  if (operands.size() < 2) return PrintUsage();
  Console console;
  console.quiet_seconds = settings.quiet_seconds;
  WarnOfLateSwitches(console, operands, 1, ReadsAsDeleteSwitch);
  const std::string archive_path = BuildArchivePath(operands[0], current_dir, true);
  SayF(console, "Archive=%s \n", ShownName(archive_path).c_str());
  // As l selects: case counts, a separator makes it a path.
  std::vector<EntryPattern> patterns;
  for (std::size_t i = 1; i < operands.size(); ++i) patterns.push_back(MakeEntryPattern(operands[i], false));
  DeleteRun run;
  run.archive_path = archive_path;
  run.deep_parse = options.deep_parse;
  run.jobs = JobsOf(options);
  run.progress = &console.counters;
  struct Notices {
    Console* console;
  } notices{&console};
  const AddEvents waiting{&notices, nullptr, [](void* context, const ArchiveEvent& event) {
                            Console& shown = *static_cast<Notices*>(context)->console;
                            if (event.kind == EventKind::kPassStarted) {
                              StartProgress(shown, event.entries, event.file_bytes);
                            } else {
                              Say(shown, EventText(event, false));
                            }
                          }};
  EventList events;
  const DeleteResult result = DeleteEntries(run, patterns, waiting, events);
  StopProgress(console);
  Say(console, EventsText(events, options.verbose));
  const bool unmatched = ReportUnmatched(console, patterns);
  if (!result.rewritten) {
    std::fflush(stdout);
    return kExitFailure;
  }
  SayF(console, "deleted %" PRIu64 " entries, kept %" PRIu64 "\n", result.deleted, result.kept);
  std::fflush(stdout);
  return unmatched || AnyError(events) ? kExitFailure : kExitSuccess;
}

int RunList(const std::vector<std::string>& arguments, Options& options, const std::string& current_dir,
            const ConsoleSettings& settings) {
  // l selects by its patterns alone: -i is a switch of x and t.
  const SwitchScan scan = ParseListSwitches(arguments, options);
  // With --json the listing is the data on standard output, and every
  // message goes to standard error.
  std::FILE* const messages = options.json ? stderr : stdout;
  const Operands taken = TakeOperands(arguments, scan, messages);
  if (taken.exit_status >= 0) return taken.exit_status;
  const std::vector<std::string>& operands = taken.items;
  const std::string archive_path = ArchiveArgument(operands[0], current_dir, false);
  // Each pattern lists on its own walk, case-sensitively; without any, the
  // "*" that lists every entry.
  std::vector<EntryPattern> patterns;
  for (const std::string& pattern : ArgumentsOrStar(operands, 1)) {
    patterns.push_back(MakeEntryPattern(pattern, false, operands.size() > 1));
  }
  Console console;
  console.quiet_seconds = settings.quiet_seconds;
  console.messages = messages;
  WarnOfLateSwitches(console, operands, 1, ReadsAsListSwitch);
  if (!ReadSwitchLists(console, options, operands[0] == kStandardStream)) return kExitFailure;
  const std::vector<EntryPattern> excluded = ExcludePatterns(options, false);
  WalkPrinter printer{console, options.verbose};
  ListTotals totals;
  totals.printer = PrinterSink(printer);
  totals.json = options.json;
  const EventSink events = CountingSink(totals);
  // The objects of --json hold the links' targets as -v shows them.
  const bool targets = options.verbose || options.json;
  SayF(console, "Archive List ... %s \n", ShownName(archive_path).c_str());
  int list_count = 0;
  // Each pattern in turn, a walk each; a stream is read once, and lists
  // for every pattern in its one walk.
  const bool once = archive_path == kStandardStream;
  for (std::size_t i = 0; i < patterns.size(); i = once ? patterns.size() : i + 1) {
    const std::span<EntryPattern> these = once ? std::span<EntryPattern>(patterns) : std::span(&patterns[i], 1);
    if (ListArchive(events, archive_path, these, list_count, targets, excluded) == WalkResult::kFatal) {
      std::fflush(stdout);
      return kExitFailure;
    }
  }
  if (options.verbose && !options.json) Say(console, ListTotalsText(totals.size, totals.stored));
  const bool unmatched = ReportUnmatched(console, patterns);
  if (options.json) {
    WriteData(JsonSummaryLine(JsonSummary{.entries = static_cast<std::uint64_t>(list_count), .size = totals.size,
                                          .packed_size = totals.stored, .damaged = totals.damaged}));
  }
  SayF(console, " n.%d files in archive %s  \n", list_count, ShownName(archive_path).c_str());
  return unmatched || printer.error_seen ? kExitFailure : kExitSuccess;
}

}  // namespace

std::string UsageText() {
  std::string text;
  for (const UsageLine& line : kUsageLines) {
    text += line.text;
    if (line.text.size() < line.width) text.append(line.width - line.text.size(), ' ');
    text += '\n';
  }
  return text;
}

// True when the run writes data to standard output (an archive, the bytes
// of entries, or the listing of l --json), so that every message, the
// banner first, goes to standard error. The command is the first character,
// as RunProgram reads it ("add" is a).
bool DataToStandardOutput(int argc, char** argv) {
  if (argc < 3) return false;
  const std::vector<std::string> arguments(argv + 2, argv + argc);
  Options options;
  switch (argv[1][0]) {
    case 'a': {
      const SwitchScan scan = ParseAddSwitches(arguments, options);
      return scan.known && scan.operands_begin < arguments.size() && arguments[scan.operands_begin] == kStandardStream;
    }
    case 'x': {
      const SwitchScan scan = ParseExtractSwitches(arguments, options);
      return scan.known && std::find(arguments.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                               arguments.size(), scan.operands_begin + 1)),
                                     arguments.end(), kStandardStream) != arguments.end();
    }
    case 'l':
      return ParseListSwitches(arguments, options).known && options.json;
    default:
      return false;
  }
}

int RunProgram(int argc, char** argv, const ConsoleSettings& console) {
  std::fprintf(DataToStandardOutput(argc, argv) ? stderr : stdout, "Tessarca Archiver %s\n", TESSARCA_VERSION);
  Options options;
  // Without a current directory, relative paths stay relative to wherever the
  // system resolves them.
  const std::string current_dir = CurrentDirectory().value_or(".");

  if (argc < 2) return PrintUsage();
  const std::string_view first = argv[1];
  if (first == "--help" || first == "-h") {
    std::fputs(UsageText().c_str(), stdout);
    return kExitSuccess;
  }
  if (first == "--version") return kExitSuccess;  // the banner says it
  const std::vector<std::string> arguments(argv + 2, argv + argc);
  // Only the exact letter names the newest command, so that no word that
  // begins with it removes entries.
  if (first == "d") return RunDelete(arguments, options, current_dir, console);
  switch (argv[1][0]) {
    case 'a':
      return RunAdd(arguments, options, current_dir, console);
    case 'x':
      return RunExtract(arguments, options, current_dir, console);
    case 'l':
      return RunList(arguments, options, current_dir, console);
    case 't':
      return RunTest(arguments, options, current_dir, console);
    default:
      return PrintUsage();
  }
}

}  // namespace tessarca
