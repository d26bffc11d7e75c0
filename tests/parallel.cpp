// Several threads, the same result: archives written with -j1 and -j8 are
// byte for byte the same, also where a file's header carries fields from
// the file before it, and so are the messages; extraction and testing with
// -j8 give the files and lines of -j1. Below them, the ordered work pool
// that all three run on.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/codec_run.h"
#include "support/e2e.h"
#include "common/ordered_work.h"
#include "support/data.h"

namespace tessarca {
namespace {

namespace fs = std::filesystem;
using test::AsText;
using test::ReadTree;
using test::RunResult;
using Strings = std::vector<std::string>;
using Tree = std::map<std::string, std::string>;

class Parallel : public ::testing::Test {
 protected:
  RunResult Run(const Strings& arguments) const { return test::RunTessarca(cwd_, arguments); }
  std::string In(const std::string& relative) const { return scratch_ / relative; }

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

  test::ScratchDir scratch_;
  std::string cwd_ = scratch_.str();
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

// The pool itself: results committed in order, kept items done by the
// committer, the pending weight within its limit, items released late, a
// body that throws, and a run that got no thread at all.
TEST(OrderedWork, CommitsInOrderWithinTheMemoryLimit) {
  constexpr std::size_t kItems = 300;
  constexpr std::uint64_t kLimit = 250;
  for (const unsigned workers : {0u, 1u, 4u}) {
    SCOPED_TRACE(workers);
    std::vector<std::uint64_t> weights(kItems);
    for (std::size_t i = 0; i < kItems; ++i) weights[i] = (i * 37) % 120;
    weights[50] = 1000;  // above the limit alone: still taken once nothing else is pending
    std::vector<int> results(kItems, -1);
    std::atomic<bool> over_limit{false};
    OrderedWork work;
    StartOrderedWork(work, kItems, kLimit);
    WorkerThreads pool;
    StartWorkers(pool, work, workers, [&](unsigned, std::size_t i) {
      {
        std::lock_guard<std::mutex> lock(work.mutex);
        if (work.pending > std::max(kLimit, weights[i])) over_limit = true;
      }
      if (i % 41 == 3) throw std::runtime_error("worker failed");
      results[i] = static_cast<int>(2 * i);
    });
    std::size_t released = 0;
    auto release_one = [&]() {
      if (released == kItems) return false;
      const std::size_t i = released++;
      ReleaseItem(work, i, i % 17 != 0, weights[i]);
      return true;
    };
    for (std::size_t i = 0; i < kItems; ++i) {
      if (i % 10 == 0) release_one();
      const bool by_worker = AwaitItem(work, i, release_one);
      const bool kept = i % 17 == 0 || workers == 0;
      EXPECT_EQ(by_worker, !kept) << i;
      if (by_worker) {
        EXPECT_EQ(results[i], i % 41 == 3 ? -1 : static_cast<int>(2 * i)) << i;
      } else {
        EXPECT_EQ(results[i], -1) << i;
      }
      CommitItem(work, i);
    }
    EXPECT_FALSE(over_limit);
    EXPECT_EQ(work.pending, 0u);
  }
}

TEST(OrderedWork, PlanKeepsWithinHalfOfMemory) {
  EXPECT_EQ(PlanWork(1, 1, 100, true).workers, 0u);   // one thread needs no pool
  EXPECT_EQ(PlanWork(8, 1, 1, true).workers, 0u);     // nor does one item
  EXPECT_EQ(PlanWork(8, 1, 100, true).workers, 8u);
  EXPECT_EQ(PlanWork(99, 1, 1000, false).workers, 64u);
  const WorkPlan huge = PlanWork(8, std::uint64_t{1} << 62, 100, true);  // more than any machine has
  EXPECT_EQ(huge.workers, 0u);
  const WorkPlan buffered = PlanWork(4, 1, 100, true);
  EXPECT_GT(buffered.pending_limit, 0u);
  EXPECT_EQ(buffered.hold_limit, buffered.pending_limit / 4);
  EXPECT_GE(DefaultJobs(), 1u);
  EXPECT_LE(DefaultJobs(), 64u);
}

// A 32-bit build has far less address space than the machine has memory:
// all workers' buffers, the committer's and the pending results fit the
// address-space budget, and when two workers do not, the run has none.
TEST(OrderedWork, PlanKeepsWithinTheAddressSpace) {
  constexpr std::uint64_t kMiB = 1 << 20;
  constexpr std::uint64_t kMachine = 24 * 1024 * kMiB;
  constexpr std::uint64_t kBudget32 = 1536 * kMiB;
  const std::uint64_t compressor_b8 = 1024 * kMiB + 48 * kMiB;  // window, previous block, tables
  const std::uint64_t decoder_b8 = 512 * kMiB + 40 * kMiB;
  struct Case {
    std::uint64_t per_worker;
    std::uint64_t physical;
    std::uint64_t address_budget;
    bool buffered;
    bool threads;  // expected: a pool of two or more workers
  };
  const Case cases[] = {
      {compressor_b8, kMachine, 0, true, true},  // a 64-bit build on a large machine
      {compressor_b8, kMachine, kBudget32, true, false},
      {compressor_b8, 0, kBudget32, true, false},  // memory unknown: the address space still bounds it
      {decoder_b8, kMachine, kBudget32, true, false},
      {decoder_b8, kMachine, kBudget32, false, false},  // t holds no results, yet three such windows do not fit
      {300 * kMiB, kMachine, kBudget32, false, true},
      {300 * kMiB, kMachine, kBudget32, true, true},
      {20 * kMiB, kMachine, kBudget32, true, true},
      {20 * kMiB, 1024 * kMiB, kBudget32, true, true},  // half of a small machine is the tighter bound
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.per_worker / kMiB << " MiB per worker, " << c.physical / kMiB
                                    << " MiB, budget " << c.address_budget / kMiB << " MiB");
    const WorkPlan plan = PlanWorkWithin(64, c.per_worker, 1000, c.buffered, c.physical, c.address_budget);
    EXPECT_EQ(plan.workers >= 2, c.threads) << plan.workers;
    std::uint64_t budget = c.physical != 0 ? c.physical / 2 : UINT64_MAX;
    if (c.address_budget != 0) budget = std::min(budget, c.address_budget);
    if (plan.workers != 0) {
      EXPECT_LE((plan.workers + 1) * c.per_worker + plan.pending_limit, budget) << plan.workers;
    }
  }
  // Without either bound only the request and the items limit it.
  EXPECT_EQ(PlanWorkWithin(8, std::uint64_t{1} << 40, 100, true, 0, 0).workers, 8u);
  // On a 64-bit build the plan is the one that half of memory allows.
  const WorkPlan wide = PlanWorkWithin(64, compressor_b8, 1000, true, kMachine, 0);
  EXPECT_EQ(wide.pending_limit, 1024 * kMiB);
  EXPECT_EQ(wide.workers, (kMachine / 2 - wide.pending_limit - compressor_b8) / compressor_b8);
}

}  // namespace
}  // namespace tessarca
