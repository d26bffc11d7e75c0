// Decoding speed in cycles: each file is compressed once in memory with the
// switches given, then decoded again and again through the entry decoder,
// and the best time is stated in MB/s, in cycles per output byte and, in a
// build configured with TESSARCA_COUNT_BITS, in cycles per coded bit.
//
// There are no hardware counters on the machines this runs on, so cycles come
// from a calibration: a chain of dependent additions (one cycle each) timed
// on the same clock right before every decode. Both use the thread's CPU
// time, and the best of each is taken: on a shared machine other work only
// ever adds time. With
// --xz, `xz -d -T1` of the same file (compressed with xz -9 into the scratch
// directory) runs between the decodes, and its CPU time gives the speed
// ratio to xz within the same run.
//
// Usage: decode_cycles [-m0|-m1|-m2] [-cN] [-bN] [-r REPS] [--xz DIR] [--total NAME] FILE...
//   -m, -c, -b    as for `tessarca a` (method, match keys, block size)
//   -r REPS       decodes per file (default 5); the best is reported
//   --xz DIR      time xz -d beside every decode; DIR holds the .xz files
//   --total NAME  one line named NAME for all the files, each file's best
//                 summed (a tree: one entry per file, as `x` decodes it)
//
// One line per file; a build without the counters prints "-" for the counts.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "bench_support.h"
#include "platform/machine.h"

extern char** environ;

namespace tessarca::bench {
namespace {

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Cycles per second of this thread, from additions that each wait for the
// previous one.
double CalibrateHz() {
#if TESSARCA_X86
  constexpr std::uint32_t kRounds = 4'000'000;  // 16 additions each: some 30 ms
  std::uint32_t x = 0;
  const double start = ThreadSeconds();
  for (std::uint32_t i = 0; i < kRounds; ++i) {
    __asm__ volatile(
        "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\t"
        "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\t"
        "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\t"
        "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0"
        : "+r"(x));
  }
  return 16.0 * kRounds / (ThreadSeconds() - start);
#else
  return 0;
#endif
}

// CPU seconds (user and system) of a command run to its end with standard
// output to /dev/null; negative when it could not run or failed.
double ChildSeconds(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return -1;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec); };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

bool Run(const std::vector<std::string>& command) { return ChildSeconds(command) >= 0; }

struct Switches {
  CompressorSettings settings;
  int reps = 5;
  std::string xz_dir;
  std::vector<std::string> files;
  std::string name = "-m0";
  std::string total;  // --total: one line of that name for all the files
};

bool ParseSwitches(int argc, char** argv, Switches& s) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-m0" || a == "-m1" || a == "-m2") {
      s.settings.method = a == "-m0" ? 0 : 1;
      s.settings.deep_parse = a == "-m2";
      s.name = a;
    } else if (a.size() == 3 && a.compare(0, 2, "-c") == 0 && a[2] >= '1' && a[2] <= '7') {
      s.settings.match_keys = 2u << (a[2] - '0');
    } else if (a.size() == 3 && a.compare(0, 2, "-b") == 0 && a[2] >= '1' && a[2] <= '8') {
      s.settings.buffer_size = 2u << (a[2] - '0' + 20);
    } else if (a == "-r" && i + 1 < argc) {
      s.reps = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--xz" && i + 1 < argc) {
      s.xz_dir = argv[++i];
    } else if (a == "--total" && i + 1 < argc) {
      s.total = argv[++i];
    } else if (!a.empty() && a[0] == '-') {
      return false;
    } else {
      s.files.push_back(a);
    }
  }
  return !s.files.empty();
}

// What one file's best decode, or the sum over files, came to.
struct Figures {
  double bytes = 0;
  double seconds = 0;
  double cycles = 0;
  std::uint64_t bits = 0;
  std::uint64_t tokens = 0;
  std::uint64_t matches = 0;
  double xz_seconds = 0;  // xz -d of the same bytes; 0 or less: not timed
};

void PrintFigures(const std::string& name, const Switches& s, const Figures& f) {
  std::printf("%-18s %-4s %5u %10.0f %8.2f %7.1f %5.2f %8.2f", name.c_str(), s.name.c_str(), s.settings.match_keys,
              f.bytes, f.bytes / f.seconds / 1e6, f.seconds * 1e3, f.cycles / f.seconds / 1e9, f.cycles / f.bytes);
  if (kCountDecoding) {
    std::printf(" %12llu %10llu %7.2f %7.2f", static_cast<unsigned long long>(f.bits),
                static_cast<unsigned long long>(f.tokens),
                f.tokens ? static_cast<double>(f.bits) / static_cast<double>(f.tokens) : 0.0,
                f.cycles / static_cast<double>(f.bits));
  } else {
    std::printf(" %12s %10s %7s %7s", "-", "-", "-", "-");
  }
  if (f.xz_seconds > 0) {
    std::printf(" %6.2f", f.xz_seconds / f.seconds);
  } else {
    std::printf(" %6s", "-");
  }
  if (kCountDecoding && f.tokens) {
    std::printf("  matches %.1f%%", 100.0 * static_cast<double>(f.matches) / static_cast<double>(f.tokens));
  }
  std::printf("\n");
  std::fflush(stdout);
}

