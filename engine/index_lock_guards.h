#pragma once
// A scoped read lock of one index file, so that an error unwinding through a step (a quit
// request) leaves the lock count and the lock byte as they were. (The write-back's write locks
// are held by its prepared releases: record_changes.cpp.)

#include "engine/cdx/index_file.h"

namespace quorvel::engine {

class IndexReadLock {
 public:
  explicit IndexReadLock(cdx::IndexFile& index) : index_(&index) { index_->LockIndexShared(); }
  ~IndexReadLock() {
    if (index_ == nullptr) return;
    try {
      index_->UnlockIndexShared();
    } catch (...) {
      // Already unwinding; a refused release ends the process in the raiser.
    }
  }
  IndexReadLock(const IndexReadLock&) = delete;
  IndexReadLock& operator=(const IndexReadLock&) = delete;

  void Release() {
    cdx::IndexFile* index = index_;
    index_ = nullptr;
    index->UnlockIndexShared();
  }

 private:
  cdx::IndexFile* index_;
};

}  // namespace quorvel::engine
