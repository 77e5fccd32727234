/*
 * Encodes and decodes the fixed-size pages of a compound index: leaf pages, interior pages and
 * free pages. Leaf and interior pages start with the same header of attributes, key count and left
 * and right page fields. A leaf packs each key's record number and two byte counts into
 * fixed-width entries after its header. Its key bytes go backward from the page's end, leaving out
 * bytes repeated from the previous key and trailing pad bytes. The layout functions choose an
 * entry width at which the record numbers fit and the page holds its keys; interior entries hold
 * full keys with big-endian record numbers and child offsets.
 */
#include "engine/format/cdx_page.h"

#include <algorithm>
#include <bit>

#include "engine/format/byte_codec.h"

namespace quorvel::engine::format {

namespace {

// Record-number fields are never narrower than 12 bits, as compatible writers make them.
constexpr unsigned kMinRecordBits = 12;
constexpr std::uint8_t kMaxRecordBits = 32;

// The repeated and trailing counts each get enough bits to hold the key length: a 10-byte key
// gives 4 bits, which hold counts up to 15.
std::uint8_t CountBits(std::size_t keyLength) {
  return static_cast<std::uint8_t>(std::bit_width(static_cast<unsigned>(keyLength)));
}

std::uint8_t RecordBitsFor(std::uint8_t bytesPerEntry, std::uint8_t countBits) {
  // The entry's bits left after the two counts hold the record number, capped at 32: 3 bytes with
  // 4-bit counts leave 24 - 8 = 16.
  const int bits = 8 * bytesPerEntry - 2 * countBits;
  return static_cast<std::uint8_t>(std::clamp(bits, 0, static_cast<int>(kMaxRecordBits)));
}

std::uint32_t LowMask(std::uint8_t bits) {
  // LowMask(12) is 0xFFF; 32 or more gives all 32 bits set without shifting by 32.
  return bits >= 32 ? 0xFFFFFFFFu : ((std::uint32_t{1} << bits) - 1u);
}


}  // namespace

CdxPageHeader DecodeCdxPageHeader(std::span<const std::uint8_t, kCdxPageSize> page) {
  CdxPageHeader h;
  h.attributes = GetLe16(page, 0);
  h.keyCount = GetLe16(page, 2);
  h.left = GetLe32(page, 4);
  h.right = GetLe32(page, 8);
  return h;
}

namespace {
// The key count is passed apart from the header, so each encoder writes the count of entries it
// actually writes.
void EncodePageHeader(const CdxPageHeader& h, std::uint16_t keyCount, std::span<std::uint8_t, kCdxPageSize> out) {
  PutLe16(out, 0, h.attributes);
  PutLe16(out, 2, keyCount);
  PutLe32(out, 4, h.left);
  PutLe32(out, 8, h.right);
}
}  // namespace

namespace {

LeafLayout LayoutWithRecordBits(std::size_t keyLength, unsigned recordBitsNeeded,
                                const std::optional<LeafLayout>& current) {
  const std::uint8_t countBits = CountBits(keyLength);
  // The widest entry that still has a use: every record number fits in it.
  const auto widest = static_cast<std::uint8_t>((kMaxRecordBits + 2 * countBits + 7) / 8);
  // Bytes are rounded up from the bits needed: 13 record bits and 4-bit counts need (13 + 8 + 7) /
  // 8 = 3 bytes, which then hold 16 record bits.
  auto bytes = static_cast<std::uint8_t>((recordBitsNeeded + 2 * countBits + 7) / 8);
  // A wider current layout keeps its width, up to the widest useful one, so rewriting a page does
  // not shrink its entries.
  if (current && current->bytesPerEntry > bytes) bytes = std::min(current->bytesPerEntry, widest);
  return LeafLayout{RecordBitsFor(bytes, countBits), countBits, countBits, bytes};
}

}  // namespace

LeafLayout ChooseLeafLayout(std::size_t keyLength, std::uint32_t largestRecordNumber,
                            const std::optional<LeafLayout>& current) {
  // bit_width gives the bits the largest record number needs: 5000 needs 13.
  const auto needed = static_cast<unsigned>(std::bit_width(largestRecordNumber));
  // A leaf that has a layout keeps its width while its record numbers fit (however narrow
  // its writer made it); a new one starts at 12 bits.
  return LayoutWithRecordBits(keyLength, current ? std::max(1u, needed) : std::max(kMinRecordBits, needed), current);
}

LeafLayout NarrowestLeafLayout(std::size_t keyLength, std::uint32_t largestRecordNumber) {
  // No 12-bit floor and no current width: the smallest entry these record numbers allow.
  return LayoutWithRecordBits(keyLength, std::max(1u, static_cast<unsigned>(std::bit_width(largestRecordNumber))),
                              std::nullopt);
}

namespace {

std::size_t BytesNeeded(std::size_t count, std::size_t storedBytes, const LeafLayout& layout) {
  // The header, one entry per key and the keys' own stored bytes.
  return kCdxLeafHeaderSize + count * layout.bytesPerEntry + storedBytes;
}

LeafLayout LayoutForCounts(std::size_t keyLength, std::size_t count, std::size_t storedBytes, std::uint32_t largest,
                           const std::optional<LeafLayout>& current) {
  const LeafLayout usual = ChooseLeafLayout(keyLength, largest, current);
  // The usual width is taken when the page holds it. Otherwise the narrowest is tried; if it is no
  // narrower, the usual one is returned though it overflows, and the callers' size test refuses
  // the page.
  if (BytesNeeded(count, storedBytes, usual) <= kCdxPageSize) return usual;
  const LeafLayout narrowest = NarrowestLeafLayout(keyLength, largest);
  return narrowest.bytesPerEntry < usual.bytesPerEntry ? narrowest : usual;
}

}  // namespace

LeafLayout LeafLayoutFor(const LeafKeys& keys, const std::optional<LeafLayout>& current) {
  return LayoutForCounts(keys.keyLength(), keys.size(), keys.storedKeyBytes(), keys.largestRecordNumber(), current);
}

bool LeafFitsCounts(std::size_t keyLength, std::size_t count, std::size_t storedBytes, std::uint32_t largest,
                    const std::optional<LeafLayout>& current) {
  const LeafLayout layout = LayoutForCounts(keyLength, count, storedBytes, largest, current);
  // The key count is written in 16 bits, so more than 65535 keys never fit.
  return count <= 0xFFFF && BytesNeeded(count, storedBytes, layout) <= kCdxPageSize;
}

Decoded<LeafPage> DecodeLeafPage(std::span<const std::uint8_t, kCdxPageSize> page, std::size_t keyLength,
                                 std::uint8_t padByte) {
  LeafPage leaf;
  // The result holds either the page or its damage.
  if (auto damage = DecodeLeafPageInto(page, keyLength, padByte, leaf)) return {std::nullopt, std::move(*damage)};
  return {std::move(leaf), {}};
}

std::optional<PageDamage> DecodeLeafPageInto(std::span<const std::uint8_t, kCdxPageSize> page, std::size_t keyLength,
                                             std::uint8_t padByte, LeafPage& leaf) {
  using Result = std::optional<PageDamage>;
  if (keyLength == 0 || keyLength > kCdxMaxKeyLength) return PageDamage{"key length out of range"};
  leaf.header = DecodeCdxPageHeader(page);
  if (!leaf.header.isLeaf()) return PageDamage{"interior page where a leaf page is expected"};
  // The masks are read as the page holds them, not rebuilt from the bit widths in bytes 20 to 22.
  const std::uint32_t recordMask = GetLe32(page, 14);
  const std::uint8_t duplicateMask = page[18];
  const std::uint8_t trailingMask = page[19];
  leaf.layout = LeafLayout{page[20], page[21], page[22], page[23]};
  const LeafLayout& lay = leaf.layout;
  // The widths are checked before use so the shifts and the entry read below stay within 64 bits
  // and the three fields fit the entry.
  if (lay.bytesPerEntry == 0 || lay.bytesPerEntry > 8 || lay.recordBits > kMaxRecordBits ||
      lay.duplicateBits > 8 || lay.trailingBits > 8 ||
      lay.recordBits + lay.duplicateBits + lay.trailingBits > 8 * lay.bytesPerEntry) {
    return PageDamage{"leaf key-information widths out of range"};
  }
  const std::size_t count = leaf.header.keyCount;
  const std::size_t infoEnd = kCdxLeafHeaderSize + count * lay.bytesPerEntry;
  // The entries must end inside the page; the subtraction keyEnd - infoEnd below relies on this.
  if (infoEnd > kCdxPageSize) return PageDamage{"leaf key count exceeds the page"};

  LeafKeys::Assembly keys(leaf.keys, keyLength, padByte, count, page);
  // The first key's own bytes end at the page's end, and each later key's end where the previous
  // key's begin.
  std::size_t keyEnd = kCdxPageSize;  // the stored bytes of the next key end here
  std::size_t previousTrailing = 0;
  const std::size_t width = lay.bytesPerEntry;
  const std::uint64_t entryMask = width >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * width)) - 1;
  const unsigned duplicateShift = lay.recordBits;
  const unsigned trailingShift = lay.recordBits + lay.duplicateBits;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = kCdxLeafHeaderSize + i * width;
    std::uint64_t info = 0;
    // An entry read as eight bytes is masked to its width; an entry within eight bytes of the
    // page's end is read byte by byte to stay inside it.
    if (at + 8 <= kCdxPageSize) {
      info = GetLe64(page, at) & entryMask;
    } else {
      for (std::size_t b = 0; b < width; ++b) info |= static_cast<std::uint64_t>(page[at + b]) << (8 * b);
    }
    const auto recordNumber = static_cast<std::uint32_t>(info & recordMask);
    const auto duplicate = static_cast<std::size_t>((info >> duplicateShift) & duplicateMask);
    const auto trailing = static_cast<std::size_t>((info >> trailingShift) & trailingMask);
    // Example with 10-byte keys: "ABCDE" plus five pad bytes stores 0 repeated, 5 trailing and 5
    // own bytes; a following "ABCXY" plus pad stores 3 repeated, 5 trailing and only "XY".
    if (duplicate + trailing > keyLength) {
      return PageDamage{"leaf key " + std::to_string(i) + ": repeated and left-out byte counts exceed the key length"};
    }
    // The first key has nothing to repeat; a later key may repeat only bytes the previous key
    // holds, not its left-out pad.
    if (i == 0 ? duplicate != 0 : duplicate > keyLength - previousTrailing) {
      return PageDamage{"leaf key " + std::to_string(i) + ": repeated bytes reach past the previous key"};
    }
    const std::size_t own = keyLength - duplicate - trailing;
    // Own bytes that would run into the entry area mark the page damaged, which keeps keyEnd at or
    // above infoEnd.
    if (own > keyEnd - infoEnd) {
      return PageDamage{"leaf key " + std::to_string(i) + ": key position outside its page"};
    }
    keyEnd -= own;
    // Each key gets its record number, its counts and where its own bytes begin in the page.
    keys.Add(recordNumber, duplicate, keyEnd, trailing);
    previousTrailing = trailing;
  }
  keys.Finish();
  return Result{};
}