int Main(int argc, char** argv) {
  Switches s;
  if (!ParseSwitches(argc, argv, s)) {
    std::fprintf(stderr, "usage: decode_cycles [-m0|-m1|-m2] [-cN] [-bN] [-r REPS] [--xz DIR] [--total NAME] FILE...\n");
    return 2;
  }
  std::printf("%-18s %-4s %5s %10s %8s %7s %5s %8s %12s %10s %7s %7s %6s\n", "file", "sw", "keys", "bytes",
              "MB/s", "ms", "GHz", "cyc/B", "bits", "tokens", "bits/tk", "cyc/bit", "vs xz");
  Figures total;
  // One decoding run for all the files, as `x` has for all the entries of a
  // pass: the window and tables are obtained once.
  auto run = std::make_unique<EntryDecoder>();
  for (const std::string& path : s.files) {
    Bytes data;
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error || !AppendFile(path, static_cast<std::size_t>(size), data) || data.empty()) {
      std::fprintf(stderr, "cannot read %s\n", path.c_str());
      return 1;
    }
    auto compressor = std::make_unique<CompressorState>();
    compressor->settings = s.settings;
    test::CodedFile coded;
    if (!test::CompressOne(*compressor, data, coded)) {
      std::fprintf(stderr, "cannot compress %s\n", path.c_str());
      return 1;
    }
    compressor.reset();
    std::string xz_file;
    if (!s.xz_dir.empty()) {
      const std::string base = path.substr(path.find_last_of('/') + 1);
      xz_file = s.xz_dir + "/" + base + ".xz";
      if (access(xz_file.c_str(), R_OK) != 0 &&
          !Run({"sh", "-c", "xz -9 -T1 -c \"$0\" > \"$1\"", path, xz_file})) {
        std::fprintf(stderr, "cannot run xz on %s\n", path.c_str());
        return 1;
      }
    }
    Bytes out(data.size());
    double best = 1e30, best_hz = 0, best_xz = 1e30;
    DecodeCounts counts;
    for (int rep = 0; rep < s.reps; ++rep) {
      const double hz = CalibrateHz();
      const DecodeCounts before = run->decompressor.decoder.coder.counts;
      const double start = ThreadSeconds();
      const bool ok = DecodeBuffer(*run, coded, out);
      const double seconds = ThreadSeconds() - start;
      if (!ok || out != data) {
        std::fprintf(stderr, "%s did not decode to its input\n", path.c_str());
        return 1;
      }
      counts.bits = run->decompressor.decoder.coder.counts.bits - before.bits;
      counts.tokens = run->decompressor.decoder.coder.counts.tokens - before.tokens;
      counts.matches = run->decompressor.decoder.coder.counts.matches - before.matches;
      // Other work on the machine only ever adds time: the fastest decode
      // and the fastest calibration are the undisturbed ones.
      best = std::min(best, seconds);
      best_hz = std::max(best_hz, hz);
      if (!xz_file.empty()) {
        const double xz = ChildSeconds({"xz", "-d", "-T1", "-c", xz_file});
        if (xz > 0) best_xz = std::min(best_xz, xz);
      }
    }
    Figures figures;
    figures.bytes = static_cast<double>(data.size());
    figures.seconds = best;
    figures.cycles = best * best_hz;
    figures.bits = counts.bits;
    figures.tokens = counts.tokens;
    figures.matches = counts.matches;
    figures.xz_seconds = best_xz < 1e30 ? best_xz : 0;
    if (s.total.empty()) {
      PrintFigures(path.substr(path.find_last_of('/') + 1), s, figures);
    } else {
      total.bytes += figures.bytes;
      total.seconds += figures.seconds;
      total.cycles += figures.cycles;
      total.bits += figures.bits;
      total.tokens += figures.tokens;
      total.matches += figures.matches;
      total.xz_seconds = s.xz_dir.empty() || total.xz_seconds < 0 || figures.xz_seconds <= 0
                             ? -1
                             : total.xz_seconds + figures.xz_seconds;
    }
  }
  if (!s.total.empty()) PrintFigures(s.total, s, total);
  return 0;
}

}  // namespace
}  // namespace tessarca::bench

int main(int argc, char** argv) { return tessarca::bench::Main(argc, argv); }
