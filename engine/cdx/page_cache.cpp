#include "engine/cdx/page_cache.h"

#include <algorithm>

namespace quorvel::engine::cdx {

CachedPage* PageCache::Find(std::uint32_t offset) {
  const auto it = where_.find(offset);
  if (it == where_.end()) return nullptr;
  pages_.splice(pages_.begin(), pages_, it->second);
  return &pages_.front();
}

CachedPage& PageCache::Add(CachedPage page) {
  Remove(page.offset);
  pages_.push_front(std::move(page));
  where_[pages_.front().offset] = pages_.begin();
  return pages_.front();
}

void PageCache::Remove(std::uint32_t offset) {
  const auto it = where_.find(offset);
  if (it == where_.end()) return;
  pages_.erase(it->second);
  where_.erase(it);
}

void PageCache::Clear() {
  pages_.clear();
  where_.clear();
}

void PageCache::Trim(std::size_t keep, std::span<const std::uint32_t> pinned) {
  std::size_t kept = 0;
  for (auto it = pages_.begin(); it != pages_.end();) {
    const bool isPinned = std::find(pinned.begin(), pinned.end(), it->offset) != pinned.end();
    if (kept < keep || isPinned || it->changed) {
      ++kept;
      ++it;
    } else {
      where_.erase(it->offset);
      it = pages_.erase(it);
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
