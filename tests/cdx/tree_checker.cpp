/*
 * Checks a CDX file from its bytes alone, decoding pages with the format codecs and not with the
 * engine. CheckTree walks one tag's tree depth-first from its root through a Walker, which records
 * every page visited, the leaf entries in storage order and each problem as text. It then checks
 * the sibling links level by level and the order of all entries. CheckIndexFile runs CheckTree
 * over the directory tree and every tag, pools their pages so that none is shared by two trees,
 * and tests the free-page list against that pool.
 */
#include "tests/cdx/tree_checker.h"

#include <functional>
#include <map>
#include <tuple>

namespace quorvel::testing {

using namespace engine::format;

namespace {

// levels lists the pages of each depth in visiting order. Children are visited in entry order, so
// that order runs left to right, which CheckSiblings relies on.
struct Walker {
  const FixtureIndexBytes& file;
  std::size_t keyLength;
  std::uint8_t pad;
  TreeCheck& out;
  std::map<int, std::vector<std::uint32_t>> levels;
  std::map<std::uint32_t, CdxPageHeader> headers;
  int leafDepth = -1;

  void Problem(const std::string& what, std::uint32_t page) {
    out.problems.push_back(what + " (page " + std::to_string(page) + ")");
  }

  // The last key and record number of the subtree.
  std::pair<std::string, std::uint32_t> Visit(std::uint32_t offset, int depth) {
    // An offset must lie on a page boundary, and the whole page must fit inside the file.
    if (!IsPageOffset(offset) || offset + kCdxPageSize > file.size()) {
      Problem("page offset outside the file", offset);
      return {};
    }
    // A page reached a second time is reported and not entered again, so a loop in the tree ends
    // the walk.
    if (!out.pages.insert(offset).second) {
      Problem("page used twice", offset);
      return {};
    }
    const CdxPageBytes bytes = file.Page(offset);
    const CdxPageHeader h = DecodeCdxPageHeader(bytes);
    headers[offset] = h;
    levels[depth].push_back(offset);
    // The root bit must be set on the page at depth 0 and on no other page.
    if (h.isRoot() != (depth == 0)) Problem("root bit wrong", offset);
    if (h.isLeaf()) {
      // The first leaf met fixes the depth that every other leaf must share.
      if (leafDepth < 0) leafDepth = depth;
      if (leafDepth != depth) Problem("leaves at different depths", offset);
      auto leaf = DecodeLeafPage(bytes, keyLength, pad);
      if (!leaf) {
        Problem(leaf.damage.description, offset);
        return {};
      }
      const auto entries = leaf.value->keys.Entries();
      // Only the root may be a leaf without entries.
      if (entries.empty() && depth != 0) Problem("empty leaf below the root", offset);
      // The free-byte count agrees with what the entries take.
      const std::size_t used = LeafBytesNeeded(leaf.value->keys, leaf.value->layout);
      // Bytes 12 and 13, little-endian, must equal the page size minus the bytes the decoded
      // entries need.
      if (static_cast<std::size_t>(bytes[12] | (bytes[13] << 8)) != kCdxPageSize - used) Problem("free bytes wrong", offset);
      out.entries.insert(out.entries.end(), entries.begin(), entries.end());
      if (entries.empty()) return {};
      return {entries.back().key, entries.back().recordNumber};
    }
    auto interior = DecodeInteriorPage(bytes, keyLength);
    if (!interior) {
      Problem(interior.damage.description, offset);
      return {};
    }
    // An interior page deeper than 20 levels is reported and its children are not visited.
    if (depth > 20) {
      Problem("tree too deep", offset);
      return {};
    }
    std::pair<std::string, std::uint32_t> last;
    for (const InteriorEntry& e : interior.value->entries) {
      last = Visit(e.child, depth + 1);
      // Each interior entry must equal the last key and record number of its child's subtree; a
      // child that failed to decode returns an empty pair and is reported here as well.
      if (last.first != e.key || last.second != e.recordNumber) Problem("interior entry differs from its child", offset);
    }
    return last;
  }

