#include "engine/cdx/tag_update.h"

#include "engine/cdx/index_file.h"
#include "engine/cdx/tag_search.h"
#include "engine/cdx/tree_pages.h"

namespace quorvel::engine::cdx {

namespace {

std::string FullKey(const Tag& tag, const std::string& key) {
  std::string full = key.substr(0, tag.keyLength());
  full.resize(tag.keyLength(), static_cast<char>(tag.padByte()));
  return full;
}

// The entry the tag's path stands on, or null past the last one.
const format::KeyEntry* EntryAtPlace(Tag& tag) {
  const TagPosition& pos = tag.position();
  if (pos.path.empty()) return nullptr;
  CachedPage& leaf = tag.index().Page(tag, pos.path.back().page, "InsertKey");
  return pos.path.back().index < leaf.keys.size() ? &leaf.keys[pos.path.back().index] : nullptr;
}

}  // namespace

bool DeleteKey(Tag& tag, const std::string& key, std::uint32_t recordNumber) {
  const std::string full = FullKey(tag, key);
  FindKey(tag, SearchKey{full, CompareMode::Exact, recordNumber});
  TagPosition& pos = tag.position();
  if (pos.atEnd || pos.recordNumber != recordNumber || pos.key != full) return false;
  tree::RemoveAt(tag, pos.path);
  pos.key.clear();
  pos.recordNumber = 0;
  pos.path.clear();
  return true;
}

bool InsertKey(Tag& tag, const std::string& key, std::uint32_t recordNumber) {
  const std::string full = FullKey(tag, key);
  tree::Descend(tag, SearchKey{full, CompareMode::Exact, tag.unique() ? kAnyRecord : recordNumber}, "InsertKey");
  TagPosition& pos = tag.position();
  if (const format::KeyEntry* there = EntryAtPlace(tag)) {
    if (there->key == full && (tag.unique() || there->recordNumber == recordNumber)) return false;
  }
  tree::InsertAt(tag, pos.path, format::KeyEntry{full, recordNumber});
  FindKey(tag, SearchKey{full, CompareMode::Exact, recordNumber});
  return true;
}

}  // namespace quorvel::engine::cdx
