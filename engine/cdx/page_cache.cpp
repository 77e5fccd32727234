#include "engine/cdx/page_cache.h"

#include <algorithm>

namespace quorvel::engine::cdx {

namespace {
constexpr std::size_t kSparesKept = 16;
// A spare keeps the room of its keys up to this size; the expanded leaves of long keys take
// several times their page and give it back.
constexpr std::size_t kSpareKeyRoom = 2048;
constexpr std::size_t kFewestSlots = 32;

std::size_t Hash(std::uint32_t offset, std::size_t mask) {
  return static_cast<std::size_t>((offset / 512u) * 0x9E3779B1u) & mask;
}
}  // namespace

std::size_t PageCache::Locate(std::uint32_t offset) const {
  const std::size_t mask = slots_.size() - 1;
  std::size_t at = Hash(offset, mask);
  while (slots_[at].offset != 0 && slots_[at].offset != offset) at = (at + 1) & mask;
  return at;
}

void PageCache::Unindex(std::uint32_t offset) {
  if (slots_.empty()) return;
  // Linear probing: the places after the freed one move back while their pages would be found
  // from there.
  const std::size_t mask = slots_.size() - 1;
  std::size_t hole = Locate(offset);
  slots_[hole].offset = 0;
  for (std::size_t at = (hole + 1) & mask; slots_[at].offset != 0; at = (at + 1) & mask) {
    const std::size_t home = Hash(slots_[at].offset, mask);
    // The page stays when its home lies cyclically after the hole and up to its place.
    const bool stays = hole < at ? (home > hole && home <= at) : (home > hole || home <= at);
    if (stays) continue;
    slots_[hole] = slots_[at];
    slots_[at].offset = 0;
    hole = at;
  }
}

void PageCache::Reindex(std::size_t pages) {
  std::size_t size = kFewestSlots;
  while (size < 2 * pages) size *= 2;
  // Made whole before it replaces the old one (which gives back its room), so that an
  // allocation refused here leaves the cache as it was.
  std::vector<Slot> slots(size);
  const std::size_t mask = size - 1;
  for (auto it = pages_.begin(); it != pages_.end(); ++it) {
    std::size_t at = Hash(it->offset, mask);
    while (slots[at].offset != 0) at = (at + 1) & mask;
    slots[at] = Slot{it->offset, it};
  }
  slots.swap(slots_);
}

const CachedPage* PageCache::Peek(std::uint32_t offset) const {
  if (slots_.empty()) return nullptr;
  const Slot& slot = slots_[Locate(offset)];
  return slot.offset == 0 ? nullptr : &*slot.page;
}

CachedPage* PageCache::Find(std::uint32_t offset) {
  if (slots_.empty()) return nullptr;
  const Slot& slot = slots_[Locate(offset)];
  if (slot.offset == 0) return nullptr;
  if (slot.page != pages_.begin()) pages_.splice(pages_.begin(), pages_, slot.page);
  return &pages_.front();
}

CachedPage& PageCache::AddReused(std::uint32_t offset) {
  // Room first: when an allocation is refused, nothing has changed.
  if (2 * (pages_.size() + 1) > slots_.size()) Reindex(pages_.size() + 1);
  if (spares_.pages_.empty()) {
    pages_.emplace_front();
  } else {
    pages_.splice(pages_.begin(), spares_.pages_, spares_.pages_.begin());
  }
  CachedPage& page = pages_.front();
  page.offset = offset;
  page.changed = false;
  slots_[Locate(offset)] = Slot{offset, pages_.begin()};
  return page;
}

void PageCache::Retire(Pages::iterator page) {
  Unindex(page->offset);
  if (spares_.pages_.size() < kSparesKept) {
    if (page->keys.roomBytes() > kSpareKeyRoom) page->keys.ReleaseRoom();
    spares_.pages_.splice(spares_.pages_.begin(), pages_, page);
  } else {
    pages_.erase(page);
  }
}

void PageCache::Remove(std::uint32_t offset) {
  if (slots_.empty()) return;
  const Slot& slot = slots_[Locate(offset)];
  if (slot.offset != 0) Retire(slot.page);
}

void PageCache::Clear() {
  while (!pages_.empty()) Retire(pages_.begin());
  std::vector<Slot>().swap(slots_);
}

void PageCache::Trim(std::size_t keep, std::span<const std::uint32_t> pinned) {
  std::size_t kept = 0;
  for (auto it = pages_.begin(); it != pages_.end();) {
    const bool isPinned = std::find(pinned.begin(), pinned.end(), it->offset) != pinned.end();
    if (kept < keep || isPinned || it->changed) {
      ++kept;
      ++it;
    } else {
      Retire(it++);
    }
  }
  // A table grown for many pages is made small again once they are gone.
  if (slots_.size() > kFewestSlots && 8 * pages_.size() < slots_.size()) Reindex(pages_.size());
}

std::vector<CachedPage*> PageCache::ChangedPages() {
  std::vector<CachedPage*> changed;
  for (CachedPage& p : pages_) {
    if (p.changed) changed.push_back(&p);
  }
  std::sort(changed.begin(), changed.end(), [](const CachedPage* a, const CachedPage* b) { return a->offset < b->offset; });
  return changed;
}

}  // namespace quorvel::engine::cdx
