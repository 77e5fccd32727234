/*
 * Adds or removes one tag entry: the key is cut or padded to the tag's key length, the path is
 * placed by FindKey or tree::Descend, and tree::InsertAt or tree::RemoveAt changes the pages along
 * it.
 */
#include "engine/cdx/tag_update.h"

#include "engine/cdx/index_file.h"
#include "engine/cdx/tag_search.h"
#include "engine/cdx/tree_pages.h"

namespace quorvel::engine::cdx {

namespace {

// With key length 4, "abcdef" becomes "abcd" and "ab" gets two pad bytes.
std::string FullKey(const Tag& tag, const std::string& key) {
  std::string full = key.substr(0, tag.keyLength());
  full.resize(tag.keyLength(), static_cast<char>(tag.padByte()));
  return full;
}

// Whether the tag's path stands on an entry with that key, and that record number unless
// any record counts.
bool StandsOnEntry(Tag& tag, std::string_view key, std::uint32_t recordNumber, bool anyRecord) {
  const TagPosition& pos = tag.position();
  if (pos.path.empty()) return false;
  CachedPage& leaf = tag.index().Page(tag, pos.path.back().page, "InsertKey");
  const std::size_t i = pos.path.back().index;
  if (i >= leaf.keys.size()) return false;
  return leaf.keys.key(i) == key && (anyRecord || leaf.keys.recordNumber(i) == recordNumber);
}

}  // namespace

bool DeleteKey(Tag& tag, const std::string& key, std::uint32_t recordNumber) {
  const std::string full = FullKey(tag, key);
  FindKey(tag, SearchKey{full, CompareMode::Exact, recordNumber});
  TagPosition& pos = tag.position();
  // FindKey may land on a following entry, so the key and record number are both checked.
  if (pos.atEnd || pos.recordNumber != recordNumber || pos.key != full) return false;
  tree::RemoveAt(tag, pos.path);
  pos.key.clear();
  pos.recordNumber = 0;
  pos.path.clear();
  return true;
}

bool InsertKey(Tag& tag, const std::string& key, std::uint32_t recordNumber) {
  const std::string full = FullKey(tag, key);
  // A unique tag searches with kAnyRecord, landing on the key's first entry, so any entry of that
  // key counts as present.
  tree::Descend(tag, SearchKey{full, CompareMode::Exact, tag.unique() ? kAnyRecord : recordNumber}, "InsertKey");
  TagPosition& pos = tag.position();
  if (StandsOnEntry(tag, full, recordNumber, tag.unique())) return false;
  tree::InsertAt(tag, pos.path, full, recordNumber);
  FindKey(tag, SearchKey{full, CompareMode::Exact, recordNumber});
  return true;
}

}  // namespace quorvel::engine::cdx
