#pragma once
// Table, memo and index file names: the parts of a name, the default extension, the length cut.

#include <string>
#include <string_view>

namespace quorvel::engine {

// Names are handled up to this many characters; a longer one is cut.
inline constexpr std::size_t kMaxFileName = 263;

struct FileNameParts {
  std::string directory;  // up to and including the last "\", "/" or ":"
  std::string base;
  std::string extension;  // from the last "." of the rest, unless that dot starts it; "" if none
};

FileNameParts SplitFileName(std::string_view name);

// The name with ".dbf" (or the given extension) added when it has none, cut to 263 characters.
std::string WithDefaultExtension(std::string_view name, std::string_view extension);

// The name with its extension replaced (or added), directory part and base name kept.
std::string WithExtension(std::string_view name, std::string_view extension);

// The name without its extension.
std::string WithoutExtension(std::string_view name);

}  // namespace quorvel::engine
