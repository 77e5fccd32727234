#include "engine/cdx/tag.h"

#include <array>

namespace quorvel::engine::cdx {

namespace {
constexpr std::size_t kPagesKeptPerTag = 8;
}

Tag::Tag(IndexFile& index, std::string name, std::uint32_t headerOffset, format::CdxTagHeader header, KeyType keyType)
    : index_(index), name_(std::move(name)), headerOffset_(headerOffset), header_(std::move(header)), keyType_(keyType) {}

void Tag::DropCache() {
  cache_.Clear();
  leafDepth_ = -1;
  freshLeafBound_ = {};
}

void Tag::TrimCache() {
  // Every unlock trims every tag: a cache within its size keeps all its pages anyway.
  if (cache_.size() <= kPagesKeptPerTag) return;
  // A path is at most as deep as a tree may be (32 levels); a deeper one pins nothing more.
  std::array<std::uint32_t, 33> pinned{};
  std::size_t n = 0;
  for (const PathStep& step : position_.path) {
    if (n == pinned.size()) break;
    pinned[n++] = step.page;
  }
  cache_.Trim(kPagesKeptPerTag, std::span<const std::uint32_t>(pinned.data(), n));
}

void Tag::SetAtEnd() {
  position_.key.clear();
  position_.recordNumber = 0;
  position_.atEnd = true;
  position_.path.clear();
}

}  // namespace quorvel::engine::cdx
