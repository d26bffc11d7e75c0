#include "cli/arguments.h"

#include "common/paths.h"
#include "platform/platform.h"

namespace tessarca {
namespace {

std::string SeparatorStar() { return std::string(1, kPathSeparator) + "*"; }

// True when the argument's last component (the text after its last
// separator) is a wildcard over file names: it holds "." or "*" and is not
// "." or "..", which name folders. Only what was typed counts, never the
// current directory nor the components before it.
bool EndsInWildcard(std::string_view argument) {
  const std::string last = NamePart(argument);
  return last != "." && last != ".." && HasDotOrStar(last);
}

// The name of the folder that `path` names, with its "." and ".."
// components resolved as text, so that "/w/a/.." names "w" and "/w/." names
// "w"; a trailing separator is ignored.
std::string FolderName(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  return parts.empty() ? std::string() : std::string(parts.back());
}

}  // namespace

AddRequest BuildAddRequest(const std::vector<std::string>& operands, const std::string& current_dir,
                           bool from_lists) {
  AddRequest request;
  // With lists, an archive alone has its files named by them.
  if (operands.size() >= 2 || from_lists) {
    request.archive_path = ResolveArgument(operands[0], current_dir);
    request.patterns.assign(operands.begin() + 1, operands.end());
    CollapseSeparators(request.archive_path);
    return request;
  }

  const std::string& argument = operands.at(0);
  request.single_argument = true;
  request.archive_path = ResolveArgument(argument, current_dir);
  const bool wildcard = EndsInWildcard(argument);
  if (wildcard) {
    request.entry_dir = DirPart(request.archive_path);
    request.archive_path = request.entry_dir;
  }
  if (IsDirectory(request.archive_path)) {
    const std::string folder = FolderName(request.archive_path);
    request.patterns.push_back(wildcard ? argument : argument + SeparatorStar());
    request.archive_path = current_dir + kPathSeparator + folder + ".tca";
  } else {
    request.archive_path = ResolveArgument(argument, current_dir);
    request.patterns.push_back(current_dir + SeparatorStar());
    request.store_paths = false;
  }
  CollapseSeparators(request.archive_path);
  return request;
}

std::string BuildArchivePath(std::string_view argument, std::string_view current_dir, bool collapse) {
  std::string path = ResolveArgument(argument, current_dir);
  if (collapse) CollapseSeparators(path);
  return path;
}

ExtractTarget BuildExtractTarget(std::string_view argument, std::string_view current_dir) {
  std::string resolved = ResolveArgument(argument, current_dir);
  ExtractTarget target;
  target.typed_wildcard = EndsInWildcard(argument);
  if (!target.typed_wildcard) resolved += SeparatorStar();
  target.dest_path = DirPart(resolved);
  target.wildcard = NamePart(resolved);
  if (target.wildcard.empty()) target.wildcard.assign(1, '*');
  LowercaseAscii(target.wildcard);
  return target;
}

std::vector<std::string> ArgumentsOrStar(const std::vector<std::string>& operands, std::size_t first) {
  if (first >= operands.size()) return {"*"};
  return std::vector<std::string>(operands.begin() + static_cast<std::ptrdiff_t>(first), operands.end());
}

}  // namespace tessarca
