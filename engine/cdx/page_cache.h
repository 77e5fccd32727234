#pragma once
// The pages of one tag held in memory, the most recently used first, and found by their offset
// through a small open-addressing table (a tag keeps few pages between locks, but a change that
// rebuilds part of its tree holds many until they are written). Pages taken out are kept as
// spares, shared by the tags of one index (a few dozen at most), and handed out again, so that
// reading a page into the cache reuses the room of one that left it instead of allocating anew.

#include <cstdint>
#include <list>
#include <span>
#include <vector>

#include "engine/cdx/cached_page.h"

namespace quorvel::engine::cdx {

class PageCache;

// Pages that left the caches of an index's tags, kept for their room.
class SparePages {
 private:
  friend class PageCache;
  std::list<CachedPage> pages_;
};

class PageCache {
 public:
  explicit PageCache(SparePages& spares) : spares_(spares) {}
  PageCache(const PageCache&) = delete;
  PageCache& operator=(const PageCache&) = delete;

  // The page at that offset, moved to the front; null when it is not cached.
  CachedPage* Find(std::uint32_t offset);
  // The same, leaving the order as it is.
  const CachedPage* Peek(std::uint32_t offset) const;
  // A page at the front for an offset the cache does not hold, with the room of a spare page
  // when there is one: its contents are whatever the spare held, for the caller to set.
  CachedPage& AddReused(std::uint32_t offset);
  void Remove(std::uint32_t offset);
  void Clear();
  // Keeps the `keep` most recently used pages, the pinned ones and every changed one.
  void Trim(std::size_t keep, std::span<const std::uint32_t> pinned);
  // The changed pages, in ascending offset order.
  std::vector<CachedPage*> ChangedPages();
  std::size_t size() const { return pages_.size(); }
  bool contains(std::uint32_t offset) const { return Peek(offset) != nullptr; }

 private:
  using Pages = std::list<CachedPage>;
  // One place of the table: a page's offset (0, which names no page, marks a free place) and
  // where the page lies in the list.
  struct Slot {
    std::uint32_t offset = 0;
    Pages::iterator page;
  };
  // The place holding `offset`, or the free place where it would go (the table not empty).
  std::size_t Locate(std::uint32_t offset) const;
  void Unindex(std::uint32_t offset);
  // The table made again for the pages held, at least twice as large as `pages`.
  void Reindex(std::size_t pages);
  // Moves the page out of the cache, into the spares while there is room for it.
  void Retire(Pages::iterator page);

  Pages pages_;
  SparePages& spares_;
  std::vector<Slot> slots_;  // a power of two long, at most half full
};

}  // namespace quorvel::engine::cdx
