#include "platform/posix/name_lookup.h"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>
#include <optional>

#include "platform/posix/name_case.h"

namespace quorvel::platform::posix {

namespace {

struct DirectoryCloser {
  void operator()(DIR* directory) const { ::closedir(directory); }
};

bool EntryExists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// The name of the entry of `directory` that stands for `part`: `part` itself when it exists,
// else the only entry whose name differs from it in letter case alone; none otherwise.
std::optional<std::string> EntryFor(const std::string& directory, std::string_view part) {
  const std::string exact = directory + std::string(part);
  if (EntryExists(exact)) return std::string(part);
  const std::unique_ptr<DIR, DirectoryCloser> listing(::opendir(directory.empty() ? "." : directory.c_str()));
  if (listing == nullptr) return std::nullopt;
  std::optional<std::string> found;
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == ".." || !SameNameRegardlessOfCase(name, part)) continue;
    if (found) return std::nullopt;  // several names differ from it only in case
    found = std::string(name);
  }
  return found;
}

}  // namespace

std::string FoundRegardlessOfCase(std::string_view path) {
  std::string found;  // the directories found so far, each followed by "/"
  std::size_t at = 0;
  while (at < path.size()) {
    const std::size_t slash = path.find('/', at);
    const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
    const std::string_view part = path.substr(at, end - at);
    if (!part.empty() && part != "." && part != "..") {
      const std::optional<std::string> entry = EntryFor(found, part);
      if (!entry) return found + std::string(path.substr(at));
      found += *entry;
    } else {
      found += part;
    }
    if (slash == std::string_view::npos) break;
    found += '/';
    at = slash + 1;
  }
  return found;
}

}  // namespace quorvel::platform::posix
