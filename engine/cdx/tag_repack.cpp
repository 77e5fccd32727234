#include "engine/cdx/tag_repack.h"

#include <algorithm>
#include <unordered_set>

#include "engine/cdx/index_file.h"
#include "engine/cdx/tag_search.h"

namespace quorvel::engine::cdx::tree {

namespace {

using format::InteriorEntry;
using format::kCdxNoPage;
using format::kPageLeaf;
using format::kPageRoot;
using format::LeafKeys;

constexpr std::string_view kStep = "index update";

struct TagContents {
  LeafKeys entries;                  // every entry, in storage order
  std::vector<std::uint32_t> pages;  // every page of the tree but the root
};

// Walks the tree from its root, children left to right: every page but the root goes to
// `pages` (when given), every leaf's keys to `leaf`.
template <typename LeafVisitor>
void Walk(Tag& tag, std::vector<std::uint32_t>* pages, LeafVisitor&& leaf) {
  const std::uint32_t root = RootPage(tag, kStep).offset;
  struct Pending {
    InteriorEntry entry;  // the parent's entry (unused for the root)
    int depth;
  };
  std::vector<Pending> pending{{InteriorEntry{{}, 0, root}, 0}};
  std::unordered_set<std::uint32_t> seen;
  // Pages the cache does not hold are read into this one and leave no trace in the cache.
  CachedPage scratch;
  while (!pending.empty()) {
    const Pending at = std::move(pending.back());
    pending.pop_back();
    if (!seen.insert(at.entry.child).second) tag.index().Damaged(kStep, "a page met twice in one tag");
    const CachedPage& page =
        at.depth == 0 ? RootPage(tag, kStep) : PeekChildPage(tag, at.entry, at.depth, kStep, scratch);
    if (at.depth != 0 && pages != nullptr) pages->push_back(page.offset);
    if (page.isLeaf()) {
      leaf(page.keys);
      continue;
    }
    for (std::size_t i = page.entries.size(); i-- > 0;) pending.push_back({page.entries[i], at.depth + 1});
  }
}

TagContents Collect(Tag& tag) {
  TagContents contents{LeafKeys(tag.keyLength(), tag.padByte()), {}};
  Walk(tag, &contents.pages, [&](const LeafKeys& keys) {
    for (std::size_t i = 0; i < keys.size(); ++i) contents.entries.Append(keys.key(i), keys.recordNumber(i));
  });
  return contents;
}

// Entries taken in storage order into leaves as a new leaf page takes them, left to right
// while they fit: the fewest leaves the entries can be held in (a key dropped from either end
// of a leaf never makes it take more room, so no other cut does better).
class GreedyLeaves {
 public:
  explicit GreedyLeaves(Tag& tag) : tag_(tag), leaf_(tag.keyLength(), tag.padByte()) {}

  void Add(std::string_view key, std::uint32_t recordNumber) {
    leaf_.Append(key, recordNumber);
    if (format::LeafFitsNewPage(leaf_)) return;
    if (leaf_.size() == 1) tag_.index().Damaged(kStep, "a key does not fit a leaf page");
    sizes_.push_back(leaf_.size() - 1);
    leaf_.Clear();
    leaf_.Append(key, recordNumber);
  }
  // The number of entries of each leaf.
  std::vector<std::size_t> Sizes() {
    if (!leaf_.empty()) sizes_.push_back(leaf_.size());
    leaf_.Clear();
    return std::move(sizes_);
  }

