#pragma once
// Files held in memory for the fuzz targets: a file system whose files are byte vectors set
// up by the target, and a system whose clock stands still. Nothing reaches the disk.

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/system.h"

namespace quorvel::fuzz {

class MemoryFileSystem : public platform::FileSystem {
 public:
  // Puts a file under that exact name (the name the engine will open).
  void Put(std::string name, std::span<const std::uint8_t> bytes);
  // The file's bytes as they are now (empty when there is no such file).
  std::vector<std::uint8_t> Bytes(std::string_view name) const;

  platform::OpenResult OpenExisting(std::string_view path, platform::ShareMode share,
                                    platform::Access access) override;
  bool IsRegularFile(std::string_view path) override;
  // Refused: a fuzz target appends to no file.
  platform::OpenResult OpenForAppend(std::string_view path) override;

 private:
  std::map<std::string, std::shared_ptr<std::vector<std::uint8_t>>, std::less<>> files_;
};

// An open of bytes in memory: every lock is granted, writes grow the bytes.
class MemoryFile : public platform::File {
 public:
  explicit MemoryFile(std::shared_ptr<std::vector<std::uint8_t>> bytes) : bytes_(std::move(bytes)) {}
  platform::IoResult Read(std::uint64_t offset, std::span<std::uint8_t> out) override;
  platform::IoResult Write(std::uint64_t offset, std::span<const std::uint8_t> bytes) override;
  platform::SizeResult Size() override { return {bytes_->size(), 0}; }
  int Flush() override { return 0; }
  int Truncate(std::uint64_t size) override {
    bytes_->resize(static_cast<std::size_t>(size));
    return 0;
  }
  bool Lock(std::uint64_t, std::uint64_t, platform::LockKind, platform::LockWait) override { return true; }
  bool Unlock(std::uint64_t, std::uint64_t) override { return true; }

 private:
  std::shared_ptr<std::vector<std::uint8_t>> bytes_;
};

class StillSystem : public platform::System {
 public:
  platform::LocalTime Now() override { return {2024, 1, 1, 12, 0, 0, 0}; }
  void Sleep(int) override {}
  std::string ProgramPath() override { return "quorvel-fuzz"; }
  // Not reached by any target; ends the process as asked.
  [[noreturn]] void EndProcess(int status) override;
};

}  // namespace quorvel::fuzz