  void CheckSiblings() {
    for (const auto& [depth, pages] : levels) {
      for (std::size_t i = 0; i < pages.size(); ++i) {
        const CdxPageHeader& h = headers[pages[i]];
        // The first and last page of a level must link outward to kCdxNoPage.
        const std::uint32_t left = i == 0 ? kCdxNoPage : pages[i - 1];
        const std::uint32_t right = i + 1 == pages.size() ? kCdxNoPage : pages[i + 1];
        if (h.left != left || h.right != right) Problem("sibling links wrong", pages[i]);
      }
    }
  }
};

}  // namespace

TreeCheck CheckTree(const FixtureIndexBytes& file, std::uint32_t headerOffset, std::uint8_t padByte) {
  TreeCheck check;
  const CdxTagHeader header = file.Header(headerOffset);
  Walker walker{file, header.keyLength, padByte, check, {}, {}, -1};
  walker.Visit(header.root, 0);
  walker.CheckSiblings();
  for (std::size_t i = 1; i < check.entries.size(); ++i) {
    const auto& a = check.entries[i - 1];
    const auto& b = check.entries[i];
    // Each entry must be strictly greater than the one before, by key then record number, so an
    // equal pair is reported too.
    if (std::tie(a.key, a.recordNumber) >= std::tie(b.key, b.recordNumber)) {
      check.problems.push_back("entries out of order at " + std::to_string(i) + " (" + std::to_string(b.recordNumber) + ")");
    }
  }
  return check;
}

std::vector<std::uint32_t> FreeList(const FixtureIndexBytes& file, std::vector<std::string>& problems) {
  std::vector<std::uint32_t> list;
  std::set<std::uint32_t> seen;
  const CdxTagHeader directory = file.Header(0);
  // The head comes from the directory header at offset 0; a link of 0 or kCdxNoPage ends the list.
  std::uint32_t page = directory.freeHead;
  while (page != 0 && page != kCdxNoPage) {
    if (!IsPageOffset(page) || page + kCdxPageSize > file.size()) {
      problems.push_back("free list leaves the file at " + std::to_string(page));
      break;
    }
    // A page seen before stops the walk, so a list that runs in a circle ends after one round.
    if (!seen.insert(page).second) {
      problems.push_back("free list holds page " + std::to_string(page) + " twice");
      break;
    }
    list.push_back(page);
    page = DecodeFreePageNext(file.Page(page));
  }
  return list;
}

std::vector<std::string> CheckIndexFile(const FixtureIndexBytes& file) {
  std::vector<std::string> problems;
  std::set<std::uint32_t> inUse;
  auto add = [&](const std::string& name, const TreeCheck& check) {
    for (const auto& p : check.problems) problems.push_back(name + ": " + p);
    for (std::uint32_t page : check.pages) {
      if (!inUse.insert(page).second) problems.push_back(name + ": page " + std::to_string(page) + " shared with another tag");
    }
  };
  // Offsets 0 and 512 hold the directory header, just as each tag header takes its own offset and
  // the next 512 bytes; none of these may be on the free list.
  inUse.insert(0);
  inUse.insert(512);
  // Every tree is checked with a space (0x20) as the pad byte.
  add("directory", CheckTree(file, 0, 0x20));
  for (const FixtureTag& tag : file.Tags()) {
    inUse.insert(tag.headerOffset);
    inUse.insert(tag.headerOffset + 512);
    add(tag.name, CheckTree(file, tag.headerOffset, 0x20));
  }
  // A free page that is also a header or a tree page is reported.
  for (std::uint32_t page : FreeList(file, problems)) {
    if (inUse.count(page) != 0) problems.push_back("free list holds page " + std::to_string(page) + ", which is in use");
  }
  return problems;
}

}  // namespace quorvel::testing
