// The archive walk reads headers through pieces of the archive read ahead:
// every entry must be found where the sizes before it put it, whether its
// header lies inside a piece, across a piece's end, or after an entry larger
// than a piece, and a header cut short by the archive's end is damage.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_walk.h"
#include "archive/entry_header.h"
#include "support/run.h"

namespace tessarca::test {
namespace {

struct Placed {
  std::uint64_t start;
  std::string name;
};

// Appends an entry whose header names it `name`, followed by `stream` bytes
// of filler (the walk never reads a stream), and records where it starts.
void Append(std::string& archive, std::vector<Placed>& placed, const std::string& name, std::uint64_t stream) {
  EntryHeader header;
  header.name = name;
  header.dir = "d/";
  header.uncompressed_size = stream;
  header.entry_size = HeaderBytes(header) + stream;
  const std::vector<std::uint8_t> bytes = SerializeEntryHeader(header);
  placed.push_back({archive.size(), name});
  archive.append(bytes.begin(), bytes.end());
  archive.append(stream, '\x5A');
}

// An entry whose stream makes the next one start at `next_start`.
void AppendEndingAt(std::string& archive, std::vector<Placed>& placed, const std::string& name,
                    std::uint64_t next_start) {
  EntryHeader header;
  header.name = name;
  header.dir = "d/";
  const std::uint64_t header_bytes = HeaderBytes(header);
  ASSERT_GE(next_start, archive.size() + header_bytes);
  Append(archive, placed, name, next_start - archive.size() - header_bytes);
}

std::vector<Placed> Walked(const std::string& path, WalkStatus& last) {
  std::vector<Placed> walked;
  ArchiveWalk walk;
  EXPECT_TRUE(OpenArchiveWalk(walk, path));
  for (;;) {
    last = ReadNextEntry(walk);
    if (last != WalkStatus::kEntry) break;
    walked.push_back({walk.entry_start, walk.header.name});
    AdvanceWalk(walk);
  }
  CloseArchiveWalk(walk);
  return walked;
}

TEST(ArchiveWalk, FindsEveryEntryAcrossPieces) {
  std::string archive;
  std::vector<Placed> placed;
  for (int k = 0; archive.size() + 1100 < kWalkPiece - 20; ++k) {
    Append(archive, placed, "small" + std::to_string(k), 1000);
  }
  AppendEndingAt(archive, placed, "before-the-edge", kWalkPiece - 20);  // the next header crosses the piece's end
  Append(archive, placed, "across-the-edge", 700);
  Append(archive, placed, "large", 3 * kWalkPiece);  // the next header is read on its own
  for (int k = 0; k < 40; ++k) Append(archive, placed, "after" + std::to_string(k), 37 * k);
  Append(archive, placed, "empty-stream", 0);
  Append(archive, placed, "last", 10);

  const ScratchDir scratch;
  const std::string path = scratch / "walk.tca";
  WriteFile(path, archive);
  WalkStatus last = WalkStatus::kEntry;
  const std::vector<Placed> walked = Walked(path, last);
  EXPECT_EQ(last, WalkStatus::kEnd);
  ASSERT_EQ(walked.size(), placed.size());
  for (std::size_t k = 0; k < placed.size(); ++k) {
    EXPECT_EQ(walked[k].start, placed[k].start) << placed[k].name;
    EXPECT_EQ(walked[k].name, placed[k].name);
  }

  // Cut inside the last header: the entries before it are found, then damage.
  WriteFile(path, archive.substr(0, placed.back().start + 20));
  const std::vector<Placed> cut = Walked(path, last);
  EXPECT_EQ(last, WalkStatus::kDamaged);
  EXPECT_EQ(cut.size(), placed.size() - 1);
}

}  // namespace
}  // namespace tessarca::test
