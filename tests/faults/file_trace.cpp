/*
 * Wraps each file the inner file system opens so that reads, writes, flushes, truncates, locks and
 * unlocks are passed on and appended to a shared list of operations, and writes that moved bytes
 * are reported to the observer. The FileTrace and every TracedFile hold the list, the observer
 * slot and the sealed flag through shared_ptrs, so an observer set or a Seal made after a file was
 * opened still reaches that file, and the list outlives the trace if a file does. Once sealed,
 * opens and file calls return the invalid-handle error without reaching the inner system or being
 * traced.
 */
#include "tests/faults/file_trace.h"

#include <algorithm>

namespace quorvel::testing {

namespace {

using platform::FileOperation;

constexpr int kErrorInvalidHandle = 6;  // what a file of an ended process answers

class TracedFile : public platform::File {
 public:
  TracedFile(std::unique_ptr<platform::File> inner, std::string path,
             std::shared_ptr<std::vector<TracedOperation>> operations,
             std::shared_ptr<FileTrace::WriteObserver> observer, std::shared_ptr<const bool> sealed)
      : inner_(std::move(inner)),
        path_(std::move(path)),
        operations_(std::move(operations)),
        observer_(std::move(observer)),
        sealed_(std::move(sealed)) {}

  platform::IoResult Read(std::uint64_t offset, std::span<std::uint8_t> out) override {
    if (*sealed_) return {0, kErrorInvalidHandle};
    const platform::IoResult r = inner_->Read(offset, out);
    // failed also marks a short read: asking for 20 bytes and getting 8 counts as failed even with
    // no error number.
    Add(FileOperation::Read, offset, out.size(), r.bytes, r.osError != 0 || r.bytes < out.size());
    return r;
  }
  platform::IoResult Write(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    if (*sealed_) return {0, kErrorInvalidHandle};
    const platform::IoResult r = inner_->Write(offset, bytes);
    Add(FileOperation::Write, offset, bytes.size(), r.bytes, r.osError != 0 || r.bytes < bytes.size());
    // The observer gets only the bytes the write reports as transferred, capped at the span's
    // size; a write that moved nothing, or an empty observer, makes no call.
    if (r.bytes > 0 && *observer_) (*observer_)(path_, offset, bytes.first(std::min(r.bytes, bytes.size())));
    return r;
  }
  // Size is neither traced nor stopped by the seal.
  platform::SizeResult Size() override { return inner_->Size(); }
  int Flush() override {
    if (*sealed_) return kErrorInvalidHandle;
    const int error = inner_->Flush();
    Add(FileOperation::Flush, 0, 0, 0, error != 0);
    return error;
  }
  int Truncate(std::uint64_t size) override {
    if (*sealed_) return kErrorInvalidHandle;
    const int error = inner_->Truncate(size);
    Add(FileOperation::Truncate, size, 0, 0, error != 0);
    return error;
  }
  bool Lock(std::uint64_t start, std::uint64_t length, platform::LockKind kind,
            platform::LockWait wait) override {
    if (*sealed_) return false;
    const bool granted = inner_->Lock(start, length, kind, wait);
    // For locks, offset and length record the range; done stays 0 and a refused lock is marked
    // failed.
    Add(FileOperation::Lock, start, length, 0, !granted);
    return granted;
  }
  bool Unlock(std::uint64_t start, std::uint64_t length) override {
    if (*sealed_) return false;
    const bool released = inner_->Unlock(start, length);
    Add(FileOperation::Unlock, start, length, 0, !released);
    return released;
  }

 private:
  void Add(FileOperation operation, std::uint64_t offset, std::uint64_t length, std::size_t done,
           bool failed) {
    operations_->push_back({operation, path_, offset, length, done, failed});
  }

  std::unique_ptr<platform::File> inner_;
  std::string path_;
  std::shared_ptr<std::vector<TracedOperation>> operations_;
  std::shared_ptr<FileTrace::WriteObserver> observer_;
  std::shared_ptr<const bool> sealed_;
};

}  // namespace

// A failed open passes through unchanged, error number included, and nothing is traced for it.
platform::OpenResult FileTrace::Wrap(platform::OpenResult opened, std::string_view path) {
  if (opened.file) {
    opened.file = std::make_unique<TracedFile>(std::move(opened.file), std::string(path), operations_, observer_,
                                               sealed_);
  }
  return opened;
}

platform::OpenResult FileTrace::OpenExisting(std::string_view path, platform::ShareMode share,
                                             platform::Access access) {
  if (*sealed_) return {nullptr, kErrorInvalidHandle};
  return Wrap(inner_->OpenExisting(path, share, access), path);
}

platform::OpenResult FileTrace::OpenForAppend(std::string_view path) {
  if (*sealed_) return {nullptr, kErrorInvalidHandle};
  return Wrap(inner_->OpenForAppend(path), path);
}

}  // namespace quorvel::testing
