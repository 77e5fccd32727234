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

// A full-length key and the pad bytes that end it (as a leaf counts them); an empty key is no
// key at all.
struct BoundKey {
  std::string_view key;
  std::size_t trailing = 0;
};
// The key with its pad bytes counted.
BoundKey BoundKeyOf(const Tag& tag, std::string_view key);
// Key i of a leaf, with the count the leaf keeps.
inline BoundKey BoundKeyAt(const format::LeafKeys& keys, std::size_t i) { return {keys.key(i), keys.trailing(i)}; }

// The bytes of a leaf's entries, its first key after `previous`.
std::size_t LeafBoundBytes(const Tag& tag, std::string_view previous, const format::LeafKeys& keys);

// The entry (key, recordNumber) comes between `previous` and `next`, or leaves from between them.
// The bound follows when it is known.
void CountInsert(Tag& tag, const BoundKey& previous, const BoundKey& key, std::uint32_t recordNumber,
                 const BoundKey& next);
void CountRemoval(Tag& tag, const BoundKey& previous, const BoundKey& key, std::uint32_t recordNumber,
                  const BoundKey& next);

}  // namespace quorvel::engine::cdx
