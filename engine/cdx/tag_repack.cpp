#include "engine/cdx/tag_repack.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <string>

#include "engine/cdx/fresh_bound.h"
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
// A level is grown only while the bytes of the entries, less one part in this many and one leaf
// more, would still allow it: the entries coming and going afterwards then seldom take the bound below the depth
// grown to, which only a rebuild of much of the tree could undo.
constexpr std::size_t kGrowthMargin = 32;
// The most bytes of interior entries the levels built afresh over part of a tree take in memory.
constexpr std::size_t kRebuildBytes = 16 * 1024;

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
  // The pages met, by page number: a page is marked once it has been read, so this grows no
  // larger than the file.
  std::vector<bool> seen;
  // Pages the cache does not hold are read into this one and leave no trace in the cache.
  CachedPage scratch;
  while (!pending.empty()) {
    const Pending at = std::move(pending.back());
    pending.pop_back();
    const CachedPage& page =
        at.depth == 0 ? RootPage(tag, kStep) : PeekChildPage(tag, at.entry, at.depth, kStep, scratch);
    const std::size_t number = page.offset / format::kCdxPageSize;
    if (number >= seen.size()) seen.resize(number + 1);
    if (seen[number]) tag.index().Damaged(kStep, "a page met twice in one tag");
    seen[number] = true;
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

// The bound the tag's entries give: the leaves a fresh build takes for them and their bytes,
// counted in one walk that keeps no entry.
FreshLeafBound CountFresh(Tag& tag) {
  GreedyLeaves greedy(tag);
  std::size_t bytes = 0;
  std::string previous;  // the last key of the leaf before
  Walk(tag, nullptr, [&](const LeafKeys& keys) {
    for (std::size_t i = 0; i < keys.size(); ++i) greedy.Add(keys.key(i), keys.recordNumber(i));
    bytes += LeafBoundBytes(tag, previous, keys);
    if (!keys.empty()) previous.assign(keys.lastKey());
  });
  return FreshLeafBound{true, greedy.Sizes().size(), 0, bytes};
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

// The page counts of the interior levels above a level of `pages` pages, up to the root: the
// first with `firstFanout` entries a page, the ones above it full. None for a single page.
std::vector<std::size_t> LevelsAbove(std::size_t pages, std::size_t firstFanout, std::size_t capacity) {
  std::vector<std::size_t> sizes;
  if (pages <= 1) return sizes;
  sizes.push_back((pages + firstFanout - 1) / firstFanout);
  while (sizes.back() > 1) sizes.push_back((sizes.back() + capacity - 1) / capacity);
  return sizes;
}

// Pages for levels of those sizes, bottom first: each taken from `take`, the top one the root.
template <typename Take>
std::vector<std::vector<std::uint32_t>> PlaceLevels(const std::vector<std::size_t>& sizes, std::uint32_t root,
                                                    Take&& take) {
  std::vector<std::vector<std::uint32_t>> offsets;
  for (std::size_t level = 0; level < sizes.size(); ++level) {
    std::vector<std::uint32_t> pages;
    const bool top = level + 1 == sizes.size();
    for (std::size_t p = 0; p < sizes[level]; ++p) pages.push_back(top ? root : take());
    offsets.push_back(std::move(pages));
  }
  return offsets;
}

// Fills interior levels (their pages bottom first) over a level whose pages `children` name, in
// order: each level's entries spread evenly over its pages, siblings linked.
void FillInterior(Tag& tag, std::vector<InteriorEntry> children,
                  std::span<const std::vector<std::uint32_t>> levels) {
  for (const std::vector<std::uint32_t>& level : levels) {
    const auto sizes = EvenSplit(children.size(), level.size());
    std::vector<InteriorEntry> above;
    std::size_t start = 0;
    for (std::size_t p = 0; p < sizes.size(); ++p) {
      CachedPage& page = tag.index().Page(tag, level[p], kStep);
      page.header.attributes = 0;
      page.layout = {};
      page.keys.Reset(tag.keyLength(), tag.padByte());
      page.entries.assign(children.begin() + static_cast<std::ptrdiff_t>(start),
                          children.begin() + static_cast<std::ptrdiff_t>(start + sizes[p]));
      page.changed = true;
      start += sizes[p];
      above.push_back({page.entries.back().key, page.entries.back().recordNumber, page.offset});
    }
    Link(tag, level);
    children = std::move(above);
  }
}

// The most pages a rebuild of part of the tree reads and writes, so that it holds little in
// memory until the release writes it.
std::size_t MostRebuiltPages(const Tag& tag) {
  return std::max<std::size_t>(32, kRebuildBytes / (tag.keyLength() + 48));
}

// Whether `items` pages fill at most three quarters of what `levels` levels above them hold.
bool RoomFor(std::size_t items, std::size_t levels, std::size_t capacity) {
  std::size_t holds = 1;
  for (std::size_t j = 0; j < levels && holds < 4 * items; ++j) holds *= capacity;
  return 4 * items <= 3 * holds;
}

// Page counts for `levels` levels over `items` pages, bottom first, the top one a single page,
// each level taking about the same share of the fanout so that every level keeps room. Empty
// when even full levels cannot hold them.
std::vector<std::size_t> EvenLevels(std::size_t items, std::size_t levels, std::size_t capacity) {
  std::vector<std::size_t> sizes;
  std::size_t below = items;
  for (std::size_t j = 1; j <= levels; ++j) {
    const std::size_t left = levels - j;  // levels above this one
    std::size_t most = 1;                 // pages they can still bring down to one
    for (std::size_t k = 0; k < left && most < below; ++k) most *= capacity;
    const std::size_t fewest = (below + capacity - 1) / capacity;
    if (fewest > most) return {};
    // Below^(left / (left + 1)) pages: the same fanout on this level and each one above.
    const double share = std::pow(static_cast<double>(below), static_cast<double>(left) / static_cast<double>(left + 1));
    const auto even = static_cast<std::size_t>(std::ceil(share - 1e-9));
    sizes.push_back(std::clamp(even, fewest, most));
    below = sizes.back();
  }
  return sizes;
}

// Where the levels above some height are built afresh: that height, the entries naming its
// pages, how many levels go above it, and how many of the pages met on the way down lie above
// it.
struct TopRebuild {
  std::size_t height = 0;
  std::vector<InteriorEntry> pages;
  std::size_t levels = 0;
  std::size_t pagesAbove = 0;
};

// The height over which the levels up to a root `mostLevels` - 1 high are built afresh, as
// `choice` asks. The levels above are read on the way down, as long as they are few.
std::optional<TopRebuild> ChooseTopRebuild(Tag& tag, std::size_t mostLevels, TopChoice choice,
                                           std::vector<std::uint32_t>& above) {
  const std::size_t capacity = format::InteriorCapacity(tag.keyLength());
  const std::size_t mostPages = MostRebuiltPages(tag);
  CachedPage& root = RootPage(tag, kStep);
  if (root.isLeaf() || tag.leafDepth() < 1 || mostLevels < 2) return std::nullopt;
  const auto rootHeight = static_cast<std::size_t>(tag.leafDepth());
  const std::size_t mostHeight = mostLevels - 1;
  std::optional<TopRebuild> fits;  // the highest (or, to spread, the lowest) that fits at all
  std::vector<InteriorEntry> level = root.entries;  // naming the pages at `height`
  for (std::size_t height = rootHeight - 1;; --height) {
    if (level.size() > mostPages) break;
    if (height < mostHeight && level.size() >= 2) {
      const std::size_t levels = mostHeight - height;
      if (choice != TopChoice::kSpread && RoomFor(level.size(), levels, capacity)) {
        return TopRebuild{height, std::move(level), levels, above.size()};
      }
      const bool fitsHere = !EvenLevels(level.size(), levels, capacity).empty();
      if (fitsHere && ((choice == TopChoice::kAny && !fits) || choice == TopChoice::kSpread)) {
        fits = TopRebuild{height, level, levels, above.size()};
      }
    }
    if (height == 0 || above.size() + level.size() > mostPages) break;
    std::vector<InteriorEntry> below;
    for (const InteriorEntry& entry : level) {
      const CachedPage& page = ChildPage(tag, entry, static_cast<int>(rootHeight - height), kStep);
      above.push_back(page.offset);
      below.insert(below.end(), page.entries.begin(), page.entries.end());
    }
    level = std::move(below);
  }
  return fits;
}

}  // namespace

std::size_t FreshDepth(std::size_t leaves, std::size_t interiorCapacity) {
  std::size_t depth = 1;
  for (std::size_t n = leaves; n > 1; n = (n + interiorCapacity - 1) / interiorCapacity) ++depth;
  return depth;
}

namespace {

// Knows the tag's bound, walking its entries once, when it is not known and the depth needs it.
void KnowBoundFor(Tag& tag, std::size_t depth) {
  FreshLeafBound& bound = tag.freshLeafBound();
  if (!bound.known && depth > FreshDepth(0, format::InteriorCapacity(tag.keyLength())) + 2) bound = CountFresh(tag);
}

}  // namespace

std::size_t MostLevels(Tag& tag, std::size_t depth) {
  KnowBoundFor(tag, depth);
  return FreshDepth(tag.freshLeafBound().lowest(), format::InteriorCapacity(tag.keyLength())) + 2;
}

std::size_t MostLevelsToGrow(Tag& tag, std::size_t depth) {
  KnowBoundFor(tag, depth);
  const std::size_t leaves = tag.freshLeafBound().byBytes();
  const std::size_t margin = leaves / kGrowthMargin + 1;
  return FreshDepth(leaves > margin ? leaves - margin : 0, format::InteriorCapacity(tag.keyLength())) + 2;
}

void KeepDepthAfterRemoval(Tag& tag, std::size_t depth) {
  const std::size_t most = MostLevels(tag, depth);
  if (depth > most) KeepWithin(tag, most);
}

void KeepWithin(Tag& tag, std::size_t mostLevels) {
  if (RebuildTop(tag, mostLevels, TopChoice::kSpread)) return;
  if (!RebuildTop(tag, mostLevels, TopChoice::kAny)) RepackTag(tag);
}

bool RebuildTop(Tag& tag, std::size_t mostLevels, TopChoice choice) {
  IndexFile& index = tag.index();
  std::vector<std::uint32_t> above;
  std::optional<TopRebuild> rebuild = ChooseTopRebuild(tag, mostLevels, choice, above);
  if (!rebuild) return false;
  const std::size_t capacity = format::InteriorCapacity(tag.keyLength());
  const std::vector<std::size_t> sizes = EvenLevels(rebuild->pages.size(), rebuild->levels, capacity);
  // The pages above that height in file order, then new ones; the root stays where it is.
  above.resize(rebuild->pagesAbove);
  std::sort(above.begin(), above.end());
  std::size_t reused = 0;
  const std::uint32_t root = RootPage(tag, kStep).offset;
  const auto levels = PlaceLevels(sizes, root, [&]() {
    if (reused < above.size()) return above[reused++];
    return index.NewPage(tag, kStep).offset;
  });
  for (std::size_t i = reused; i < above.size(); ++i) index.FreePage(tag, above[i]);
  FillInterior(tag, std::move(rebuild->pages), levels);
  index.Page(tag, root, kStep).header.attributes = kPageRoot;
  tag.SetLeafDepth(static_cast<int>(rebuild->height + sizes.size()));
  return true;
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
  const auto interior = LevelsAbove(leafSizes.size(), std::max<std::size_t>(capacity / 2, 1), capacity);
  levelPages.insert(levelPages.end(), interior.begin(), interior.end());

  // The tag's own pages in file order, then new ones; the root stays where it is.
  std::sort(contents.pages.begin(), contents.pages.end());
  std::size_t reused = 0;
  const auto offsets = PlaceLevels(levelPages, root, [&]() {
    if (reused < contents.pages.size()) return contents.pages[reused++];
    return index.NewPage(tag, kStep).offset;
  });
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
  FillInterior(tag, std::move(children), std::span(offsets).subspan(1));
  CachedPage& top = index.Page(tag, root, kStep);
  top.header.attributes = static_cast<std::uint16_t>(kPageRoot | (offsets.size() == 1 ? kPageLeaf : 0));
  tag.SetLeafDepth(static_cast<int>(offsets.size()) - 1);
  tag.freshLeafBound() = FreshLeafBound{true, all.empty() ? 0 : leafSizes.size(), 0, LeafBoundBytes(tag, {}, all)};
}

}  // namespace quorvel::engine::cdx::tree
