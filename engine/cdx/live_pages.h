#pragma once
// The pages an index file uses now: every page of the tag directory's tree and of each tag's
// tree, as the trees stand in memory under the write lock (changed pages as changed, the rest
// as in the file), and the two pages of every tag header. A page that no free-page list may
// name. A tree that uses a page twice or names a page outside the file is damage (9201).

#include <cstdint>
#include <set>
#include <string_view>

namespace quorvel::engine::cdx {

class IndexFile;

std::set<std::uint32_t> LivePages(IndexFile& index, std::string_view step);

}  // namespace quorvel::engine::cdx
