#include "engine/cdx/tag.h"

#include "engine/cdx/index_file.h"


namespace quorvel::engine::cdx {

namespace {
constexpr std::size_t kPagesKeptPerTag = 8;
}

Tag::Tag(IndexFile& index, std::string name, std::uint32_t headerOffset, format::CdxTagHeader header, KeyType keyType)
    : index_(index),
      name_(std::move(name)),
      headerOffset_(headerOffset),
      header_(std::move(header)),
      keyType_(keyType),
      cache_(index.spares()) {}

void Tag::DropCache() {
  cache_.Clear();
  leafDepth_ = -1;
  freshLeafBound_ = {};
}

void Tag::TrimCache() {
  // Every unlock trims every tag: a cache within its size keeps all its pages anyway.
  if (cache_.size() <= kPagesKeptPerTag) return;
  // Every page of the current path stays, however deep the tree; the list's room is kept.
  pinned_.clear();
  for (const PathStep& step : position_.path) pinned_.push_back(step.page);
  cache_.Trim(kPagesKeptPerTag, pinned_);
}

void Tag::SetAtEnd() {
  position_.key.clear();
  position_.recordNumber = 0;
  position_.atEnd = true;
  position_.path.clear();
}

}  // namespace quorvel::engine::cdx
