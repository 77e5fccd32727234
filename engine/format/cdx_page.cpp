#include "engine/format/cdx_page.h"

#include <algorithm>
#include <bit>

#include "engine/format/byte_codec.h"

namespace quorvel::engine::format {

namespace {

// Record-number fields are never narrower than 12 bits, as compatible writers make them.
constexpr unsigned kMinRecordBits = 12;
constexpr std::uint8_t kMaxRecordBits = 32;

std::uint8_t CountBits(std::size_t keyLength) {
  return static_cast<std::uint8_t>(std::bit_width(static_cast<unsigned>(keyLength)));
}

std::uint8_t RecordBitsFor(std::uint8_t bytesPerEntry, std::uint8_t countBits) {
  const int bits = 8 * bytesPerEntry - 2 * countBits;
  return static_cast<std::uint8_t>(std::clamp(bits, 0, static_cast<int>(kMaxRecordBits)));
}

std::uint32_t LowMask(std::uint8_t bits) {
  return bits >= 32 ? 0xFFFFFFFFu : ((std::uint32_t{1} << bits) - 1u);
}

void AppendBytes(std::string& to, std::span<const std::uint8_t> bytes) {
  for (const std::uint8_t b : bytes) to.push_back(static_cast<char>(b));
}

// A key as it stands at the full key length without being copied: its first bytes, cut to the
// key length, then pad bytes. Leaves are measured on every insert and delete and encoded at
// every write, so the keys are compressed where they lie.
class PaddedKey {
 public:
  PaddedKey(const std::string& key, std::size_t keyLength, std::uint8_t padByte)
      : data_(key.data()), stored_(std::min(key.size(), keyLength)), padByte_(padByte) {}
  std::uint8_t operator[](std::size_t at) const {
    return at < stored_ ? static_cast<std::uint8_t>(data_[at]) : padByte_;
  }
  const char* data() const { return data_; }
  std::size_t stored() const { return stored_; }

