#pragma once
// A file system that passes every call on and keeps a trace of the reads, writes, flushes,
// locks and unlocks made through the files it opened: which file, which operation, where and
// how much. A first run over a fixture tells a fault test which operation to plant its fault
// on; after a fault the trace shows what was written once the fault had fired.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/doubles/fault_file_system.h"
#include "platform/file_system.h"

namespace quorvel::testing {

struct TracedOperation {
  platform::FileOperation operation;
  std::string path;  // as passed to the open
  std::uint64_t offset = 0;
  std::uint64_t length = 0;  // bytes asked for (lock ranges: their length)
  std::size_t done = 0;      // bytes transferred (reads and writes)
  bool failed = false;       // an error number, a short transfer or a refused lock
};

class FileTrace : public platform::FileSystem {
 public:
  explicit FileTrace(std::unique_ptr<platform::FileSystem> inner) : inner_(std::move(inner)) {}

  platform::OpenResult OpenExisting(std::string_view path, platform::ShareMode share,
                                    platform::Access access) override;
  bool IsRegularFile(std::string_view path) override { return inner_->IsRegularFile(path); }
  platform::OpenResult OpenForAppend(std::string_view path) override;

  const std::vector<TracedOperation>& operations() const { return *operations_; }
  // Called after every write that transferred bytes, with the file's path, the offset and the
  // bytes written (on the thread that wrote).
  using WriteObserver = std::function<void(const std::string& path, std::uint64_t offset,
                                           std::span<const std::uint8_t> bytes)>;
  void ObserveWrites(WriteObserver observer) { *observer_ = std::move(observer); }
  // The process has ended: from now on nothing reaches the files (opens, reads, writes, flushes,
  // locks and unlocks fail without being passed on or traced), as nothing of an ended process
  // runs. What unwinds in a test after its end of process cannot change the files.
  void Seal() { *sealed_ = true; }

 private:
  platform::OpenResult Wrap(platform::OpenResult opened, std::string_view path);

  std::unique_ptr<platform::FileSystem> inner_;
  std::shared_ptr<std::vector<TracedOperation>> operations_ =
      std::make_shared<std::vector<TracedOperation>>();
  std::shared_ptr<WriteObserver> observer_ = std::make_shared<WriteObserver>();
  std::shared_ptr<bool> sealed_ = std::make_shared<bool>(false);
};

}  // namespace quorvel::testing
