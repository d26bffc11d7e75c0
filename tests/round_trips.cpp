// End-to-end runs of add, list and extract: trees, wildcards, the add order,
// the single-argument forms, every switch family, solid archives, appending
// and the solid refusals. Every extraction is compared byte for byte with the
// files that went in.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/codec_run.h"
#include "support/run.h"

namespace tessarca::test {
namespace {

namespace fs = std::filesystem;

class E2e : public EndToEnd {
 protected:
  // Prefixes every path of a tree.
  static Tree Under(const std::string& prefix, const Tree& tree) {
    Tree moved;
    for (const auto& [path, bytes] : tree) moved[prefix + path] = bytes;
    return moved;
  }

  static std::string Summary(const Tree& tree) {
    std::uint64_t bytes = 0;
    for (const auto& entry : tree) bytes += entry.second.size();
    return std::to_string(bytes) + " bytes, " + std::to_string(tree.size()) + " files.\n";
  }
};

// A name whose extension has a byte above 127: on Linux any byte, on
// Windows, whose names are UTF-8 texts, the UTF-8 of "é".
const std::string kHighName = test::kWindows ? "u.\xc3\xa9" : "u.\xe9";
// As the listing shows it: the Latin-1 byte is no UTF-8.
const std::string kHighNameShown = test::kWindows ? kHighName : "u.\\xE9";

// src/ with sub-directories, files of every ordering kind: a key that is the
// whole path (no "."), a key that is a prefix of another ("t" < "txt"), upper
// case before lower case, and a byte above 127 after everything else.
Tree SourceTree() {
  return {
      {"a.txt", AsText(WordText(1, 3000))},
      {"Makefile", "all:\n\ttrue\n"},
      {".hidden", "h"},
      {"empty.e0", ""},
      {"q.t", "t"},
      {kHighName, "high"},
      {"sub/b.txt", AsText(WordText(2, 500))},
      {"sub/deep/D.TXT", "upper"},
      {"sub/deep/c.bin", AsText(RandomBytes(3, 5000))},
  };
}

TEST_F(E2e, TreeWithSubdirectories) {
  const Tree tree = SourceTree();
  test::WriteTree(In("src"), tree);

  RunResult run = Run({"a", "-r", "arc", "src"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, kBanner + "Archive=" + cwd_ + test::kJoin + "arc \n" + Summary(tree));
  // Directories are listed in byte order, then the files are sorted stably by
  // the text after the last ".".
  const Strings ordered = {"src/sub/deep/D.TXT", "src/sub/deep/c.bin", "src/empty.e0", "src/.hidden",
                           "src/Makefile",       "src/q.t",            "src/a.txt",    "src/sub/b.txt",
                           "src/" + kHighName};
  EXPECT_EQ(StoredPaths(In("arc")), ordered);
  Strings shown = ordered;
  shown.back() = "src/" + kHighNameShown;
  run = Run({"l", "arc"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(ListedPaths(run.out), shown);
  EXPECT_TRUE(run.out.ends_with(" n.9 files in archive " + cwd_ + test::kJoin + "arc  \n")) << run.out;

  run = Run({"x", "arc", "out"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, kBanner + "ARGV=out\nArchive=" + cwd_ + test::kJoin + "arc Wild=* DEST=" + cwd_ + test::kJoin +
                         "out" + test::kJoin + "\n OK! \n");
  EXPECT_EQ(ReadTree(In("out")), Under("src/", tree));
  // Without a destination everything goes into the current directory.
  fs::create_directories(In("here"));
  EXPECT_EQ(test::RunTessarca(In("here"), {"x", "../arc"}).exit_code, 0);
  EXPECT_EQ(ReadTree(In("here")), Under("src/", tree));

  // Without -r only the files directly in src; a directory named without a
  // wildcard needs -r, and nothing found is a failure that creates nothing.
  EXPECT_EQ(Run({"a", "flat", "src/*"}).exit_code, 0);
  EXPECT_EQ(StoredPaths(In("flat")), (Strings{"src/empty.e0", "src/.hidden", "src/Makefile", "src/q.t",
                                              "src/a.txt", "src/" + kHighName}));
  run = Run({"a", "none", "src"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, kBanner + "Archive=" + cwd_ + test::kJoin +
                         "none \nError: src is a directory (add -r to include it)\nWARNING: No files0 bytes, 0 files.\n");
  EXPECT_FALSE(fs::exists(In("none")));
}

TEST_F(E2e, AbsolutePatternsStoreRelativeDirectories) {
  const Tree tree = SourceTree();
  test::WriteTree(In("src"), tree);
  ASSERT_EQ(Run({"a", "-r", "arc", cwd_ + "/src"}).exit_code, 0);
  // The leading "/" (on Windows the drive, its colon and separator) is not
  // stored; the collector joins with "/".
  const std::string stored_root = test::ForwardSlashes(cwd_).substr(test::kWindows ? 3 : 1) + "/src/";
  for (const std::string& path : StoredPaths(In("arc"))) EXPECT_TRUE(path.starts_with(stored_root)) << path;
  EXPECT_EQ(Run({"x", "arc", "out"}).exit_code, 0);
  EXPECT_EQ(ReadTree(In("out")), Under(stored_root, tree));
}

// One archive per pattern for the collector; one archive of everything for
// the lister (case-sensitive, like the collector) and the extractor (both
// sides lower-cased). No two names differ only in case, which Windows would
// take for one file.
TEST_F(E2e, WildcardsOfEachCommand) {
  const Strings names = {"a.txt", "B.TXT", "b.txt.bak", "x.c", "xy.c", "aXbYc", "abc", "abcd", "Makefile"};
  for (const std::string& name : names) test::WriteFile(In("w/" + name), name);

  struct AddCase {
    std::string pattern;
    Strings stored;  // names, sorted
  };
  const AddCase add_cases[] = {
      {"w/*", {"B.TXT", "Makefile", "a.txt", "aXbYc", "abc", "abcd", "b.txt.bak", "x.c", "xy.c"}},
      {"w/*.*", {"B.TXT", "a.txt", "b.txt.bak", "x.c", "xy.c"}},
      {"w/*.txt", {"a.txt"}},
      {"w/*.TXT", {"B.TXT"}},
      {"w/?.c", {"x.c"}},
      {"w/a*b*c", {"aXbYc", "abc"}},
      {"w\\Make*", {"Makefile"}},  // "\" separates in patterns too
  };
  for (std::size_t i = 0; i < std::size(add_cases); ++i) {
    const AddCase& c = add_cases[i];
    const std::string archive = std::string("arc") + std::to_string(i);
    EXPECT_EQ(Run({"a", archive, c.pattern}).exit_code, 0) << c.pattern;
    Strings stored;
    for (const std::string& path : StoredPaths(In(archive))) stored.push_back(path.substr(2));
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, c.stored) << c.pattern;
  }

  // arc0 holds all nine.
  struct ListCase {
    Strings patterns;
    Strings listed;  // in archive order
    int exit_code = 0;
  };
  const Strings all = StoredPaths(In("arc0"));
  auto in_archive_order = [&](Strings wanted) {
    Strings ordered;
    for (const std::string& path : all) {
      if (std::find(wanted.begin(), wanted.end(), path) != wanted.end()) ordered.push_back(path);
    }
    return ordered;
  };
  const ListCase list_cases[] = {
      {{"*.TXT"}, {"w/B.TXT"}},
      {{"*.txt"}, {"w/a.txt"}},
      // Only the file-name part is matched, so nothing is listed, which is
      // said before the count line.
      {{"w*"}, {"Error: no entry matches w*"}, 1},
      {{"?.c"}, {"w/x.c"}},
      {{"a*b*c"}, in_archive_order({"w/aXbYc", "w/abc"})},
  };
  for (const ListCase& c : list_cases) {
    Strings arguments = {"l", "arc0"};
    arguments.insert(arguments.end(), c.patterns.begin(), c.patterns.end());
    const RunResult run = Run(arguments);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(ListedPaths(run.out), c.listed) << c.patterns[0];
  }
  // Two patterns walk the archive twice and count both times.
  RunResult run = Run({"l", "arc0", "*.txt", "a*"});
  Strings twice = {"w/a.txt"};
  for (const std::string& path : in_archive_order({"w/a.txt", "w/aXbYc", "w/abc", "w/abcd"})) twice.push_back(path);
  EXPECT_EQ(ListedPaths(run.out), twice);
  EXPECT_TRUE(run.out.ends_with(" n.5 files in archive " + cwd_ + test::kJoin + "arc0  \n")) << run.out;

  // The extractor lower-cases both sides; files keep their stored case.
  run = Run({"x", "arc0", "o1/*.TXT", "o2/?.C", "o3/A*B*C", "o4/*FILE"});
  EXPECT_EQ(run.exit_code, 0) << run.out;
  auto own_names = [](const Strings& files) {
    Tree tree;
    for (const std::string& name : files) tree["w/" + name] = name;
    return tree;
  };
  EXPECT_EQ(ReadTree(In("o1")), own_names({"a.txt", "B.TXT"}));
  EXPECT_EQ(ReadTree(In("o2")), own_names({"x.c"}));
  EXPECT_EQ(ReadTree(In("o3")), own_names({"aXbYc", "abc"}));
  EXPECT_EQ(ReadTree(In("o4")), own_names({"Makefile"}));
}

TEST_F(E2e, FileNamedTwiceIsStoredAndCountedTwice) {
  const Tree tree = {{"d/f.txt", "first file\n"}, {"d/g.txt", "second\n"}};
  test::WriteTree(cwd_, tree);
  RunResult run = Run({"a", "arc", "d/f.txt", "d/*.txt"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(run.out.ends_with("29 bytes, 3 files.\n")) << run.out;
  run = Run({"l", "arc"});
  EXPECT_EQ(ListedPaths(run.out), (Strings{"d/f.txt", "d/f.txt", "d/g.txt"}));
  EXPECT_TRUE(run.out.ends_with(" n.3 files in archive " + cwd_ + test::kJoin + "arc  \n"));
  const std::string archive = test::ReadWholeFile(In("arc"));
  const auto entries = test::ReadEntries(archive);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(archive.substr(0, entries[0].entry_size), archive.substr(entries[1].offset, entries[1].entry_size));
  EXPECT_EQ(Run({"x", "arc", "out"}).exit_code, 0);
  EXPECT_EQ(ReadTree(In("out")), tree);
}

TEST_F(E2e, SingleArgumentForms) {
  const Tree docs = {{"a.txt", "in docs"}, {"sub/b.txt", "deeper"}};
  test::WriteTree(In("docs"), docs);
  test::WriteFile(In("n1.txt"), "one");
  test::WriteFile(In("n2.txt"), "two");
  test::WriteFile(In("top.bin"), "bin");
  const std::string notice = "Archiver not defined: Activate File-Folder control..  \n";

  // Neither a folder nor a wildcard: the argument names the archive, which
  // holds the whole current directory without directory texts.
  RunResult run = Run({"a", "-r", "backup"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, kBanner + notice + "Archive=" + cwd_ + test::kJoin + "backup \n22 bytes, 5 files.\n");
  for (const test::StoredEntry& e : test::ReadEntriesOf(In("backup"))) EXPECT_EQ(e.dir, "") << e.name;
  EXPECT_EQ(Run({"x", "backup", "flat"}).exit_code, 0);
  EXPECT_EQ(ReadTree(In("flat")), (Tree{{"a.txt", "in docs"},
                                        {"b.txt", "deeper"},
                                        {"n1.txt", "one"},
                                        {"n2.txt", "two"},
                                        {"top.bin", "bin"}}));

  // A folder: an archive named after it, holding its contents.
  run = Run({"a", "-r", "docs"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, kBanner + notice + "Archive=" + cwd_ + test::kJoin + "docs.tca \n13 bytes, 2 files.\n");
  EXPECT_EQ(StoredPaths(In("docs.tca")), (Strings{"docs/a.txt", "docs/sub/b.txt"}));
  EXPECT_EQ(Run({"x", "docs.tca", "out"}).exit_code, 0);
  EXPECT_EQ(ReadTree(In("out")), Under("docs/", docs));

  // A wildcard: an archive named after the current directory.
  const std::string named = cwd_ + test::kJoin + fs::path(cwd_).filename().string() + ".tca";
  run = Run({"a", "*.txt"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, kBanner + notice + "Archive=" + named + " \n6 bytes, 2 files.\n");
  EXPECT_EQ(StoredPaths(named), (Strings{"n1.txt", "n2.txt"}));
}

// Each switch family reaches the header of every entry, and every method,
// slot count and block size gives the files back. Large -b values cost only
// address space here: the files are small.
struct SwitchCase {
  Strings switches;
  std::uint16_t method;
  std::uint16_t match_keys;
  std::uint32_t buffer_size;
};

void PrintTo(const SwitchCase& c, std::ostream* os) {
  for (const std::string& s : c.switches) *os << s << ' ';
}

class E2eSwitches : public E2e, public ::testing::WithParamInterface<SwitchCase> {};

constexpr std::uint32_t kMiB = 1u << 20;

const SwitchCase kSwitchCases[] = {
    {{}, 0, 16, 16 * kMiB},
    {{"-m0"}, 0, 16, 16 * kMiB},
    {{"-m1"}, 1, 16, 16 * kMiB},
    {{"-M2"}, 1, 16, 16 * kMiB},
    {{"-m1x"}, 1, 16, 16 * kMiB},
    {{"-c1", "-m1"}, 1, 4, 16 * kMiB},
    {{"-c2"}, 0, 8, 16 * kMiB},
    {{"-c3", "-m2"}, 1, 16, 16 * kMiB},
    {{"-c4", "-m1"}, 1, 32, 16 * kMiB},
    {{"-c5"}, 0, 64, 16 * kMiB},
    {{"-c6", "-m2"}, 1, 128, 16 * kMiB},
    {{"-c7", "-m1"}, 1, 256, 16 * kMiB},
    {{"-b1", "-s"}, 0, 16, 4 * kMiB},
    {{"-b2"}, 0, 16, 8 * kMiB},
    {{"-b3", "-s", "-m1"}, 1, 16, 16 * kMiB},
    {{"-b4"}, 0, 16, 32 * kMiB},
    {{"-sb5"}, 0, 16, 64 * kMiB},
    {{"-b6", "-m2"}, 1, 16, 128 * kMiB},
    {{"-b7", "-s"}, 0, 16, 256 * kMiB},
    {{"-b8", "-c7", "-m1"}, 1, 256, 512 * kMiB},
};

Tree MixedFiles() {
  Tree files = {
      {"text.txt", AsText(WordText(11, 30000))},
      {"code.exe", AsText(CodeLike(12, 20000))},
      {"image.bmp", AsText(Bitmap24(13, 40, 30))},
      {"sound.wav", AsText(Wave16Stereo(14, 2000))},
      {"noise.bin", AsText(RandomBytes(15, 3000))},
      {"empty.e0", ""},
      {"one.e1", "A"},
      {"s64.e2", AsText(RandomBytes(16, 64))},
      {"s65.e3", AsText(RandomBytes(17, 65))},
  };
  return files;
}

TEST_P(E2eSwitches, RoundTripAndHeaderFields) {
  const SwitchCase& c = GetParam();
  const Tree files = MixedFiles();
  test::WriteTree(In("in"), files);
  Strings arguments = {"a"};
  arguments.insert(arguments.end(), c.switches.begin(), c.switches.end());
  arguments.insert(arguments.end(), {"arc", "in/*"});
  RunResult run = Run(arguments);
  ASSERT_EQ(run.exit_code, 0) << run.out;
  const bool solid = std::any_of(c.switches.begin(), c.switches.end(),
                                 [](const std::string& s) { return s.find('s') != std::string::npos; });
  const auto entries = test::ReadEntriesOf(In("arc"));
  ASSERT_EQ(entries.size(), files.size());
  for (const test::StoredEntry& e : entries) {
    EXPECT_EQ(e.solid, solid ? 1 : 0) << e.name;
    EXPECT_EQ(e.method, c.method) << e.name;
    EXPECT_EQ(e.match_keys, c.match_keys) << e.name;
    EXPECT_EQ(e.buffer_size, c.buffer_size) << e.name;
    EXPECT_EQ(e.uncompressed_size, files.at(e.name).size()) << e.name;
  }
  run = Run({"x", "arc", "out"});
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_EQ(ReadTree(In("out")), Under("in/", files));
}

INSTANTIATE_TEST_SUITE_P(Families, E2eSwitches, ::testing::ValuesIn(kSwitchCases),
                         [](const ::testing::TestParamInfo<SwitchCase>& row) {
                           std::string name = std::string("case") + std::to_string(row.index);
                           for (const std::string& s : row.param.switches) {
                             name += '_';
                             name.append(s, 1);
                           }
                           return name;
                         });

// A "-m" pattern after the archive name is dropped, not read as a switch.
// Files large enough to be written on a helper thread while they decode,
// the decoder handing their bytes on in pieces with the filter undone: code
// (the call/jump transform), sampled data (the delta filter, handed on
// while the last channel decodes), and blocks that read the block before.
TEST_F(E2e, LargeFilesWrittenWhileTheyDecode) {
  Bytes mixed = CodeLike(91, 5 << 20);
  const Bytes text = WordText(92, 4 << 20);
  mixed.insert(mixed.end(), text.begin(), text.end());
  // Small files between them: in a solid archive, the thread that decodes
  // the small ones ahead hands over to the one that writes for each large
  // one, and takes over again after it.
  const Tree files = {{"a.txt", AsText(WordText(96, 3000))},
                      {"code.exe", AsText(CodeLike(93, (5 << 20) + 3))},
                      {"d.txt", AsText(WordText(97, 2000))},
                      {"image.bmp", AsText(Bitmap24(94, 1500, 1200))},
                      {"sound.wav", AsText(Wave16Stereo(95, 1300000))},
                      {"mixed.bin", AsText(mixed)},
                      {"z.txt", AsText(WordText(98, 5000))}};
  test::WriteTree(In("in"), files);
  for (const Strings& switches : {Strings{}, Strings{"-b1", "-m1"}, Strings{"-b1", "-s"}}) {
    Strings add = {"a"};
    add.insert(add.end(), switches.begin(), switches.end());
    add.insert(add.end(), {"arc", "in/*"});
    fs::remove(In("arc"));
    ASSERT_EQ(Run(add).exit_code, 0);
    for (const char* jobs : {"-j1", "-j4"}) {
      fs::remove_all(In("out"));
      const RunResult run = Run({"x", jobs, "arc", "out"});
      EXPECT_EQ(run.exit_code, 0) << run.out;
      EXPECT_EQ(ReadTree(In("out")), Under("in/", files)) << switches.size() << jobs;
    }
  }
}

TEST_F(E2e, MethodPatternAfterTheArchiveIsIgnored) {
  test::WriteFile(In("f.txt"), AsText(WordText(4, 2000)));
  const RunResult run = Run({"a", "arc", "-m1", "f.txt"});
  EXPECT_EQ(run.exit_code, 0);
  const auto entries = test::ReadEntriesOf(In("arc"));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].method, 0);
}

// Two destinations over a solid archive decode twice from the same start
// state; a wildcard writes only the selected entries, while every entry is
// decoded and every entry's directory made.
TEST_F(E2e, SolidArchiveWithSeveralDestinations) {
  const Tree tree = {
      {"x/a.txt", AsText(WordText(21, 40000))},
      {"x/code.dll", AsText(CodeLike(22, 30000))},
      {"y/b.txt", AsText(WordText(23, 40000))},
      {"y/image.bmp", AsText(Bitmap24(24, 50, 20))},
      {"z/c.txt", AsText(WordText(21, 20000))},
  };
  test::WriteTree(In("s"), tree);
  ASSERT_EQ(Run({"a", "-s", "-m1", "-r", "arc", "s"}).exit_code, 0);

  const RunResult run = Run({"x", "-v", "arc", "one", "two", "three/b*"});
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_EQ(ReadTree(In("one")), Under("s/", tree));
  EXPECT_EQ(ReadTree(In("two")), Under("s/", tree));
  EXPECT_EQ(ReadTree(In("three")), (Tree{{"s/y/b.txt", tree.at("y/b.txt")}}));
  for (const char* dir : {"three/s/x", "three/s/y", "three/s/z"}) EXPECT_TRUE(fs::is_directory(In(dir))) << dir;
  const std::string third = "ARGV=three/b*\nArchive=" + cwd_ + test::kJoin + "arc Wild=b* DEST=" + cwd_ +
                            test::kJoin + "three/\n " + cwd_ + test::kJoin + "three" + test::kJoin +
                            "s/y/b.txt \n OK! \n";
  EXPECT_TRUE(run.out.ends_with(third)) << run.out;
}

// A second run appends behind the first run's entries and leaves them
// byte-identical; each entry carries its own method, slots and block size.
TEST_F(E2e, AppendingKeepsEarlierEntries) {
  const Tree tree = {{"f1.txt", AsText(WordText(31, 9000))},
                     {"f2.bin", AsText(RandomBytes(32, 700))},
                     {"f3.dat", AsText(CodeLike(33, 4000))}};
  test::WriteTree(cwd_, tree);
  ASSERT_EQ(Run({"a", "arc", "f1.txt", "f2.bin"}).exit_code, 0);
  const std::string first = test::ReadWholeFile(In("arc"));
  ASSERT_EQ(Run({"a", "-m1", "-c5", "-b2", "arc", "f3.dat"}).exit_code, 0);
  const std::string both = test::ReadWholeFile(In("arc"));
  EXPECT_EQ(both.substr(0, first.size()), first);
  const auto entries = test::ReadEntries(both);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[2].offset, first.size());
  EXPECT_EQ(entries[2].method, 1);
  EXPECT_EQ(entries[2].match_keys, 64);
  EXPECT_EQ(entries[2].buffer_size, 8 * kMiB);
  EXPECT_EQ(entries[0].method, 0);
  EXPECT_EQ(Run({"x", "arc", "out"}).exit_code, 0);
  EXPECT_EQ(ReadTree(In("out")), tree);

  // An existing empty file is an archive without entries.
  test::WriteFile(In("empty"), "");
  ASSERT_EQ(Run({"a", "empty", "f1.txt"}).exit_code, 0);
  const test::StoredEntry& f1 = entries[1];
  ASSERT_EQ(f1.name, "f1.txt");
  EXPECT_EQ(test::ReadWholeFile(In("empty")), both.substr(f1.offset, f1.entry_size));
}

// Solid entries are written only by one run into a new archive; any other
// combination is refused before anything is written.
TEST_F(E2e, SolidRefusalsLeaveTheArchiveUnchanged) {
  test::WriteFile(In("f.txt"), AsText(WordText(41, 3000)));
  ASSERT_EQ(Run({"a", "plain", "f.txt"}).exit_code, 0);
  ASSERT_EQ(Run({"a", "-s", "solid", "f.txt"}).exit_code, 0);
  test::WriteFile(In("empty"), "");
  struct Case {
    std::string archive;
    Strings switches;
  };
  const Case cases[] = {{"plain", {"-s"}}, {"solid", {}}, {"solid", {"-s"}}, {"empty", {"-s"}}};
  for (const Case& c : cases) {
    const std::string before = test::ReadWholeFile(In(c.archive));
    Strings arguments = {"a"};
    arguments.insert(arguments.end(), c.switches.begin(), c.switches.end());
    arguments.insert(arguments.end(), {c.archive, "f.txt"});
    const RunResult run = Run(arguments);
    EXPECT_EQ(run.exit_code, 1) << c.archive;
    EXPECT_EQ(run.out, kBanner + "Archive=" + cwd_ + test::kJoin + c.archive + " \nNot implemented in Solid mode ! ")
        << c.archive;
    EXPECT_EQ(test::ReadWholeFile(In(c.archive)), before) << c.archive;
  }
}

TEST_F(E2e, VerboseLines) {
  const Tree tree = {{"d/f.txt", AsText(WordText(51, 1000))}, {"d/g.bin", AsText(RandomBytes(52, 300))}};
  test::WriteTree(cwd_, tree);
  // The printed path has doubled separators collapsed; the stored directory
  // keeps them unless -r is set.
  RunResult run = Run({"a", "-v", "arc", "d//*"});
  ASSERT_EQ(run.exit_code, 0);
  auto entries = test::ReadEntriesOf(In("arc"));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(run.out, kBanner + "Archive=" + cwd_ + test::kJoin + "arc \n" + "compress.. d/g.bin  300 to " +
                         std::to_string(entries[0].entry_size) + " \n" + "compress.. d/f.txt  1000 to " +
                         std::to_string(entries[1].entry_size) + " \n" + "1300 bytes, 2 files.\n");
  EXPECT_EQ(entries[0].dir, "d//");

  ASSERT_EQ(Run({"a", "-rv", "arc2", "d//*"}).exit_code, 0);
  EXPECT_EQ(StoredPaths(In("arc2")), (Strings{"d/g.bin", "d/f.txt"}));

  run = Run({"x", "-v", "arc", "out"});
  EXPECT_EQ(run.exit_code, 0);
  const std::string out = cwd_ + test::kJoin + "out" + test::kJoin;
  EXPECT_EQ(run.out, kBanner + "ARGV=out\nArchive=" + cwd_ + test::kJoin + "arc Wild=* DEST=" + out + "\n " + out +
                         "d/g.bin \n " + out + "d/f.txt \n OK! \n");
  EXPECT_EQ(ReadTree(In("out")), tree);
}

}  // namespace
}  // namespace tessarca::test
