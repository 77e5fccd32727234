/*
 * Wraps a real file system so that tests can plant faults. Each fault names an operation, a part
 * of the path and the nth matching operation, and fires once at that operation. FaultFileSystem
 * and every FaultFile it opens share one FaultPlan, so faults planted after an open still reach
 * that file. Each counted operation first asks the plan and runs the fired fault's action, then
 * fails, shortens the transfer or goes on unchanged to the real file. Size and IsRegularFile pass
 * straight through, uncounted.
 */
#include "platform/doubles/fault_file_system.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>

namespace quorvel::platform {

// What a matching operation meets: nothing, an error, or a shortened transfer; and an action
// run just before it.
struct Fault {
  bool fails = false;
  int osError = 0;
  // Bytes taken off a read or write; a value larger than the request leaves a transfer of zero
  // bytes.
  std::size_t fewerBytes = 0;
  std::function<void()> before;
};

class FaultPlan {
 public:
  void Add(FileOperation operation, std::string pathPart, Fault fault, int nth) {
    std::lock_guard guard(mutex_);
    // An nth of zero or less is taken as 1, the next matching operation.
    planted_.push_back({operation, std::move(pathPart), fault, std::max(nth, 1)});
  }

  // Counts one operation on `path`; the fault that fires for it (none when nothing is due).
  Fault Meet(FileOperation operation, const std::string& path) {
    std::lock_guard guard(mutex_);
    auto due = planted_.end();
    for (auto it = planted_.begin(); it != planted_.end(); ++it) {
      // A path matches when it contains pathPart anywhere; an empty pathPart matches every path.
      if (it->operation != operation || path.find(it->pathPart) == std::string::npos) continue;
      // Every matching fault is counted down, not only the first. Take two Write faults on one
      // path, both nth 2: the second write brings both to 0, the first fires, and the other is set
      // to 1 and fires on the third write.
      if (--it->remaining > 0) continue;
      if (due == planted_.end()) {
        due = it;
      } else {
        it->remaining = 1;  // due at the same time as an earlier fault: it fires at the next one
      }
    }
    if (due == planted_.end()) return {};
    // Copied out before erase, which invalidates due.
    Fault fired = due->fault;
    planted_.erase(due);
    return fired;
  }

  // Meet, with the fired fault's action run (outside the lock).
  Fault MeetAndAct(FileOperation operation, const std::string& path) {
    // Once sealed, the plan is not consulted: nothing is counted and every counted operation fails
    // with the invalid-handle error.
    if (sealed_) return Fault{true, kErrorInvalidHandle, 0, nullptr};
    Fault fired = Meet(operation, path);
    // The action runs after Meet has released the non-recursive mutex, so it may plant or clear
    // faults itself without deadlocking.
    if (fired.before) fired.before();
    return fired;
  }

  void Clear() {
    std::lock_guard guard(mutex_);
    planted_.clear();
  }

  void Seal() { sealed_ = true; }

  std::size_t Pending() const {
    std::lock_guard guard(mutex_);
    return planted_.size();
  }

 private:
  struct Planted {
    FileOperation operation;
    std::string pathPart;
    Fault fault;
    int remaining;  // matching operations still to come before it fires, that one included
  };
  static constexpr int kErrorInvalidHandle = 6;
  mutable std::mutex mutex_;
  std::vector<Planted> planted_;
  std::atomic<bool> sealed_{false};
};

namespace {

class FaultFile : public File {
 public:
  FaultFile(std::unique_ptr<File> real, std::string path, std::shared_ptr<FaultPlan> plan)
      : real_(std::move(real)), path_(std::move(path)), plan_(std::move(plan)) {}

