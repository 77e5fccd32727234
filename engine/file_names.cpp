/*
 * Splits file names into directory, base name and extension, and builds names with a default,
 * replaced or removed extension, cutting results to kMaxFileName characters.
 */
#include "engine/file_names.h"

namespace quorvel::engine {

namespace {

std::string Cut(std::string s) {
  if (s.size() > kMaxFileName) s.resize(kMaxFileName);
  return s;
}

}  // namespace

FileNameParts SplitFileName(std::string_view name) {
  FileNameParts parts;
  // A colon ends the directory part as a slash does, so "C:name.dbf" has directory "C:".
  const std::size_t slash = name.find_last_of("\\/:");
  std::string_view rest = name;
  if (slash != std::string_view::npos) {
    parts.directory = std::string(name.substr(0, slash + 1));
    rest = name.substr(slash + 1);
  }
  const std::size_t dot = rest.find_last_of('.');
  // A dot at the start of the rest does not begin an extension: ".hidden" is all base name.
  if (dot != std::string_view::npos && dot != 0) {
    parts.base = std::string(rest.substr(0, dot));
    parts.extension = std::string(rest.substr(dot));
  } else {
    parts.base = std::string(rest);
  }
  return parts;
}

std::string WithDefaultExtension(std::string_view name, std::string_view extension) {
  // The name is cut before the test so the extension found is one that survives; adding the
  // extension can pass the limit again, hence the second cut.
  std::string cut = Cut(std::string(name));
  if (SplitFileName(cut).extension.empty()) cut += extension;
  return Cut(std::move(cut));
}

std::string WithExtension(std::string_view name, std::string_view extension) {
  const FileNameParts parts = SplitFileName(name);
  return Cut(parts.directory + parts.base + std::string(extension));
}

std::string WithoutExtension(std::string_view name) {
  const FileNameParts parts = SplitFileName(name);
  return parts.directory + parts.base;
}

}  // namespace quorvel::engine
