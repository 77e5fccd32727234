/*
 * Wraps each file that OpenExisting hands back so its lock requests can be watched, while reads,
 * writes, size, flush, truncate and unlock go to the inner file unchanged. Each wrapped file keeps
 * its path as asked and a shared pointer to the watcher slot. A watcher set by Watch after a file
 * was opened therefore still hears of that file's refusals.
 */
#include "tests/e2e/lock_watch.h"

namespace quorvel::e2e {
namespace {

class WatchedFile : public platform::File {
 public:
  WatchedFile(std::unique_ptr<platform::File> inner, std::string path, std::shared_ptr<LockWatcher> watcher)
      : inner_(std::move(inner)), path_(std::move(path)), watcher_(std::move(watcher)) {}

  platform::IoResult Read(std::uint64_t offset, std::span<std::uint8_t> out) override {
    return inner_->Read(offset, out);
  }
  platform::IoResult Write(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    return inner_->Write(offset, bytes);
  }
  platform::SizeResult Size() override { return inner_->Size(); }
  int Flush() override { return inner_->Flush(); }
  int Truncate(std::uint64_t size) override { return inner_->Truncate(size); }
  bool Lock(std::uint64_t start, std::uint64_t length, platform::LockKind kind, platform::LockWait wait) override {
    // An empty watcher or a request that does not wait skips the probe. A probe that succeeds
    // returns at once, so the watcher hears nothing.
    if (wait == platform::LockWait::Wait && *watcher_) {
      if (inner_->Lock(start, length, kind, platform::LockWait::Once)) return true;
      (*watcher_)(RefusedLock{path_, start, length, kind});
    }
    // After a refusal the waiting request is made anew and may now find the lock free.
    return inner_->Lock(start, length, kind, wait);
  }
  bool Unlock(std::uint64_t start, std::uint64_t length) override { return inner_->Unlock(start, length); }

 private:
  std::unique_ptr<platform::File> inner_;
  std::string path_;
  std::shared_ptr<LockWatcher> watcher_;
};

}  // namespace

LockWatchFileSystem::LockWatchFileSystem(platform::FileSystem& inner) : inner_(inner) {}

platform::OpenResult LockWatchFileSystem::OpenExisting(std::string_view path, platform::ShareMode share,
                                                       platform::Access access) {
  platform::OpenResult opened = inner_.OpenExisting(path, share, access);
  if (opened.file) {
    // The path is copied, as the string_view need not outlive this call.
    opened.file = std::make_unique<WatchedFile>(std::move(opened.file), std::string(path), watcher_);
  }
  return opened;
}

}  // namespace quorvel::e2e
