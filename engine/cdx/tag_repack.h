#pragma once
// Keeps a tag's tree within two levels of the depth a fresh build of its entries would have.
// A fresh build fills its leaves left to right as full as a new leaf page holds (the greedy
// count is the fewest leaves any tree of those entries can have) and its interior levels as
// full as their capacity allows. The tag keeps a lower bound on those leaves as its entries
// change (FreshLeafBound), so the bound costs no walk of the tag once it is known. The tree
// grows a level only while that stays within the bound; otherwise, and when removals left it
// too deep, the levels above some height are built afresh over the pages there (few pages,
// near the top), or, when no such rebuild brings the tree within the bound, the tag is
// repacked in place: its pages reused for a build of its entries (the root keeping its
// offset) at most one level deeper than a fresh one, the rest freed.

#include <cstddef>

#include "engine/cdx/tag.h"

namespace quorvel::engine::cdx::tree {

// Levels (the leaves included) of a fresh build over that many leaves.
std::size_t FreshDepth(std::size_t leaves, std::size_t interiorCapacity);

// The most levels the tag may have: two more than a fresh build over the fewest leaves its
// bound shows. When the bound is not known yet and `depth` exceeds what an unknown bound
// allows, the tag's entries are walked once to know it.
std::size_t MostLevels(Tag& tag, std::size_t depth);
// The most levels the tag may grow to: as many, from a bound a little below the one its bytes
// give, so that entries coming and going seldom take the bound below a depth once grown to.
std::size_t MostLevelsToGrow(Tag& tag, std::size_t depth);

// After a removal, with the tree `depth` levels deep: a tree deeper than the bound allows is
// brought within it.
void KeepDepthAfterRemoval(Tag& tag, std::size_t depth);

// Brings a tree that is, or is about to grow, deeper than `mostLevels` within that many levels:
// RebuildTop when it can, else RepackTag.
void KeepWithin(Tag& tag, std::size_t mostLevels);

// How RebuildTop chooses the height over which it builds: the highest whose pages fill at most
// three quarters of what the levels above it hold (kWithRoom); failing that, the highest whose
// pages they hold at all (kAny); or the lowest whose pages they hold, as far down as few pages
// go, so that the room of a level grown is spread over as many levels as that allows (kSpread).
enum class TopChoice { kWithRoom, kAny, kSpread };

// Builds the levels above some height afresh over the pages at that height, which stay as they
// are: each level with about the same share of the room, the root at `mostLevels` - 1 high and
// keeping its offset. Only heights with few pages above them are considered. False, with
// nothing changed, when no height serves.
bool RebuildTop(Tag& tag, std::size_t mostLevels, TopChoice choice);

// Builds the tag's tree afresh from its entries, in its own pages: leaves as a fresh build
// makes them, the level above them half full, the levels above that full.
void RepackTag(Tag& tag);

}  // namespace quorvel::engine::cdx::tree
