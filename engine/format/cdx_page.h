#pragma once
// The 512-byte pages of a CDX compound index: the common page header, leaf (exterior) pages
// with their compressed keys, interior pages, and free pages.
//
// Decoders never trust the bytes: every count and position is checked against the page and
// against the compression rules, and bad input gives a damage description.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/format/leaf_keys.h"

namespace quorvel::engine::format {

inline constexpr std::size_t kCdxPageSize = 512;
inline constexpr std::size_t kCdxPageHeaderSize = 12;
inline constexpr std::size_t kCdxLeafHeaderSize = 24;
inline constexpr std::uint32_t kCdxNoPage = 0xFFFFFFFFu;
inline constexpr std::size_t kCdxMaxKeyLength = kLongestKey;

inline constexpr std::uint16_t kPageRoot = 0x01;
inline constexpr std::uint16_t kPageLeaf = 0x02;

using CdxPageBytes = std::array<std::uint8_t, kCdxPageSize>;

// What a decoder found wrong with its input.
struct PageDamage {
  std::string description;
};

template <class T>
struct Decoded {
  std::optional<T> value;
  PageDamage damage;  // meaningful when value is empty

  explicit operator bool() const { return value.has_value(); }
  static Decoded Damaged(std::string what) { return Decoded{std::nullopt, PageDamage{std::move(what)}}; }
};

struct CdxPageHeader {
  std::uint16_t attributes = 0;  // bit 0 root, bit 1 leaf
  std::uint16_t keyCount = 0;
  std::uint32_t left = kCdxNoPage;
  std::uint32_t right = kCdxNoPage;

  bool isRoot() const { return (attributes & kPageRoot) != 0; }
  bool isLeaf() const { return (attributes & kPageLeaf) != 0; }
  bool operator==(const CdxPageHeader&) const = default;
};

CdxPageHeader DecodeCdxPageHeader(std::span<const std::uint8_t, kCdxPageSize> page);

// Widths of the bit fields of a leaf's key-information entries.
struct LeafLayout {
  std::uint8_t recordBits = 0;
  std::uint8_t duplicateBits = 0;
  std::uint8_t trailingBits = 0;
  std::uint8_t bytesPerEntry = 0;
  bool operator==(const LeafLayout&) const = default;
};

// The layout for a leaf whose largest record number is largestRecordNumber: count fields
// that hold the key length, and for a new leaf (no `current`) the narrowest entry whose
// record-number field, of at least 12 bits, holds it. A leaf that has a layout (`current`)
// keeps its entry width as long as the record numbers fit in it, however narrow its writer
// made it, and grows byte by byte when they do not.
LeafLayout ChooseLeafLayout(std::size_t keyLength, std::uint32_t largestRecordNumber,
                            const std::optional<LeafLayout>& current = std::nullopt);

// The narrowest layout of all: a record-number field of just the bits the largest record
// number needs (8 bits up to record 255), as some writers make them.
LeafLayout NarrowestLeafLayout(std::size_t keyLength, std::uint32_t largestRecordNumber);

// The layout a leaf with these keys is encoded in: ChooseLeafLayout's when the keys fit a page
// in it (so an unchanged leaf keeps its widths), otherwise the narrowest one. A leaf that fits
// keeps fitting when it loses a key: neither layout widens as keys go.
LeafLayout LeafLayoutFor(const LeafKeys& keys, const std::optional<LeafLayout>& current = std::nullopt);

struct LeafPage {
  CdxPageHeader header;  // keyCount is taken from the keys when encoding
  LeafLayout layout;     // as read; when encoding, the width to start from
  LeafKeys keys;
};

Decoded<LeafPage> DecodeLeafPage(std::span<const std::uint8_t, kCdxPageSize> page, std::size_t keyLength,
                                 std::uint8_t padByte);
// The same into `leaf`, reusing the room its keys already have; on damage `leaf` holds
// nothing meaningful.
std::optional<PageDamage> DecodeLeafPageInto(std::span<const std::uint8_t, kCdxPageSize> page, std::size_t keyLength,
                                             std::uint8_t padByte, LeafPage& leaf);

// Bytes the keys take in a leaf with that layout: header, key information and stored keys.
std::size_t LeafBytesNeeded(const LeafKeys& keys, const LeafLayout& layout);

// Encodes the leaf with the layout LeafLayoutFor gives for its keys (starting from
// page.layout when it has a width); false, with out untouched, when they do not fit in a page
// or are kept at another key length or pad byte. The layout used is written back into
// page.layout.
bool EncodeLeafPage(LeafPage& page, std::size_t keyLength, std::uint8_t padByte,
                    std::span<std::uint8_t, kCdxPageSize> out);

// Whether the keys fit into one leaf page (with the layout that encoding would choose).
bool LeafFits(const LeafKeys& keys, const std::optional<LeafLayout>& current = std::nullopt);
// The same for keys known by their counts: how many, the bytes they take compressed and their
// largest record number.
bool LeafFitsCounts(std::size_t keyLength, std::size_t count, std::size_t storedBytes, std::uint32_t largest,
                    const std::optional<LeafLayout>& current = std::nullopt);
// Whether they fit in that very layout.
bool LeafFitsIn(const LeafKeys& keys, const LeafLayout& layout);
// Whether they fit a new leaf page, in the layout it starts with (ChooseLeafLayout without a
// current one), as a bulk build makes its leaves.
bool LeafFitsNewPage(const LeafKeys& keys);

struct InteriorEntry {
  std::string key;  // full key length
  std::uint32_t recordNumber = 0;
  std::uint32_t child = 0;
  bool operator==(const InteriorEntry&) const = default;
};

struct InteriorPage {
  CdxPageHeader header;
  std::vector<InteriorEntry> entries;
};

// How many entries an interior page holds: (512 − 12) / (key length + 8).
std::size_t InteriorCapacity(std::size_t keyLength);

Decoded<InteriorPage> DecodeInteriorPage(std::span<const std::uint8_t, kCdxPageSize> page,
                                         std::size_t keyLength);
std::optional<PageDamage> DecodeInteriorPageInto(std::span<const std::uint8_t, kCdxPageSize> page,
                                                 std::size_t keyLength, InteriorPage& interior);
// false when there are more entries than the page holds, or a key has the wrong length.
bool EncodeInteriorPage(const InteriorPage& page, std::size_t keyLength, std::span<std::uint8_t, kCdxPageSize> out);

// A page on the free-page list: zeros, with the next free page in its first 4 bytes.
void EncodeFreePage(std::uint32_t nextFree, std::span<std::uint8_t, kCdxPageSize> out);
std::uint32_t DecodeFreePageNext(std::span<const std::uint8_t, kCdxPageSize> page);

// True for an offset that can name a page (not 0, not "none", a multiple of 512).
constexpr bool IsPageOffset(std::uint32_t offset) {
  return offset != 0 && offset != kCdxNoPage && offset % kCdxPageSize == 0;
}

}  // namespace quorvel::engine::format
