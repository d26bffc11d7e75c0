#pragma once

#include <string>

namespace tessarca {

// The program's entry: runs one command and returns the process exit status.
int RunProgram(int argc, char** argv);

// The usage text, as written to standard error (or, asked for with --help,
// to standard output): 33 lines, each padded with blanks to its fixed width
// and ended by a newline.
std::string UsageText();

}  // namespace tessarca
