#pragma once
// One open CDX index file: its tags, the read and write lock counts, the change marks it
// remembers, the pages of its tags in memory and the free-page list.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cdx/tag.h"
#include "engine/locks/open_file.h"
#include "errors/error_raiser.h"

namespace quorvel::engine::cdx {

// Bytes 4-11 of the file: the free-page head (little-endian) and the change counter
// (big-endian), by which programs sharing the file notice each other's changes.
struct ChangeMarks {
  std::uint32_t freeHead = 0;
  std::uint32_t counter = 0;
  bool operator==(const ChangeMarks&) const = default;
};

// One entry of the tag directory: a tag's name and where its header lies.
struct TagDirectoryEntry {
  std::string name;  // trailing blanks and zero bytes removed
  std::uint32_t headerOffset = 0;
};

// One write of the release of the write lock, with its place in the order.
struct PendingWrite {
  enum Rank { kNewPage, kLeaf, kInterior, kRoot, kHeader, kFreedPage };
  Rank rank = kNewPage;
  std::uint32_t offset = 0;
  std::vector<std::uint8_t> bytes;
};

class IndexFile {
 public:
  // tableShared: the table the index belongs to was opened shared.
  IndexFile(std::unique_ptr<OpenFile> file, bool tableShared, ErrorRaiser& raiser);
  IndexFile(const IndexFile&) = delete;
  IndexFile& operator=(const IndexFile&) = delete;

  OpenFile& file() { return *file_; }
  // The room of pages that left its tags' caches, for the next pages read.
  SparePages& spares() { return spares_; }
  ErrorRaiser& raiser() { return raiser_; }
  bool tableShared() const { return tableShared_; }

  // Tags. A tag header read short ends the process (1010); a header that fails to decode
  // gives nullopt and, when asked for, its damage.
  std::optional<format::CdxTagHeader> ReadTagHeader(std::uint32_t offset, std::string* damage = nullptr);
  // The directory tag at offset 0 (loaded on first use; damage there is 9201).
  Tag& directory();
  Tag& AddTag(std::string name, std::uint32_t headerOffset, format::CdxTagHeader header, KeyType keyType);
  const std::vector<std::unique_ptr<Tag>>& tags() const { return tags_; }
  // Walks the directory from its first key to its last, under the shared lock.
  std::vector<TagDirectoryEntry> ReadTagDirectory();

  // Reading: nested; only the outermost takes the lock byte shared (waiting) and checks the
  // change marks, and only for a shared table.
  void LockIndexShared();
  void UnlockIndexShared();
  // Compares bytes 4-11 with the remembered marks; on a difference every cached page of
  // every tag and the in-memory free list are dropped.
  void CheckIndexChanged();

  // Writing: nested; the outermost takes the lock byte exclusively (waiting) and its
  // release writes every change, raising the change counter once.
  void LockIndexWrite();
  void ReleaseIndexWrite();
  // The release of the outermost write lock in two halves, for a write-back that writes its
  // record between them (index_release.cpp). An inner lock's halves only count down.
  // PrepareRelease: every page encoded (whatever can fail short of a write, allocations
  // included, happens here), then the writes that no page of the file names yet: bytes 0-11
  // with the directory's root pointer cleared (a reader meets a damaged index until the
  // release ends) and the raised counter, and the pages taken under this lock. Null when
  // done; when a write failed, what was written is put back as far as it goes (pages added at
  // the file's end cut off) and the answer is the text of the fault (1011), for the caller to
  // end the process with once it has put back the rest of its change.
  [[nodiscard]] const char* PrepareRelease();
  // CompleteRelease: the pages in the trees, the tag headers, the freed pages and bytes 0-11
  // with the root pointer back. A write that fails is made once more, so that one failure
  // still leaves the change whole (the process then ends with 1011); one that fails again
  // leaves the index damaged for every reader.
  void CompleteRelease();
  // AbandonRelease: the change is dropped. What PrepareRelease wrote is put back (the counter
  // stays raised), every change in memory is forgotten and the lock byte given up. With
  // `keepDamaged` (the record could not be put back whole) the root pointer stays cleared.
  // Writes nothing once CompleteRelease has begun.
  void AbandonRelease(bool keepDamaged = false);
  // PrepareRelease ran and its release has not ended.
  bool releasePrepared() const { return stage_ != ReleaseStage::kNone; }

  int readLockCount() const { return readLocks_; }
  int writeLockCount() const { return writeLocks_; }
  std::optional<ChangeMarks> rememberedMarks() const { return remembered_; }
  bool writtenSinceCommit() const { return writtenSinceCommit_; }
  void ClearWrittenSinceCommit() { writtenSinceCommit_ = false; }

