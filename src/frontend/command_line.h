#pragma once

namespace tessarca {

// The program's entry: runs one command and returns the process exit status.
int RunProgram(int argc, char** argv);

}  // namespace tessarca