  IoResult Read(std::uint64_t offset, std::span<std::uint8_t> out) override {
    const Fault fault = plan_->MeetAndAct(FileOperation::Read, path_);
    if (fault.fails) return {0, fault.osError};
    // A Shorten fault asks the real file for fewer bytes: a 100-byte read with 30 fewer asks for
    // 70. A Before fault leaves the request whole.
    return real_->Read(offset, out.first(Shortened(out.size(), fault)));
  }
  IoResult Write(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    const Fault fault = plan_->MeetAndAct(FileOperation::Write, path_);
    if (fault.fails) return {0, fault.osError};
    return real_->Write(offset, bytes.first(Shortened(bytes.size(), fault)));
  }
  SizeResult Size() override { return real_->Size(); }
  int Flush() override {
    const Fault fault = plan_->MeetAndAct(FileOperation::Flush, path_);
    return fault.fails ? fault.osError : real_->Flush();
  }
  int Truncate(std::uint64_t size) override {
    const Fault fault = plan_->MeetAndAct(FileOperation::Truncate, path_);
    return fault.fails ? fault.osError : real_->Truncate(size);
  }
  bool Lock(std::uint64_t start, std::uint64_t length, LockKind kind, LockWait wait) override {
    // A failing lock or unlock reports only false; the fault's error code is dropped.
    if (plan_->MeetAndAct(FileOperation::Lock, path_).fails) return false;
    return real_->Lock(start, length, kind, wait);
  }
  bool Unlock(std::uint64_t start, std::uint64_t length) override {
    if (plan_->MeetAndAct(FileOperation::Unlock, path_).fails) return false;
    return real_->Unlock(start, length);
  }

 private:
  static std::size_t Shortened(std::size_t size, const Fault& fault) {
    return size > fault.fewerBytes ? size - fault.fewerBytes : 0;
  }

  std::unique_ptr<File> real_;
  std::string path_;
  std::shared_ptr<FaultPlan> plan_;
};

}  // namespace

FaultFileSystem::FaultFileSystem(std::unique_ptr<FileSystem> real)
    : real_(std::move(real)), plan_(std::make_shared<FaultPlan>()) {}

FaultFileSystem::~FaultFileSystem() = default;

void FaultFileSystem::Fail(FileOperation operation, std::string pathPart, int osError, int nth) {
  plan_->Add(operation, std::move(pathPart), Fault{true, osError, 0, nullptr}, nth);
}

void FaultFileSystem::Shorten(FileOperation operation, std::string pathPart, std::size_t fewerBytes, int nth) {
  plan_->Add(operation, std::move(pathPart), Fault{false, 0, fewerBytes, nullptr}, nth);
}

void FaultFileSystem::Before(FileOperation operation, std::string pathPart, std::function<void()> action, int nth) {
  plan_->Add(operation, std::move(pathPart), Fault{false, 0, 0, std::move(action)}, nth);
}

void FaultFileSystem::Clear() { plan_->Clear(); }

void FaultFileSystem::Seal() { plan_->Seal(); }

std::size_t FaultFileSystem::Pending() const { return plan_->Pending(); }

OpenResult FaultFileSystem::OpenExisting(std::string_view path, ShareMode share, Access access) {
  // Both kinds of open count as FileOperation::Open, and a failed open never reaches the real file
  // system.
  const Fault fault = plan_->MeetAndAct(FileOperation::Open, std::string(path));
  if (fault.fails) return {nullptr, fault.osError};
  return Wrap(real_->OpenExisting(path, share, access), path);
}

bool FaultFileSystem::IsRegularFile(std::string_view path) { return real_->IsRegularFile(path); }

OpenResult FaultFileSystem::OpenForAppend(std::string_view path) {
  const Fault fault = plan_->MeetAndAct(FileOperation::Open, std::string(path));
  if (fault.fails) return {nullptr, fault.osError};
  return Wrap(real_->OpenForAppend(path), path);
}

OpenResult FaultFileSystem::Wrap(OpenResult opened, std::string_view path) {
  // A failed real open is passed back unchanged, without a wrapper.
  if (opened.file == nullptr) return opened;
  return {std::make_unique<FaultFile>(std::move(opened.file), std::string(path), plan_), 0};
}

}  // namespace quorvel::platform