std::size_t LeafBytesNeeded(const LeafKeys& keys, const LeafLayout& layout) {
  return BytesNeeded(keys.size(), keys.storedKeyBytes(), layout);
}

bool LeafFitsIn(const LeafKeys& keys, const LeafLayout& layout) {
  return keys.size() <= 0xFFFF && LeafBytesNeeded(keys, layout) <= kCdxPageSize;
}

bool LeafFitsNewPage(const LeafKeys& keys) {
  return LeafFitsIn(keys, ChooseLeafLayout(keys.keyLength(), keys.largestRecordNumber()));
}

bool LeafFits(const LeafKeys& keys, const std::optional<LeafLayout>& current) {
  return LeafFitsCounts(keys.keyLength(), keys.size(), keys.storedKeyBytes(), keys.largestRecordNumber(), current);
}

bool EncodeLeafPage(LeafPage& page, std::size_t keyLength, std::uint8_t padByte,
                    std::span<std::uint8_t, kCdxPageSize> out) {
  if (keyLength == 0 || keyLength > kCdxMaxKeyLength) return false;
  const LeafKeys& keys = page.keys;
  // A non-empty key set must have been built for the same key length and pad byte.
  if (!keys.empty() && (keys.keyLength() != keyLength || keys.padByte() != padByte)) return false;
  const std::optional<LeafLayout> current =
      page.layout.bytesPerEntry != 0 ? std::optional<LeafLayout>(page.layout) : std::nullopt;
  // An empty page takes the layout for record number 0.
  const LeafLayout layout = keys.empty() ? ChooseLeafLayout(keyLength, 0, current) : LeafLayoutFor(keys, current);
  const std::size_t count = keys.size();
  if (count > 0xFFFF || LeafBytesNeeded(keys, layout) > kCdxPageSize) return false;
  // Record numbers must fit the chosen record bits, since each entry is built from the record
  // number without masking it.
  if (layout.recordBits < 32 && keys.largestRecordNumber() > LowMask(layout.recordBits)) return false;

  CdxPageBytes bytes{};
  std::span<std::uint8_t, kCdxPageSize> b(bytes);
  CdxPageHeader header = page.header;
  // The leaf bit is set whatever the header held.
  header.attributes = static_cast<std::uint16_t>(header.attributes | kPageLeaf);
  EncodePageHeader(header, static_cast<std::uint16_t>(count), b);
  PutLe32(b, 14, LowMask(layout.recordBits));
  b[18] = static_cast<std::uint8_t>(LowMask(layout.duplicateBits));
  b[19] = static_cast<std::uint8_t>(LowMask(layout.trailingBits));
  b[20] = layout.recordBits;
  b[21] = layout.duplicateBits;
  b[22] = layout.trailingBits;
  b[23] = layout.bytesPerEntry;

  // Everything the loop reads is held in locals: its stores go to bytes, which the compiler
  // must otherwise assume may change anything it reads.
  std::size_t keyEnd = kCdxPageSize;
  const std::size_t width = layout.bytesPerEntry;
  const unsigned duplicateShift = layout.recordBits;
  const unsigned trailingShift = layout.recordBits + layout.duplicateBits;
  const char* key = keys.keyBytes();
  const std::uint32_t* const records = keys.recordNumbers().data();
  const std::uint8_t* const repeats = keys.repeats().data();
  const std::uint8_t* const trailings = keys.trailings().data();
  std::uint8_t* const to = bytes.data();
  // The key information first: an entry written as eight bytes puts zeros past its width,
  // onto the next entry or the free space, before the keys' own bytes are written.
  for (std::size_t i = 0; i < count; ++i) {
    // The two counts sit above the record number, at the shifts the layout gives.
    const std::uint64_t info = static_cast<std::uint64_t>(records[i]) |
                               (static_cast<std::uint64_t>(repeats[i]) << duplicateShift) |
                               (static_cast<std::uint64_t>(trailings[i]) << trailingShift);
    const std::size_t at = kCdxLeafHeaderSize + i * width;
    if (at + 8 <= kCdxPageSize) {
      PutLe64(b, at, info);
    } else {
      for (std::size_t k = 0; k < width; ++k) to[at + k] = static_cast<std::uint8_t>(info >> (8 * k));
    }
  }
  // Keys are laid from the page's end backward in key order, each copying only its bytes after the
  // repeated start and before the left-out pad.
  for (std::size_t i = 0; i < count; ++i, key += keyLength) {
    const std::size_t duplicate = repeats[i];
    const std::size_t stored = keyLength - duplicate - trailings[i];
    keyEnd -= stored;
    for (std::size_t k = 0; k < stored; ++k) to[keyEnd + k] = static_cast<std::uint8_t>(key[duplicate + k]);
  }
  // The bytes between the last entry and the first stored key byte are the free space, written at
  // byte 12.
  const std::size_t freeBytes = keyEnd - (kCdxLeafHeaderSize + count * layout.bytesPerEntry);
  PutLe16(b, 12, static_cast<std::uint16_t>(freeBytes));
  // The page is built in a zeroed local buffer and copied out whole, so unused bytes are zero.
  std::copy(bytes.begin(), bytes.end(), out.begin());
  // The layout used stays with the page, so the next encoding can keep its width.
  page.layout = layout;
  page.header = header;
  page.header.keyCount = static_cast<std::uint16_t>(count);
  return true;
}