 private:
  const char* data_;
  std::size_t stored_;
  std::uint8_t padByte_;
};

// The compressed form of one key given the previous one: repeated leading bytes and left-out
// trailing pad bytes, by the rules compatible readers rely on.
struct Compressed {
  std::size_t duplicate = 0;
  std::size_t trailing = 0;
};

Compressed Compress(const PaddedKey& key, const PaddedKey* previous, std::size_t previousTrailing,
                    std::size_t keyLength, std::uint8_t padByte) {
  Compressed c;
  c.trailing = keyLength - key.stored();
  while (c.trailing < keyLength && key[keyLength - 1 - c.trailing] == padByte) ++c.trailing;
  if (previous != nullptr) {
    std::size_t common = 0;
    const std::size_t limit = keyLength - previousTrailing;
    while (common < limit && (*previous)[common] == key[common]) ++common;
    c.duplicate = std::min(common, keyLength - c.trailing);
  }
  return c;
}

// Compress for keys that both have at least the key length, as the keys of leaves do: the
// bytes are compared where they lie.
inline Compressed CompressFull(const char* key, const char* previous, std::size_t previousTrailing,
                               std::size_t keyLength, char pad) {
  Compressed c;
  while (c.trailing < keyLength && key[keyLength - 1 - c.trailing] == pad) ++c.trailing;
  if (previous != nullptr) {
    const std::size_t limit = std::min(keyLength - previousTrailing, keyLength - c.trailing);
    while (c.duplicate < limit && previous[c.duplicate] == key[c.duplicate]) ++c.duplicate;
  }
  return c;
}

bool AllFullLength(std::span<const KeyEntry> entries, std::size_t keyLength) {
  return std::all_of(entries.begin(), entries.end(),
                     [keyLength](const KeyEntry& e) { return e.key.size() >= keyLength; });
}

std::size_t StoredKeyBytes(std::span<const KeyEntry> entries, std::size_t keyLength, std::uint8_t padByte) {
  std::size_t total = 0;
  if (AllFullLength(entries, keyLength)) {
    const char* previous = nullptr;
    std::size_t previousTrailing = 0;
    for (const KeyEntry& e : entries) {
      const Compressed c = CompressFull(e.key.data(), previous, previousTrailing, keyLength, static_cast<char>(padByte));
      total += keyLength - c.duplicate - c.trailing;
      previous = e.key.data();
      previousTrailing = c.trailing;
    }
    return total;
  }
  std::optional<PaddedKey> previous;
  std::size_t previousTrailing = 0;
  for (const KeyEntry& e : entries) {
    const PaddedKey key(e.key, keyLength, padByte);
    const Compressed c = Compress(key, previous ? &*previous : nullptr, previousTrailing, keyLength, padByte);
    total += keyLength - c.duplicate - c.trailing;
    previous = key;
    previousTrailing = c.trailing;
  }
  return total;
}

std::uint32_t LargestRecordNumber(std::span<const KeyEntry> entries) {
  std::uint32_t largest = 0;
  for (const KeyEntry& e : entries) largest = std::max(largest, e.recordNumber);
  return largest;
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
void EncodePageHeader(const CdxPageHeader& h, std::uint16_t keyCount, std::span<std::uint8_t, kCdxPageSize> out) {
  PutLe16(out, 0, h.attributes);
  PutLe16(out, 2, keyCount);
  PutLe32(out, 4, h.left);
  PutLe32(out, 8, h.right);
}
}  // namespace

LeafLayout ChooseLeafLayout(std::size_t keyLength, std::uint32_t largestRecordNumber,
                            const std::optional<LeafLayout>& current) {
  const std::uint8_t countBits = CountBits(keyLength);
  const auto recordBitsNeeded =
      static_cast<std::uint8_t>(std::max(kMinRecordBits, std::bit_width(largestRecordNumber)));
  // The widest entry that still has a use: every record number fits in it.
  const auto widest = static_cast<std::uint8_t>((kMaxRecordBits + 2 * countBits + 7) / 8);
  auto bytes = static_cast<std::uint8_t>((recordBitsNeeded + 2 * countBits + 7) / 8);
  if (current && current->bytesPerEntry > bytes) bytes = std::min(current->bytesPerEntry, widest);
  return LeafLayout{RecordBitsFor(bytes, countBits), countBits, countBits, bytes};
}

Decoded<LeafPage> DecodeLeafPage(std::span<const std::uint8_t, kCdxPageSize> page, std::size_t keyLength,
                                 std::uint8_t padByte) {
  using Result = Decoded<LeafPage>;
  if (keyLength == 0 || keyLength > kCdxMaxKeyLength) return Result::Damaged("key length out of range");
  LeafPage leaf;
  leaf.header = DecodeCdxPageHeader(page);
  if (!leaf.header.isLeaf()) return Result::Damaged("interior page where a leaf page is expected");
  const std::uint32_t recordMask = GetLe32(page, 14);
  const std::uint8_t duplicateMask = page[18];
  const std::uint8_t trailingMask = page[19];
  leaf.layout = LeafLayout{page[20], page[21], page[22], page[23]};
  const LeafLayout& lay = leaf.layout;
  if (lay.bytesPerEntry == 0 || lay.bytesPerEntry > 8 || lay.recordBits > kMaxRecordBits ||
      lay.duplicateBits > 8 || lay.trailingBits > 8 ||
      lay.recordBits + lay.duplicateBits + lay.trailingBits > 8 * lay.bytesPerEntry) {
    return Result::Damaged("leaf key-information widths out of range");
  }
  const std::size_t count = leaf.header.keyCount;
  const std::size_t infoEnd = kCdxLeafHeaderSize + count * lay.bytesPerEntry;
  if (infoEnd > kCdxPageSize) return Result::Damaged("leaf key count exceeds the page");

  leaf.entries.reserve(count);
  std::size_t keyEnd = kCdxPageSize;  // the stored bytes of the next key end here
  std::size_t previousTrailing = 0;
  const std::string* previous = nullptr;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = kCdxLeafHeaderSize + i * lay.bytesPerEntry;
    std::uint64_t info = 0;
    for (std::size_t b = 0; b < lay.bytesPerEntry; ++b) info |= static_cast<std::uint64_t>(page[at + b]) << (8 * b);
    const auto recordNumber = static_cast<std::uint32_t>(info & recordMask);
    const auto duplicate = static_cast<std::size_t>((info >> lay.recordBits) & duplicateMask);
    const auto trailing = static_cast<std::size_t>((info >> (lay.recordBits + lay.duplicateBits)) & trailingMask);
    if (duplicate + trailing > keyLength) {
      return Result::Damaged("leaf key " + std::to_string(i) + ": repeated and left-out byte counts exceed the key length");
    }
    if (previous == nullptr ? duplicate != 0 : duplicate > keyLength - previousTrailing) {
      return Result::Damaged("leaf key " + std::to_string(i) + ": repeated bytes reach past the previous key");
    }
    const std::size_t stored = keyLength - duplicate - trailing;
    if (stored > keyEnd - infoEnd) {
      return Result::Damaged("leaf key " + std::to_string(i) + ": key position outside its page");
    }
    keyEnd -= stored;
    // The key is put together in place and becomes a string once.
    std::array<char, kCdxMaxKeyLength> full;
    if (previous != nullptr) std::copy_n(previous->begin(), duplicate, full.begin());
    for (std::size_t k = 0; k < stored; ++k) full[duplicate + k] = static_cast<char>(page[keyEnd + k]);
    std::fill_n(full.begin() + static_cast<std::ptrdiff_t>(duplicate + stored), trailing, static_cast<char>(padByte));
    KeyEntry entry;
    entry.recordNumber = recordNumber;
    entry.key.assign(full.data(), keyLength);
    leaf.entries.push_back(std::move(entry));
    previous = &leaf.entries.back().key;
    previousTrailing = trailing;
  }
  return Result{std::move(leaf), {}};
}

std::size_t LeafBytesNeeded(std::span<const KeyEntry> entries, std::size_t keyLength, std::uint8_t padByte,
                            const LeafLayout& layout) {
  return kCdxLeafHeaderSize + entries.size() * layout.bytesPerEntry + StoredKeyBytes(entries, keyLength, padByte);
}

bool LeafFits(std::span<const KeyEntry> entries, std::size_t keyLength, std::uint8_t padByte,
              const std::optional<LeafLayout>& current) {
  const LeafLayout layout = ChooseLeafLayout(keyLength, LargestRecordNumber(entries), current);
  return entries.size() <= 0xFFFF && LeafBytesNeeded(entries, keyLength, padByte, layout) <= kCdxPageSize;
}

bool EncodeLeafPage(LeafPage& page, std::size_t keyLength, std::uint8_t padByte,
                    std::span<std::uint8_t, kCdxPageSize> out) {
  if (keyLength == 0 || keyLength > kCdxMaxKeyLength) return false;
  const std::optional<LeafLayout> current =
      page.layout.bytesPerEntry != 0 ? std::optional<LeafLayout>(page.layout) : std::nullopt;
  const LeafLayout layout = ChooseLeafLayout(keyLength, LargestRecordNumber(page.entries), current);
  const std::size_t count = page.entries.size();
  if (count > 0xFFFF || LeafBytesNeeded(page.entries, keyLength, padByte, layout) > kCdxPageSize) return false;
  if (layout.recordBits < 32 && LargestRecordNumber(page.entries) > LowMask(layout.recordBits)) return false;

  CdxPageBytes bytes{};
  std::span<std::uint8_t, kCdxPageSize> b(bytes);
  CdxPageHeader header = page.header;
  header.attributes = static_cast<std::uint16_t>(header.attributes | kPageLeaf);
  EncodePageHeader(header, static_cast<std::uint16_t>(count), b);
  PutLe32(b, 14, LowMask(layout.recordBits));
  b[18] = static_cast<std::uint8_t>(LowMask(layout.duplicateBits));
  b[19] = static_cast<std::uint8_t>(LowMask(layout.trailingBits));
  b[20] = layout.recordBits;
  b[21] = layout.duplicateBits;
  b[22] = layout.trailingBits;
  b[23] = layout.bytesPerEntry;

  std::size_t keyEnd = kCdxPageSize;
  const bool allFull = AllFullLength(page.entries, keyLength);
  std::optional<PaddedKey> previous;
  std::size_t previousTrailing = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const PaddedKey key(page.entries[i].key, keyLength, padByte);
    const Compressed c =
        allFull ? CompressFull(key.data(), previous ? previous->data() : nullptr, previousTrailing, keyLength,
                               static_cast<char>(padByte))
                : Compress(key, previous ? &*previous : nullptr, previousTrailing, keyLength, padByte);
    const std::size_t stored = keyLength - c.duplicate - c.trailing;
    keyEnd -= stored;
    for (std::size_t k = 0; k < stored; ++k) b[keyEnd + k] = key[c.duplicate + k];
    const std::uint64_t info = static_cast<std::uint64_t>(page.entries[i].recordNumber) |
                               (static_cast<std::uint64_t>(c.duplicate) << layout.recordBits) |
                               (static_cast<std::uint64_t>(c.trailing) << (layout.recordBits + layout.duplicateBits));
    const std::size_t at = kCdxLeafHeaderSize + i * layout.bytesPerEntry;
    for (std::size_t k = 0; k < layout.bytesPerEntry; ++k) b[at + k] = static_cast<std::uint8_t>(info >> (8 * k));
    previous = key;
    previousTrailing = c.trailing;
  }
  const std::size_t freeBytes = keyEnd - (kCdxLeafHeaderSize + count * layout.bytesPerEntry);
  PutLe16(b, 12, static_cast<std::uint16_t>(freeBytes));
  std::copy(bytes.begin(), bytes.end(), out.begin());
  page.layout = layout;
  page.header = header;
  page.header.keyCount = static_cast<std::uint16_t>(count);
  return true;
}

