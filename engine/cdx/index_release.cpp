// The release of an index file's write lock: every change written, in an order under which a
// single failing write leaves either the change whole or the file as it was, and writes that
// go on failing leave an index that every reader finds damaged; never a tree that reads
// well but holds other entries than its records give.
//
// PrepareRelease, before a write-back writes its record:
// 1. Every page, tag header and freed page encoded; nothing is allocated from here to step 7.
// 2. Bytes 0-11: the directory's root pointer cleared, as free-page head the part of the list
//    that the file already holds as it will stay (the pages taken under this lock left out),
//    and the change counter raised. Until step 7 a reader that opens the file meets a
//    directory without a root (damage), and every other program drops its cached pages.
// 3. The pages taken under this lock from the file's end or the free-page list: no page of
//    the file names them yet.
// A write that fails there puts the file back: the pages added at its end cut off (put on the
// free-page list when the file cannot be cut), the pages taken from the list written as free
// pages again, bytes 0-11 as they were but for the raised counter. An abandoned release (its
// record could not be written) is put back the same way.
// CompleteRelease, after the record:
// 4. The pages that were in a tree already, leaves first, then interior pages, roots last.
// 5. The tag headers that changed.
// 6. The pages freed under this lock, now that no written page names them.
// 7. Bytes 0-11 with the root pointer back, the list's final head and the counter of step 2,
//    so that it grows by one per write lock that wrote.
// A write that fails there is made once more, so that one failure still leaves the change
// whole; one that fails again leaves the root pointer cleared.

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
bool NamesNoPage(std::uint32_t offset) { return offset == 0 || offset == format::kCdxNoPage; }
std::uint64_t PageEnd(std::uint64_t size) { return (size + kCdxPageSize - 1) / kCdxPageSize * kCdxPageSize; }
}  // namespace

bool IndexFile::WriteWhole(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  const platform::IoResult r = file_->file().Write(offset, bytes);
  return r.bytes == bytes.size();
}

bool IndexFile::WriteHeading(std::uint32_t directoryRoot, std::uint32_t freeHead) {
  format::CdxHeadingBytes bytes{};
  format::EncodeCdxHeading({directoryRoot, freeHead, releaseCounter_}, bytes);
  return WriteWhole(0, bytes);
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

void IndexFile::CollectTagWrites(Tag& tag) {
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
    release_.push_back(std::move(write));
  }
}

