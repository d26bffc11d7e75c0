#pragma once
// Listing: the walk of `l`, which reads headers only and never decodes, so
// solid and non-solid archives list alike.

#include <string>

#include "archive/archive_walk.h"
#include "archive/events.h"
#include "archive/selection.h"

namespace tessarca {

// Reports kEntryListed for every entry that `pattern` matches (archive/
// selection.h), with its sizes and what its header says of it, counts them
// into `list_count` and marks the pattern when there is any.
// kArchiveUnopenable and kArchiveDamaged end the walk with kFatal.
WalkResult ListArchive(const EventSink& events, const std::string& archive_path, EntryPattern& pattern,
                       int& list_count);

}  // namespace tessarca
