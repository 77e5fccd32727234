#pragma once
// The pages an index file uses as the file holds it: every page of the tag directory's tree and
// of each tag's tree, and the two pages of every tag header; pages that no free-page list may
// name. Read from the file, not from the pages in memory, so that it does not matter where in
// a change of the trees it is asked for: until the write lock's release the file holds the
// trees as they were at the lock. A tree that uses a page twice or names a page outside the
// file is damage (9201).

#include <cstdint>
#include <set>
#include <string_view>

namespace quorvel::engine::cdx {

class IndexFile;

std::set<std::uint32_t> LivePages(IndexFile& index, std::string_view step);

}  // namespace quorvel::engine::cdx
