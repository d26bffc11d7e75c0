// End-to-end runs where something goes wrong: inputs that cannot be read or
// stored, directory link loops, hostile and damaged archives, writes that
// fail under a file-size limit, an add that is interrupted, and links or
// directories standing where an output file goes. Each run checks the
// message, the exit code, and that everything that should survive does,
// byte for byte.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/codec_run.h"
#include "support/run.h"

namespace tessarca::test {
namespace {

namespace fs = std::filesystem;

class E2eFailure : public EndToEnd {};

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(E2eFailure, UnreadableInputIsSkipped) {
  test::WriteFile(In("f1.txt"), "first");
  test::WriteFile(In("locked.txt"), "locked");
  test::WriteFile(In("f3.txt"), "third");
  fs::permissions(In("locked.txt"), fs::perms::none);
  if (std::FILE* probe = std::fopen(In("locked.txt").c_str(), "rb")) {
    std::fclose(probe);
    GTEST_SKIP() << "permissions do not stop this user from reading";
  }
  const RunResult run = Run({"a", "arc", "f1.txt", "locked.txt", "f3.txt"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, kBanner + "Archive=" + cwd_ + test::kJoin +
                         "arc \nError: cannot open Input file locked.txt\n10 bytes, 2 files.\n");
  EXPECT_EQ(StoredPaths(In("arc")), (Strings{"f1.txt", "f3.txt"}));
}

// A sysfs attribute reports a size of a page but yields a few bytes: the
// same as a file that shrank after its size was taken. The missing bytes
// are stored as zeros, and the run says so in an error and fails; the entry
// is kept and counted.
TEST_F(E2eFailure, FileShorterThanItsSizeIsPaddedWithZeros) {
  if (test::kWindows) GTEST_SKIP() << "needs a Linux sysfs file";
  const std::string attribute = "/sys/devices/system/cpu/online";
  std::error_code error;
  const std::uintmax_t size = fs::file_size(attribute, error);
  const std::string content = test::ReadWholeFile(attribute);
  if (error || content.empty() || content.size() >= size) GTEST_SKIP() << "no sysfs attribute to read";

  const RunResult run = Run({"a", "arc", attribute});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, kBanner + "Archive=" + cwd_ + "/arc \nError: " + attribute + " changed while being read\n" +
                         std::to_string(size) + " bytes, 1 files.\n");
  EXPECT_EQ(Run({"x", "arc", "out"}).exit_code, 0);
  std::string expected = content;
  expected.resize(size, '\0');
  EXPECT_EQ(test::ReadWholeFile(In("out" + attribute)), expected);
}

// A relative directory text of exactly `length` bytes, ending with "/",
// under the first component `first`.
std::string DirectoryOfLength(const std::string& first, std::size_t length) {
  std::string dir = first + "/";
  while (dir.size() < length) {
    const std::size_t component = std::min<std::size_t>(100, length - dir.size()) - 1;
    dir += std::string(component == 0 ? 1 : component, 'd') + "/";
  }
  return dir;
}

TEST_F(E2eFailure, StoredDirectoryLongerThan259BytesIsRefused) {
  if (test::kWindows) {
    GTEST_SKIP() << "Windows paths end at 259 bytes, drive included, so no stored directory gets longer";
  }
  const std::string fits = DirectoryOfLength("fits", 259);
  const std::string too_long = DirectoryOfLength("long", 260);
  ASSERT_EQ(fits.size(), 259u);
  ASSERT_EQ(too_long.size(), 260u);
  const Tree tree = {{fits + "f.txt", "fits"}, {too_long + "g.txt", "too long"}, {"small.txt", "small"}};
  test::WriteTree(cwd_, tree);

  RunResult run = Run({"a", "-r", "arc", "fits", "long", "small.txt"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, kBanner + "Archive=" + cwd_ + test::kJoin + "arc \nError: path too long " + too_long + "g.txt\n" +
                         "9 bytes, 2 files.\n");
  EXPECT_EQ(StoredPaths(In("arc")), (Strings{fits + "f.txt", "small.txt"}));
  run = Run({"x", "arc", "out"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(ReadTree(In("out")), (Tree{{fits + "f.txt", "fits"}, {"small.txt", "small"}}));
}

// A pattern that climbs ("../data/a.txt") would store a path that no
// extraction may write; such a file is reported and left out. A ".." that
// stays below the start is fine.
TEST_F(E2eFailure, StoredPathThatClimbsIsNotAdded) {
  test::WriteFile(In("data/a.txt"), "climbs");
  test::WriteFile(In("work/sub/b.txt"), "stays");
  const RunResult run = test::RunTessarca(In("work"), {"a", "arc", "../data/a.txt", "sub/../sub/b.txt"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, kBanner + "Archive=" + In("work") + test::kJoin + "arc \nError: unsafe path ../data/a.txt\n" +
                         "5 bytes, 1 files.\n");
  EXPECT_EQ(StoredPaths(In("work/arc")), (Strings{"sub/../sub/b.txt"}));
  EXPECT_EQ(test::RunTessarca(In("work"), {"x", "arc", "out"}).exit_code, 0);
  EXPECT_EQ(ReadTree(In("work/out")), (Tree{{"sub/b.txt", "stays"}}));
}

// Links back into the tree being walked are not entered again (a warning
// each), so the walk ends with every file once; a link to a directory
// elsewhere is followed, a link to a file adds that file, and a FIFO is
// refused without waiting on it, which fails the run.
TEST_F(E2eFailure, DirectoryLinkLoopsEnd) {
  if (test::kWindows) GTEST_SKIP() << "MinGW's std::filesystem makes no links, and Windows has no FIFOs";
  test::WriteFile(In("tree/a.txt"), "a");
  test::WriteFile(In("tree/sub/b.txt"), "b");
  fs::create_directory_symlink("..", In("tree/sub/up"));
  fs::create_directory_symlink(".", In("tree/self"));
  fs::create_directory_symlink("sub", In("tree/other"));
  fs::create_symlink("a.txt", In("tree/alias.txt"));
  ASSERT_EQ(test::RunShellText(cwd_, "mkfifo tree/pipe.txt"), 0);

  RunResult run = Run({"a", "-r", "arc", "tree"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(run.out.ends_with("arc \nWarning: link loop tree/other/up\nError: not a regular file tree/pipe.txt\n"
                                "Warning: link loop tree/self\nWarning: link loop tree/sub/up\n4 bytes, 4 files.\n"))
      << run.out;
  EXPECT_EQ(StoredPaths(In("arc")), (Strings{"tree/a.txt", "tree/alias.txt", "tree/other/b.txt", "tree/sub/b.txt"}));
  EXPECT_EQ(Run({"x", "arc", "out"}).exit_code, 0);
  EXPECT_EQ(ReadTree(In("out")),
            (Tree{{"tree/a.txt", "a"}, {"tree/alias.txt", "a"}, {"tree/other/b.txt", "b"}, {"tree/sub/b.txt", "b"}}));
}

// Archives whose first entry names a path outside the destination, made by
// patching the header of a real archive in place (same lengths, so the rest
// stays valid). Nothing may appear outside the destination; the good entry
// behind the bad one still extracts, solid or not.
TEST_F(E2eFailure, UnsafeStoredPathsCreateNothingOutsideTheDestination) {
  const std::string outside = cwd_ + "/outside/";  // an absolute dir that exists
  fs::create_directories(outside);
  struct Case {
    std::string dir, name;            // as added
    std::string new_dir, new_name;    // as patched
    bool unsafe;
    std::string lands;  // where the file appears below the destination, when safe
    bool refused = false;  // the system takes no such name below the destination
  };
  // On Windows the absolute directory starts with a drive, and "C:" is no
  // name a directory below the destination can have.
  const std::string absolute_lands = test::kWindows ? std::string() : outside.substr(1) + "f.txt";
  const Case cases[] = {
      {"ab/", "f.txt", "../", "f.txt", true, ""},
      {"ab/", "f.txt", "..\\", "f.txt", true, ""},
      {"", "xyzf.txt", "", "../f.txt", true, ""},
      {"ab/", "xyzf.txt", "ab/", "..\\..\\f1", true, ""},
      {"ab/cd/", "f.txt", "ab/../", "f.txt", false, "f.txt"},
      {"ab/", "f.txt", "ab\\", "f.txt", false, "ab/f.txt"},  // a backslash separates too
      {std::string(outside.size() - 1, 'p') + "/", "f.txt", outside, "f.txt", false, absolute_lands,
       test::kWindows},
  };
  int index = 0;
  for (const Case& c : cases) {
    for (const bool solid : {false, true}) {
      SCOPED_TRACE(c.new_dir + c.new_name + (solid ? " solid" : ""));
      const std::string root = In(std::string("case") + std::to_string(index++));
      const std::string src = root + "/src";
      test::WriteFile(src + "/" + c.dir + c.name, "payload");
      test::WriteFile(src + "/good/g.txt", "good");
      // Plain entries: a patched header with a record fails its checksum.
      Strings add = {"a", "-p"};
      if (solid) add.push_back("-s");
      add.insert(add.end(), {"arc", c.dir + c.name, "good/g.txt"});
      ASSERT_EQ(test::RunTessarca(src, add).exit_code, 0);

      std::string archive = test::ReadWholeFile(src + "/arc");
      const auto entries = test::ReadEntries(archive);
      ASSERT_EQ(entries.size(), 2u);
      ASSERT_EQ(entries[0].dir + entries[0].name, c.dir + c.name);
      ASSERT_EQ(c.new_dir.size(), c.dir.size());
      ASSERT_EQ(c.new_name.size(), c.name.size());
      archive.replace(entries[0].dir_length_offset + 2, c.dir.size(), c.new_dir);
      archive.replace(entries[0].name_length_offset + 2, c.name.size(), c.new_name);
      test::WriteFile(root + "/work/bad", archive);

      // Listing shows the stored path as it is and matches its file-name part.
      const RunResult list = test::RunTessarca(root + "/work", {"l", "bad", "f*", "ab*"});
      EXPECT_EQ(ListedPaths(list.out), (Strings{c.new_dir + c.new_name, "Error: no entry matches ab*"}));

      const Tree before = ReadTree(cwd_);
      const RunResult run = test::RunTessarca(root + "/work", {"x", "bad", "out"});
      EXPECT_EQ(run.exit_code, c.unsafe || c.refused ? 1 : 0) << run.out;
      EXPECT_EQ(Contains(run.out, "Error: unsafe path " + c.new_dir + c.new_name + "\n"), c.unsafe) << run.out;
      EXPECT_EQ(Contains(run.out, "Error: cannot store name " + c.new_dir + c.new_name + "\n"), c.refused) << run.out;
      Tree expected = {{"good/g.txt", "good"}};
      if (!c.unsafe && !c.refused) expected[c.lands] = "payload";
      EXPECT_EQ(ReadTree(root + "/work/out"), expected);
      // Everything new lies in the destination.
      for (const auto& [path, bytes] : ReadTree(cwd_)) {
        if (before.count(path) == 0) {
          EXPECT_TRUE(path.starts_with(fs::relative(root + "/work/out", cwd_).generic_string() + "/")) << path;
        }
      }
    }
  }
  EXPECT_TRUE(fs::is_empty(outside));
}

// Three entries; each damage is made to the second one.
class E2eDamage : public E2eFailure {
 protected:
  void SetUp() override {
    test::WriteTree(In("in"), files_);
    ASSERT_EQ(test::RunTessarca(In("in"), {"a", "../arc", "e1.a", "e2.b", "e3.c"}).exit_code, 0);
    archive_ = test::ReadWholeFile(In("arc"));
    entries_ = test::ReadEntries(archive_);
    ASSERT_EQ(entries_.size(), 3u);
  }

  const Tree files_ = {{"e1.a", AsText(WordText(61, 6000))},
                       {"e2.b", AsText(WordText(62, 20000))},
                       {"e3.c", AsText(WordText(63, 6000))}};
  std::string archive_;
  std::vector<test::StoredEntry> entries_;
};

// Without a record nothing tells a flipped size from a real one: the size
// error ends the command, and creates (or truncates) nothing. (With a
// record, the header checksum finds the flip: tests/damage.cpp.)
TEST_F(E2eDamage, NegativeSizeIsASizeError) {
  ASSERT_EQ(test::RunTessarca(In("in"), {"a", "-p", "../plain", "e1.a", "e2.b", "e3.c"}).exit_code, 0);
  std::string damaged = test::ReadWholeFile(In("plain"));
  test::PutLittleEndian(damaged, test::ReadEntries(damaged)[1].fixed_offset, 8, std::uint64_t{1} << 63);
  test::WriteFile(In("bad"), damaged);
  test::WriteFile(In("out/e2.b"), "there before");
  const RunResult run = Run({"x", "bad", "out"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "size error\n");
  EXPECT_EQ(test::ReadWholeFile(In("out/e1.a")), files_.at("e1.a"));
  EXPECT_EQ(test::ReadWholeFile(In("out/e2.b")), "there before");
  EXPECT_FALSE(fs::exists(In("out/e3.c")));
}

const std::string kFileSizeLimit = "trap '' XFSZ; ulimit -f 64;";  // 32 KiB; SIGXFSZ ignored, so writes fail
const char* const kNoFileSizeLimit = "file-size limits are set with ulimit in a POSIX shell";

// The write that crosses the limit fails; the entry being written is cut
// off again, so the archive holds exactly the earlier entries, walks cleanly
// and takes further entries. The larger file is written on a helper thread.
TEST_F(E2eFailure, ArchiveWriteFailureCutsBackToTheFailedEntry) {
  if (test::kWindows) GTEST_SKIP() << kNoFileSizeLimit;
  for (const std::size_t big_size : {std::size_t{1} << 20, std::size_t{5} << 20})
  for (const std::string solid : {"", "-s"}) {
    SCOPED_TRACE(solid + " " + std::to_string(big_size));
    const Tree tree = {{"a1.a", AsText(WordText(71, 2000))},
                       {"a2.a", AsText(WordText(72, 2500))},
                       {"big.b", AsText(RandomBytes(73, big_size))},
                       {"late.c", AsText(WordText(74, 1000))}};
    test::WriteTree(cwd_, tree);
    fs::remove(In("arc" + solid));
    fs::remove(In("ref" + solid));
    const std::string arc = "arc" + solid;
    const std::string ref = "ref" + solid;
    Strings add = {"a"};
    if (!solid.empty()) add.push_back(solid);
    Strings ref_add = add;
    ref_add.insert(ref_add.end(), {ref, "a1.a", "a2.a"});
    ASSERT_EQ(Run(ref_add).exit_code, 0);
    add.insert(add.end(), {arc, "a1.a", "a2.a", "big.b"});

    RunResult run = RunWith(kFileSizeLimit, add);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, kBanner + "Archive=" + cwd_ + "/" + arc + " \nError: cannot write Archive file " + cwd_ + "/" +
                           arc + "\n");
    EXPECT_EQ(test::ReadWholeFile(In(arc)), test::ReadWholeFile(In(ref)));
    run = Run({"l", arc});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(ListedPaths(run.out), (Strings{"a1.a", "a2.a"}));
    if (solid.empty()) {
      EXPECT_EQ(Run({"a", arc, "late.c"}).exit_code, 0);
      EXPECT_EQ(StoredPaths(In(arc)), (Strings{"a1.a", "a2.a", "late.c"}));
    }
    fs::remove_all(In("out"));
    EXPECT_EQ(Run({"x", arc, "out"}).exit_code, 0);
    Tree expected = {{"a1.a", tree.at("a1.a")}, {"a2.a", tree.at("a2.a")}};
    if (solid.empty()) expected["late.c"] = tree.at("late.c");
    EXPECT_EQ(ReadTree(In("out")), expected);
  }
}

// Without the trap the limit would end the process in the middle of an
// entry; adding ignores it so that the write fails and is handled.
TEST_F(E2eFailure, FileSizeLimitSignalDoesNotEndAnAddMidEntry) {
  if (test::kWindows) GTEST_SKIP() << kNoFileSizeLimit;
  test::WriteFile(In("a1.a"), AsText(WordText(75, 2000)));
  test::WriteFile(In("big.b"), AsText(RandomBytes(76, 1 << 20)));
  ASSERT_EQ(Run({"a", "ref", "a1.a"}).exit_code, 0);
  const RunResult run = RunWith("ulimit -f 64;", {"a", "arc", "a1.a", "big.b"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(Contains(run.out, "Error: cannot write Archive file")) << run.out;
  EXPECT_EQ(test::ReadWholeFile(In("arc")), test::ReadWholeFile(In("ref")));
  // The next add, with room again, appends behind what the first one kept.
  ASSERT_EQ(Run({"a", "arc", "big.b"}).exit_code, 0);
  EXPECT_EQ(Run({"t", "arc"}).exit_code, 0);
  ASSERT_EQ(Run({"x", "arc", "out"}).exit_code, 0);
  EXPECT_EQ(test::ReadTree(In("out")), (test::Tree{{"a1.a", test::ReadWholeFile(In("a1.a"))},
                                                    {"big.b", test::ReadWholeFile(In("big.b"))}}));
}

// An output file that cannot be written is reported; the other entries
// still extract, also behind it in a solid archive, also when the file is
// large enough to be written on a helper thread, and also without checksums
// (where the refused write reaches the decoder itself, which must then
// decode on without handing anything out).
TEST_F(E2eFailure, OutputWriteFailureIsReported) {
  if (test::kWindows) GTEST_SKIP() << kNoFileSizeLimit;
  for (const std::size_t big : {std::size_t{1} << 20, std::size_t{5} << 20}) {
    for (const std::string mode : {"", "-s", "-p"}) {
      SCOPED_TRACE(mode + " " + std::to_string(big));
      const Tree tree = {{"a.a", AsText(WordText(81, 3000))},
                         {"big.b", AsText(RandomBytes(82, big))},
                         {"c.c", AsText(WordText(83, 3000))}};
      fs::remove_all(In("in"));
      test::WriteTree(In("in"), tree);
      Strings add = {"a"};
      if (!mode.empty()) add.push_back(mode);
      add.insert(add.end(), {"../arc", "a.a", "big.b", "c.c"});
      fs::remove(In("arc"));
      ASSERT_EQ(test::RunTessarca(In("in"), add).exit_code, 0);
      // On workers, and on the decoding thread alone. x itself takes the
      // limit as a failed write, not as the end (no trap in the shell), and
      // the file that stood at the path keeps its bytes.
      for (const Strings& extract : {Strings{"x", "arc", "out"}, Strings{"x", "-j1", "arc", "out"}}) {
        fs::remove_all(In("out"));
        test::WriteFile(In("out/big.b"), "there before");
        const RunResult run = RunWith("ulimit -f 64;", extract);
        EXPECT_EQ(run.exit_code, 1);
        // An error line leaves out " OK! ".
        EXPECT_TRUE(run.out.ends_with("\nError: cannot write Output file " + cwd_ + "/out/big.b\n")) << run.out;
        EXPECT_EQ(ReadTree(In("out")),
                  (Tree{{"a.a", tree.at("a.a")}, {"big.b", "there before"}, {"c.c", tree.at("c.c")}}));
      }
    }
  }
}

// Interrupted at an unknown point (or not at all, on a fast machine), the
// archive holds whole entries only: it walks cleanly, every entry extracts,
// and it takes further entries.
TEST_F(E2eFailure, InterruptedAddLeavesWholeEntries) {
  if (test::kWindows) GTEST_SKIP() << "the interruptions are sent by a POSIX timeout, as signals";
  Strings names;
  for (int i = 0; i < 12; ++i) {
    const std::string name = std::string("r") + std::to_string(10 + i) + ".q";
    test::WriteFile(In(name), AsText(RandomBytes(90 + i, 512 << 10)));
    names.push_back(name);
  }
  test::WriteFile(In("extra.z"), "extra");
  const std::pair<std::string, int> signals[] = {{"TERM", 143}, {"INT", 130}, {"HUP", 129}};
  for (const auto& [signal, status] : signals) {
    SCOPED_TRACE(signal);
    const std::string arc = "arc" + signal;
    Strings add = {"a", arc};
    add.insert(add.end(), names.begin(), names.end());
    const RunResult run = RunWith("timeout --preserve-status -s " + signal + " 0.6", add);
    EXPECT_TRUE(run.exit_code == status || run.exit_code == 0) << run.exit_code;
    if (!fs::exists(In(arc))) {
      EXPECT_EQ(run.exit_code, status);  // stopped before the archive was made
      continue;
    }
    RunResult list = Run({"l", arc});
    EXPECT_EQ(list.exit_code, 0) << list.out;
    const Strings listed = ListedPaths(list.out);
    ASSERT_LE(listed.size(), names.size());
    EXPECT_TRUE(std::equal(listed.begin(), listed.end(), names.begin()));
    if (run.exit_code == 0) {
      EXPECT_EQ(listed.size(), names.size());
    }
    fs::remove_all(In("out"));
    EXPECT_EQ(Run({"x", arc, "out"}).exit_code, 0);
    const Tree out = ReadTree(In("out"));
    EXPECT_EQ(out.size(), listed.size());
    for (const auto& [name, bytes] : out) EXPECT_TRUE(bytes == test::ReadWholeFile(In(name))) << name;
    EXPECT_EQ(Run({"a", arc, "extra.z"}).exit_code, 0);
    EXPECT_EQ(StoredPaths(In(arc)).back(), "extra.z");
  }
}

// Interrupted at an unknown point, x leaves every file that stood at an
// entry's path as it was or as the entry holds it, whole, and nothing of
// its own beside them.
TEST_F(E2eFailure, InterruptedExtractionLeavesWholeFiles) {
  if (test::kWindows) GTEST_SKIP() << "the interruptions are sent by a POSIX timeout, as signals";
  Tree files;
  Strings names;
  for (int i = 0; i < 6; ++i) {
    const std::string name = std::string("r") + std::to_string(10 + i) + ".q";
    files[name] = AsText(RandomBytes(120 + i, i % 2 == 0 ? (6 << 20) : (300 << 10)));
    names.push_back(name);
  }
  test::WriteTree(In("in"), files);
  Strings add = {"a", "../arc"};
  add.insert(add.end(), names.begin(), names.end());
  ASSERT_EQ(test::RunTessarca(In("in"), add).exit_code, 0);
  const std::pair<std::string, std::string> runs[] = {{"TERM", "0.3"}, {"INT", "0.6"}, {"TERM", "0.9"}};
  for (const auto& [signal, after] : runs) {
    for (const std::string jobs : {"-j1", "-j4"}) {
      SCOPED_TRACE(signal + " after " + after + " " + jobs);
      fs::remove_all(In("out"));
      for (const std::string& name : names) test::WriteFile(In("out/" + name), "there before");
      const RunResult run = RunWith("timeout --preserve-status -s " + signal + " " + after, {"x", jobs, "arc", "out"});
      EXPECT_TRUE(run.exit_code == (signal == "TERM" ? 143 : 130) || run.exit_code == 0) << run.exit_code;
      const Tree out = ReadTree(In("out"));
      ASSERT_EQ(out.size(), names.size());
      for (const auto& [name, bytes] : out) EXPECT_TRUE(bytes == "there before" || bytes == files.at(name)) << name;
    }
  }
}

// A reader that goes away closes the pipe under the verbose lines; the
// process may end there, but only between two entries. Line buffering makes
// every verbose line a write of its own, so the one that meets the closed
// pipe is the first after the reader left, wherever it is printed.
TEST_F(E2eFailure, ClosedOutputPipeLeavesWholeEntries) {
  if (test::kWindows) GTEST_SKIP() << "the pipeline needs a POSIX shell; Windows has no SIGPIPE";
  Strings names;
  std::string arguments;
  for (int i = 100; i < 400; ++i) {
    names.push_back(std::string("f") + std::to_string(i) + ".txt");
    test::WriteFile(In(names.back()), std::string("file ") + std::to_string(i) + " with a line of text\n");
    arguments += " " + names.back();
  }
  const int status = test::RunShellText(cwd_,
                                        "{ ASAN_OPTIONS=verify_asan_link_order=0 stdbuf -oL \"$TESSARCA\" a -v arc" +
                                            arguments + "; echo $? >rc; } | head -c 300 >/dev/null");
  ASSERT_EQ(status, 0);
  const int exit_code = std::atoi(test::ReadWholeFile(In("rc")).c_str());
  EXPECT_TRUE(exit_code == 0 || exit_code == 128 + 13) << exit_code;  // 13: SIGPIPE
  const RunResult list = Run({"l", "arc"});
  EXPECT_EQ(list.exit_code, 0) << list.out;
  const Strings listed = ListedPaths(list.out);
  ASSERT_LE(listed.size(), names.size());
  EXPECT_TRUE(std::equal(listed.begin(), listed.end(), names.begin()));
  EXPECT_EQ(Run({"x", "arc", "out"}).exit_code, 0);
  for (const std::string& name : listed) {
    EXPECT_EQ(test::ReadWholeFile(In("out/" + name)), test::ReadWholeFile(In(name))) << name;
  }
}

// A link at an output path is replaced by the extracted file, and whatever
// it pointed to stays as it was (or absent); a directory in the way is
// reported and the walk goes on.
TEST_F(E2eFailure, WhatStandsAtAnOutputPath) {
  const Tree tree = {{"d/f.txt", "new f"}, {"d/g.txt", "new g"}, {"d/h.txt", "new h"}, {"d/i.txt", "new i"}};
  test::WriteTree(In("in"), tree);
  for (const std::string solid : {"", "-s"}) {
    SCOPED_TRACE(solid);
    Strings add = {"a"};
    if (!solid.empty()) add.push_back(solid);
    add.insert(add.end(), {"../arc", "d/f.txt", "d/g.txt", "d/h.txt", "d/i.txt"});
    fs::remove(In("arc"));
    ASSERT_EQ(test::RunTessarca(In("in"), add).exit_code, 0);

    fs::remove_all(In("out"));
    fs::create_directories(In("out/d"));
    test::WriteFile(In("target.txt"), "keep");
    fs::remove(In("missing.txt"));
    fs::create_directories(In("out/d/f.txt"));
    // MinGW's std::filesystem makes no links: on Windows g.txt and h.txt are
    // simply new.
    if (!test::kWindows) {
      fs::create_symlink("../../target.txt", In("out/d/g.txt"));
      fs::create_symlink("../../missing.txt", In("out/d/h.txt"));
    }
    test::WriteFile(In("out/d/i.txt"), "an older and longer i");
    const RunResult run = Run({"x", "arc", "out"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(Contains(run.out, "\nError: cannot open Output file " + cwd_ + test::kJoin + "out" + test::kJoin +
                                      "d/f.txt\n"))
        << run.out;
    EXPECT_FALSE(Contains(run.out, " OK! ")) << run.out;
    EXPECT_TRUE(fs::is_directory(In("out/d/f.txt")));
    EXPECT_FALSE(fs::is_symlink(In("out/d/g.txt")));
    EXPECT_FALSE(fs::is_symlink(In("out/d/h.txt")));
    EXPECT_EQ(test::ReadWholeFile(In("out/d/g.txt")), "new g");
    EXPECT_EQ(test::ReadWholeFile(In("out/d/h.txt")), "new h");
    EXPECT_EQ(test::ReadWholeFile(In("out/d/i.txt")), "new i");
    EXPECT_EQ(test::ReadWholeFile(In("target.txt")), "keep");
    EXPECT_FALSE(fs::exists(In("missing.txt")));
  }
}

}  // namespace
}  // namespace tessarca::test