 private:
  Tag& tag_;
  LeafKeys leaf_;
  std::vector<std::size_t> sizes_;
};

std::vector<std::size_t> GreedyLeafSizes(Tag& tag, const LeafKeys& all) {
  GreedyLeaves greedy(tag);
  for (std::size_t i = 0; i < all.size(); ++i) greedy.Add(all.key(i), all.recordNumber(i));
  return greedy.Sizes();
}

// The tag's entries and the leaves a fresh build takes for them, counted in one walk that
// keeps no entry.
FreshLeafBound CountFresh(Tag& tag) {
  GreedyLeaves greedy(tag);
  std::size_t entries = 0;
  Walk(tag, nullptr, [&](const LeafKeys& keys) {
    for (std::size_t i = 0; i < keys.size(); ++i) greedy.Add(keys.key(i), keys.recordNumber(i));
    entries += keys.size();
  });
  return FreshLeafBound{true, greedy.Sizes().size(), 0, entries};
}

std::vector<std::size_t> EvenSplit(std::size_t count, std::size_t pages) {
  std::vector<std::size_t> sizes(pages, count / pages);
  for (std::size_t i = 0; i < count % pages; ++i) ++sizes[i];
  return sizes;
}

// The greedy count of leaves, the entries spread evenly over them when every leaf still fits.
std::vector<std::size_t> FreshLeafSizes(Tag& tag, const LeafKeys& all) {
  const auto greedy = GreedyLeafSizes(tag, all);
  if (greedy.size() < 2) return greedy;
  const auto even = EvenSplit(all.size(), greedy.size());
  std::size_t start = 0;
  for (const std::size_t n : even) {
    if (!format::LeafFitsNewPage(all.Slice(start, start + n))) return greedy;
    start += n;
  }
  return even;
}

void Link(Tag& tag, const std::vector<std::uint32_t>& level) {
  for (std::size_t i = 0; i < level.size(); ++i) {
    CachedPage& page = tag.index().Page(tag, level[i], kStep);
    page.header.left = i == 0 ? kCdxNoPage : level[i - 1];
    page.header.right = i + 1 == level.size() ? kCdxNoPage : level[i + 1];
  }
}

}  // namespace

std::size_t FreshDepth(std::size_t leaves, std::size_t interiorCapacity) {
  std::size_t depth = 1;
  for (std::size_t n = leaves; n > 1; n = (n + interiorCapacity - 1) / interiorCapacity) ++depth;
  return depth;
}

bool DepthAllowed(Tag& tag, std::size_t depth) {
  const std::size_t capacity = format::InteriorCapacity(tag.keyLength());
  FreshLeafBound& bound = tag.freshLeafBound();
  if (depth <= FreshDepth(bound.lowest(), capacity) + 2) return true;
  bound = CountFresh(tag);
  return depth <= FreshDepth(bound.leaves, capacity) + 2;
}

void KeepDepthAfterRemoval(Tag& tag, std::size_t depth) {
  const std::size_t capacity = format::InteriorCapacity(tag.keyLength());
  FreshLeafBound& bound = tag.freshLeafBound();
  if (depth <= FreshDepth(bound.lowest(), capacity) + 2) return;
  bound = CountFresh(tag);
  // More than one level deeper than a fresh build: rebuilt now, so that the bound holds again
  // for many removals before the next walk.
  if (depth > FreshDepth(bound.leaves, capacity) + 1) RepackTag(tag);
}

void RepackTag(Tag& tag) {
  IndexFile& index = tag.index();
  TagContents contents = Collect(tag);
  const std::uint32_t root = RootPage(tag, kStep).offset;
  const LeafKeys& all = contents.entries;
  std::vector<std::size_t> leafSizes = FreshLeafSizes(tag, all);
  if (leafSizes.empty()) leafSizes.push_back(0);  // no entries: the root is an empty leaf

  // The level above the leaves is left half full, so that leaf splits are taken in there for
  // a long while before a split reaches the levels above, which are full: at most one level
  // more than a fresh build, and room to grow one more.
  const std::size_t capacity = format::InteriorCapacity(tag.keyLength());
  std::vector<std::size_t> levelPages{leafSizes.size()};
  if (levelPages.back() > 1) {
    const std::size_t half = std::max<std::size_t>(capacity / 2, 1);
    levelPages.push_back((levelPages.back() + half - 1) / half);
  }
  while (levelPages.back() > 1) levelPages.push_back((levelPages.back() + capacity - 1) / capacity);

  // The tag's own pages in file order, then new ones; the root stays where it is.
  std::sort(contents.pages.begin(), contents.pages.end());
  std::size_t reused = 0;
  auto takePage = [&]() {
    if (reused < contents.pages.size()) return contents.pages[reused++];
    return index.NewPage(tag, kStep).offset;
  };
  std::vector<std::vector<std::uint32_t>> offsets;
  for (std::size_t level = 0; level < levelPages.size(); ++level) {
    std::vector<std::uint32_t> pages;
    const bool top = level + 1 == levelPages.size();
    for (std::size_t p = 0; p < levelPages[level]; ++p) pages.push_back(top ? root : takePage());
    offsets.push_back(std::move(pages));
  }
  for (std::size_t i = reused; i < contents.pages.size(); ++i) index.FreePage(tag, contents.pages[i]);

  std::vector<InteriorEntry> children;
  std::size_t start = 0;
  for (std::size_t i = 0; i < leafSizes.size(); ++i) {
    CachedPage& leaf = index.Page(tag, offsets[0][i], kStep);
    leaf.header.attributes = kPageLeaf;
    leaf.layout = {};
    leaf.keys = all.Slice(start, start + leafSizes[i]);
    leaf.entries.clear();
    leaf.changed = true;
    start += leafSizes[i];
    if (!leaf.keys.empty()) children.push_back({std::string(leaf.keys.lastKey()), leaf.keys.lastRecordNumber(), leaf.offset});
  }
  Link(tag, offsets[0]);
  for (std::size_t level = 1; level < offsets.size(); ++level) {
    const auto sizes = EvenSplit(children.size(), offsets[level].size());
    std::vector<InteriorEntry> above;
    start = 0;
    for (std::size_t p = 0; p < sizes.size(); ++p) {
      CachedPage& page = index.Page(tag, offsets[level][p], kStep);
      page.header.attributes = 0;
      page.layout = {};
      page.keys.Reset(tag.keyLength(), tag.padByte());
      page.entries.assign(children.begin() + static_cast<std::ptrdiff_t>(start),
                          children.begin() + static_cast<std::ptrdiff_t>(start + sizes[p]));
      page.changed = true;
      start += sizes[p];
      above.push_back({page.entries.back().key, page.entries.back().recordNumber, page.offset});
    }
    Link(tag, offsets[level]);
    children = std::move(above);
  }
  CachedPage& top = index.Page(tag, root, kStep);
  top.header.attributes = static_cast<std::uint16_t>(kPageRoot | (offsets.size() == 1 ? kPageLeaf : 0));
  tag.SetLeafDepth(static_cast<int>(offsets.size()) - 1);
  tag.freshLeafBound() = FreshLeafBound{true, all.empty() ? 0 : leafSizes.size(), 0, all.size()};
}

}  // namespace quorvel::engine::cdx::tree
