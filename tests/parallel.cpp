// Several threads, the same result: archives written with -j1 and -j8 are
// byte for byte the same, also where a file's header carries fields from
// the file before it, and so are the messages; extraction and testing with
// -j8 give the files and lines of -j1.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/codec_run.h"
#include "support/run.h"
#include "support/data.h"

namespace tessarca::test {
namespace {

namespace fs = std::filesystem;

class Parallel : public EndToEnd {
 protected:
  // Files whose extensions put them in this order in the archive: each kind
  // of image or sound is followed by a file that no format rule touches,
  // which therefore carries the image's width or the sound's channels and
  // sample size in its header.
  static Tree MixedTree() {
    return {
        {"tree/f1.k1", AsText(Bitmap24(1, 37, 23))},
        {"tree/f2.k2", AsText(WordText(2, 4000))},
        {"tree/f3.k3", AsText(Wave16Stereo(3, 6000))},
        {"tree/sub/f4.k4", AsText(WordText(4, 3000))},
        {"tree/f5.k5", AsText(GoldenPpm(5, 21, 17))},
        {"tree/f6.k6", AsText(CodeLike(6, 5000))},
        {"tree/f7.k7", ""},
        {"tree/sub/f8.k8", AsText(RandomBytes(8, 3000))},
        {"tree/f9.k9", AsText(WordText(9, 70))},
    };
  }
};

struct CarriedFields {
  unsigned channels;
  unsigned element_size;
  std::uint32_t row_width;
};

CarriedFields FieldsOf(const std::string& archive, const test::StoredEntry& e) {
  return {static_cast<unsigned char>(archive[e.fixed_offset + 9]),
          static_cast<unsigned char>(archive[e.fixed_offset + 10]),
          static_cast<std::uint32_t>(test::LittleEndian(archive, e.fixed_offset + 21, 4))};
}

TEST_F(Parallel, ArchivesAndMessagesMatchOneThread) {
  test::WriteTree(cwd_, MixedTree());
  // A file refused on the way (its stored path would climb) must leave the
  // carried fields alone, in order, on every thread count.
  const std::string climbing = "../" + scratch_.path().filename().string() + "/tree/f3.k3";
  for (const std::string method : {"-m0", "-m2"}) {
    SCOPED_TRACE(method);
    RunResult first;
    std::string first_archive;
    for (const std::string jobs : {"-j1", "-j2", "-j8"}) {
      SCOPED_TRACE(jobs);
      fs::remove(In("arc"));
      const RunResult run = Run({"a", "-rv", method, jobs, "arc", "tree", climbing, "tree/f2.k2"});
      EXPECT_EQ(run.exit_code, 1);  // the refused file
      EXPECT_EQ(run.err, "");
      const std::string archive = test::ReadWholeFile(In("arc"));
      if (jobs == std::string("-j1")) {
        first = run;
        first_archive = archive;
        continue;
      }
      EXPECT_EQ(run.out, first.out);
      EXPECT_TRUE(archive == first_archive);
    }
    EXPECT_NE(first.out.find("Error: unsafe path " + climbing + "\n"), std::string::npos) << first.out;

    // The test means something only if the carried fields are there.
    const auto entries = test::ReadEntries(first_archive);
    std::map<std::string, CarriedFields> fields;
    for (const test::StoredEntry& e : entries) fields[e.name] = FieldsOf(first_archive, e);
    EXPECT_EQ(fields.at("f2.k2").row_width, 37u);     // from the bitmap
    EXPECT_EQ(fields.at("f4.k4").channels, 2u);       // from the sound
    EXPECT_EQ(fields.at("f4.k4").element_size, 2u);
    EXPECT_EQ(fields.at("f6.k6").row_width, 21u);     // from the pixmap
  }

  fs::remove_all(In("out"));
  ASSERT_EQ(Run({"x", "arc", "out"}).exit_code, 0);
  Tree expected;
  for (const auto& [path, bytes] : MixedTree()) expected[path] = bytes;
  EXPECT_EQ(ReadTree(In("out")), expected);
}

TEST_F(Parallel, ExtractionAndTestMatchOneThread) {
  test::WriteTree(cwd_, MixedTree());
  ASSERT_EQ(Run({"a", "-r", "arc", "tree"}).exit_code, 0);
  // The same stored path twice, with other bytes: the later entry is the
  // one that stays, as one thread leaves it.
  test::WriteFile(In("tree/f2.k2"), "newer bytes");
  ASSERT_EQ(Run({"a", "arc", "tree/f2.k2"}).exit_code, 0);
  // And a damaged entry among good ones.
  std::string damaged = test::ReadWholeFile(In("arc"));
  const test::StoredEntry wave = test::ReadEntries(damaged).at(2);
  ASSERT_EQ(wave.name, "f3.k3");
  damaged[wave.offset + wave.header_bytes + 100] ^= 0x21;
  test::WriteFile(In("bad"), damaged);

  for (const std::string archive : {"arc", "bad"}) {
    SCOPED_TRACE(archive);
    RunResult first_x;
    RunResult first_t;
    Tree first_tree;
    for (const std::string jobs : {"-j1", "-j8"}) {
      SCOPED_TRACE(jobs);
      fs::remove_all(In("out"));
      const RunResult x = Run({"x", "-v", jobs, archive, "out"});
      const RunResult t = Run({"t", "-v", jobs, archive});
      const Tree tree = ReadTree(In("out"));
      if (jobs == std::string("-j1")) {
        first_x = x;
        first_t = t;
        first_tree = tree;
        continue;
      }
      EXPECT_EQ(x.out, first_x.out);
      EXPECT_EQ(x.exit_code, first_x.exit_code);
      EXPECT_EQ(t.out, first_t.out);
      EXPECT_EQ(t.exit_code, first_t.exit_code);
      EXPECT_TRUE(tree == first_tree);
    }
    EXPECT_EQ(first_tree.at("tree/f2.k2"), "newer bytes");
    EXPECT_EQ(first_tree.at("tree/sub/f8.k8"), MixedTree().at("tree/sub/f8.k8"));
    if (archive == std::string("bad")) {
      EXPECT_EQ(first_x.exit_code, 1);
      EXPECT_NE(first_x.out.find("Error: damaged entry tree/f3.k3\n"), std::string::npos) << first_x.out;
      EXPECT_NE(first_t.out.find(" 9 entries OK, 1 damaged \n"), std::string::npos) << first_t.out;
    } else {
      EXPECT_EQ(first_x.exit_code, 0);
      EXPECT_EQ(first_tree.size(), 9u);
    }
  }
}

// -b8 gives each worker a 512 MiB window and a previous block as large: a
// 32-bit process has room for one such compressor, not one per thread, so
// there a large -j has to fall back to one thread and behave as -j1.
TEST_F(Parallel, LargestBlocksWithManyThreads) {
  test::WriteTree(cwd_, MixedTree());
  RunResult first;
  std::string first_archive;
  for (const std::string jobs : {"-j1", "-j64"}) {
    SCOPED_TRACE(jobs);
    fs::remove(In("arc"));
    const RunResult run = Run({"a", "-r", "-b8", jobs, "arc", "tree"});
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_EQ(run.err, "");
    const std::string archive = test::ReadWholeFile(In("arc"));
    if (jobs == std::string("-j1")) {
      first = run;
      first_archive = archive;
      continue;
    }
    EXPECT_EQ(run.out, first.out);
    EXPECT_TRUE(archive == first_archive);
  }
  const auto entries = test::ReadEntries(first_archive);
  ASSERT_EQ(entries.size(), 9u);
  for (const test::StoredEntry& e : entries) EXPECT_EQ(e.buffer_size, 512u << 20) << e.name;

  const RunResult x = Run({"x", "-j64", "arc", "out"});
  EXPECT_EQ(x.exit_code, 0) << x.out;
  Tree expected;
  for (const auto& [path, bytes] : MixedTree()) expected[path] = bytes;
  EXPECT_TRUE(ReadTree(In("out")) == expected);
  const RunResult t = Run({"t", "-j64", "arc"});
  EXPECT_EQ(t.exit_code, 0) << t.out;
  EXPECT_NE(t.out.find(" 9 entries OK, 0 damaged \n"), std::string::npos) << t.out;
}

}  // namespace
}  // namespace tessarca::test