std::size_t InteriorCapacity(std::size_t keyLength) {
  // Each interior entry is a full key, a 4-byte record number and a 4-byte child offset.
  return (kCdxPageSize - kCdxPageHeaderSize) / (keyLength + 8);
}

Decoded<InteriorPage> DecodeInteriorPage(std::span<const std::uint8_t, kCdxPageSize> page, std::size_t keyLength) {
  InteriorPage interior;
  if (auto damage = DecodeInteriorPageInto(page, keyLength, interior)) return {std::nullopt, std::move(*damage)};
  return {std::move(interior), {}};
}

std::optional<PageDamage> DecodeInteriorPageInto(std::span<const std::uint8_t, kCdxPageSize> page,
                                                 std::size_t keyLength, InteriorPage& interior) {
  if (keyLength == 0 || keyLength > kCdxMaxKeyLength) return PageDamage{"key length out of range"};
  interior.header = DecodeCdxPageHeader(page);
  if (interior.header.isLeaf()) return PageDamage{"leaf page where an interior page is expected"};
  const std::size_t count = interior.header.keyCount;
  // An interior page must hold at least one key.
  if (count == 0) return PageDamage{"interior page without keys"};
  if (count > InteriorCapacity(keyLength)) return PageDamage{"interior key count exceeds the page"};
  interior.entries.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = kCdxPageHeaderSize + i * (keyLength + 8);
    InteriorEntry& e = interior.entries[i];
    e.key.resize(keyLength);
    char* key = e.key.data();
    for (std::size_t k = 0; k < keyLength; ++k) key[k] = static_cast<char>(page[at + k]);
    // Record numbers and child offsets are big-endian here, unlike the little-endian header.
    e.recordNumber = GetBe32(page, at + keyLength);
    e.child = GetBe32(page, at + keyLength + 4);
    // Each child offset must pass IsPageOffset.
    if (!IsPageOffset(e.child)) {
      return PageDamage{"interior entry " + std::to_string(i) + ": child page offset invalid"};
    }
  }
  return std::nullopt;
}

