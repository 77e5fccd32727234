#pragma once
// The bytes by which a tag keeps its lower bound on the leaves of a fresh build (FreshLeafBound):
// each entry counts the key-information width its own record number needs in a new leaf, and
// the bytes of its key that the format's compression cannot take from the key before it in
// storage order. An insert or a removal changes the count of that entry and of the one after
// it, and nothing else; balancing, splits and merges move entries without changing their order
// and leave it as it is.

#include <cstdint>
#include <string_view>

#include "engine/cdx/tag.h"
#include "engine/format/leaf_keys.h"

namespace quorvel::engine::cdx {

// An entry's bytes, its key after `previous` (empty: the entry comes first).
std::size_t EntryBoundBytes(const Tag& tag, std::string_view previous, std::string_view key, std::uint32_t recordNumber);
// The bytes of a leaf's entries, its first key after `previous`.
std::size_t LeafBoundBytes(const Tag& tag, std::string_view previous, const format::LeafKeys& keys);

// The entry (key, recordNumber) comes between `previous` and `next`, or leaves from between them
// (empty: no entry on that side). The bound follows when it is known.
void CountInsert(Tag& tag, std::string_view previous, std::string_view key, std::uint32_t recordNumber,
                 std::string_view next);
void CountRemoval(Tag& tag, std::string_view previous, std::string_view key, std::uint32_t recordNumber,
                  std::string_view next);

}  // namespace quorvel::engine::cdx
