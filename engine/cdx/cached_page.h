#pragma once
// One page of a tag as the engine holds it in memory: a leaf expanded into full-length keys,
// or an interior page's entries.

#include <cstdint>
#include <vector>

#include "engine/format/cdx_page.h"

namespace quorvel::engine::cdx {

struct CachedPage {
  std::uint32_t offset = 0;
  format::CdxPageHeader header;
  format::LeafLayout layout;                   // leaves: the widths as read or last written
  std::vector<format::KeyEntry> keys;          // leaves
  std::vector<format::InteriorEntry> entries;  // interior pages
  bool changed = false;                        // to be written at the write lock's release

  bool isLeaf() const { return header.isLeaf(); }
  bool isRoot() const { return header.isRoot(); }
  std::size_t count() const { return isLeaf() ? keys.size() : entries.size(); }
  bool empty() const { return count() == 0; }
  // The last (greatest) key and record number the page holds; the page must not be empty.
  const std::string& lastKey() const { return isLeaf() ? keys.back().key : entries.back().key; }
  std::uint32_t lastRecordNumber() const {
    return isLeaf() ? keys.back().recordNumber : entries.back().recordNumber;
  }
};

}  // namespace quorvel::engine::cdx
