#pragma once
// The page mechanics of tag updates: a leaf entry inserted or removed along a path from the
// root, pages split, merged and balanced, interior entries kept equal to their child's last
// key and record number, sibling links kept on every level.

#include <vector>

#include "engine/cdx/tag.h"

namespace quorvel::engine::cdx::tree {

// Inserts the key (at the tag's key length) and its record number into the leaf at the end of
// the path, at the path's place.
void InsertAt(Tag& tag, std::vector<PathStep> path, std::string_view key, std::uint32_t recordNumber);
// Removes the entry at the path's place from its leaf.
void RemoveAt(Tag& tag, std::vector<PathStep> path);

}  // namespace quorvel::engine::cdx::tree
