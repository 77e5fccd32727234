#pragma once
// Scoped read and write locks of one index file, so that an error unwinding through a step
// (a quit request) leaves the lock counts and the lock byte as they were.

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

// Taken on demand: Take before the first change of the file, Release after its last tag.
class IndexWriteLock {
 public:
  explicit IndexWriteLock(cdx::IndexFile& index) : index_(index) {}
  ~IndexWriteLock() {
    if (!held_) return;
    try {
      index_.ReleaseIndexWrite();
    } catch (...) {
      // Already unwinding; a failed index write ends the process in the raiser.
    }
  }
  IndexWriteLock(const IndexWriteLock&) = delete;
  IndexWriteLock& operator=(const IndexWriteLock&) = delete;

  void Take() {
    if (held_) return;
    index_.LockIndexWrite();
    held_ = true;
  }
  void Release() {
    if (!held_) return;
    held_ = false;
    index_.ReleaseIndexWrite();
  }

 private:
  cdx::IndexFile& index_;
  bool held_ = false;
};

}  // namespace quorvel::engine