bool EncodeInteriorPage(const InteriorPage& page, std::size_t keyLength, std::span<std::uint8_t, kCdxPageSize> out) {
  // A key of the wrong length or too many entries refuse the page before anything is written.
  if (keyLength == 0 || keyLength > kCdxMaxKeyLength || page.entries.size() > InteriorCapacity(keyLength)) return false;
  for (const InteriorEntry& e : page.entries) {
    if (e.key.size() != keyLength) return false;
  }
  CdxPageBytes bytes{};
  std::span<std::uint8_t, kCdxPageSize> b(bytes);
  CdxPageHeader header = page.header;
  // The leaf bit is cleared.
  header.attributes = static_cast<std::uint16_t>(header.attributes & ~kPageLeaf);
  EncodePageHeader(header, static_cast<std::uint16_t>(page.entries.size()), b);
  for (std::size_t i = 0; i < page.entries.size(); ++i) {
    const std::size_t at = kCdxPageHeaderSize + i * (keyLength + 8);
    std::copy(page.entries[i].key.begin(), page.entries[i].key.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
    PutBe32(b, at + keyLength, page.entries[i].recordNumber);
    PutBe32(b, at + keyLength + 4, page.entries[i].child);
  }
  std::copy(bytes.begin(), bytes.end(), out.begin());
  return true;
}

void EncodeFreePage(std::uint32_t nextFree, std::span<std::uint8_t, kCdxPageSize> out) {
  // A free page is all zeros except the next free page's offset in its first four bytes, which
  // DecodeFreePageNext reads back.
  std::fill(out.begin(), out.end(), std::uint8_t{0});
  PutLe32(out, 0, nextFree);
}

std::uint32_t DecodeFreePageNext(std::span<const std::uint8_t, kCdxPageSize> page) { return GetLe32(page, 0); }

}  // namespace quorvel::engine::format
