#pragma once
// Listing: the walk of `l`, which reads headers only and never decodes, so
// solid and non-solid archives list alike.

#include <string>

#include "archive/archive_walk.h"
#include "archive/events.h"

namespace tessarca {

// Reports kEntryListed for every entry whose file name (the text after the
// last separator of its stored path) matches `pattern` exactly as typed,
// case included, with its sizes and what its header says of it, and counts
// them into `list_count`. kArchiveUnopenable and
// kArchiveDamaged end the walk with kFatal.
WalkResult ListArchive(const EventSink& events, const std::string& archive_path, const std::string& pattern,
                       int& list_count);

}  // namespace tessarca