void IndexFile::EncodeHeader(Tag& tag, std::uint32_t freeHeadOnDisk) {
  if (!tag.headerChanged()) return;
  format::CdxTagHeaderBytes bytes{};
  format::EncodeCdxTagHeader(tag.header(), bytes);
  tag.header().raw = bytes;
  if (tag.headerOffset() == 0) {
    // The directory's header holds bytes 0-11: as step 2 writes them, until step 7.
    format::EncodeCdxHeading({0, freeHeadOnDisk, releaseCounter_},
                             std::span<std::uint8_t, format::kCdxHeadingSize>(bytes.data(), format::kCdxHeadingSize));
    tag.header().freeHead = freeHead_;
    tag.header().changeCounter = releaseCounter_;
  }
  tag.SetHeaderChanged(false);
  release_.push_back({PendingWrite::kHeader, tag.headerOffset(), std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
}

const char* IndexFile::PrepareRelease() {
  if (writeLocks_ <= 0) raiser_.Unrecoverable(kFaultWriteUnlockCount, "Unlock of index not locked in " + file_->name());
  if (writeLocks_ >= 2 || stage_ != ReleaseStage::kNone) return nullptr;
  const std::uint32_t headOnDisk = HeadOfListOnDisk();
  releaseCounter_ = remembered_.value_or(ChangeMarks{}).counter + (LocksTheFile() ? 1u : 0u);
  release_.clear();
  if (directory_) CollectTagWrites(*directory_);
  for (auto& tag : tags_) CollectTagWrites(*tag);
  if (directory_) EncodeHeader(*directory_, headOnDisk);
  for (auto& tag : tags_) EncodeHeader(*tag, headOnDisk);
  // A page taken from the file's end under this lock and freed again lies past what the file
  // held: it goes with the pages taken (step 3), so that a write that fails on it is cut off
  // with them and no write after the record makes the file grow.
  const std::uint64_t endAtLock = PageEnd(sizeAtLock_);
  for (const auto& [offset, next] : freedPages_) {
    const bool past = fileEndKnown_ && offset >= endAtLock;
    PendingWrite write{past ? PendingWrite::kNewPage : PendingWrite::kFreedPage, offset,
                       std::vector<std::uint8_t>(kCdxPageSize)};
    format::EncodeFreePage(next, std::span<std::uint8_t, kCdxPageSize>(write.bytes.data(), kCdxPageSize));
    release_.push_back(std::move(write));
  }
  std::stable_sort(release_.begin(), release_.end(), [](const PendingWrite& a, const PendingWrite& b) {
    return a.rank != b.rank ? a.rank < b.rank : a.offset < b.offset;
  });
  stage_ = ReleaseStage::kPrepared;
  if (release_.empty()) return nullptr;

  // The directory's root pointer as the file holds it, for step 7: read once, and again only
  // after another program wrote.
  if (!rootKnown_) {
    format::CdxHeadingBytes heading{};
    if (file_->file().Read(0, heading).bytes != heading.size()) {
      raiser_.Unrecoverable(kFaultPageRead, "Read of index tag header failed in " + file_->name());
    }
    rootOnDisk_ = format::DecodeCdxHeading(heading).directoryRoot;
    rootKnown_ = true;
  }
  headingCleared_ = true;
  if (!WriteHeading(0, headOnDisk)) {
    PutBackPrepared(true);
    return kTextMarksWrite;
  }
  for (const PendingWrite& write : release_) {
    if (write.rank != PendingWrite::kNewPage) break;
    if (!WriteWhole(write.offset, write.bytes)) {
      PutBackPrepared(true);
      return kTextPageWrite;
    }
  }
  return nullptr;
}

bool IndexFile::PutBackPrepared(bool restoreHeading) {
  if (!headingCleared_) return true;
  bool whole = true;
  std::uint32_t head = headAtLockStart_;
  const std::uint64_t endAtLock = PageEnd(sizeAtLock_);
  if (fileEndKnown_ && fileEnd_ > endAtLock && file_->file().Truncate(sizeAtLock_) != 0) {
    // The file cannot be cut back: the pages added at its end go onto the free-page list, as
    // far as the file holds them.
    const platform::SizeResult size = file_->file().Size();
    for (std::uint64_t at = std::min(fileEnd_, PageEnd(size.size)); at > endAtLock && size.osError == 0;) {
      at -= kCdxPageSize;
      format::CdxPageBytes page{};
      format::EncodeFreePage(head, page);
      whole = WriteWhole(at, page) && whole;
      head = static_cast<std::uint32_t>(at);
    }
    whole = whole && size.osError == 0;
  }
  for (const auto& [offset, next] : takenFromList_) {
    format::CdxPageBytes page{};
    format::EncodeFreePage(next, page);
    whole = WriteWhole(offset, page) && whole;
  }
  // With a page not put back the root pointer stays cleared: the index reads as damaged.
  if (!whole || !restoreHeading) return false;
  if (!WriteHeading(rootOnDisk_, head) && !WriteHeading(rootOnDisk_, head)) return false;
  headingCleared_ = false;
  // The list as the file holds it now, for the rest of this lock.
  freeHead_ = head;
  headAtLockStart_ = head;
  remembered_ = ChangeMarks{head, releaseCounter_};
  return true;
}

void IndexFile::CompleteRelease() {
  if (writeLocks_ <= 0) raiser_.Unrecoverable(kFaultWriteUnlockCount, "Unlock of index not locked in " + file_->name());
  if (writeLocks_ >= 2) {
    --writeLocks_;
    return;
  }
  if (stage_ == ReleaseStage::kNone) {
    if (const char* fault = PrepareRelease()) {
      AbandonRelease();
      raiser_.Unrecoverable(kFaultPageWrite, fault);
    }
  }
  stage_ = ReleaseStage::kCompleting;
  const char* repeated = nullptr;
  // Made once more when it fails; a second failure ends the process with the index damaged.
  auto write = [&](const char* text, auto&& attempt) {
    if (attempt()) return;
    repeated = text;
    if (!attempt()) raiser_.Unrecoverable(kFaultPageWrite, text);
  };
  for (const PendingWrite& pending : release_) {
    if (pending.rank == PendingWrite::kNewPage) continue;
    write(kTextPageWrite, [&] { return WriteWhole(pending.offset, pending.bytes); });
  }
  if (!release_.empty()) write(kTextMarksWrite, [&] { return WriteHeading(rootOnDisk_, freeHead_); });
  headingCleared_ = false;
  // The change is whole on disk; the failure that had a write made again still ends the process.
  if (repeated != nullptr) raiser_.Unrecoverable(kFaultPageWrite, repeated);

  if (!release_.empty()) {
    remembered_ = ChangeMarks{freeHead_, releaseCounter_};
    writtenSinceCommit_ = true;
  } else if (remembered_) {
    remembered_->freeHead = freeHead_;
  }
  release_.clear();
  newPages_.clear();
  takenFromList_.clear();
  // The pages freed under this lock are on the file's list now, written free.
  freedPages_.clear();
  stage_ = ReleaseStage::kNone;
  TrimAll();
  --writeLocks_;
  if (LocksTheFile()) ReleaseLockByte();
}

void IndexFile::ReleaseIndexWrite() { CompleteRelease(); }

void IndexFile::ForgetChanges(bool diskKnown) {
  ForgetEverything();
  if (!diskKnown) {
    // Bytes 0-11 are not known to be as remembered: the next lock reads them again.
    remembered_.reset();
    marksReadForWrite_ = false;
  }
  newPages_.clear();
  takenFromList_.clear();
  fileEndKnown_ = false;
  release_.clear();
  stage_ = ReleaseStage::kNone;
  auto refind = [](Tag& tag) {
    tag.position().needsRefind = true;
    if (!tag.custom()) tag.position().recordNumber = 0;
  };
  if (directory_) refind(*directory_);
  for (auto& tag : tags_) refind(*tag);
}

void IndexFile::AbandonRelease(bool keepDamaged) {
  if (writeLocks_ <= 0) return;
  if (writeLocks_ >= 2) {
    --writeLocks_;
    return;
  }
  bool diskKnown = stage_ != ReleaseStage::kCompleting;
  if (diskKnown && !headingCleared_) {
    freeHead_ = headAtLockStart_;  // nothing of this lock reached the file
  } else if (stage_ == ReleaseStage::kPrepared) {
    diskKnown = PutBackPrepared(!keepDamaged);
  }
  ForgetChanges(diskKnown);
  --writeLocks_;
  if (LocksTheFile()) ReleaseLockByte();
}

}  // namespace quorvel::engine::cdx