  // Pages, for the tag operations. Page gives the page from the tag's cache or reads it
  // (short read: 1010; damage: 9201).
  CachedPage& Page(Tag& tag, std::uint32_t offset, std::string_view step);
  // The page as the tag's cache holds it, or else as the file holds it, decoded into `scratch`:
  // for walks over a whole tag, which leave the cache as it was.
  const CachedPage& PeekPage(Tag& tag, std::uint32_t offset, std::string_view step, CachedPage& scratch);
  // A page for new contents: the head of the free list, or the end of the file.
  CachedPage& NewPage(Tag& tag, std::string_view step);
  // Takes the page out of the tag and puts it on the free list.
  void FreePage(Tag& tag, std::uint32_t offset);
  std::uint32_t freeHead() const { return freeHead_; }
  // Whether the page at that offset is half of a tag header (the directory's or a known tag's):
  // no tree and no free-page list may use it.
  bool IsHeaderPage(std::uint32_t offset) const;

  // Ends the process with the structure fault 9201; the text names the step and the damage.
  [[noreturn]] void Damaged(std::string_view step, std::string_view what);

 private:
  bool LocksTheFile() const { return tableShared_ && file_->shared(); }
  ChangeMarks ReadMarks();
  // A page's 512 bytes (a short read ends the process: 1010; an offset that names no page of
  // the file: 9201), and their decoding into a page of the tag.
  format::CdxPageBytes ReadPageBytes(std::uint32_t offset, std::string_view step);
  static std::optional<format::PageDamage> DecodePage(const Tag& tag, const format::CdxPageBytes& bytes,
                                                      CachedPage& page);
  void ForgetEverything();
  // Where the next page taken from the end of the file lies, from the file's size at the first
  // use under the current write lock.
  std::uint64_t FileEnd();
  // Checks the free-page list from its head on, once its head is a page not known to be free,
  // and remembers its pages as free; damage ends the process (9201).
  void CheckFreeList(std::string_view step);
  // The release's writes (index_release.cpp).
  enum class ReleaseStage { kNone, kPrepared, kCompleting };
  bool WriteWhole(std::uint64_t offset, std::span<const std::uint8_t> bytes);
  bool WriteHeading(std::uint32_t directoryRoot, std::uint32_t freeHead);
  void CollectTagWrites(Tag& tag);
  void EncodeHeader(Tag& tag, std::uint32_t freeHeadOnDisk);
  std::uint32_t HeadOfListOnDisk() const;
  // Puts back what PrepareRelease wrote, bytes 0-11 last and only with `restoreHeading`;
  // true when the file holds its bytes 0-11 as they were (but for the counter) afterwards.
  bool PutBackPrepared(bool restoreHeading);
  // Forgets every change made in memory under this lock; the tags find their places again.
  // Without `diskKnown` the change marks are read again at the next lock.
  void ForgetChanges(bool diskKnown);
  void TrimAll();
  void ReleaseLockByte();

  std::unique_ptr<OpenFile> file_;
  bool tableShared_;
  ErrorRaiser& raiser_;
  SparePages spares_;  // before the tags, whose caches use it
  std::unique_ptr<Tag> directory_;
  std::vector<std::unique_ptr<Tag>> tags_;
  int readLocks_ = 0;
  int writeLocks_ = 0;
  std::optional<ChangeMarks> remembered_;
  bool writtenSinceCommit_ = false;
  bool marksReadForWrite_ = false;  // an exclusive index checks its marks at its first write lock
  // The free-page list: its head, and the pages freed under the current write lock with the
  // next pointer each will be written with.
  std::uint32_t freeHead_ = 0;
  std::uint32_t headAtLockStart_ = 0;
  std::map<std::uint32_t, std::uint32_t> freedPages_;
  // Pages known to be free, with their next pointer: those freed by this process and those of
  // a list checked whole, as long as the change marks say no other program wrote.
  std::map<std::uint32_t, std::uint32_t> knownFree_;
  // Pages taken under the current write lock that no tree of the file used before: from the
  // file's end or from the list as it was at the lock. They are written before any page that
  // was in a tree already, so that no page of the file names one not yet written.
  std::set<std::uint32_t> newPages_;
  // Pages taken under the current write lock from the list as the file held it, with the
  // next pointer each had there: put back as free pages when the release is abandoned.
  std::map<std::uint32_t, std::uint32_t> takenFromList_;
  std::uint64_t fileEnd_ = 0;  // where the next page taken from the end of the file lies
  std::uint64_t sizeAtLock_ = 0;  // the file's size, read with fileEnd_
  bool fileEndKnown_ = false;  // fileEnd_ read under the current write lock
  // The release under way: its writes in order, how far they got, the counter it writes, the
  // directory's root pointer as the file held it, and whether a write had to be made again.
  ReleaseStage stage_ = ReleaseStage::kNone;
  std::vector<PendingWrite> release_;
  std::uint32_t releaseCounter_ = 0;
  std::uint32_t rootOnDisk_ = 0;
  // rootOnDisk_ read or written since the change marks last differed from the remembered
  // ones: no program that raises the counter with its writes changed it since.
  bool rootKnown_ = false;
  bool headingCleared_ = false;  // step 2 was (or may have been) written, step 7 not yet
};

}  // namespace quorvel::engine::cdx
