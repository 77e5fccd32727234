/*
 * Serves the fuzz targets' files from memory as a map from exact name to a shared byte vector.
 * Each open hands out a MemoryFile over that same vector, so writes through any open show in Bytes
 * and in later opens. Put installs a new vector, which files opened earlier do not see.
 */
#include "fuzz/targets/memory_files.h"

#include <algorithm>
#include <cstdlib>

#include "platform/os_error.h"

namespace quorvel::fuzz {

namespace {
// Files larger than this are not grown by writes (a write far beyond the end is refused).
constexpr std::uint64_t kLargestFile = std::uint64_t{1} << 24;
}  // namespace

void MemoryFileSystem::Put(std::string name, std::span<const std::uint8_t> bytes) {
  files_[std::move(name)] = std::make_shared<std::vector<std::uint8_t>>(bytes.begin(), bytes.end());
}

std::vector<std::uint8_t> MemoryFileSystem::Bytes(std::string_view name) const {
  const auto it = files_.find(name);
  return it == files_.end() ? std::vector<std::uint8_t>() : *it->second;
}

// Share mode and access are ignored; a name that was never Put gives kErrorFileNotFound and no
// file.
platform::OpenResult MemoryFileSystem::OpenExisting(std::string_view path, platform::ShareMode, platform::Access) {
  const auto it = files_.find(path);
  if (it == files_.end()) return {nullptr, platform::kErrorFileNotFound};
  return {std::make_unique<MemoryFile>(it->second), 0};
}

bool MemoryFileSystem::IsRegularFile(std::string_view path) { return files_.find(path) != files_.end(); }

platform::OpenResult MemoryFileSystem::OpenForAppend(std::string_view) {
  return {nullptr, platform::kErrorAccessDenied};
}

platform::IoResult MemoryFile::Read(std::uint64_t offset, std::span<std::uint8_t> out) {
  // Reading at or past the end gives zero bytes and no error. Otherwise the read takes the smaller
  // of the buffer and the rest of the file: 10 bytes asked at offset 6 of an 8-byte file give 2.
  if (offset >= bytes_->size()) return {0, 0};
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), bytes_->size() - offset));
  std::copy_n(bytes_->begin() + static_cast<std::ptrdiff_t>(offset), n, out.begin());
  return {n, 0};
}

platform::IoResult MemoryFile::Write(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  if (offset + bytes.size() > kLargestFile) return {0, platform::kErrorDiskFull};
  const std::size_t end = static_cast<std::size_t>(offset) + bytes.size();
  // A write past the end zero-fills the gap: 4 bytes at offset 20 of a 10-byte file leave 24
  // bytes, with bytes 10 to 19 zero.
  if (end > bytes_->size()) bytes_->resize(end, 0);
  std::copy(bytes.begin(), bytes.end(), bytes_->begin() + static_cast<std::ptrdiff_t>(offset));
  return {bytes.size(), 0};
}

// std::_Exit ends the process at once, without atexit handlers or static destructors.
void StillSystem::EndProcess(int status) { std::_Exit(status); }

}  // namespace quorvel::fuzz
