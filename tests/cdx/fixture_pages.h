#pragma once
// Reading the independent CDX fixtures page by page with the codecs alone: every tag header
// and every leaf page reachable from a tag's root.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/format/cdx_page.h"
#include "engine/format/cdx_tag_header.h"

namespace quorvel::testing {

struct FixtureLeaf {
  std::uint32_t offset = 0;
  engine::format::CdxPageBytes bytes{};
  std::size_t keyLength = 0;
  std::uint8_t padByte = 0x20;
};

struct FixtureTag {
  std::string name;
  std::uint32_t headerOffset = 0;
  engine::format::CdxTagHeader header;
};

class FixtureIndexBytes {
 public:
  explicit FixtureIndexBytes(std::string bytes) : bytes_(std::move(bytes)) {}
  std::size_t size() const { return bytes_.size(); }
  engine::format::CdxPageBytes Page(std::uint32_t offset) const;
  engine::format::CdxTagHeader Header(std::uint32_t offset) const;
  // The directory's entries, as name and header offset.
  std::vector<FixtureTag> Tags() const;
  // Every leaf of the tag whose header lies at that offset, left to right.
  std::vector<FixtureLeaf> Leaves(std::uint32_t headerOffset, std::uint8_t padByte) const;

 private:
  std::string bytes_;
};

// Pad byte of the independent fixtures' tags: all their keys are character keys.
inline constexpr std::uint8_t kBlank = 0x20;

}  // namespace quorvel::testing
