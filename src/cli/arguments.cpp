#include "cli/arguments.h"

#include "common/paths.h"
#include "platform/platform.h"

namespace tessarca {
namespace {

std::string SeparatorStar() { return std::string(1, kPathSeparator) + "*"; }

}  // namespace

AddRequest BuildAddRequest(const std::vector<std::string>& operands, const std::string& current_dir) {
  AddRequest request;
  if (operands.size() >= 2) {
    request.archive_path = ResolveArgument(operands[0], current_dir);
    request.patterns.assign(operands.begin() + 1, operands.end());
    CollapseSeparators(request.archive_path);
    return request;
  }

  const std::string& argument = operands.at(0);
  request.single_argument = true;
  request.archive_path = ResolveArgument(argument, current_dir);
  // The test looks at the whole resolved text, so a "." anywhere in the
  // current directory's path leads here too.
  if (HasDotOrStar(request.archive_path)) {
    request.entry_dir = DirPart(request.archive_path);
    request.archive_path = request.entry_dir;
  }
  if (IsDirectory(request.archive_path)) {
    const std::string folder = LastComponent(request.archive_path);
    request.patterns.push_back(HasDotOrStar(argument) ? argument : argument + SeparatorStar());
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
  if (!HasDotOrStar(resolved)) resolved += SeparatorStar();
  ExtractTarget target;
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
