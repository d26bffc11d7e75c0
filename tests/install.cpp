// `cmake --install` puts the program in bin and its manual page in
// share/man/man1 below the prefix.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/run.h"

namespace tessarca::test {
namespace {

// Installs from the build tree into a scratch prefix, then runs the copy found there and reads the
// installed manual page. The install must succeed before the rest, since both later checks need
// its files.
TEST(Install, ProgramAndManualPage) {
  if (test::kWindows) {
    GTEST_SKIP() << "cmake --install runs on the build machine; under Wine the test finds no cmake to run";
  }
  const test::ScratchDir prefix;
  // The folder holding the binary is taken as the build folder, so the binary must stay at the top
  // of the build tree.
  const std::string build_dir = std::filesystem::path(TESSARCA_BINARY).parent_path().string();
  const std::string command = "cmake --install " + test::ShellQuote(build_dir) + " --prefix " +
                              test::ShellQuote(prefix.str()) + " >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);

  const std::string version = prefix / "version.txt";
  const std::string installed = test::ShellQuote(prefix / "bin/tessarca") + " --version >" + test::ShellQuote(version);
  EXPECT_EQ(std::system(installed.c_str()), 0);
  EXPECT_EQ(test::ReadWholeFile(version), kBanner);
  const std::string page = test::ReadWholeFile(prefix / "share/man/man1/tessarca.1");
  EXPECT_EQ(page.rfind(".TH TESSARCA 1 ", 0), 0u);
  for (const std::string section : {".SH COMMANDS", ".SH SWITCHES", ".SH EXIT STATUS", ".SH EXAMPLES", ".SH LIMITS"}) {
    // The newlines on both sides make the heading match as a whole line, not as part of a longer
    // one.
    EXPECT_NE(page.find("\n" + section + "\n"), std::string::npos) << section;
  }
}

}  // namespace
}  // namespace tessarca::test
