#pragma once
// The front end (src/cli/): the command line and its switches, the operands
// turned into paths and wildcards, file collection, the console, and every
// message text and exit code. It alone prints. It uses src/archive/,
// src/codec/ (the limits of the coding parameters, for the switches),
// src/common/ and src/platform/.

#include <string>

#include "cli/console.h"

namespace tessarca {

// The program's entry: runs one command and returns the process exit status.
// `console` sets what every console of the run shows.
int RunProgram(int argc, char** argv, const ConsoleSettings& console = {});

// The usage text, as written to standard error (or, asked for with --help,
// to standard output): 43 lines, each padded with blanks to its fixed width
// and ended by a newline.
std::string UsageText();

}  // namespace tessarca
