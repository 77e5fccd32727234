#pragma once
// Keys as the CDX tags compare them: building a search key from a value, and the byte-wise
// comparison with its prefix mode for character tags.

#include <cstdint>
#include <string>
#include <string_view>

#include "values/value.h"

namespace quorvel::engine::cdx {

class Tag;

// The type of a tag's key expression; it decides the pad byte and whether prefix matching
// applies.
enum class KeyType { Character, Numeric, Date, DateTime, Logical };

// Prefix: a shorter key equals a longer one that begins with it (character tags only).
// Exact: keys of records, always at the full key length.
enum class CompareMode { Prefix, Exact };

// Record number of a search key: 0 stops at the first equal key, kAfterEveryRecord passes
// every equal key; any other number orders equal keys by record number.
inline constexpr std::uint32_t kAnyRecord = 0;
inline constexpr std::uint32_t kAfterEveryRecord = 0xFFFFFFFFu;

struct SearchKey {
  std::string bytes;  // at most the tag's key length
  CompareMode mode = CompareMode::Exact;
  std::uint32_t recordNumber = kAnyRecord;
};

inline std::uint8_t PadByteFor(KeyType type) { return type == KeyType::Character ? 0x20 : 0x00; }

// The CDX numeric encoding of a double: big-endian, the sign bit set for zero and positive
// values, every bit inverted for negative ones (negative zero counts as zero).
std::string EncodeNumericKey(double value);
// A 4-byte numeric key: the value as a 32-bit integer, sign bit inverted, big-endian.
std::string EncodeInteger32Key(double value);

SearchKey BuildSearchKey(const Value& value, const Tag& tag, CompareMode mode, std::uint32_t recordNumber);

// Negative, 0 or positive, as a compares with b under the tag's rules.
int CompareKeys(const Tag& tag, std::string_view a, std::string_view b, CompareMode mode);
int CompareKeys(KeyType type, std::string_view a, std::string_view b, CompareMode mode);

}  // namespace quorvel::engine::cdx
