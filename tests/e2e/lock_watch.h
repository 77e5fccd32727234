#pragma once
// A file system over another that shows a test the locks another program keeps the run
// waiting for: a lock request that waits is first asked once without waiting; when that is
// refused, the watcher hears of it, and the request then waits as the engine asked.
// Without a watcher every request passes straight through.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/file_system.h"

namespace quorvel::e2e {

struct RefusedLock {
  std::string path;  // as the run opened the file
  std::uint64_t start = 0;
  std::uint64_t length = 0;
  platform::LockKind kind = platform::LockKind::Shared;
};

using LockWatcher = std::function<void(const RefusedLock&)>;

class LockWatchFileSystem : public platform::FileSystem {
 public:
  explicit LockWatchFileSystem(platform::FileSystem& inner);

  // Runs on the run's thread, before the request waits.
  void Watch(LockWatcher watcher) { *watcher_ = std::move(watcher); }

  platform::OpenResult OpenExisting(std::string_view path, platform::ShareMode share,
                                    platform::Access access) override;
  bool IsRegularFile(std::string_view path) override { return inner_.IsRegularFile(path); }
  platform::OpenResult OpenForAppend(std::string_view path) override { return inner_.OpenForAppend(path); }

 private:
  platform::FileSystem& inner_;
  // Shared with the files opened, which may outlive a change of watcher.
  std::shared_ptr<LockWatcher> watcher_ = std::make_shared<LockWatcher>();
};

}  // namespace quorvel::e2e
