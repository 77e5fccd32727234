#include "engine/cdx/index_file.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "engine/cdx/index_faults.h"
#include "engine/cdx/live_pages.h"
#include "engine/cdx/tag_search.h"
#include "engine/format/byte_codec.h"
#include "engine/locks/lock_scheme.h"

namespace quorvel::engine::cdx {

using format::CdxPageBytes;
using format::kCdxNoPage;
using format::kCdxPageSize;

namespace {

constexpr std::uint64_t kMarksOffset = 4;

bool NamesNoPage(std::uint32_t offset) { return offset == 0 || offset == kCdxNoPage; }

std::string TrimName(const std::string& key) {
  std::string name = key;
  while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
  return name;
}

}  // namespace

IndexFile::IndexFile(std::unique_ptr<OpenFile> file, bool tableShared, ErrorRaiser& raiser)
    : file_(std::move(file)), tableShared_(tableShared), raiser_(raiser) {}

void IndexFile::Damaged(std::string_view step, std::string_view what) {
  std::string text = "Index corrupted (";
  text += step;
  text += "): ";
  text += what;
  text += " in ";
  text += file_->name();
  raiser_.Unrecoverable(kFaultIndexDamaged, text);
  std::abort();  // not reached: an unrecoverable error ends the process
}

std::optional<format::CdxTagHeader> IndexFile::ReadTagHeader(std::uint32_t offset, std::string* damage) {
  format::CdxTagHeaderBytes bytes{};
  const platform::IoResult r = file_->file().Read(offset, bytes);
  if (r.bytes != bytes.size()) {
    raiser_.Unrecoverable(kFaultPageRead, "Read of index tag header failed in " + file_->name());
  }
  auto decoded = format::DecodeCdxTagHeader(bytes);
  if (!decoded) {
    if (damage != nullptr) *damage = decoded.damage.description;
    return std::nullopt;
  }
  return std::move(*decoded.value);
}

Tag& IndexFile::directory() {
  if (!directory_) {
    std::string damage;
    auto header = ReadTagHeader(0, &damage);
    if (!header) Damaged("tag directory", damage);
    directory_ = std::make_unique<Tag>(*this, file_->name(), 0, std::move(*header), KeyType::Character);
  }
  return *directory_;
}

Tag& IndexFile::AddTag(std::string name, std::uint32_t headerOffset, format::CdxTagHeader header, KeyType keyType) {
  tags_.push_back(std::make_unique<Tag>(*this, std::move(name), headerOffset, std::move(header), keyType));
  return *tags_.back();
}

std::vector<TagDirectoryEntry> IndexFile::ReadTagDirectory() {
  LockIndexShared();
  Tag& dir = directory();
  std::vector<TagDirectoryEntry> entries;
  for (TagFirstKey(dir); !dir.atEnd(); TagNextKey(dir)) {
    entries.push_back({TrimName(dir.currentKey()), dir.recordNumber()});
  }
  UnlockIndexShared();
  return entries;
}

ChangeMarks IndexFile::ReadMarks() {
  std::array<std::uint8_t, 8> bytes{};
  const platform::IoResult r = file_->file().Read(kMarksOffset, bytes);
  if (r.bytes != bytes.size()) {
    raiser_.Unrecoverable(kFaultMarksRead, "Read of index heading page failed in " + file_->name());
  }
  return ChangeMarks{format::GetLe32(bytes, 0), format::GetBe32(bytes, 4)};
}

void IndexFile::ForgetEverything() {
  rootKnown_ = false;
  freedPages_.clear();
  knownFree_.clear();
  if (directory_) directory_->DropCache();
  for (auto& tag : tags_) tag->DropCache();
}

void IndexFile::CheckIndexChanged() {
  const ChangeMarks marks = ReadMarks();
  if (remembered_ && *remembered_ == marks) return;
  const bool seenBefore = remembered_.has_value();
  remembered_ = marks;
  freeHead_ = marks.freeHead;
  ForgetEverything();
  if (!seenBefore) return;
  // Another program wrote since this process last held the lock. A release clears the
  // directory's root pointer until its last write: one that is still cleared is a release
  // that ended part-way, its trees not to be read.
  format::CdxHeadingBytes heading{};
  if (file_->file().Read(0, heading).bytes != heading.size()) {
    raiser_.Unrecoverable(kFaultMarksRead, "Read of index heading page failed in " + file_->name());
  }
  rootOnDisk_ = format::DecodeCdxHeading(heading).directoryRoot;
  if (NamesNoPage(rootOnDisk_)) Damaged("index lock", "the tag directory has no root: a release did not end");
  rootKnown_ = true;
  auto refind = [](Tag& tag) {
    tag.position().needsRefind = true;
    if (!tag.custom()) tag.position().recordNumber = 0;
  };
  if (directory_) refind(*directory_);
  for (auto& tag : tags_) refind(*tag);
}

void IndexFile::LockIndexShared() {
  if (readLocks_ > 0 || writeLocks_ > 0 || !tableShared_) {
    ++readLocks_;
    return;
  }
  if (file_->shared() && !file_->Lock(IndexLockRange(), platform::LockKind::Shared, LockRetry::UntilGranted)) {
    raiser_.Unrecoverable(kFaultLockRefused, "Lock of index failed in " + file_->name());
  }
  ++readLocks_;
  CheckIndexChanged();
}

void IndexFile::UnlockIndexShared() {
  if (readLocks_ <= 0) raiser_.Unrecoverable(kFaultReadUnlockCount, "Unlock of index not locked in " + file_->name());
  --readLocks_;
  if (readLocks_ > 0 || writeLocks_ > 0) return;
  TrimAll();
  if (LocksTheFile()) ReleaseLockByte();
}

void IndexFile::ReleaseLockByte() {
  if (!file_->Unlock(IndexLockRange())) {
    raiser_.Unrecoverable(kFaultUnlockRefused, "Unlock of index failed in " + file_->name());
  }
}

void IndexFile::TrimAll() {
  if (directory_) directory_->TrimCache();
  for (auto& tag : tags_) tag->TrimCache();
}

std::uint64_t IndexFile::FileEnd() {
  // Asked for only when a page is taken: most write locks change pages in place and never
  // need it. The file does not grow while the write lock is held, so reading its size late
  // gives the same answer as reading it at the lock.
  if (fileEndKnown_) return fileEnd_;
  const platform::SizeResult size = file_->file().Size();
  if (size.osError != 0) raiser_.Unrecoverable(kFaultPageRead, "Size of index file unknown: " + file_->name());
  sizeAtLock_ = size.size;
  fileEnd_ = (size.size + kCdxPageSize - 1) / kCdxPageSize * kCdxPageSize;
  fileEndKnown_ = true;
  return fileEnd_;
}

void IndexFile::LockIndexWrite() {
  if (writeLocks_ > 0) {
    ++writeLocks_;
    return;
  }
  if (LocksTheFile() && !file_->Lock(IndexLockRange(), platform::LockKind::Exclusive, LockRetry::UntilGranted)) {
    raiser_.Unrecoverable(kFaultLockRefused, "Lock of index failed in " + file_->name());
  }
  ++writeLocks_;
  if (LocksTheFile() || !marksReadForWrite_) {
    CheckIndexChanged();
    marksReadForWrite_ = true;
  }
  headAtLockStart_ = freeHead_;
  fileEndKnown_ = false;
  newPages_.clear();
  takenFromList_.clear();
}

bool IndexFile::IsHeaderPage(std::uint32_t offset) const {
  auto inHeader = [offset](std::uint32_t header) { return offset == header || offset == header + kCdxPageSize; };
  if (inHeader(0)) return true;
  return std::any_of(tags_.begin(), tags_.end(), [&](const auto& tag) { return inHeader(tag->headerOffset()); });
}

CachedPage& IndexFile::Page(Tag& tag, std::uint32_t offset, std::string_view step) {
  if (CachedPage* cached = tag.cache().Find(offset)) return *cached;
  const CdxPageBytes bytes = ReadPageBytes(offset, step);
  // Decoded into the room of a page that left the cache, when there is one.
  CachedPage& page = tag.cache().AddReused(offset);
  if (auto damage = DecodePage(tag, bytes, page)) {
    tag.cache().Remove(offset);
    Damaged(step, damage->description + " (page " + std::to_string(offset) + ")");
  }
  return page;
}

const CachedPage& IndexFile::PeekPage(Tag& tag, std::uint32_t offset, std::string_view step, CachedPage& scratch) {
  if (const CachedPage* cached = tag.cache().Peek(offset)) return *cached;
  const CdxPageBytes bytes = ReadPageBytes(offset, step);
  scratch.offset = offset;
  scratch.changed = false;
  if (auto damage = DecodePage(tag, bytes, scratch)) {
    Damaged(step, damage->description + " (page " + std::to_string(offset) + ")");
  }
  return scratch;
}

CdxPageBytes IndexFile::ReadPageBytes(std::uint32_t offset, std::string_view step) {
  if (!format::IsPageOffset(offset)) Damaged(step, "page offset " + std::to_string(offset) + " names no page");
  CdxPageBytes bytes;  // filled by the read, or the read fails
  const platform::IoResult r = file_->file().Read(offset, bytes);
  // Nothing at all read, and no error: the offset lies beyond the end of the file, which no
  // page of a sound tree does. A page cut short by the end of the file is a read fault.
  if (r.bytes == 0 && r.osError == 0) {
    Damaged(step, "page offset " + std::to_string(offset) + " lies beyond the end of the file");
  }
  if (r.bytes != bytes.size()) {
    raiser_.Unrecoverable(kFaultPageRead, "Read of index page failed in " + file_->name());
  }
  return bytes;
}

std::optional<format::PageDamage> IndexFile::DecodePage(const Tag& tag, const CdxPageBytes& bytes, CachedPage& page) {
  page.header = format::DecodeCdxPageHeader(bytes);
  std::optional<format::PageDamage> damage;
  if (page.header.isLeaf()) {
    format::LeafPage leaf{page.header, {}, std::move(page.keys)};
    damage = format::DecodeLeafPageInto(bytes, tag.keyLength(), tag.padByte(), leaf);
    page.layout = leaf.layout;
    page.keys = std::move(leaf.keys);
    page.entries.clear();
  } else {
    format::InteriorPage interior{page.header, std::move(page.entries)};
    damage = format::DecodeInteriorPageInto(bytes, tag.keyLength(), interior);
    page.entries = std::move(interior.entries);
    page.layout = {};
    page.keys.Reset(tag.keyLength(), tag.padByte());
  }
  return damage;
}

CachedPage& IndexFile::NewPage(Tag& tag, std::string_view step) {
  std::uint32_t offset = 0;
  if (!NamesNoPage(freeHead_)) {
    offset = freeHead_;
    auto known = knownFree_.find(offset);
    if (known == knownFree_.end()) {
      CheckFreeList(step);
      known = knownFree_.find(offset);
    }
    freeHead_ = known->second;
    // A page freed under this lock was a page of the tree as the file holds it.
    if (freedPages_.erase(offset) == 0) {
      newPages_.insert(offset);
      takenFromList_.emplace(offset, known->second);
    }
    knownFree_.erase(known);
  } else {
    if (FileEnd() + kCdxPageSize > 0xFFFFFFFFull) Damaged(step, "index file full");
    offset = static_cast<std::uint32_t>(fileEnd_);
    fileEnd_ += kCdxPageSize;
    newPages_.insert(offset);
  }
  // A free page is in no tag's cache; the cache is told all the same, so it never holds a page twice.
  tag.cache().Remove(offset);
  CachedPage& page = tag.cache().AddReused(offset);
  page.header = {};
  page.layout = {};
  page.keys.Reset(tag.keyLength(), tag.padByte());
  page.entries.clear();
  page.changed = true;
  return page;
}

void IndexFile::CheckFreeList(std::string_view step) {
  // Every page from the head on must be a free page: not one the trees use, not a tag header, inside the file, and met once. Checked whole, so that damage
  // is found however many pages this lock takes, and before anything is written.
  // The trees as the file holds them, and the pages taken under this lock, which the file
  // does not show in a tree yet.
  std::set<std::uint32_t> live = LivePages(*this, step);
  live.insert(newPages_.begin(), newPages_.end());
  std::map<std::uint32_t, std::uint32_t> list;
  for (std::uint32_t at = freeHead_; !NamesNoPage(at);) {
    const std::string page = " (page " + std::to_string(at) + ")";
    if (!format::IsPageOffset(at) || at >= FileEnd()) Damaged(step, "free-page list leads out of the file" + page);
    if (live.count(at) != 0) Damaged(step, "free-page list leads into a page in use" + page);
    if (list.count(at) != 0 || knownFree_.count(at) != 0) Damaged(step, "free-page list runs in a circle" + page);
    CdxPageBytes bytes{};
    const platform::IoResult r = file_->file().Read(at, bytes);
    if (r.bytes != bytes.size()) {
      raiser_.Unrecoverable(kFaultPageRead, "Read of index page failed in " + file_->name());
    }
    const std::uint32_t next = format::DecodeFreePageNext(bytes);
    list[at] = next;
    at = next;
  }
  knownFree_.insert(list.begin(), list.end());
}

void IndexFile::FreePage(Tag& tag, std::uint32_t offset) {
  tag.cache().Remove(offset);
  freedPages_[offset] = freeHead_;
  knownFree_[offset] = freeHead_;
  newPages_.erase(offset);
  freeHead_ = offset;
}

}  // namespace quorvel::engine::cdx