std::size_t InteriorCapacity(std::size_t keyLength) {
  return (kCdxPageSize - kCdxPageHeaderSize) / (keyLength + 8);
}

Decoded<InteriorPage> DecodeInteriorPage(std::span<const std::uint8_t, kCdxPageSize> page, std::size_t keyLength) {
  using Result = Decoded<InteriorPage>;
  if (keyLength == 0 || keyLength > kCdxMaxKeyLength) return Result::Damaged("key length out of range");
  InteriorPage interior;
  interior.header = DecodeCdxPageHeader(page);
  if (interior.header.isLeaf()) return Result::Damaged("leaf page where an interior page is expected");
  const std::size_t count = interior.header.keyCount;
  if (count == 0) return Result::Damaged("interior page without keys");
  if (count > InteriorCapacity(keyLength)) return Result::Damaged("interior key count exceeds the page");
  interior.entries.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = kCdxPageHeaderSize + i * (keyLength + 8);
    InteriorEntry e;
    AppendBytes(e.key, page.subspan(at, keyLength));
    e.recordNumber = GetBe32(page, at + keyLength);
    e.child = GetBe32(page, at + keyLength + 4);
    if (!IsPageOffset(e.child)) {
      return Result::Damaged("interior entry " + std::to_string(i) + ": child page offset invalid");
    }
    interior.entries.push_back(std::move(e));
  }
  return Result{std::move(interior), {}};
}

bool EncodeInteriorPage(const InteriorPage& page, std::size_t keyLength, std::span<std::uint8_t, kCdxPageSize> out) {
  if (keyLength == 0 || keyLength > kCdxMaxKeyLength || page.entries.size() > InteriorCapacity(keyLength)) return false;
  for (const InteriorEntry& e : page.entries) {
    if (e.key.size() != keyLength) return false;
  }
  CdxPageBytes bytes{};
  std::span<std::uint8_t, kCdxPageSize> b(bytes);
  CdxPageHeader header = page.header;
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
  std::fill(out.begin(), out.end(), std::uint8_t{0});
  PutLe32(out, 0, nextFree);
}

std::uint32_t DecodeFreePageNext(std::span<const std::uint8_t, kCdxPageSize> page) { return GetLe32(page, 0); }

}  // namespace quorvel::engine::format
