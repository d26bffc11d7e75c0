/*
 * Passes the arguments to RunProgram, whose result becomes the exit status.
 */
#include "cli/command_line.h"

int main(int argc, char** argv) { return tessarca::RunProgram(argc, argv); }
