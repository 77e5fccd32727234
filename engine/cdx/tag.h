#pragma once
// One tag of an open CDX index: its header and attributes, its position and its page cache.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/cdx/page_cache.h"
#include "engine/cdx/search_key.h"
#include "engine/format/cdx_tag_header.h"

namespace quorvel::engine::cdx {

class IndexFile;

// One level of a tag's path: a page and the entry of it that the path goes through.
struct PathStep {
  std::uint32_t page = 0;
  std::size_t index = 0;
};

// What this process knows of how few leaves a fresh build of the tag's entries would take. A
// leaf page has 488 bytes (512 less its header) for key information and stored keys; an entry
// takes there at least the key-information width its own record number needs in a new leaf,
// and at least the bytes of its key that it cannot repeat from the entry before it in storage
// order (the first key of a leaf repeats nothing). So those bytes, summed over every entry and
// divided by 488, bound the leaves of any build from below. The sum is found by one walk of the
// tag and then kept by every insert and removal (fresh_bound.h); the leaves that walk counted
// for a fresh build, less two for each removal since, bound them too. Unknown until a walk;
// forgotten with the cache.
struct FreshLeafBound {
  static constexpr std::size_t kLeafRoom = 512 - 24;
  bool known = false;
  std::size_t leaves = 0;    // a fresh build's, as the last walk counted them
  std::size_t removals = 0;  // since that walk
  std::size_t bytes = 0;     // summed over the entries as above
  // The bound the bytes give, which moves only as much as the entries do.
  std::size_t byBytes() const { return known ? (bytes + kLeafRoom - 1) / kLeafRoom : 0; }
  std::size_t lowest() const {
    if (!known) return 0;
    const std::size_t byLeaves = leaves > 2 * removals ? leaves - 2 * removals : 0;
    return byLeaves > byBytes() ? byLeaves : byBytes();
  }
};

// Where a tag stands.
struct TagPosition {
  std::string key;                 // full key length; empty when the tag stands nowhere
  std::uint32_t recordNumber = 0;  // 0: the tag stands nowhere
  bool atEnd = false;
  bool needsRefind = false;
  std::vector<PathStep> path;  // root first; the last step is the leaf and the key's place in it
};

class Tag {
 public:
  Tag(IndexFile& index, std::string name, std::uint32_t headerOffset, format::CdxTagHeader header, KeyType keyType);
  Tag(const Tag&) = delete;
  Tag& operator=(const Tag&) = delete;

  IndexFile& index() const { return index_; }
  const std::string& name() const { return name_; }
  std::uint32_t headerOffset() const { return headerOffset_; }
  KeyType keyType() const { return keyType_; }
  std::size_t keyLength() const { return header_.keyLength; }
  std::uint8_t padByte() const { return PadByteFor(keyType_); }
  bool descending() const { return header_.descending(); }
  bool unique() const { return header_.unique(); }
  bool custom() const { return header_.custom(); }
  bool caseInsensitive() const { return header_.caseInsensitive(); }
  bool directory() const { return header_.directory(); }

  const format::CdxTagHeader& header() const { return header_; }
  format::CdxTagHeader& header() { return header_; }
  bool headerChanged() const { return headerChanged_; }
  void SetHeaderChanged(bool changed) { headerChanged_ = changed; }

  TagPosition& position() { return position_; }
  const TagPosition& position() const { return position_; }
  const std::string& currentKey() const { return position_.key; }
  std::uint32_t recordNumber() const { return position_.recordNumber; }
  bool atEnd() const { return position_.atEnd; }
  bool needsRefind() const { return position_.needsRefind; }

  PageCache& cache() { return cache_; }
  // The depth at which this tag's leaves lie, once a search has reached one (root = 0).
  int leafDepth() const { return leafDepth_; }
  void SetLeafDepth(int depth) { leafDepth_ = depth; }
  FreshLeafBound& freshLeafBound() { return freshLeafBound_; }

  // Drops every cached page (after another program changed the index).
  void DropCache();
  // Keeps the 8 most recently used pages and those of the current path.
  void TrimCache();

  // Stands nowhere: at the end, record number 0.
  void SetAtEnd();

 private:
  IndexFile& index_;
  std::string name_;
  std::uint32_t headerOffset_;
  format::CdxTagHeader header_;
  KeyType keyType_;
  bool headerChanged_ = false;
  TagPosition position_;
  PageCache cache_;
  std::vector<std::uint32_t> pinned_;  // the current path's pages while the cache is trimmed
  int leafDepth_ = -1;
  FreshLeafBound freshLeafBound_;
};

}  // namespace quorvel::engine::cdx
