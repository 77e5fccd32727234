// The release of an index file's write lock: every change written, in an order under which a
// write that fails part-way leaves a tree that a reader can still walk, and a change counter
// that tells every other program its cached pages are stale.
//
// 1. Bytes 4-11 first: the change counter raised, and as free-page head the part of the list
//    that the file already holds as it will stay (the pages taken under this lock left out).
// 2. The pages taken under this lock from the file's end or the free-page list: no page of the
//    file names them yet.
// 3. The pages that were in a tree already, leaves first, then interior pages, roots last.
// 4. The tag headers that changed.
// 5. The pages freed under this lock, now that no written page names them.
// 6. Bytes 4-11 again, with the list's final head; the counter as in step 1, so that it grows
//    by one per write lock that wrote.

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "engine/cdx/index_faults.h"
#include "engine/cdx/index_file.h"
#include "engine/format/byte_codec.h"

namespace quorvel::engine::cdx {

using format::kCdxPageSize;

namespace {
constexpr std::uint64_t kMarksOffset = 4;
bool NamesNoPage(std::uint32_t offset) { return offset == 0 || offset == format::kCdxNoPage; }
}  // namespace

// One write of the release, with its place in the order.
struct PendingWrite {
  enum Rank { kNewPage, kLeaf, kInterior, kRoot, kHeader, kFreedPage };
  Rank rank = kNewPage;
  std::uint32_t offset = 0;
  std::vector<std::uint8_t> bytes;
};

void IndexFile::WriteOrFail(std::uint64_t offset, std::span<const std::uint8_t> bytes, const char* text) {
  const platform::IoResult r = file_->file().Write(offset, bytes);
  if (r.bytes != bytes.size()) raiser_.Unrecoverable(kFaultPageWrite, text);
}

void IndexFile::WriteMarks(std::uint32_t freeHead, std::uint32_t counter) {
  if (LocksTheFile()) {
    std::array<std::uint8_t, 8> bytes{};
    format::PutLe32(bytes, 0, freeHead);
    format::PutBe32(bytes, 4, counter);
    WriteOrFail(kMarksOffset, bytes, kTextMarksWrite);
    return;
  }
  // An index no other program shares keeps its counter.
  std::array<std::uint8_t, 4> bytes{};
  format::PutLe32(bytes, 0, freeHead);
  WriteOrFail(kMarksOffset, bytes, kTextMarksWrite);
}

std::uint32_t IndexFile::HeadOfListOnDisk() const {
  // The list is the pages freed under this lock, most recent first, in front of what is left
  // of the list as the file held it at the lock.
  std::uint32_t at = freeHead_;
  for (auto it = freedPages_.find(at); !NamesNoPage(at) && it != freedPages_.end(); it = freedPages_.find(at)) {
    at = it->second;
  }
  return at;
}

void IndexFile::CollectTagWrites(Tag& tag, std::vector<PendingWrite>& writes) {
  for (CachedPage* page : tag.cache().ChangedPages()) {
    PendingWrite write;
    write.offset = page->offset;
    write.bytes.resize(kCdxPageSize);
    const std::span<std::uint8_t, kCdxPageSize> out(write.bytes.data(), kCdxPageSize);
    bool encoded = false;
    // The entries are lent to the codec and taken back, not copied.
    if (page->isLeaf()) {
      format::LeafPage leaf{page->header, page->layout, std::move(page->keys)};
      encoded = format::EncodeLeafPage(leaf, tag.keyLength(), tag.padByte(), out);
      page->keys = std::move(leaf.keys);
      page->layout = leaf.layout;
    } else {
      format::InteriorPage interior{page->header, std::move(page->entries)};
      encoded = format::EncodeInteriorPage(interior, tag.keyLength(), out);
      page->entries = std::move(interior.entries);
    }
    // Found before anything of this lock is written.
    if (!encoded) Damaged("index write", "a page overflows at offset " + std::to_string(page->offset));
    if (newPages_.count(page->offset) != 0) {
      write.rank = PendingWrite::kNewPage;
    } else if (page->isRoot()) {
      write.rank = PendingWrite::kRoot;
    } else {
      write.rank = page->isLeaf() ? PendingWrite::kLeaf : PendingWrite::kInterior;
    }
    page->changed = false;
    writes.push_back(std::move(write));
  }
}

void IndexFile::EncodeHeader(Tag& tag, std::uint32_t freeHeadOnDisk, std::vector<PendingWrite>& writes) {
  if (!tag.headerChanged()) return;
  if (tag.headerOffset() == 0) {
    // The directory's header holds bytes 4-11: as step 1 wrote them.
    tag.header().freeHead = freeHeadOnDisk;
    if (remembered_) tag.header().changeCounter = remembered_->counter + (LocksTheFile() ? 1u : 0u);
  }
  format::CdxTagHeaderBytes bytes{};
  format::EncodeCdxTagHeader(tag.header(), bytes);
  tag.header().raw = bytes;
  if (tag.headerOffset() == 0) tag.header().freeHead = freeHead_;
  tag.SetHeaderChanged(false);
  writes.push_back({PendingWrite::kHeader, tag.headerOffset(), std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
}

void IndexFile::ReleaseIndexWrite() {
  if (writeLocks_ <= 0) raiser_.Unrecoverable(kFaultWriteUnlockCount, "Unlock of index not locked in " + file_->name());
  if (writeLocks_ >= 2) {
    --writeLocks_;
    return;
  }
  const std::uint32_t headOnDisk = HeadOfListOnDisk();
  std::vector<PendingWrite> writes;
  if (directory_) CollectTagWrites(*directory_, writes);
  for (auto& tag : tags_) CollectTagWrites(*tag, writes);
  if (directory_) EncodeHeader(*directory_, headOnDisk, writes);
  for (auto& tag : tags_) EncodeHeader(*tag, headOnDisk, writes);
  for (const auto& [offset, next] : freedPages_) {
    PendingWrite write{PendingWrite::kFreedPage, offset, std::vector<std::uint8_t>(kCdxPageSize)};
    format::EncodeFreePage(next, std::span<std::uint8_t, kCdxPageSize>(write.bytes.data(), kCdxPageSize));
    writes.push_back(std::move(write));
  }
  freedPages_.clear();
  std::stable_sort(writes.begin(), writes.end(), [](const PendingWrite& a, const PendingWrite& b) {
    return a.rank != b.rank ? a.rank < b.rank : a.offset < b.offset;
  });
  const bool wrote = !writes.empty();

  ChangeMarks marks = remembered_.value_or(ChangeMarks{});
  if (wrote && LocksTheFile()) ++marks.counter;
  if (wrote && (LocksTheFile() || headOnDisk != headAtLockStart_)) WriteMarks(headOnDisk, marks.counter);
  for (const PendingWrite& write : writes) WriteOrFail(write.offset, write.bytes, kTextPageWrite);
  if (wrote && (LocksTheFile() || freeHead_ != headOnDisk)) WriteMarks(freeHead_, marks.counter);
  newPages_.clear();
  TrimAll();
  --writeLocks_;

  marks.freeHead = freeHead_;
  remembered_ = marks;
  if (wrote) writtenSinceCommit_ = true;
  if (LocksTheFile()) ReleaseLockByte();
}

}  // namespace quorvel::engine::cdx
