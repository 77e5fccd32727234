#pragma once
// Placing a tag on a key and stepping through its keys. Called only under the index's
// shared lock or its write lock.

#include <cstdint>
#include <string_view>

#include "engine/cdx/search_key.h"
#include "engine/cdx/tag.h"

namespace quorvel::engine::cdx {

// Places the tag on the first entry not less than the key (see SearchKey's record number for
// equal keys) and answers that entry's record number when its key equals the search key.
std::uint32_t FindKey(Tag& tag, const SearchKey& key);
// The tag's first key in its own order (the greatest for a descending tag), or its end.
void TagFirstKey(Tag& tag);
// The next key in the tag's own order, or its end after the last.
void TagNextKey(Tag& tag);

// Tree walking shared with the tag updates.
namespace tree {

// The tag's root page, its pointer read again from the header when the page is not cached.
CachedPage& RootPage(Tag& tag, std::string_view step);
// Fills the tag's path from the root to the leaf place of the first entry not less than the
// key (past the last entry of the last leaf when every entry is less); the leaf page.
CachedPage& Descend(Tag& tag, const SearchKey& key, std::string_view step);
// The child of an interior entry, checked against the entry and the tree's depth. The entry may
// lie in a cached page: reading the child moves no cached page.
CachedPage& ChildPage(Tag& tag, const format::InteriorEntry& entry, int depth, std::string_view step);
// The same checks for a walk over the whole tag, which leaves the cache as it was: the child
// as the cache holds it or as the file does, decoded into `scratch`. The walk itself makes
// sure that no page comes twice.
const CachedPage& PeekChildPage(Tag& tag, const format::InteriorEntry& entry, int depth, std::string_view step,
                                CachedPage& scratch);
// Moves the tag's path to the next (previous) entry in storage order; false past the end.
bool StepForward(Tag& tag, std::string_view step);
bool StepBack(Tag& tag, std::string_view step);

}  // namespace tree

}  // namespace quorvel::engine::cdx
