#pragma once
// The keys of one leaf page, expanded: every key at the full key length, in order, each with
// its record number, held in one buffer. The bytes the keys take once compressed (leading
// bytes repeated from the previous key and trailing pad bytes left out) are kept up to date
// as keys come and go, so that whether a leaf still fits its page is known without a pass
// over its keys.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::engine::format {

// One entry of a tag: a full-length key (pad bytes restored) and its record number.
struct KeyEntry {
  std::string key;
  std::uint32_t recordNumber = 0;
  bool operator==(const KeyEntry&) const = default;
};

// How many pad bytes end the key (at most its length).
inline std::size_t TrailingPadCount(std::string_view key, std::uint8_t padByte, std::size_t alreadyKnown = 0) {
  const char pad = static_cast<char>(padByte);
  std::size_t n = alreadyKnown;
  while (n < key.size() && key[key.size() - 1 - n] == pad) ++n;
  return n;
}

// How many leading bytes a key repeats from the previous one when compressed: their common
// beginning, neither reaching into the previous key's left-out pad bytes nor into its own.
inline std::size_t RepeatedBytes(std::string_view previous, std::size_t previousTrailing, std::string_view key,
                                 std::size_t trailing, std::size_t alreadyKnown = 0) {
  const std::size_t length = key.size();
  const std::size_t limit = length - (previousTrailing > trailing ? previousTrailing : trailing);
  std::size_t n = alreadyKnown < limit ? alreadyKnown : limit;
  while (n < limit && previous[n] == key[n]) ++n;
  return n;
}

// One key of a leaf page as stored: its record number, the bytes it repeats from the previous
// key, the pad bytes it leaves out, and where in the page its own bytes begin. (No member
// initialisers: the decoder keeps a page's worth of them uninitialised until it fills them.)
struct StoredKey {
  std::uint32_t recordNumber;
  std::uint16_t at;
  std::uint8_t repeated;
  std::uint8_t trailing;
};

class LeafKeys {
 public:
  LeafKeys() = default;
  LeafKeys(std::size_t keyLength, std::uint8_t padByte) : keyLength_(keyLength), padByte_(padByte) {}
  // The keys of a leaf page as its decoder found them, the counts already checked against the
  // key length, the previous key and the page.
  static LeafKeys FromStored(std::size_t keyLength, std::uint8_t padByte, std::span<const StoredKey> stored,
                             std::span<const std::uint8_t> page);
  // The same into these keys, reusing their room.
  void AssignStored(std::size_t keyLength, std::uint8_t padByte, std::span<const StoredKey> stored,
                    std::span<const std::uint8_t> page);
  // The entries' keys cut or padded to the key length.
  static LeafKeys Of(std::span<const KeyEntry> entries, std::size_t keyLength, std::uint8_t padByte);

  std::size_t keyLength() const { return keyLength_; }
  std::uint8_t padByte() const { return padByte_; }
  std::size_t size() const { return records_.size(); }
  bool empty() const { return records_.empty(); }
  std::string_view key(std::size_t i) const { return {bytes_.data() + i * keyLength_, keyLength_}; }
  std::uint32_t recordNumber(std::size_t i) const { return records_[i]; }
  // Pad bytes at the end of key i, and leading bytes it repeats from key i - 1, as the
  // format's compression counts them.
  std::size_t trailing(std::size_t i) const { return trailing_[i]; }
  std::size_t repeated(std::size_t i) const { return repeated_[i]; }
  std::string_view lastKey() const { return key(size() - 1); }
  // The same, all at once (for the encoder).
  std::span<const std::uint32_t> recordNumbers() const { return records_; }
  std::span<const std::uint8_t> trailings() const { return trailing_; }
  std::span<const std::uint8_t> repeats() const { return repeated_; }
  const char* keyBytes() const { return bytes_.data(); }
  std::uint32_t lastRecordNumber() const { return records_.back(); }
  std::vector<KeyEntry> Entries() const;

  // Bytes the compressed keys take in the page (without their key-information entries).
  std::size_t storedKeyBytes() const { return stored_; }
  std::uint32_t largestRecordNumber() const { return largest_; }

  // The key is cut or padded to the key length.
  void Insert(std::size_t at, std::string_view key, std::uint32_t recordNumber);
  void Erase(std::size_t at);
  void Clear();
  // Sets the key length and pad byte of keys that are empty.
  void SetShape(std::size_t keyLength, std::uint8_t padByte) {
    keyLength_ = keyLength;
    padByte_ = padByte;
  }
  // Keys [from, to) as a leaf of their own.
  LeafKeys Slice(std::size_t from, std::size_t to) const;
  // Takes out keys [0, count).
  void EraseFront(std::size_t count);
  // Puts the other's keys before these.
  void Prepend(const LeafKeys& other);
  // Appends a key already at the full key length.
  void Append(std::string_view fullKey, std::uint32_t recordNumber);
  void Reserve(std::size_t count);

  bool operator==(const LeafKeys& other) const {
    return keyLength_ == other.keyLength_ && padByte_ == other.padByte_ && bytes_ == other.bytes_ &&
           records_ == other.records_;
  }

 private:
  // The repeated count of key i against key i - 1, from scratch.
  std::size_t RepeatedOf(std::size_t i) const;
  std::size_t StoredOf(std::size_t i) const { return keyLength_ - repeated_[i] - trailing_[i]; }
  // Counts key i again after its predecessor changed.
  void Recompress(std::size_t i);
  void Recount();

  std::size_t keyLength_ = 0;
  std::uint8_t padByte_ = 0x20;
  std::vector<char> bytes_;              // size() keys of keyLength_ bytes
  std::vector<std::uint32_t> records_;
  std::vector<std::uint8_t> trailing_;   // keys are at most 240 bytes
  std::vector<std::uint8_t> repeated_;
  std::size_t stored_ = 0;
  std::uint32_t largest_ = 0;
};

}  // namespace quorvel::engine::format
