/*
 * Turns values into byte strings whose unsigned byte-wise order follows the values' order, and
 * compares such strings. BuildSearchKey picks the encoding from the value's kind and the tag's key
 * length, upper-cases ASCII text for case-insensitive tags and pads only exact text keys.
 * CompareKeys then needs no type knowledge beyond prefix handling.
 */
#include "engine/cdx/search_key.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "engine/cdx/tag.h"

namespace quorvel::engine::cdx {

namespace {

std::string BigEndian(std::uint64_t bits, int bytes) {
  std::string out;
  // Most significant byte first, so byte order matches numeric order of `bits`.
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
  return out;
}

}  // namespace

std::string EncodeNumericKey(double value) {
  if (value == 0.0) value = 0.0;  // negative zero is zero
  std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  constexpr std::uint64_t kSign = std::uint64_t{1} << 63;
  // Example: 1.0 (0x3FF0…) becomes 0xBFF0…, -1.0 (0xBFF0…) becomes 0x400F…, so negatives sort
  // below positives and larger negatives lower.
  bits = (bits & kSign) != 0 ? ~bits : (bits | kSign);
  return BigEndian(bits, 8);
}

std::string EncodeInteger32Key(double value) {
  double whole = std::trunc(value);
  if (std::isnan(whole)) whole = 0;
  // NaN becomes 0 and clamping keeps the int32 cast defined.
  whole = std::clamp(whole, static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                     static_cast<double>(std::numeric_limits<std::int32_t>::max()));
  const auto n = static_cast<std::uint32_t>(static_cast<std::int32_t>(whole));
  // Flipping the sign bit maps -1 to 0x7FFFFFFF and 0 to 0x80000000.
  return BigEndian(n ^ 0x80000000u, 4);
}

SearchKey BuildSearchKey(const Value& value, const Tag& tag, CompareMode mode, std::uint32_t recordNumber) {
  SearchKey key;
  key.mode = mode;
  key.recordNumber = recordNumber;
  const std::size_t length = tag.keyLength();
  switch (value.kind()) {
    case ValueKind::Text: {
      key.bytes = value.text().substr(0, length);
      if (tag.caseInsensitive()) {
        for (char& c : key.bytes) {
          if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
      }
      // Prefix keys stay short so CompareKeys can match them against longer stored keys.
      if (mode == CompareMode::Exact) key.bytes.resize(length, static_cast<char>(tag.padByte()));
      break;
    }
    case ValueKind::Number:
      key.bytes = length == 4 ? EncodeInteger32Key(value.number()) : EncodeNumericKey(value.number());
      break;
    case ValueKind::Date:
      key.bytes = EncodeNumericKey(static_cast<double>(value.julianDay()));
      break;
    case ValueKind::DateTime:
      // Milliseconds become a day fraction: 43200000 adds 0.5.
      key.bytes = EncodeNumericKey(static_cast<double>(value.julianDay()) + value.millis() / 86400000.0);
      break;
    case ValueKind::Logical:
      key.bytes.assign(1, value.logical() ? 'T' : 'F');
      break;
    case ValueKind::Nil:
      break;
  }
  return key;
}

int CompareKeys(KeyType type, std::string_view a, std::string_view b, CompareMode mode) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() > b.size()) return 1;
  if (a.size() == b.size()) return 0;
  // Example: prefix "AB" against "ABC" on a character tag gives 0; otherwise -1.
  return (type == KeyType::Character && mode == CompareMode::Prefix) ? 0 : -1;
}

int CompareKeys(const Tag& tag, std::string_view a, std::string_view b, CompareMode mode) {
  return CompareKeys(tag.keyType(), a, b, mode);
}

}  // namespace quorvel::engine::cdx
