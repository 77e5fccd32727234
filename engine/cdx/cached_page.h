#pragma once
// One page of a tag as the engine holds it in memory: a leaf expanded into full-length keys
// (kept at the tag's key length also while the page is interior, so that a page that turns
// into a leaf has them ready), or an interior page's entries.

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/format/cdx_page.h"

namespace quorvel::engine::cdx {

struct CachedPage {
  std::uint32_t offset = 0;
  format::CdxPageHeader header;
  format::LeafLayout layout;                   // leaves: the widths as read or last written
  format::LeafKeys keys;                       // leaves
  std::vector<format::InteriorEntry> entries;  // interior pages
  bool changed = false;                        // to be written at the write lock's release

  bool isLeaf() const { return header.isLeaf(); }
  bool isRoot() const { return header.isRoot(); }
  std::size_t count() const { return isLeaf() ? keys.size() : entries.size(); }
  bool empty() const { return count() == 0; }
  // The last (greatest) key and record number the page holds; the page must not be empty.
  std::string_view lastKey() const { return isLeaf() ? keys.lastKey() : std::string_view(entries.back().key); }
  std::uint32_t lastRecordNumber() const {
    return isLeaf() ? keys.lastRecordNumber() : entries.back().recordNumber;
  }
};

}  // namespace quorvel::engine::cdx
