/*
 * Keeps a leaf's expanded keys in four parallel arrays (key bytes, record numbers, trailing pad
 * counts, repeated counts) plus two totals, the compressed byte count and the largest record
 * number. A key's stored size is key length minus repeated minus trailing, and its repeated count
 * depends only on its predecessor. Single-key edits therefore adjust the total by the keys they
 * touch and recompress just the key after the edit. Bulk edits fix the repeated count at the seam
 * and then sum the totals again.
 */
#include "engine/format/leaf_keys.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace quorvel::engine::format {

namespace {


template <class Vector>
auto At(Vector& v, std::size_t i) {
  return v.begin() + static_cast<std::ptrdiff_t>(i);
}

}  // namespace

LeafKeys LeafKeys::Of(std::span<const KeyEntry> entries, std::size_t keyLength, std::uint8_t padByte) {
  LeafKeys keys(keyLength, padByte);
  keys.Reserve(entries.size());
  std::string full;
  for (const KeyEntry& e : entries) {
    // With key length 4 and pad byte ' ', "ab" becomes "ab  " and "abcdef" becomes "abcd".
    full.assign(e.key, 0, std::min(e.key.size(), keyLength));
    full.resize(keyLength, static_cast<char>(padByte));
    keys.Append(full, e.recordNumber);
  }
  return keys;
}

std::vector<KeyEntry> LeafKeys::Entries() const {
  std::vector<KeyEntry> entries;
  entries.reserve(size());
  for (std::size_t i = 0; i < size(); ++i) entries.push_back(KeyEntry{std::string(key(i)), records_[i]});
  return entries;
}

std::size_t LeafKeys::RepeatedOf(std::size_t i) const {
  if (i == 0) return 0;
  return RepeatedBytes(key(i - 1), trailing_[i - 1], key(i), trailing_[i]);
}

void LeafKeys::Recompress(std::size_t i) {
  // The key's old share comes off before its repeated count changes and its new share goes on
  // after, keeping stored_ equal to the sum of StoredOf over all keys.
  stored_ -= StoredOf(i);
  repeated_[i] = static_cast<std::uint8_t>(RepeatedOf(i));
  stored_ += StoredOf(i);
}

void LeafKeys::Insert(std::size_t at, std::string_view k, std::uint32_t recordNumber) {
  // The key is cut or padded in place, so that it may come from these very keys.
  const std::size_t kept = std::min(k.size(), keyLength_);
  // The kept bytes go to a local copy first, because the insertion below may move or shift the
  // buffer a view of these very keys points into.
  std::array<char, kLongestKey> copy;
  std::copy_n(k.begin(), kept, copy.begin());
  // The new room is filled with pad bytes, so once the kept bytes are copied over its start, a
  // short key is already padded to full length.
  bytes_.insert(At(bytes_, at * keyLength_), keyLength_, static_cast<char>(padByte_));
  std::copy_n(copy.begin(), kept, At(bytes_, at * keyLength_));
  records_.insert(At(records_, at), recordNumber);
  trailing_.insert(At(trailing_, at), static_cast<std::uint8_t>(TrailingPadCount(key(at), padByte_)));
  repeated_.insert(At(repeated_, at), std::uint8_t{0});
  repeated_[at] = static_cast<std::uint8_t>(RepeatedOf(at));
  stored_ += StoredOf(at);
  // The key that now follows the new one was counted against another predecessor.
  if (at + 1 < size()) Recompress(at + 1);
  largest_ = std::max(largest_, recordNumber);
}

void LeafKeys::Erase(std::size_t at) {
  // The removed key's share leaves the total first; the key that moves up into its place is then
  // counted again against its new predecessor.
  stored_ -= StoredOf(at);
  const std::uint32_t gone = records_[at];
  bytes_.erase(At(bytes_, at * keyLength_), At(bytes_, (at + 1) * keyLength_));
  records_.erase(At(records_, at));
  trailing_.erase(At(trailing_, at));
  repeated_.erase(At(repeated_, at));
  if (at < size()) Recompress(at);
  // A full scan only when the removed key held the largest record number; with no keys left the
  // largest is 0.
  if (gone == largest_) largest_ = records_.empty() ? 0 : *std::max_element(records_.begin(), records_.end());
}

void LeafKeys::Clear() {
  bytes_.clear();
  records_.clear();
  trailing_.clear();
  repeated_.clear();
  stored_ = 0;
  largest_ = 0;
}

