#pragma once
// The pages of one tag held in memory, the most recently used first. A tag keeps only a few
// pages, so they are found by a walk along the list. Pages taken out are kept as spares (a
// few at most) and handed out again, so that reading a page into the cache reuses the room
// of one that left it instead of allocating anew.

#include <cstdint>
#include <list>
#include <span>
#include <vector>

#include "engine/cdx/cached_page.h"

namespace quorvel::engine::cdx {

class PageCache {
 public:
  // The page at that offset, moved to the front; null when it is not cached.
  CachedPage* Find(std::uint32_t offset);
  // The same, leaving the order as it is.
  const CachedPage* Peek(std::uint32_t offset) const;
  // A page at the front for that offset (replacing a cached one), with the room of a spare
  // page when there is one: its contents are whatever the spare held, for the caller to set.
  CachedPage& AddReused(std::uint32_t offset);
  void Remove(std::uint32_t offset);
  void Clear();
  // Keeps the `keep` most recently used pages, the pinned ones and every changed one.
  void Trim(std::size_t keep, std::span<const std::uint32_t> pinned);
  // The changed pages, in ascending offset order.
  std::vector<CachedPage*> ChangedPages();
  std::size_t size() const { return pages_.size(); }
  bool contains(std::uint32_t offset) const;

 private:
  using Pages = std::list<CachedPage>;
  Pages::iterator Where(std::uint32_t offset);
  // Moves the page out of the cache, into the spares while there is room for it.
  void Retire(Pages::iterator page);

  Pages pages_;
  Pages spares_;
};

}  // namespace quorvel::engine::cdx
