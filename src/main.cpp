#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "platform/platform.h"

// The arguments come from the platform rather than from `argv` as it is: on
// Windows `argv` went through the ANSI code page, which loses every
// character outside it, while the platform reads the command line as the
// system holds it. The texts live until main returns, as argv would.
int main(int argc, char** argv) {
  const tessarca::ConsoleState console = tessarca::StartConsole();
  std::optional<std::vector<std::string>> arguments = tessarca::CommandLineArguments(argc, argv);
  if (!arguments) {
    std::fputs("Error: cannot read the command line\n", stderr);
    tessarca::EndConsole(console);
    return 1;
  }
  std::vector<char*> texts;
  texts.reserve(arguments->size() + 1);
  for (std::string& argument : *arguments) texts.push_back(argument.data());
  texts.push_back(nullptr);
  const int status = tessarca::RunProgram(static_cast<int>(arguments->size()), texts.data());
  tessarca::EndConsole(console);
  return status;
}