LeafKeys LeafKeys::Slice(std::size_t from, std::size_t to) const {
  LeafKeys part(keyLength_, padByte_);
  part.bytes_.assign(bytes_.begin() + static_cast<std::ptrdiff_t>(from * keyLength_),
                     bytes_.begin() + static_cast<std::ptrdiff_t>(to * keyLength_));
  part.records_.assign(records_.begin() + static_cast<std::ptrdiff_t>(from),
                       records_.begin() + static_cast<std::ptrdiff_t>(to));
  part.trailing_.assign(trailing_.begin() + static_cast<std::ptrdiff_t>(from),
                        trailing_.begin() + static_cast<std::ptrdiff_t>(to));
  part.repeated_.assign(repeated_.begin() + static_cast<std::ptrdiff_t>(from),
                        repeated_.begin() + static_cast<std::ptrdiff_t>(to));
  // Every key but the first repeats from the same key as before.
  if (!part.empty()) part.repeated_[0] = 0;
  part.Recount();
  return part;
}

void LeafKeys::EraseFront(std::size_t count) {
  bytes_.erase(bytes_.begin(), At(bytes_, count * keyLength_));
  records_.erase(records_.begin(), At(records_, count));
  trailing_.erase(trailing_.begin(), At(trailing_, count));
  repeated_.erase(repeated_.begin(), At(repeated_, count));
  // The new first key has no predecessor, so its repeated count becomes 0 before the totals are
  // summed again.
  if (!empty()) repeated_[0] = 0;
  Recount();
}

void LeafKeys::Prepend(const LeafKeys& other) {
  const std::size_t joint = other.size();
  bytes_.insert(bytes_.begin(), other.bytes_.begin(), other.bytes_.end());
  records_.insert(records_.begin(), other.records_.begin(), other.records_.end());
  trailing_.insert(trailing_.begin(), other.trailing_.begin(), other.trailing_.end());
  repeated_.insert(repeated_.begin(), other.repeated_.begin(), other.repeated_.end());
  // Only the key that now follows the other's last one repeats from another key.
  if (joint < size()) repeated_[joint] = static_cast<std::uint8_t>(RepeatedOf(joint));
  Recount();
}

void LeafKeys::Append(std::string_view fullKey, std::uint32_t recordNumber) {
  bytes_.insert(bytes_.end(), fullKey.begin(), fullKey.end());
  records_.push_back(recordNumber);
  trailing_.push_back(static_cast<std::uint8_t>(TrailingPadCount(fullKey, padByte_)));
  repeated_.push_back(0);
  const std::size_t i = size() - 1;
  repeated_[i] = static_cast<std::uint8_t>(RepeatedOf(i));
  stored_ += StoredOf(i);
  largest_ = std::max(largest_, recordNumber);
}

void LeafKeys::Append(const LeafKeys& other) {
  const std::size_t joint = size();
  bytes_.insert(bytes_.end(), other.bytes_.begin(), other.bytes_.end());
  records_.insert(records_.end(), other.records_.begin(), other.records_.end());
  trailing_.insert(trailing_.end(), other.trailing_.begin(), other.trailing_.end());
  repeated_.insert(repeated_.end(), other.repeated_.begin(), other.repeated_.end());
  // Only the other's first key now follows a key, these' last one.
  if (joint > 0 && joint < size()) repeated_[joint] = static_cast<std::uint8_t>(RepeatedOf(joint));
  Recount();
}

void LeafKeys::Reserve(std::size_t count) {
  bytes_.reserve(count * keyLength_);
  records_.reserve(count);
  trailing_.reserve(count);
  repeated_.reserve(count);
}

void LeafKeys::ReleaseRoom() {
  // Swapping with empty vectors gives back their capacity, which clearing alone keeps.
  decltype(bytes_)().swap(bytes_);
  std::vector<std::uint32_t>().swap(records_);
  std::vector<std::uint8_t>().swap(trailing_);
  std::vector<std::uint8_t>().swap(repeated_);
  stored_ = 0;
  largest_ = 0;
}

void LeafKeys::Recount() {
  // The repeated counts are right already; only the totals are summed again.
  stored_ = 0;
  largest_ = 0;
  for (std::size_t i = 0; i < size(); ++i) {
    stored_ += StoredOf(i);
    largest_ = std::max(largest_, records_[i]);
  }
}

}  // namespace quorvel::engine::format
