/*
 * Prints the version line whatever the arguments, and returns 1.
 */
#include "frontend/command_line.h"

#include <cstdio>

namespace tessarca {

int RunProgram(int, char**) {
  std::printf("Tessarca Archiver %s\n", TESSARCA_VERSION);
  return 1;
}

}  // namespace tessarca
