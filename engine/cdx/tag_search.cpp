#include "engine/cdx/tag_search.h"

#include "engine/cdx/index_file.h"

#include <algorithm>

namespace quorvel::engine::cdx {

namespace {

bool NamesNoPage(std::uint32_t offset) { return offset == 0 || offset == format::kCdxNoPage; }

// Whether an entry of a page comes before the search key (the entry is "less").
bool EntryBefore(const Tag& tag, std::string_view entryKey, std::uint32_t entryRecord, const SearchKey& key) {
  const int c = CompareKeys(tag, key.bytes, entryKey, key.mode);
  if (c != 0) return c > 0;
  if (key.recordNumber == kAnyRecord) return false;
  if (key.recordNumber == kAfterEveryRecord) return true;
  return entryRecord < key.recordNumber;
}

// The first entry of an interior page that is not before the key.
std::size_t FirstNotBefore(const Tag& tag, const std::vector<format::InteriorEntry>& entries, const SearchKey& key) {
  std::size_t lo = 0, hi = entries.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (EntryBefore(tag, entries[mid].key, entries[mid].recordNumber, key)) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

// The first key of a leaf that is not before the key.
std::size_t FirstNotBefore(const Tag& tag, const format::LeafKeys& keys, const SearchKey& key) {
  std::size_t lo = 0, hi = keys.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (EntryBefore(tag, keys.key(mid), keys.recordNumber(mid), key)) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

void CheckLeafDepth(Tag& tag, const CachedPage& page, int depth, std::string_view step) {
  if (tag.leafDepth() < 0) {
    if (page.isLeaf()) tag.SetLeafDepth(depth);
    return;
  }
  if (page.isLeaf() != (depth == tag.leafDepth())) {
    tag.index().Damaged(step, page.isLeaf() ? "a leaf page where an interior page is expected"
                                            : "an interior page where a leaf page is expected");
  }
}

CachedPage& PathPage(Tag& tag, std::size_t level, std::string_view step) {
  return tag.index().Page(tag, tag.position().path[level].page, step);
}

void StandOnPath(Tag& tag, std::string_view step) {
  TagPosition& pos = tag.position();
  const CachedPage& leaf = PathPage(tag, pos.path.size() - 1, step);
  const std::size_t i = pos.path.back().index;
  pos.key = leaf.keys.key(i);
  pos.recordNumber = leaf.keys.recordNumber(i);
  pos.atEnd = false;
}

// A step must reach an entry after the current one in the tag's order (before it in storage
// order for a descending tag): entries are kept in key and then record-number order and no
// entry is held twice. A tree whose interior entries lead to one subtree more than once
// breaks this, and a walk through it would repeat keys without end.
void CheckStepOrder(Tag& tag, std::string_view step) {
  const TagPosition& pos = tag.position();
  const format::LeafKeys& keys = PathPage(tag, pos.path.size() - 1, step).keys;
  const std::size_t i = pos.path.back().index;
  const std::uint32_t nextRecord = keys.recordNumber(i);
  int c = CompareKeys(tag, keys.key(i), pos.key, CompareMode::Exact);
  if (c == 0) c = nextRecord < pos.recordNumber ? -1 : (nextRecord > pos.recordNumber ? 1 : 0);
  if (tag.descending() ? c >= 0 : c <= 0) tag.index().Damaged(step, "keys out of order in the tag's leaves");
}

// From the page at the end of the path down to a leaf, always through the first (or last)
// entry.
void DescendToEdge(Tag& tag, bool last, std::string_view step) {
  TagPosition& pos = tag.position();
  for (;;) {
    CachedPage& page = PathPage(tag, pos.path.size() - 1, step);
    if (page.isLeaf()) {
      pos.path.back().index = last && !page.keys.empty() ? page.keys.size() - 1 : 0;
      return;
    }
    const std::size_t i = last ? page.entries.size() - 1 : 0;
    pos.path.back().index = i;
    const format::InteriorEntry& entry = page.entries[i];
    CachedPage& child = tree::ChildPage(tag, entry, static_cast<int>(pos.path.size()), step);
    pos.path.push_back({child.offset, 0});
  }
}

}  // namespace

namespace tree {

CachedPage& RootPage(Tag& tag, std::string_view step) {
  IndexFile& index = tag.index();
  if (!tag.cache().contains(tag.header().root) && !tag.headerChanged()) {
    std::string damage;
    auto header = index.ReadTagHeader(tag.headerOffset(), &damage);
    if (!header) index.Damaged(step, damage);
    if (header->keyLength != tag.keyLength()) index.Damaged(step, "tag header key length changed");
    tag.header() = std::move(*header);
  }
  const std::uint32_t root = tag.header().root;
  if (NamesNoPage(root)) index.Damaged(step, "tag root pointer names no page");
  CachedPage& page = index.Page(tag, root, step);
  if (!page.isRoot()) index.Damaged(step, "tag root page not marked as root");
  CheckLeafDepth(tag, page, 0, step);
  return page;
}

namespace {

void CheckChildOffset(Tag& tag, const format::InteriorEntry& entry, std::string_view step) {
  if (tag.index().IsHeaderPage(entry.child)) {
    tag.index().Damaged(step, "interior entry names a tag header page (" + std::to_string(entry.child) + ")");
  }
}

void CheckChild(Tag& tag, const format::InteriorEntry& entry, const CachedPage& child, int depth,
                std::string_view step) {
  IndexFile& index = tag.index();
  if (child.isRoot()) index.Damaged(step, "a root page below an interior page");
  CheckLeafDepth(tag, child, depth, step);
  if (child.empty()) index.Damaged(step, "an empty page below the root");
  if (child.lastKey() != entry.key || child.lastRecordNumber() != entry.recordNumber) {
    index.Damaged(step, "interior entry differs from its child's last key (page " + std::to_string(entry.child) + ")");
  }
}

}  // namespace

CachedPage& ChildPage(Tag& tag, const format::InteriorEntry& entry, int depth, std::string_view step) {
  IndexFile& index = tag.index();
  // A tree has no depth limit of its own; a descent ends because no page comes twice on one
  // path from the root and every page is one of the file's tree pages. The path holds the
  // page's ancestors here.
  const std::vector<PathStep>& path = tag.position().path;
  const auto above = std::min(path.size(), static_cast<std::size_t>(depth));
  for (std::size_t i = 0; i < above; ++i) {
    if (path[i].page == entry.child) {
      index.Damaged(step, "page " + std::to_string(entry.child) + " comes twice on one path from the root");
    }
  }
  CheckChildOffset(tag, entry, step);
  CachedPage& child = index.Page(tag, entry.child, step);
  CheckChild(tag, entry, child, depth, step);
  return child;
}

const CachedPage& PeekChildPage(Tag& tag, const format::InteriorEntry& entry, int depth, std::string_view step,
                                CachedPage& scratch) {
  CheckChildOffset(tag, entry, step);
  const CachedPage& child = tag.index().PeekPage(tag, entry.child, step, scratch);
  CheckChild(tag, entry, child, depth, step);
  return child;
}

bool StepForward(Tag& tag, std::string_view step) {
  auto& path = tag.position().path;
  if (path.empty()) return false;
  std::size_t level = path.size() - 1;
  for (;;) {
    const CachedPage& page = PathPage(tag, level, step);
    if (path[level].index + 1 < page.count()) break;
    if (level == 0) return false;
    --level;
  }
  ++path[level].index;
  if (level + 1 < path.size()) {
    const format::InteriorEntry& entry = PathPage(tag, level, step).entries[path[level].index];
    path.resize(level + 1);
    CachedPage& child = ChildPage(tag, entry, static_cast<int>(level + 1), step);
    path.push_back({child.offset, 0});
    DescendToEdge(tag, false, step);
  }
  return true;
}

bool StepBack(Tag& tag, std::string_view step) {
  auto& path = tag.position().path;
  if (path.empty()) return false;
  std::size_t level = path.size() - 1;
  while (path[level].index == 0 || PathPage(tag, level, step).count() == 0) {
    if (level == 0) return false;
    --level;
  }
  --path[level].index;
  if (level + 1 < path.size()) {
    const format::InteriorEntry& entry = PathPage(tag, level, step).entries[path[level].index];
    path.resize(level + 1);
    CachedPage& child = ChildPage(tag, entry, static_cast<int>(level + 1), step);
    path.push_back({child.offset, 0});
    DescendToEdge(tag, true, step);
  }
  return true;
}

}  // namespace tree

CachedPage& tree::Descend(Tag& tag, const SearchKey& key, std::string_view step) {
  TagPosition& pos = tag.position();
  pos.path.clear();
  CachedPage* page = &tree::RootPage(tag, step);
  for (int depth = 0;; ++depth) {
    if (page->isLeaf()) {
      pos.path.push_back({page->offset, FirstNotBefore(tag, page->keys, key)});
      return *page;
    }
    std::size_t i = FirstNotBefore(tag, page->entries, key);
    if (i == page->entries.size()) i = page->entries.size() - 1;  // every key is less: the last leaf
    pos.path.push_back({page->offset, i});
    const format::InteriorEntry& entry = page->entries[i];
    page = &tree::ChildPage(tag, entry, depth + 1, step);
  }
}

std::uint32_t FindKey(Tag& tag, const SearchKey& key) {
  constexpr std::string_view kStep = "FindKey";
  TagPosition& pos = tag.position();
  pos.atEnd = false;
  pos.needsRefind = false;
  const CachedPage* page = &tree::Descend(tag, key, kStep);
  const std::size_t i = pos.path.back().index;
  const bool pastLast = i == page->keys.size();
  if (key.recordNumber == kAfterEveryRecord &&
      (pastLast || CompareKeys(tag, key.bytes, page->keys.key(i), key.mode) < 0)) {
    if (!tree::StepBack(tag, kStep)) {
      tag.SetAtEnd();
      return 0;
    }
  } else if (pastLast) {
    tag.SetAtEnd();
    return 0;
  }
  StandOnPath(tag, kStep);
  return CompareKeys(tag, key.bytes, pos.key, key.mode) == 0 ? pos.recordNumber : 0;
}

void TagFirstKey(Tag& tag) {
  constexpr std::string_view kStep = "TagFirstKey";
  TagPosition& pos = tag.position();
  pos.atEnd = false;
  pos.needsRefind = false;
  pos.path.clear();
  const CachedPage& root = tree::RootPage(tag, kStep);
  pos.path.push_back({root.offset, 0});
  DescendToEdge(tag, tag.descending(), kStep);
  if (PathPage(tag, pos.path.size() - 1, kStep).keys.empty()) {
    tag.SetAtEnd();
    return;
  }
  StandOnPath(tag, kStep);
}

void TagNextKey(Tag& tag) {
  constexpr std::string_view kStep = "TagNextKey";
  TagPosition& pos = tag.position();
  if (pos.recordNumber == 0) {
    tag.SetAtEnd();
    return;
  }
  if (pos.needsRefind) {
    // The pages were dropped: find the current entry again first.
    const std::string current = pos.key;
    const std::uint32_t record = pos.recordNumber;
    FindKey(tag, SearchKey{current, CompareMode::Exact, record});
    const bool same = !pos.atEnd && pos.key == current && pos.recordNumber == record;
    if (!same) {
      // Landed on the entry after the one that is gone: that is the next one ascending.
      if (!tag.descending()) return;
      if (pos.atEnd) {
        TagFirstKey(tag);  // the greatest key, which now comes first
        return;
      }
      if (!tree::StepBack(tag, kStep)) {
        tag.SetAtEnd();
      } else {
        StandOnPath(tag, kStep);
      }
      return;
    }
  }
  const bool moved = tag.descending() ? tree::StepBack(tag, kStep) : tree::StepForward(tag, kStep);
  if (!moved) {
    tag.SetAtEnd();
    return;
  }
  CheckStepOrder(tag, kStep);
  StandOnPath(tag, kStep);
}

}  // namespace quorvel::engine::cdx
