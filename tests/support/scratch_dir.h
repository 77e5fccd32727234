#pragma once
// A fresh directory for one test, removed afterwards; fixture paths.

#include <filesystem>
#include <string>

namespace quorvel::testing {

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // Copies a file or a directory tree into the scratch directory (under the same name, or
  // under `as` when given); the copies are writable.
  std::filesystem::path Copy(const std::filesystem::path& from, const std::string& as = "");

 private:
  std::filesystem::path path_;
};

// tests/fixtures/independent: tables and indexes written by an independent engine
std::filesystem::path IndependentFixtures();
std::filesystem::path SourceDir();
std::filesystem::path BinaryDir();

// Reads a whole file's bytes.
std::string ReadFileBytes(const std::filesystem::path& path);

}  // namespace quorvel::testing
