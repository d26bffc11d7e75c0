// Extraction of an archive made of the fuzzer's bytes into a real output
// tree, as `x` does it: once on one thread and once with three, which must
// report the same events in the same order and leave the same files with
// the same bytes, and nothing may appear outside the two destinations. The
// sanitizers watch the output tree's code, the temporary files and their
// placing, the workers and the ordered commits.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "archive/archive_walk.h"
#include "archive/extract.h"
#include "archive/selection.h"

namespace {

using namespace tessarca;
namespace fs = std::filesystem;

// A directory of this process's own: the archive, out1 and out3.
fs::path root;

// Entries may decode to far more bytes than they take; an archive whose
// headers declare more than this is left alone, so that the disk is not
// filled.
constexpr std::uint64_t kMostDeclared = 16u << 20;

struct Recorded {
  std::vector<std::string> lines;
  std::string dest;
};

void Record(void* context, const ArchiveEvent& event) {
  if (event.kind == EventKind::kPassStarted) return;
  auto& recorded = *static_cast<Recorded*>(context);
  std::string path = event.path;
  if (path.starts_with(recorded.dest)) path = "<dest>" + path.substr(recorded.dest.size());
  recorded.lines.push_back(std::to_string(static_cast<int>(event.kind)) + " " + path + " " +
                           std::to_string(event.file_bytes) + " " + std::to_string(event.entries) + " " +
                           std::to_string(event.offset));
}

// Every name below `dir` with what it is: a file's bytes, or a mark.
std::map<std::string, std::string> TreeOf(const fs::path& dir) {
  std::map<std::string, std::string> tree;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(dir, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    const std::string name = it->path().lexically_relative(dir).string();
    if (it->is_symlink()) {
      tree[name] = "<link> " + fs::read_symlink(it->path(), error).string();
    } else if (it->is_directory()) {
      tree[name] = "<dir>";
    } else {
      std::ifstream in(it->path(), std::ios::binary);
      tree[name] = std::string(std::istreambuf_iterator<char>(in), {});
    }
  }
  return tree;
}

// Opens every directory below `dir` to its owner again: an archive's
// directory entries may have made one that nobody can list or change.
void Unlock(const fs::path& dir) {
  std::error_code error;
  if (!fs::is_directory(fs::symlink_status(dir, error))) return;
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, error);
  for (auto it = fs::recursive_directory_iterator(dir, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    if (it->is_directory() && !it->is_symlink()) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
    }
  }
}

Recorded Extract(const std::string& archive, const fs::path& dest, unsigned jobs) {
  Recorded recorded;
  recorded.dest = dest.string();
  ExtractRun run;
  run.jobs = jobs;
  // Archives use blocks of 4 MiB and up; small ones let a few kilobytes of
  // input cross block boundaries.
  run.decoder->smallest_buffer_size = 1;
  run.events = EventSink{&recorded, Record};
  Selection selection;
  ExtractArchive(run, archive, dest.string() + "/", selection);
  return recorded;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/tessarca-fuzz-extract-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) std::abort();
  root = pattern;
  std::atexit([] {
    std::error_code ignored;
    Unlock(root);
    fs::remove_all(root, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string archive = (root / "archive").string();
  {
    std::ofstream out(archive, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  ArchiveWalk walk;
  if (!OpenArchiveWalk(walk, archive)) std::abort();
  std::uint64_t declared = 0;
  for (WalkStatus status = ReadNextEntry(walk); status == WalkStatus::kEntry || status == WalkStatus::kResumed;
       status = ReadNextEntry(walk)) {
    declared += walk.header.uncompressed_size >> 63 ? 0 : walk.header.uncompressed_size;
    if (declared > kMostDeclared) break;
    AdvanceWalk(walk);
  }
  CloseArchiveWalk(walk);
  if (declared > kMostDeclared) return 0;

  std::error_code ignored;
  for (const char* out : {"out1", "out3"}) {
    Unlock(root / out);
    fs::remove_all(root / out, ignored);
  }
  const Recorded one = Extract(archive, root / "out1", 1);
  const Recorded three = Extract(archive, root / "out3", 3);
  if (one.lines != three.lines) {
    std::fprintf(stderr, "one thread and three report differently\n");
    std::abort();
  }
  // An archive's directory entries may have left a directory that its
  // owner cannot list (root lists it anyway): open them first.
  Unlock(root / "out1");
  Unlock(root / "out3");
  if (TreeOf(root / "out1") != TreeOf(root / "out3")) {
    std::fprintf(stderr, "one thread and three extract different trees\n");
    std::abort();
  }
  for (const auto& entry : fs::directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    if (name != "archive" && name != "out1" && name != "out3") {
      std::fprintf(stderr, "%s appeared outside the destinations\n", name.c_str());
      std::abort();
    }
  }
  return 0;
}
