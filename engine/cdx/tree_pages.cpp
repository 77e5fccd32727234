#include "engine/cdx/tree_pages.h"

#include "engine/cdx/index_file.h"
#include "engine/cdx/tag_search.h"

namespace quorvel::engine::cdx::tree {

namespace {

using format::InteriorEntry;
using format::kCdxNoPage;
using format::kPageLeaf;
using format::kPageRoot;

constexpr std::string_view kStep = "index update";
// A leaf whose encoding takes less than this, or an interior page with fewer entries than a
// third of its capacity, is merged with a neighbour when their entries fit into one page.
constexpr std::size_t kLowLeafBytes = format::kCdxPageSize / 3;

CachedPage& At(Tag& tag, const std::vector<PathStep>& path, std::size_t level) {
  return tag.index().Page(tag, path[level].page, kStep);
}

CachedPage& PageAt(Tag& tag, std::uint32_t offset) { return tag.index().Page(tag, offset, kStep); }

std::optional<format::LeafLayout> LayoutOf(const CachedPage& page) {
  return page.layout.bytesPerEntry != 0 ? std::optional<format::LeafLayout>(page.layout) : std::nullopt;
}

bool Fits(const Tag& tag, const CachedPage& page) {
  if (page.isLeaf()) return format::LeafFits(page.keys, LayoutOf(page));
  return page.entries.size() <= format::InteriorCapacity(tag.keyLength());
}

bool RunsLow(const Tag& tag, const CachedPage& page) {
  if (page.isLeaf()) {
    const format::LeafLayout layout =
        format::ChooseLeafLayout(tag.keyLength(), 0, LayoutOf(page));
    return format::LeafBytesNeeded(page.keys, layout) < kLowLeafBytes;
  }
  return page.entries.size() < format::InteriorCapacity(tag.keyLength()) / 3;
}

void MarkChanged(CachedPage& page) { page.changed = true; }

// The page at `level` has a new last entry: its parent's entry follows, and so on upwards
// while the entry changed is the last of its page.
void UpdateAncestors(Tag& tag, const std::vector<PathStep>& path, std::size_t level) {
  while (level > 0) {
    const CachedPage& child = At(tag, path, level);
    CachedPage& parent = At(tag, path, level - 1);
    InteriorEntry& entry = parent.entries[path[level - 1].index];
    if (entry.key == child.lastKey() && entry.recordNumber == child.lastRecordNumber()) return;
    entry.key.assign(child.lastKey());
    entry.recordNumber = child.lastRecordNumber();
    MarkChanged(parent);
    if (path[level - 1].index + 1 != parent.entries.size()) return;
    --level;
  }
}

void AdjustLeafDepth(Tag& tag, int change) {
  if (tag.leafDepth() >= 0) tag.SetLeafDepth(tag.leafDepth() + change);
}

// Moves the entries of `from` before those of `to` (from lies left of to).
void PrependContents(CachedPage& to, CachedPage& from) {
  to.keys.Prepend(from.keys);
  to.entries.insert(to.entries.begin(), from.entries.begin(), from.entries.end());
  from.keys.Clear();
  from.entries.clear();
  MarkChanged(to);
}

// Where to cut an overflowing page: the left part [0, cut) goes to a new page.
std::size_t SplitPoint(const Tag& tag, const CachedPage& page) {
  const std::size_t n = page.count();
  std::size_t cut = n / 2;
  if (!page.isLeaf()) return cut;
  const auto layout = LayoutOf(page);
  auto fits = [&](std::size_t from, std::size_t to) {
    return format::LeafFits(page.keys.Slice(from, to), layout);
  };
  while (cut > 1 && !fits(0, cut)) --cut;
  while (cut + 1 < n && !fits(cut, n)) ++cut;
  if (!fits(0, cut) || !fits(cut, n)) tag.index().Damaged(kStep, "entries do not fit into two pages");
  return cut;
}

void Overflowed(Tag& tag, std::vector<PathStep> path, std::size_t level);

// The root overflows: a new page takes its contents and the root, keeping its offset,
// becomes an interior page over that one page.
void GrowRoot(Tag& tag, std::vector<PathStep>& path) {
  CachedPage& child = tag.index().NewPage(tag, kStep);
  CachedPage& root = At(tag, path, 0);
  child.header.attributes = root.isLeaf() ? kPageLeaf : 0;
  child.header.left = kCdxNoPage;
  child.header.right = kCdxNoPage;
  child.layout = root.layout;
  child.keys = std::move(root.keys);
  child.entries = std::move(root.entries);
  root.keys = format::LeafKeys(tag.keyLength(), tag.padByte());
  root.entries.assign(1, InteriorEntry{std::string(child.lastKey()), child.lastRecordNumber(), child.offset});
  root.header.attributes = kPageRoot;
  root.layout = {};
  MarkChanged(root);
  MarkChanged(child);
  path.insert(path.begin() + 1, PathStep{child.offset, path[0].index});
  path[0].index = 0;
  AdjustLeafDepth(tag, 1);
}

// The page at `level` no longer fits: its left part moves to a new page before it.
void Overflowed(Tag& tag, std::vector<PathStep> path, std::size_t level) {
  if (level == 0) {
    GrowRoot(tag, path);
    level = 1;
  }
  const std::uint32_t offset = path[level].page;
  CachedPage& fresh = tag.index().NewPage(tag, kStep);
  CachedPage& page = PageAt(tag, offset);
  const std::size_t cut = SplitPoint(tag, page);
  fresh.header.attributes = page.isLeaf() ? kPageLeaf : 0;
  fresh.layout = page.layout;
  if (page.isLeaf()) {
    fresh.keys = page.keys.Slice(0, cut);
    page.keys.EraseFront(cut);
  } else {
    fresh.entries.assign(page.entries.begin(), page.entries.begin() + static_cast<std::ptrdiff_t>(cut));
    page.entries.erase(page.entries.begin(), page.entries.begin() + static_cast<std::ptrdiff_t>(cut));
  }
  // Sibling links: left neighbour ⇄ fresh ⇄ page.
  fresh.header.left = page.header.left;
  fresh.header.right = page.offset;
  if (page.header.left != kCdxNoPage) {
    CachedPage& left = PageAt(tag, page.header.left);
    left.header.right = fresh.offset;
    MarkChanged(left);
  }
  CachedPage& again = page;
  again.header.left = fresh.offset;
  MarkChanged(again);
  MarkChanged(fresh);

  CachedPage& parent = At(tag, path, level - 1);
  const std::size_t at = path[level - 1].index;
  parent.entries.insert(parent.entries.begin() + static_cast<std::ptrdiff_t>(at),
                        InteriorEntry{std::string(fresh.lastKey()), fresh.lastRecordNumber(), fresh.offset});
  MarkChanged(parent);
  if (!Fits(tag, parent)) {
    path.resize(level);
    Overflowed(tag, std::move(path), level - 1);
  }
}

void Underflowed(Tag& tag, std::vector<PathStep> path, std::size_t level);

// Takes the page at `level` out of the tree: out of its sibling chain, onto the free list,
// and its entry out of the parent.
void RemovePage(Tag& tag, std::vector<PathStep> path, std::size_t level) {
  {
    CachedPage& page = At(tag, path, level);
    const std::uint32_t left = page.header.left;
    const std::uint32_t right = page.header.right;
    if (left != kCdxNoPage) {
      CachedPage& l = PageAt(tag, left);
      l.header.right = right;
      MarkChanged(l);
    }
    if (right != kCdxNoPage) {
      CachedPage& r = PageAt(tag, right);
      r.header.left = left;
      MarkChanged(r);
    }
  }
  tag.index().FreePage(tag, path[level].page);
  CachedPage& parent = At(tag, path, level - 1);
  const std::size_t at = path[level - 1].index;
  const bool wasLast = at + 1 == parent.entries.size();
  parent.entries.erase(parent.entries.begin() + static_cast<std::ptrdiff_t>(at));
  MarkChanged(parent);
  path.resize(level);
  if (parent.entries.empty()) {
    if (level - 1 == 0) {
      // A root left without keys becomes an empty leaf.
      parent.header.attributes = kPageRoot | kPageLeaf;
      parent.layout = {};
      tag.SetLeafDepth(0);
      return;
    }
    RemovePage(tag, std::move(path), level - 1);
    return;
  }
  if (wasLast) {
    path[level - 1].index = parent.entries.size() - 1;
    UpdateAncestors(tag, path, level - 1);
  } else {
    path[level - 1].index = at < parent.entries.size() ? at : parent.entries.size() - 1;
  }
  Underflowed(tag, std::move(path), level - 1);
}

// A root interior page with one child takes that child's contents.
void ShrinkRoot(Tag& tag, std::uint32_t rootOffset) {
  for (;;) {
    CachedPage& root = PageAt(tag, rootOffset);
    if (root.isLeaf() || root.entries.size() != 1) return;
    const std::uint32_t childOffset = root.entries.front().child;
    CachedPage& child = PageAt(tag, childOffset);
    CachedPage& again = PageAt(tag, rootOffset);
    again.header.attributes = static_cast<std::uint16_t>(kPageRoot | (child.isLeaf() ? kPageLeaf : 0));
    again.layout = child.layout;
    again.keys = std::move(child.keys);
    again.entries = std::move(child.entries);
    MarkChanged(again);
    tag.index().FreePage(tag, childOffset);
    AdjustLeafDepth(tag, -1);
  }
}

// The page at `level` may run low: merged into a neighbour under the same parent when their
// entries fit into one page.
void Underflowed(Tag& tag, std::vector<PathStep> path, std::size_t level) {
  if (level == 0) {
    ShrinkRoot(tag, path[0].page);
    return;
  }
  const std::uint32_t offset = path[level].page;
  if (!RunsLow(tag, PageAt(tag, offset))) return;
  const std::size_t at = path[level - 1].index;
  const std::size_t siblings = At(tag, path, level - 1).entries.size();
  auto mergeable = [&](CachedPage& left, CachedPage& right) {
    CachedPage probe;
    probe.header = right.header;
    probe.layout = right.layout;
    probe.keys = right.keys;
    probe.keys.Prepend(left.keys);
    probe.entries = left.entries;
    probe.entries.insert(probe.entries.end(), right.entries.begin(), right.entries.end());
    return Fits(tag, probe);
  };
  if (at + 1 < siblings) {
    const std::uint32_t rightOffset = At(tag, path, level - 1).entries[at + 1].child;
    CachedPage& right = PageAt(tag, rightOffset);
    CachedPage& page = PageAt(tag, offset);
    if (mergeable(page, right)) {
      PrependContents(right, page);
      RemovePage(tag, std::move(path), level);
      return;
    }
  }
  if (at > 0) {
    const std::uint32_t leftOffset = At(tag, path, level - 1).entries[at - 1].child;
    CachedPage& left = PageAt(tag, leftOffset);
    CachedPage& page = PageAt(tag, offset);
    if (mergeable(left, page)) {
      PrependContents(page, left);
      path[level - 1].index = at - 1;
      path[level].page = leftOffset;
      RemovePage(tag, std::move(path), level);
    }
  }
}

}  // namespace

void InsertAt(Tag& tag, std::vector<PathStep> path, std::string_view key, std::uint32_t recordNumber) {
  const std::size_t level = path.size() - 1;
  CachedPage& leaf = At(tag, path, level);
  const std::size_t at = path[level].index;
  leaf.keys.Insert(at, key, recordNumber);
  MarkChanged(leaf);
  if (at + 1 == leaf.keys.size()) UpdateAncestors(tag, path, level);
  if (!Fits(tag, leaf)) Overflowed(tag, std::move(path), level);
}

void RemoveAt(Tag& tag, std::vector<PathStep> path) {
  const std::size_t level = path.size() - 1;
  CachedPage& leaf = At(tag, path, level);
  const std::size_t at = path[level].index;
  const bool wasLast = at + 1 == leaf.keys.size();
  leaf.keys.Erase(at);
  MarkChanged(leaf);
  if (leaf.keys.empty()) {
    if (level > 0) RemovePage(tag, std::move(path), level);
    return;
  }
  if (wasLast) {
    path[level].index = leaf.keys.size() - 1;
    UpdateAncestors(tag, path, level);
  }
  Underflowed(tag, std::move(path), level);
}

}  // namespace quorvel::engine::cdx::tree
