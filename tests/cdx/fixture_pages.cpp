/*
 * Reads a CDX file held in memory through the format codecs alone, and throws std::runtime_error
 * on any read past the end or any decode failure. Page and Header copy a fixed-size run of bytes
 * at an offset. Leaves goes from a tag header's root down to the leftmost leaf and then follows
 * the right-sibling links. Tags reads the directory tag at offset 0 through Leaves, trims each
 * name and decodes the header at the offset its record number gives.
 */
#include "tests/cdx/fixture_pages.h"

#include <stdexcept>

namespace quorvel::testing {

using namespace engine::format;

CdxPageBytes FixtureIndexBytes::Page(std::uint32_t offset) const {
  // A page that reaches even partly past the end throws instead of being read short.
  if (offset + kCdxPageSize > bytes_.size()) throw std::runtime_error("page beyond the file");
  CdxPageBytes page{};
  for (std::size_t i = 0; i < kCdxPageSize; ++i) page[i] = static_cast<std::uint8_t>(bytes_[offset + i]);
  return page;
}

CdxTagHeader FixtureIndexBytes::Header(std::uint32_t offset) const {
  if (offset + kCdxTagHeaderSize > bytes_.size()) throw std::runtime_error("header beyond the file");
  CdxTagHeaderBytes raw{};
  for (std::size_t i = 0; i < kCdxTagHeaderSize; ++i) raw[i] = static_cast<std::uint8_t>(bytes_[offset + i]);
  auto decoded = DecodeCdxTagHeader(raw);
  if (!decoded) throw std::runtime_error(decoded.damage.description);
  return *decoded.value;
}

std::vector<FixtureLeaf> FixtureIndexBytes::Leaves(std::uint32_t headerOffset, std::uint8_t padByte) const {
  const CdxTagHeader h = Header(headerOffset);
  std::uint32_t page = h.root;
  // Down the leftmost path, then along the right siblings.
  for (int depth = 0; depth < 16; ++depth) {
    const CdxPageBytes bytes = Page(page);
    if (DecodeCdxPageHeader(bytes).isLeaf()) break;
    auto interior = DecodeInteriorPage(bytes, h.keyLength);
    if (!interior) throw std::runtime_error(interior.damage.description);
    // The first entry's child leads down the leftmost path, toward the smallest keys.
    page = interior.value->entries.front().child;
  }
  std::vector<FixtureLeaf> leaves;
  // The cap of 10000 leaves ends a sibling chain that loops back on itself; kCdxNoPage ends a
  // sound chain.
  while (page != kCdxNoPage && leaves.size() < 10000) {
    FixtureLeaf leaf{page, Page(page), h.keyLength, padByte};
    // The right link is taken from this leaf's header before the leaf is stored, so the loop walks
    // left to right.
    page = DecodeCdxPageHeader(leaf.bytes).right;
    leaves.push_back(leaf);
  }
  return leaves;
}

std::vector<FixtureTag> FixtureIndexBytes::Tags() const {
  std::vector<FixtureTag> tags;
  // The directory is a tag in its own right, with its header at offset 0 and blank padding; its
  // keys are tag names and its record numbers are header offsets.
  for (const FixtureLeaf& leaf : Leaves(0, 0x20)) {
    auto decoded = DecodeLeafPage(leaf.bytes, leaf.keyLength, 0x20);
    if (!decoded) throw std::runtime_error(decoded.damage.description);
    for (const KeyEntry& e : decoded.value->keys.Entries()) {
      std::string name = e.key;
      while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
      tags.push_back({name, e.recordNumber, Header(e.recordNumber)});
    }
  }
  return tags;
}

}  // namespace quorvel::testing
