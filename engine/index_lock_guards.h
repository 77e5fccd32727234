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

// Taken on demand: Take before the first change of the file, Release after its last tag. A
// lock still held when the scope is left by an error gives its change up: nothing more of it
// is written.
class IndexWriteLock {
 public:
  explicit IndexWriteLock(cdx::IndexFile& index) : index_(index) {}
  ~IndexWriteLock() {
    if (!held_) return;
    try {
      index_.AbandonRelease();
    } catch (...) {
      // Already unwinding; a refused release of the lock byte ends the process in the raiser.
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
