#include "engine/cdx/fresh_bound.h"

#include <cstdint>

#include "engine/format/cdx_page.h"

namespace quorvel::engine::cdx {

namespace {

// The bytes of `key` the compression keeps after `previous`: neither its repeated beginning nor
// its trailing pad bytes.
std::size_t StoredBytes(const BoundKey& previous, const BoundKey& key) {
  if (previous.key.empty()) return key.key.size() - key.trailing;
  return key.key.size() - format::RepeatedBytes(previous.key, previous.trailing, key.key, key.trailing) - key.trailing;
}

std::size_t EntryBytes(const Tag& tag, const BoundKey& previous, const BoundKey& key, std::uint32_t recordNumber) {
  return format::ChooseLeafLayout(tag.keyLength(), recordNumber).bytesPerEntry + StoredBytes(previous, key);
}

// What the entry adds between its neighbours: its own bytes, and the change of the next key's
// (which mostly repeats more from it than from the one before, but not always: a key may end
// in pad bytes where its neighbours hold bytes below the pad byte).
std::int64_t AddedBytes(const Tag& tag, const BoundKey& previous, const BoundKey& key, std::uint32_t recordNumber,
                        const BoundKey& next) {
  auto added = static_cast<std::int64_t>(EntryBytes(tag, previous, key, recordNumber));
  if (!next.key.empty()) {
    added += static_cast<std::int64_t>(StoredBytes(key, next));
    added -= static_cast<std::int64_t>(StoredBytes(previous, next));
  }
  return added;
}

void Change(FreshLeafBound& bound, std::int64_t change) {
  const std::int64_t bytes = static_cast<std::int64_t>(bound.bytes) + change;
  bound.bytes = bytes > 0 ? static_cast<std::size_t>(bytes) : 0;
}

}  // namespace

BoundKey BoundKeyOf(const Tag& tag, std::string_view key) {
  return {key, key.empty() ? 0 : format::TrailingPadCount(key, tag.padByte())};
}

std::size_t LeafBoundBytes(const Tag& tag, std::string_view previous, const format::LeafKeys& keys) {
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // After the first, each key repeats from the one before it in the leaf, as the leaf counts.
    const std::size_t stored = i == 0 ? StoredBytes(BoundKeyOf(tag, previous), BoundKeyAt(keys, 0))
                                      : tag.keyLength() - keys.repeated(i) - keys.trailing(i);
    bytes += format::ChooseLeafLayout(tag.keyLength(), keys.recordNumber(i)).bytesPerEntry + stored;
  }
  return bytes;
}

void CountInsert(Tag& tag, const BoundKey& previous, const BoundKey& key, std::uint32_t recordNumber,
                 const BoundKey& next) {
  FreshLeafBound& bound = tag.freshLeafBound();
  if (!bound.known) return;
  Change(bound, AddedBytes(tag, previous, key, recordNumber, next));
}

void CountRemoval(Tag& tag, const BoundKey& previous, const BoundKey& key, std::uint32_t recordNumber,
                  const BoundKey& next) {
  FreshLeafBound& bound = tag.freshLeafBound();
  if (!bound.known) return;
  Change(bound, -AddedBytes(tag, previous, key, recordNumber, next));
  ++bound.removals;
}

}  // namespace quorvel::engine::cdx
