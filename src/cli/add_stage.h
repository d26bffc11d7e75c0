#pragma once
// The add stage of `a`: collect the files the patterns name, order them by
// extension, add each to the archive, print the summary.

#include "cli/arguments.h"
#include "cli/console.h"
#include "cli/options.h"

namespace tessarca {

// Runs the stage and returns the exit status: 0 when every collected file was
// added; 1 when none was found, when any was skipped or changed while being
// read, or when the run ended on a fatal error. Without solid mode the files
// are coded on `options.jobs` threads (the machine's cores when 0); the
// archive and the messages are those of one thread.
int RunAddStage(const AddRequest& request, const Options& options, Console& console);

}  // namespace tessarca
