#pragma once
// Small helpers for the platform tests: code page 437 path text of a scratch file, and a file
// made with given bytes.

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/file_system.h"
#include "values/code_page_437.h"

namespace quorvel::testing {

// The path as the program passes it: code page 437 bytes.
inline std::string PathText(const std::filesystem::path& path) {
  std::string bytes;
  for (const char16_t c : path.u16string()) {
    const auto byte = UnicodeToCp437(c);
    bytes.push_back(byte ? static_cast<char>(*byte) : '?');
  }
  return bytes;
}

inline std::filesystem::path MakeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  return path;
}

}  // namespace quorvel::testing
