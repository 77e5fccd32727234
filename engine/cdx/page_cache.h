#pragma once
// The pages of one tag held in memory, the most recently used first.

#include <cstdint>
#include <list>
#include <span>
#include <unordered_map>
#include <vector>

#include "engine/cdx/cached_page.h"

namespace quorvel::engine::cdx {

class PageCache {
 public:
  // The page at that offset, moved to the front; null when it is not cached.
  CachedPage* Find(std::uint32_t offset);
  // Adds a page at the front (replacing a cached page of the same offset).
  CachedPage& Add(CachedPage page);
  void Remove(std::uint32_t offset);
  void Clear();
  // Keeps the `keep` most recently used pages, the pinned ones and every changed one.
  void Trim(std::size_t keep, std::span<const std::uint32_t> pinned);
  // The changed pages, in ascending offset order.
  std::vector<CachedPage*> ChangedPages();
  std::size_t size() const { return pages_.size(); }
  bool contains(std::uint32_t offset) const { return where_.count(offset) != 0; }

 private:
  std::list<CachedPage> pages_;
  std::unordered_map<std::uint32_t, std::list<CachedPage>::iterator> where_;
};

}  // namespace quorvel::engine::cdx
