/*
 * Finds every page that the index file's trees and tag headers use, reading from the file rather
 * than from memory. LivePages reads the directory header at offset 0 and walks the directory's
 * tree, whose leaf record numbers are the tags' header offsets. It then reads each of those
 * headers and walks that tag's tree. LiveWalk claims every header page and tree page into one set.
 * A page claimed twice, an offset that names no page, a page past the file's end or a page that
 * fails to decode ends the process as damage.
 */
#include "engine/cdx/live_pages.h"

#include <string>
#include <vector>

#include "engine/cdx/index_faults.h"
#include "engine/cdx/index_file.h"

namespace quorvel::engine::cdx {

namespace {

using format::CdxPageBytes;
using format::kCdxPageSize;

class LiveWalk {
 public:
  LiveWalk(IndexFile& index, std::string_view step) : index_(index), step_(step) {}

  void Header(std::uint32_t offset) {
    Claim(offset, "a tag header");
    // A tag header spans its own page and the next one, so both are claimed.
    Claim(offset + static_cast<std::uint32_t>(kCdxPageSize), "a tag header");
  }

  // Claims every page of the tree below `root`, as the file holds it. With `leafRecords`, the
  // record numbers of the leaves are collected (the directory's tree: the tags' header
  // offsets).
  void Tree(std::uint32_t root, std::size_t keyLength, std::uint8_t pad, std::vector<std::uint32_t>* leafRecords) {
    // Walks depth-first with an explicit stack. Each page is claimed before it is read, so a child
    // that names an ancestor shows up as a page used twice instead of looping forever.
    std::vector<std::uint32_t> pending{root};
    while (!pending.empty()) {
      const std::uint32_t offset = pending.back();
      pending.pop_back();
      if (!format::IsPageOffset(offset)) index_.Damaged(step_, "a tree names no page (" + std::to_string(offset) + ")");
      Claim(offset, "a tree page");
      CdxPageBytes bytes{};
      const platform::IoResult r = index_.file().file().Read(offset, bytes);
      // Zero bytes with no OS error means the offset lies at or past the end of the file. That is
      // damage, not a read failure.
      if (r.bytes == 0 && r.osError == 0) {
        index_.Damaged(step_, "a tree page lies beyond the end of the file (" + std::to_string(offset) + ")");
      }
      if (r.bytes != bytes.size()) {
        index_.raiser().Unrecoverable(kFaultPageRead, "Read of index page failed in " + index_.file().name());
      }
      if (format::DecodeCdxPageHeader(bytes).isLeaf()) {
        // The leaves of the tags' trees are only claimed, never decoded.
        if (leafRecords == nullptr) continue;
        auto leaf = format::DecodeLeafPage(bytes, keyLength, pad);
        if (!leaf) index_.Damaged(step_, leaf.damage.description + " (page " + std::to_string(offset) + ")");
        const format::LeafKeys& keys = leaf.value->keys;
        for (std::size_t i = 0; i < keys.size(); ++i) leafRecords->push_back(keys.recordNumber(i));
        continue;
      }
      auto interior = format::DecodeInteriorPage(bytes, keyLength);
      if (!interior) index_.Damaged(step_, interior.damage.description + " (page " + std::to_string(offset) + ")");
      for (const auto& e : interior.value->entries) pending.push_back(e.child);
    }
  }

  // Moves the set out, so the walk holds nothing afterwards.
  std::set<std::uint32_t> Take() { return std::move(live_); }

 private:
  void Claim(std::uint32_t offset, const char* what) {
    if (!live_.insert(offset).second) {
      index_.Damaged(step_, std::string(what) + " uses page " + std::to_string(offset) + ", which is used already");
    }
  }

  IndexFile& index_;
  std::string_view step_;
  std::set<std::uint32_t> live_;
};

}  // namespace

std::set<std::uint32_t> LivePages(IndexFile& index, std::string_view step) {
  LiveWalk walk(index, step);
  const auto header = [&](std::uint32_t offset) {
    std::string damage;
    auto read = index.ReadTagHeader(offset, &damage);
    if (!read) index.Damaged(step, damage);
    walk.Header(offset);
    return std::move(*read);
  };
  const format::CdxTagHeader directory = header(0);
  std::vector<std::uint32_t> tags;
  // The pad byte matters only where leaves are decoded, and that happens only for the directory
  // here.
  walk.Tree(directory.root, directory.keyLength, ' ', &tags);
  for (const std::uint32_t offset : tags) {
    const format::CdxTagHeader tag = header(offset);
    walk.Tree(tag.root, tag.keyLength, 0, nullptr);
  }
  return walk.Take();
}

}  // namespace quorvel::engine::cdx
