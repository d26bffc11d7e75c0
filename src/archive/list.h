#pragma once
// Listing: the walk of `l`, which reads headers only, so solid and
// non-solid archives list alike; only the targets of links, which are
// their entries' content, are decoded, and only when they are asked for.

#include <span>
#include <string>
#include <vector>

#include "archive/archive_walk.h"
#include "archive/events.h"
#include "archive/selection.h"

namespace tessarca {

// Reports kEntryListed for every entry that a pattern of `patterns`
// matches (archive/selection.h) and none of `excluded` excludes, once for
// each pattern that does, with its sizes and what its header says of it,
// counts them into `list_count` and marks each pattern that matched any.
// kArchiveUnopenable and kArchiveDamaged end the walk with kFatal. With
// `targets`, a link entry's event holds its target (in a solid archive the
// entries before it are decoded for it); one that does not decode is
// reported kEntryDamaged before its line, which then has none.
WalkResult ListArchive(const EventSink& events, const std::string& archive_path, std::span<EntryPattern> patterns,
                       int& list_count, bool targets = false, const std::vector<EntryPattern>& excluded = {});

}  // namespace tessarca
