#include "engine/cdx/tree_pages.h"

#include <algorithm>
#include <optional>

#include "engine/cdx/fresh_bound.h"
#include "engine/cdx/index_file.h"
#include "engine/cdx/tag_repack.h"
#include "engine/cdx/tag_search.h"

namespace quorvel::engine::cdx::tree {

namespace {

using format::InteriorEntry;
using format::kCdxNoPage;
using format::kPageLeaf;
using format::kPageRoot;

constexpr std::string_view kStep = "index update";
// A leaf whose encoding takes less than this, or an interior page with fewer entries than a
// third of its capacity (or with one alone), runs low.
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
  // With long keys an interior page holds only a few entries: one alone is always low.
  return page.entries.size() < std::max<std::size_t>(format::InteriorCapacity(tag.keyLength()) / 3, 2);
}

void MarkChanged(CachedPage& page) { page.changed = true; }

// The page at `offset` (none: nothing to change) names `sibling` as its right or left
// neighbour.
void SetRightSibling(Tag& tag, std::uint32_t offset, std::uint32_t sibling) {
  if (offset == kCdxNoPage) return;
  CachedPage& page = PageAt(tag, offset);
  page.header.right = sibling;
  MarkChanged(page);
}

void SetLeftSibling(Tag& tag, std::uint32_t offset, std::uint32_t sibling) {
  if (offset == kCdxNoPage) return;
  CachedPage& page = PageAt(tag, offset);
  page.header.left = sibling;
  MarkChanged(page);
}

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

// The entries of neighbouring pages of one level, one after the other: leaf keys or interior
// entries.
struct LevelRun {
  bool leaf = true;
  format::LeafKeys keys;
  std::vector<InteriorEntry> entries;
  std::size_t size() const { return leaf ? keys.size() : entries.size(); }
};

LevelRun RunOf(Tag& tag, const std::vector<std::uint32_t>& pages) {
  LevelRun run;
  run.keys = format::LeafKeys(tag.keyLength(), tag.padByte());
  for (std::size_t i = 0; i < pages.size(); ++i) {
    CachedPage& page = PageAt(tag, pages[i]);
    run.leaf = page.isLeaf();
    if (run.leaf) {
      if (i == 0) {
        run.keys = page.keys;
      } else {
        run.keys.Append(page.keys);
      }
    } else {
      run.entries.insert(run.entries.end(), page.entries.begin(), page.entries.end());
    }
  }
  return run;
}

// Bytes a part [from, to) of a leaf run takes in a page, with entries of `width` bytes.
std::size_t PartBytes(const format::LeafKeys& keys, const std::vector<std::size_t>& prefix, std::size_t width,
                      std::size_t from, std::size_t to) {
  return format::kCdxLeafHeaderSize + (to - from) * width + prefix[to] - prefix[from] + keys.repeated(from);
}

// Where to cut a run into `parts` pages, each taking its part in the layout of the page it
// goes to: the cuts (parts + 1 of them, from 0 to the run's size), or nothing when the run
// does not fit into that many pages. Leaves are cut to hold about equal bytes, interior pages
// equal counts.
std::optional<std::vector<std::size_t>> Cuts(const Tag& tag, const LevelRun& run,
                                             const std::vector<std::optional<format::LeafLayout>>& layouts) {
  const std::size_t parts = layouts.size();
  const std::size_t n = run.size();
  if (n < parts) return std::nullopt;
  std::vector<std::size_t> cuts(parts + 1, 0);
  cuts[parts] = n;
  if (!run.leaf) {
    if (n > parts * format::InteriorCapacity(tag.keyLength())) return std::nullopt;
    for (std::size_t p = 1; p < parts; ++p) cuts[p] = cuts[p - 1] + n / parts + (p - 1 < n % parts ? 1 : 0);
    return cuts;
  }
  const format::LeafKeys& keys = run.keys;
  const std::size_t width =
      format::ChooseLeafLayout(tag.keyLength(), keys.largestRecordNumber(), layouts.front()).bytesPerEntry;
  std::vector<std::size_t> prefix(n + 1, 0);
  for (std::size_t i = 0; i < n; ++i) prefix[i + 1] = prefix[i] + tag.keyLength() - keys.repeated(i) - keys.trailing(i);
  // The bytes the keys [from, to) take compressed in a page of their own (whose first key
  // repeats nothing), and whether they fit the page with that layout.
  auto stored = [&](std::size_t from, std::size_t to) { return prefix[to] - prefix[from] + keys.repeated(from); };
  auto fitsIn = [&](std::size_t from, std::size_t to, std::uint32_t largest, const std::optional<format::LeafLayout>& layout) {
    return format::LeafFitsCounts(tag.keyLength(), to - from, stored(from, to), largest, layout);
  };
  auto allFit = [&]() {
    for (std::size_t p = 0; p < parts; ++p) {
      std::uint32_t largest = 0;
      for (std::size_t i = cuts[p]; i < cuts[p + 1]; ++i) largest = std::max(largest, keys.recordNumber(i));
      if (!fitsIn(cuts[p], cuts[p + 1], largest, layouts[p])) return false;
    }
    return true;
  };
  // About equal bytes: each cut where the bytes before it reach its share of the whole.
  const std::size_t total = PartBytes(keys, prefix, width, 0, n);
  std::size_t i = 1;
  for (std::size_t p = 1; p < parts; ++p) {
    const std::size_t share = total * p / parts;
    i = std::max(i, cuts[p - 1] + 1);
    while (i < n - (parts - p) && PartBytes(keys, prefix, width, 0, i) < share) ++i;
    cuts[p] = i;
  }
  if (allFit()) return cuts;
  // Otherwise each part as full as it goes, from the left.
  for (std::size_t p = 1; p < parts; ++p) {
    const std::size_t from = cuts[p - 1];
    const std::size_t last = n - (parts - p);
    std::size_t cut = from + 1;
    std::uint32_t largest = keys.recordNumber(from);
    while (cut < last) {
      const std::uint32_t with = std::max(largest, keys.recordNumber(cut));
      if (!fitsIn(from, cut + 1, with, layouts[p - 1])) break;
      largest = with;
      ++cut;
    }
    cuts[p] = cut;
  }
  if (allFit()) return cuts;
  return std::nullopt;
}

// Spreads the run over the pages by the cuts and sets each page's parent entry; the pages are
// neighbours under one parent, its entries from `firstEntry` on.
void Spread(Tag& tag, const LevelRun& run, const std::vector<std::uint32_t>& pages, const std::vector<std::size_t>& cuts,
            std::uint32_t parentOffset, std::size_t firstEntry) {
  for (std::size_t p = 0; p < pages.size(); ++p) {
    CachedPage& page = PageAt(tag, pages[p]);
    if (run.leaf) {
      page.keys = run.keys.Slice(cuts[p], cuts[p + 1]);
    } else {
      page.entries.assign(run.entries.begin() + static_cast<std::ptrdiff_t>(cuts[p]),
                          run.entries.begin() + static_cast<std::ptrdiff_t>(cuts[p + 1]));
    }
    MarkChanged(page);
    CachedPage& parent = PageAt(tag, parentOffset);
    InteriorEntry& entry = parent.entries[firstEntry + p];
    CachedPage& again = PageAt(tag, pages[p]);
    entry.key.assign(again.lastKey());
    entry.recordNumber = again.lastRecordNumber();
    entry.child = again.offset;
    MarkChanged(parent);
  }
}

std::vector<std::optional<format::LeafLayout>> LayoutsOf(Tag& tag, const std::vector<std::uint32_t>& pages) {
  std::vector<std::optional<format::LeafLayout>> layouts;
  for (const std::uint32_t offset : pages) layouts.push_back(LayoutOf(PageAt(tag, offset)));
  return layouts;
}

// Whether the run, spread over `pages` pages, leaves room for about one more entry; interior
// entries only need to fit, since full interior pages are still better than one more page.
bool RoomAfterSpreading(const Tag& tag, const LevelRun& run, std::size_t pages) {
  if (!run.leaf) return run.size() <= pages * format::InteriorCapacity(tag.keyLength());
  const format::LeafLayout layout = format::ChooseLeafLayout(tag.keyLength(), run.keys.largestRecordNumber());
  const std::size_t bytes = format::LeafBytesNeeded(run.keys, layout) + (pages - 1) * format::kCdxLeafHeaderSize;
  const std::size_t average = (bytes - pages * format::kCdxLeafHeaderSize) / run.size();
  return bytes + average <= pages * format::kCdxPageSize;
}

// The current depth of the tag's tree, the leaves included.
std::size_t DepthOf(Tag& tag, const std::vector<PathStep>& path) {
  return tag.leafDepth() >= 0 ? static_cast<std::size_t>(tag.leafDepth()) + 1 : path.size();
}

// The path to the interior page next to the one at `level` on the right (or left) that has
// another parent: down from the deepest level where the path does not take its page's last (or
// first) entry, through first (or last) entries. Nothing when the page's neighbour on that side
// shares its parent, or when it is the last (or first) of its level.
std::optional<std::vector<PathStep>> CousinPath(Tag& tag, const std::vector<PathStep>& path, std::size_t level,
                                                bool right) {
  auto onEdge = [&](std::size_t k) {
    return right ? path[k].index + 1 == At(tag, path, k).entries.size() : path[k].index == 0;
  };
  if (level < 2 || !onEdge(level - 1)) return std::nullopt;
  std::size_t k = level - 1;
  do {
    if (k-- == 0) return std::nullopt;
  } while (onEdge(k));
  std::vector<PathStep> cousin(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(k) + 1);
  cousin[k].index = right ? cousin[k].index + 1 : cousin[k].index - 1;
  for (std::size_t j = k; j < level; ++j) {
    const InteriorEntry& entry = At(tag, cousin, j).entries[cousin[j].index];
    const CachedPage& child = ChildPage(tag, entry, static_cast<int>(j + 1), kStep);
    cousin.push_back({child.offset, right ? 0 : child.count() - 1});
  }
  return cousin;
}

// Spreads the entries of two neighbouring pages of a level that have different parents over
// the two, when they fit with room to spare: the right page keeps its last entry, and the left
// one's ancestors come to name its new one.
bool SpreadOverCousins(Tag& tag, const std::vector<PathStep>& leftPath, const std::vector<PathStep>& rightPath,
                       std::size_t level) {
  const std::vector<std::uint32_t> pair{leftPath[level].page, rightPath[level].page};
  const LevelRun run = RunOf(tag, pair);
  if (!RoomAfterSpreading(tag, run, 2)) return false;
  const auto cuts = Cuts(tag, run, LayoutsOf(tag, pair));
  if (!cuts) return false;
  for (std::size_t p = 0; p < 2; ++p) {
    CachedPage& page = PageAt(tag, pair[p]);
    if (run.leaf) {
      page.keys = run.keys.Slice((*cuts)[p], (*cuts)[p + 1]);
    } else {
      page.entries.assign(run.entries.begin() + static_cast<std::ptrdiff_t>((*cuts)[p]),
                          run.entries.begin() + static_cast<std::ptrdiff_t>((*cuts)[p + 1]));
    }
    MarkChanged(page);
  }
  UpdateAncestors(tag, leftPath, level);
  return true;
}

// A page that overflows and found no room beside it under its parent shares its entries with
// its neighbour under another parent, on the right or on the left.
bool BalanceWithCousin(Tag& tag, const std::vector<PathStep>& path, std::size_t level) {
  for (const bool right : {true, false}) {
    const auto cousin = CousinPath(tag, path, level, right);
    if (cousin && SpreadOverCousins(tag, right ? path : *cousin, right ? *cousin : path, level)) return true;
  }
  return false;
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

// A new page of the level of `like`, linked in before the page `before` (whose left
// neighbour it becomes), its entry in the parent inserted at `at`, for now a copy of the
// entry that follows it.
std::uint32_t InsertPageBefore(Tag& tag, std::uint32_t before, std::uint32_t parentOffset, std::size_t at) {
  CachedPage& fresh = tag.index().NewPage(tag, kStep);
  const std::uint32_t freshOffset = fresh.offset;
  CachedPage& page = PageAt(tag, before);
  CachedPage& created = PageAt(tag, freshOffset);
  created.header.attributes = page.isLeaf() ? kPageLeaf : 0;
  created.layout = page.layout;
  created.keys = format::LeafKeys(tag.keyLength(), tag.padByte());
  created.entries.clear();
  created.header.left = page.header.left;
  created.header.right = before;
  MarkChanged(created);
  const std::uint32_t left = page.header.left;
  page.header.left = freshOffset;
  MarkChanged(page);
  SetRightSibling(tag, left, freshOffset);
  CachedPage& parent = PageAt(tag, parentOffset);
  InteriorEntry copy = parent.entries[at];
  parent.entries.insert(parent.entries.begin() + static_cast<std::ptrdiff_t>(at), std::move(copy));
  MarkChanged(parent);
  return freshOffset;
}

// The page at `level` no longer fits. It is first balanced with a neighbour under the same
// parent when the two have room to spare together; otherwise the two are split into three
// (or, without a neighbour, the page into two), and the parent takes one entry more.
void Overflowed(Tag& tag, std::vector<PathStep> path, std::size_t level) {
  if (level == 0) {
    // The root overflows. A level more costs every later search a page, so the tree first
    // tries to take the entries in the levels it has, its top built afresh over a few pages
    // with room. Otherwise it grows a level, when it may be that deep; if not, its top is
    // built afresh within the bound (or the whole tag).
    const std::size_t depth = DepthOf(tag, path);
    if (RebuildTop(tag, depth, TopChoice::kWithRoom)) return;
    const std::size_t most = MostLevelsToGrow(tag, depth + 1);
    if (depth + 1 > most) {
      KeepWithin(tag, most);
      return;
    }
    // The level grown gives room to the levels below it, as far down as a rebuild may reach.
    if (RebuildTop(tag, depth + 1, TopChoice::kSpread)) {
      return;
    }
    GrowRoot(tag, path);
    level = 1;
  }
  const std::uint32_t offset = path[level].page;
  const std::uint32_t parentOffset = path[level - 1].page;
  const std::size_t at = path[level - 1].index;
  const std::size_t siblings = PageAt(tag, parentOffset).entries.size();
  // The neighbour with fewer entries first.
  std::vector<std::size_t> neighbours;
  if (at > 0) neighbours.push_back(at - 1);
  if (at + 1 < siblings) neighbours.push_back(at + 1);
  auto childAt = [&](std::size_t i) { return PageAt(tag, parentOffset).entries[i].child; };
  if (neighbours.size() == 2 && PageAt(tag, childAt(neighbours[1])).count() < PageAt(tag, childAt(neighbours[0])).count()) {
    std::swap(neighbours[0], neighbours[1]);
  }
  for (const std::size_t other : neighbours) {
    const std::size_t first = std::min(at, other);
    const std::vector<std::uint32_t> pair{childAt(first), childAt(first + 1)};
    const LevelRun run = RunOf(tag, pair);
    if (!RoomAfterSpreading(tag, run, 2)) continue;
    if (const auto cuts = Cuts(tag, run, LayoutsOf(tag, pair))) {
      Spread(tag, run, pair, *cuts, parentOffset, first);
      return;
    }
  }
  if (BalanceWithCousin(tag, path, level)) return;
  bool split = false;
  if (!neighbours.empty()) {
    // Two into three: a new page between the page and its neighbour.
    const std::size_t first = std::min(at, neighbours.front());
    const std::vector<std::uint32_t> pair{childAt(first), childAt(first + 1)};
    const LevelRun run = RunOf(tag, pair);
    auto layouts = LayoutsOf(tag, pair);
    layouts.insert(layouts.begin() + 1, LayoutOf(PageAt(tag, offset)));
    if (const auto cuts = Cuts(tag, run, layouts)) {
      const std::uint32_t fresh = InsertPageBefore(tag, pair[1], parentOffset, first + 1);
      Spread(tag, run, {pair[0], fresh, pair[1]}, *cuts, parentOffset, first);
      split = true;
    }
  }
  if (!split) {
    const std::vector<std::uint32_t> alone{offset};
    const LevelRun run = RunOf(tag, alone);
    auto layouts = LayoutsOf(tag, alone);
    layouts.push_back(layouts.front());
    const auto cuts = Cuts(tag, run, layouts);
    if (!cuts) tag.index().Damaged(kStep, "entries do not fit into two pages");
    const std::uint32_t fresh = InsertPageBefore(tag, offset, parentOffset, at);
    Spread(tag, run, {fresh, offset}, *cuts, parentOffset, at);
  }
  CachedPage& parent = PageAt(tag, parentOffset);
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
    SetRightSibling(tag, left, right);
    SetLeftSibling(tag, right, left);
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

// Whether the entries of two neighbouring pages of a level fit into the right one.
bool Mergeable(const Tag& tag, const CachedPage& left, const CachedPage& right) {
  if (!right.isLeaf()) return left.entries.size() + right.entries.size() <= format::InteriorCapacity(tag.keyLength());
  if (left.keys.empty() || right.keys.empty()) return Fits(tag, left.keys.empty() ? right : left);
  // Joined, the right page's first key repeats from the left page's last one.
  const std::size_t last = left.keys.size() - 1;
  const std::size_t joint = format::RepeatedBytes(left.keys.lastKey(), left.keys.trailing(last), right.keys.key(0),
                                                  right.keys.trailing(0));
  return format::LeafFitsCounts(tag.keyLength(), left.keys.size() + right.keys.size(),
                                left.keys.storedKeyBytes() + right.keys.storedKeyBytes() - joint,
                                std::max(left.keys.largestRecordNumber(), right.keys.largestRecordNumber()),
                                LayoutOf(right));
}

// A page that runs low and could go into no neighbour under its parent goes into its neighbour
// under another parent when their entries fit there: the right page of the two takes them.
bool MergeIntoCousin(Tag& tag, const std::vector<PathStep>& path, std::size_t level) {
  for (const bool right : {true, false}) {
    const auto cousin = CousinPath(tag, path, level, right);
    if (!cousin) continue;
    const std::vector<PathStep>& leftPath = right ? path : *cousin;
    const std::vector<PathStep>& rightPath = right ? *cousin : path;
    CachedPage& left = At(tag, leftPath, level);
    CachedPage& rightPage = At(tag, rightPath, level);
    if (!Mergeable(tag, left, rightPage)) continue;
    PrependContents(rightPage, left);
    RemovePage(tag, leftPath, level);
    return true;
  }
  return false;
}

// Whether a page holding that part of a run would run low.
bool PartRunsLow(const Tag& tag, const LevelRun& run, std::size_t from, std::size_t to,
                 const std::optional<format::LeafLayout>& layout) {
  CachedPage probe;
  probe.header.attributes = run.leaf ? kPageLeaf : 0;
  if (layout) probe.layout = *layout;
  if (run.leaf) {
    probe.keys = run.keys.Slice(from, to);
  } else {
    probe.entries.assign(run.entries.begin() + static_cast<std::ptrdiff_t>(from),
                         run.entries.begin() + static_cast<std::ptrdiff_t>(to));
  }
  return RunsLow(tag, probe);
}

// The page at `level` may run low: merged into a neighbour under the same parent when their
// entries fit into one page, or the three of it and both neighbours into two; otherwise
// balanced with a neighbour when that leaves neither low.
void Underflowed(Tag& tag, std::vector<PathStep> path, std::size_t level) {
  if (level == 0) {
    ShrinkRoot(tag, path[0].page);
    return;
  }
  const std::uint32_t offset = path[level].page;
  if (!RunsLow(tag, PageAt(tag, offset))) return;
  const std::size_t at = path[level - 1].index;
  const std::uint32_t parentOffset = path[level - 1].page;
  const std::size_t siblings = At(tag, path, level - 1).entries.size();
  auto childAt = [&](std::size_t i) { return PageAt(tag, parentOffset).entries[i].child; };
  if (at + 1 < siblings) {
    const std::uint32_t rightOffset = childAt(at + 1);
    CachedPage& right = PageAt(tag, rightOffset);
    CachedPage& page = PageAt(tag, offset);
    if (Mergeable(tag, page, right)) {
      PrependContents(right, page);
      RemovePage(tag, std::move(path), level);
      return;
    }
  }
  if (at > 0) {
    const std::uint32_t leftOffset = childAt(at - 1);
    CachedPage& left = PageAt(tag, leftOffset);
    CachedPage& page = PageAt(tag, offset);
    if (Mergeable(tag, left, page)) {
      PrependContents(page, left);
      path[level - 1].index = at - 1;
      path[level].page = leftOffset;
      RemovePage(tag, std::move(path), level);
      return;
    }
  }
  if (at > 0 && at + 1 < siblings) {
    // Three into two: the left neighbour and the page take everything, the right one goes.
    const std::vector<std::uint32_t> three{childAt(at - 1), offset, childAt(at + 1)};
    const LevelRun run = RunOf(tag, three);
    const std::vector<std::uint32_t> two{three[0], three[1]};
    if (const auto cuts = Cuts(tag, run, LayoutsOf(tag, two))) {
      Spread(tag, run, two, *cuts, parentOffset, at - 1);
      CachedPage& right = PageAt(tag, three[2]);
      right.keys.Clear();
      right.entries.clear();
      path[level - 1].index = at + 1;
      path[level].page = three[2];
      RemovePage(tag, std::move(path), level);
      return;
    }
  }
  if (MergeIntoCousin(tag, path, level)) return;
  // Balanced with the neighbour that has more to give.
  std::vector<std::size_t> neighbours;
  if (at > 0) neighbours.push_back(at - 1);
  if (at + 1 < siblings) neighbours.push_back(at + 1);
  if (neighbours.size() == 2 && PageAt(tag, childAt(neighbours[1])).count() > PageAt(tag, childAt(neighbours[0])).count()) {
    std::swap(neighbours[0], neighbours[1]);
  }
  for (const std::size_t other : neighbours) {
    const std::size_t first = std::min(at, other);
    const std::vector<std::uint32_t> pair{childAt(first), childAt(first + 1)};
    const LevelRun run = RunOf(tag, pair);
    const auto layouts = LayoutsOf(tag, pair);
    const auto cuts = Cuts(tag, run, layouts);
    if (!cuts || PartRunsLow(tag, run, (*cuts)[0], (*cuts)[1], layouts[0]) ||
        PartRunsLow(tag, run, (*cuts)[1], (*cuts)[2], layouts[1])) {
      continue;
    }
    Spread(tag, run, pair, *cuts, parentOffset, first);
    return;
  }
}

}  // namespace

namespace {

// The last key of the leaf before the one at the end of the path: the entry before the path's
// own at the deepest level where the path does not take a page's first entry. Empty for the
// first leaf.
std::string_view KeyBeforeLeaf(Tag& tag, const std::vector<PathStep>& path) {
  for (std::size_t level = path.size() - 1; level-- > 0;) {
    if (path[level].index > 0) return At(tag, path, level).entries[path[level].index - 1].key;
  }
  return {};
}

// The first key of the leaf after `leaf`, its right neighbour. Empty for the last leaf.
std::string_view KeyAfterLeaf(Tag& tag, const CachedPage& leaf) {
  if (leaf.header.right == kCdxNoPage || leaf.empty()) return {};
  const std::string_view last = leaf.keys.lastKey();
  const std::uint32_t lastRecord = leaf.keys.lastRecordNumber();
  const CachedPage& next = PageAt(tag, leaf.header.right);
  if (!next.isLeaf() || next.isRoot() || next.empty()) tag.index().Damaged(kStep, "a leaf's right neighbour is no leaf");
  const int order = CompareKeys(tag, next.keys.key(0), last, CompareMode::Exact);
  if (order < 0 || (order == 0 && next.keys.recordNumber(0) <= lastRecord)) {
    tag.index().Damaged(kStep, "a leaf's right neighbour holds keys before its own");
  }
  return next.keys.key(0);
}

}  // namespace

void InsertAt(Tag& tag, std::vector<PathStep> path, std::string_view key, std::uint32_t recordNumber) {
  const std::size_t level = path.size() - 1;
  CachedPage& leaf = At(tag, path, level);
  const std::size_t at = path[level].index;
  if (tag.freshLeafBound().known) {
    // The place found lies before the first key not less than this one, which is in this leaf
    // unless every key of the tag is less (and then there is no leaf after this one).
    const BoundKey before = at > 0 ? BoundKeyAt(leaf.keys, at - 1) : BoundKeyOf(tag, KeyBeforeLeaf(tag, path));
    const BoundKey after = at < leaf.keys.size() ? BoundKeyAt(leaf.keys, at) : BoundKeyOf(tag, KeyAfterLeaf(tag, leaf));
    CountInsert(tag, before, BoundKeyOf(tag, key), recordNumber, after);
  }
  leaf.keys.Insert(at, key, recordNumber);
  MarkChanged(leaf);
  if (at + 1 == leaf.keys.size()) UpdateAncestors(tag, path, level);
  if (!Fits(tag, leaf)) Overflowed(tag, std::move(path), level);
}

namespace {

void RemoveFromLeaf(Tag& tag, std::vector<PathStep> path) {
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

}  // namespace

void RemoveAt(Tag& tag, std::vector<PathStep> path) {
  const std::size_t depthBefore = path.size();
  if (tag.freshLeafBound().known) {
    const CachedPage& leaf = At(tag, path, path.size() - 1);
    const std::size_t at = path.back().index;
    const BoundKey before = at > 0 ? BoundKeyAt(leaf.keys, at - 1) : BoundKeyOf(tag, KeyBeforeLeaf(tag, path));
    const BoundKey after =
        at + 1 < leaf.keys.size() ? BoundKeyAt(leaf.keys, at + 1) : BoundKeyOf(tag, KeyAfterLeaf(tag, leaf));
    CountRemoval(tag, before, BoundKeyAt(leaf.keys, at), leaf.keys.recordNumber(at), after);
  }
  RemoveFromLeaf(tag, std::move(path));
  // Fewer entries may build fresh in fewer levels: the tree follows when it is too deep.
  const std::size_t depth = tag.leafDepth() >= 0 ? static_cast<std::size_t>(tag.leafDepth()) + 1 : depthBefore;
  KeepDepthAfterRemoval(tag, depth);
}

}  // namespace quorvel::engine::cdx::tree
