#include "engine/cdx/fresh_bound.h"

#include <cstdint>

#include "engine/format/cdx_page.h"

namespace quorvel::engine::cdx {

namespace {

// The bytes of `key` the compression keeps after `previous`: neither its repeated beginning nor
// its trailing pad bytes.
std::size_t StoredBytes(const Tag& tag, std::string_view previous, std::string_view key) {
  const std::size_t trailing = format::TrailingPadCount(key, tag.padByte());
  if (previous.empty()) return key.size() - trailing;
  const std::size_t previousTrailing = format::TrailingPadCount(previous, tag.padByte());
  return key.size() - format::RepeatedBytes(previous, previousTrailing, key, trailing) - trailing;
}

// What the entry adds between its neighbours: its own bytes, and the change of the next key's
// (which mostly repeats more from it than from the one before, but not always: a key may end
// in pad bytes where its neighbours hold bytes below the pad byte).
std::int64_t AddedBytes(const Tag& tag, std::string_view previous, std::string_view key, std::uint32_t recordNumber,
                        std::string_view next) {
  auto added = static_cast<std::int64_t>(EntryBoundBytes(tag, previous, key, recordNumber));
  if (!next.empty()) {
    added += static_cast<std::int64_t>(StoredBytes(tag, key, next));
    added -= static_cast<std::int64_t>(StoredBytes(tag, previous, next));
  }
  return added;
}

void Change(FreshLeafBound& bound, std::int64_t change) {
  const std::int64_t bytes = static_cast<std::int64_t>(bound.bytes) + change;
  bound.bytes = bytes > 0 ? static_cast<std::size_t>(bytes) : 0;
}

}  // namespace

std::size_t EntryBoundBytes(const Tag& tag, std::string_view previous, std::string_view key, std::uint32_t recordNumber) {
  return format::ChooseLeafLayout(tag.keyLength(), recordNumber).bytesPerEntry + StoredBytes(tag, previous, key);
}

std::size_t LeafBoundBytes(const Tag& tag, std::string_view previous, const format::LeafKeys& keys) {
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // After the first, each key repeats from the one before it in the leaf, as the leaf counts.
    const std::size_t stored = i == 0 ? StoredBytes(tag, previous, keys.key(0))
                                      : tag.keyLength() - keys.repeated(i) - keys.trailing(i);
    bytes += format::ChooseLeafLayout(tag.keyLength(), keys.recordNumber(i)).bytesPerEntry + stored;
  }
  return bytes;
}

void CountInsert(Tag& tag, std::string_view previous, std::string_view key, std::uint32_t recordNumber,
                 std::string_view next) {
  FreshLeafBound& bound = tag.freshLeafBound();
  if (!bound.known) return;
  Change(bound, AddedBytes(tag, previous, key, recordNumber, next));
}

void CountRemoval(Tag& tag, std::string_view previous, std::string_view key, std::uint32_t recordNumber,
                  std::string_view next) {
  FreshLeafBound& bound = tag.freshLeafBound();
  if (!bound.known) return;
  Change(bound, -AddedBytes(tag, previous, key, recordNumber, next));
  ++bound.removals;
}

}  // namespace quorvel::engine::cdx
