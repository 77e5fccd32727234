#pragma once
// Keeps a tag's tree within two levels of the depth a fresh build of its entries would have.
// A fresh build fills its leaves left to right as full as a new leaf page holds (the greedy
// count is the fewest leaves any tree of those entries can have) and its interior levels as
// full as their capacity allows. The tree grows a level only while that stays within the
// bound; otherwise, and when removals left it too deep, the tag is repacked in place: its
// pages reused for a build of its entries (the root keeping its offset) at most one level
// deeper than a fresh one, the rest freed.

#include <cstddef>

#include "engine/cdx/tag.h"

namespace quorvel::engine::cdx::tree {

// Levels (the leaves included) of a fresh build over that many leaves.
std::size_t FreshDepth(std::size_t leaves, std::size_t interiorCapacity);

// Whether the tag may be `depth` levels deep: within two levels of a fresh build. Walks the
// tag's entries only when the bound the tag keeps does not already tell.
bool DepthAllowed(Tag& tag, std::size_t depth);

// After a removal, with the tree `depth` levels deep: when the bound the tag keeps no longer
// shows it within two levels of a fresh build, its entries are walked, and a tree deeper than
// a fresh build is built afresh.
void KeepDepthAfterRemoval(Tag& tag, std::size_t depth);

// Builds the tag's tree afresh from its entries, in its own pages: leaves as a fresh build
// makes them, the level above them half full, the levels above that full.
void RepackTag(Tag& tag);

}  // namespace quorvel::engine::cdx::tree
