#include "engine/cdx/page_cache.h"

#include <algorithm>

namespace quorvel::engine::cdx {

namespace {
constexpr std::size_t kSparesKept = 4;
}

PageCache::Pages::iterator PageCache::Where(std::uint32_t offset) {
  return std::find_if(pages_.begin(), pages_.end(), [offset](const CachedPage& p) { return p.offset == offset; });
}

bool PageCache::contains(std::uint32_t offset) const {
  return std::any_of(pages_.begin(), pages_.end(), [offset](const CachedPage& p) { return p.offset == offset; });
}

CachedPage* PageCache::Find(std::uint32_t offset) {
  const auto it = Where(offset);
  if (it == pages_.end()) return nullptr;
  if (it != pages_.begin()) pages_.splice(pages_.begin(), pages_, it);
  return &pages_.front();
}

const CachedPage* PageCache::Peek(std::uint32_t offset) const {
  for (const CachedPage& p : pages_) {
    if (p.offset == offset) return &p;
  }
  return nullptr;
}

CachedPage& PageCache::AddReused(std::uint32_t offset) {
  Remove(offset);
  if (spares_.empty()) {
    pages_.emplace_front();
  } else {
    pages_.splice(pages_.begin(), spares_, spares_.begin());
  }
  CachedPage& page = pages_.front();
  page.offset = offset;
  page.changed = false;
  return page;
}

void PageCache::Retire(Pages::iterator page) {
  if (spares_.size() < kSparesKept) {
    spares_.splice(spares_.begin(), pages_, page);
  } else {
    pages_.erase(page);
  }
}

void PageCache::Remove(std::uint32_t offset) {
  const auto it = Where(offset);
  if (it != pages_.end()) Retire(it);
}

void PageCache::Clear() {
  while (!pages_.empty()) Retire(pages_.begin());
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
