// The program's spine: banner, start-up, command selection, switches, and the
// flows of the four commands with the lines they print around their stages.
//
// Exit status: 0 when a command completes, and for --help and --version; 1
// for the usage text, an unknown option, a test that found damage, and the
// fatal conditions the stages report.

#include "cli/command_line.h"

#include <cinttypes>
#include <cstdio>
#include <string_view>
#include <vector>

#include "archive/extract.h"
#include "cli/add_stage.h"
#include "cli/arguments.h"
#include "cli/console.h"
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
    {"", 79},
    {"<Switches>", 79},
    {" r                Recurse subdirectories", 79},
    {" s                Solid Mode ON", 79},
    {" v                Verbose Mode", 79},
    {" m                [default -m0] Compression Method (-m0 ... -m2)", 79},
    {" c                [default -c3] Max match keys     (-c1 ... -c7)", 79},
    {" b                [default -b3] Buffer Read/Write  (-b1 ... -b8)", 79},
    {" j                [default: all cores] Threads     (-j1 ... -j64)", 79},
    {"", 79},
    {"< Examples of compression >", 79},
    {"Tessarca a c:\\archive c:\\infile", 77},
    {"Tessarca a -m0 -b1 -c2 c:\\archive c:\\infile", 77},
    {"Tessarca a -r c:\\archive c:\\path", 77},
    {"Tessarca a -r archive path", 79},
    {"Tessarca a -r archive path\\*.bmp", 78},
    {"< Example of decompression >", 79},
    {"Tessarca x c:\\archive c:\\outpath", 77},
    {"Tessarca x archive outpath", 79},
    {"Tessarca x archive outpath*.bmp", 78},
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

int PrintUnknownOption() {
  std::fputs("\n Unknown option! \n", stdout);
  return kExitFailure;
}

unsigned JobsOf(const Options& options) { return options.jobs != 0 ? options.jobs : DefaultJobs(); }

int RunAdd(const std::vector<std::string>& arguments, Options& options, const std::string& current_dir) {
  const SwitchScan scan = ParseAddSwitches(arguments, options);
  if (!scan.known) return PrintUnknownOption();
  const std::vector<std::string> operands(arguments.begin() + static_cast<std::ptrdiff_t>(scan.operands_begin),
                                          arguments.end());
  if (operands.empty()) return PrintUsage();

  const AddRequest request = BuildAddRequest(operands, current_dir);
  if (request.single_argument) std::fputs("Archiver not defined: Activate File-Folder control..  \n", stdout);
  options.store_paths = request.store_paths;
  std::printf("Archive=%s \n", request.archive_path.c_str());

  Console console;
  return RunAddStage(request, options, console);
}

int RunExtract(const std::vector<std::string>& arguments, Options& options, const std::string& current_dir) {
  const SwitchScan scan = ParseExtractSwitches(arguments, options);
  if (!scan.known) return PrintUnknownOption();
  const std::vector<std::string> operands(arguments.begin() + static_cast<std::ptrdiff_t>(scan.operands_begin),
                                          arguments.end());
  if (operands.empty()) return PrintUsage();

  const std::string archive_path = BuildArchivePath(operands[0], current_dir, true);
  const std::vector<std::string> destinations = ArgumentsOrStar(operands, 1);
  ExtractRun run;
  run.verbose = options.verbose;
  run.jobs = JobsOf(options);
  Console console;
  for (std::size_t i = 0; i < destinations.size(); ++i) {
    SayF(console, "ARGV=%s\n", destinations[i].c_str());
    const ExtractTarget target = BuildExtractTarget(destinations[i], current_dir);
    SayF(console, "Archive=%s Wild=%s DEST=%s\n", archive_path.c_str(), target.wildcard.c_str(),
         target.dest_path.c_str());
    if (ExtractArchive(run, console, archive_path, target.dest_path, target.wildcard) == WalkResult::kFatal) {
      std::fflush(stdout);
      return kExitFailure;
    }
    // Every pass over a solid archive decodes from the start state.
    if (i + 1 < destinations.size() && run.last_solid) ResetSolidState(*run.decoder);
  }
  Say(console, " OK! \n");
  return run.failed ? kExitFailure : kExitSuccess;
}

int RunTest(const std::vector<std::string>& arguments, Options& options, const std::string& current_dir) {
  const SwitchScan scan = ParseExtractSwitches(arguments, options);
  if (!scan.known) return PrintUnknownOption();
  const std::vector<std::string> operands(arguments.begin() + static_cast<std::ptrdiff_t>(scan.operands_begin),
                                          arguments.end());
  if (operands.empty()) return PrintUsage();

  const std::string archive_path = BuildArchivePath(operands[0], current_dir, true);
  // Patterns select by file name as extraction's wildcards do.
  std::vector<std::string> wildcards = ArgumentsOrStar(operands, 1);
  for (std::string& wildcard : wildcards) LowercaseAscii(wildcard);
  ExtractRun run;
  run.verbose = options.verbose;
  run.jobs = JobsOf(options);
  Console console;
  SayF(console, "Archive Test ... %s \n", archive_path.c_str());
  TestTotals totals;
  if (TestArchive(run, console, archive_path, wildcards, totals) == WalkResult::kFatal) {
    std::fflush(stdout);
    return kExitFailure;
  }
  SayF(console, " %" PRIu64 " entries OK, %" PRIu64 " damaged \n", totals.intact, totals.damaged);
  return totals.damaged == 0 ? kExitSuccess : kExitFailure;
}

int RunList(const std::vector<std::string>& arguments, const std::string& current_dir) {
  if (arguments.empty()) return PrintUsage();
  const std::string archive_path = BuildArchivePath(arguments[0], current_dir, false);
  const std::vector<std::string> patterns = ArgumentsOrStar(arguments, 1);
  Console console;
  SayF(console, "Archive List ... %s \n", archive_path.c_str());
  int list_count = 0;
  for (const std::string& pattern : patterns) {
    if (ListArchive(console, archive_path, pattern, list_count) == WalkResult::kFatal) {
      std::fflush(stdout);
      return kExitFailure;
    }
  }
  SayF(console, " n.%d files in archive %s  \n", list_count, archive_path.c_str());
  return kExitSuccess;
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

int RunProgram(int argc, char** argv) {
  std::printf("Tessarca Archiver %s\n", TESSARCA_VERSION);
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
  switch (argv[1][0]) {
    case 'a':
      return RunAdd(arguments, options, current_dir);
    case 'x':
      return RunExtract(arguments, options, current_dir);
    case 'l':
      return RunList(arguments, current_dir);
    case 't':
      return RunTest(arguments, options, current_dir);
    default:
      return PrintUsage();
  }
}

}  // namespace tessarca
