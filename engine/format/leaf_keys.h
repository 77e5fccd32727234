#pragma once
// The keys of one leaf page, expanded: every key at the full key length, in order, each with
// its record number, held in one buffer. The bytes the keys take once compressed (leading
// bytes repeated from the previous key and trailing pad bytes left out) are kept up to date
// as keys come and go, so that whether a leaf still fits its page is known without a pass
// over its keys.

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel::engine::format {

// The longest key a tag may have.
inline constexpr std::size_t kLongestKey = 240;

// An allocator whose elements made without a value are left as they are: the key buffer is
// grown only to be written over, and filling it first costs as much as the keys themselves.
template <class T>
struct UnfilledAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UnfilledAllocator<U>;
  };
  UnfilledAllocator() = default;
  template <class U>
  UnfilledAllocator(const UnfilledAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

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

class LeafKeys {
 public:
  LeafKeys() = default;
  LeafKeys(std::size_t keyLength, std::uint8_t padByte) : keyLength_(keyLength), padByte_(padByte) {}
  class Assembly;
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
  // No keys, at that key length and pad byte (the room already taken is kept).
  void Reset(std::size_t keyLength, std::uint8_t padByte) {
    Clear();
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
  // Puts the other's keys after these.
  void Append(const LeafKeys& other);
  void Reserve(std::size_t count);
  // The bytes the keys' room takes, used or not, and that room given back.
  std::size_t roomBytes() const {
    return bytes_.capacity() + records_.capacity() * sizeof(std::uint32_t) + trailing_.capacity() + repeated_.capacity();
  }
  void ReleaseRoom();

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
  // The stored bytes and the largest record number summed again, the repeated counts as set.
  void Recount();

  friend class Assembly;
  std::size_t keyLength_ = 0;
  std::uint8_t padByte_ = 0x20;
  std::vector<char, UnfilledAllocator<char>> bytes_;  // size() keys of keyLength_ bytes
  std::vector<std::uint32_t> records_;
  std::vector<std::uint8_t> trailing_;   // keys are at most kLongestKey bytes
  std::vector<std::uint8_t> repeated_;
  std::size_t stored_ = 0;
  std::uint32_t largest_ = 0;
};

// Puts the keys of a leaf page together, in order, as its decoder reads their key information,
// into the room the keys already have. Every count is checked by the decoder against the key
// length, the previous key and the page before it is added.
class LeafKeys::Assembly {
 public:
  Assembly(LeafKeys& keys, std::size_t keyLength, std::uint8_t padByte, std::size_t count,
           std::span<const std::uint8_t> page)
      : keys_(keys), keyLength_(keyLength), pad_(static_cast<char>(padByte)), page_(page.data()) {
    keys.keyLength_ = keyLength;
    keys.padByte_ = padByte;
    size_ = count * keyLength;
    keys.bytes_.resize(size_);
    keys.records_.resize(count);
    keys.trailing_.resize(count);
    keys.repeated_.resize(count);
    key_ = keys.bytes_.data();
    records_ = keys.records_.data();
    trailings_ = keys.trailing_.data();
    repeats_ = keys.repeated_.data();
    current_.fill(pad_);
  }
  Assembly(const Assembly&) = delete;
  Assembly& operator=(const Assembly&) = delete;
  ~Assembly() { Finish(); }

  // The next key: the previous key's first `repeated` bytes, its own bytes from `at` in the
  // page, then `trailing` pad bytes.
  void Add(std::uint32_t recordNumber, std::size_t repeated, std::size_t at, std::size_t trailing) {
    const std::size_t ownEnd = keyLength_ - trailing;
    // `current` still holds the previous key: its repeated bytes are in place already, and
    // from padFrom_ on it holds nothing but pad bytes.
    // The bytes of long keys go in whole stretches, those of short keys one at a time.
    char* const current = current_.data();
    if (keyLength_ > 16) {
      if (ownEnd > repeated) std::memcpy(current + repeated, page_ + at, ownEnd - repeated);
      if (padFrom_ > ownEnd) std::memset(current + ownEnd, static_cast<unsigned char>(pad_), padFrom_ - ownEnd);
    } else {
      for (std::size_t k = repeated; k < ownEnd; ++k) current[k] = static_cast<char>(page_[at + k - repeated]);
      for (std::size_t k = ownEnd; k < padFrom_; ++k) current[k] = pad_;
    }
    padFrom_ = ownEnd;
    char* const key = key_ + offset_;
    // Short keys are copied as one word: the bytes past the key land on the next key's place,
    // which is written after this one.
    if (keyLength_ <= 8 && offset_ + 8 <= size_) {
      std::memcpy(key, current_.data(), 8);
    } else if (keyLength_ <= 16 && offset_ + 16 <= size_) {
      std::memcpy(key, current_.data(), 16);
    } else {
      std::memcpy(key, current_.data(), keyLength_);
    }
    // Another writer may leave out fewer pad bytes, or repeat fewer bytes, than it could; the
    // counts kept are the ones this codec writes.
    const std::string_view whole(current_.data(), keyLength_);
    const std::size_t t = TrailingPadCount(whole, static_cast<std::uint8_t>(pad_), trailing);
    const std::size_t r =
        i_ == 0 ? 0 : RepeatedBytes({key - keyLength_, keyLength_}, previousTrailing_, whole, t, repeated);
    records_[i_] = recordNumber;
    trailings_[i_] = static_cast<std::uint8_t>(t);
    repeats_[i_] = static_cast<std::uint8_t>(r);
    total_ += keyLength_ - r - t;
    largest_ = recordNumber > largest_ ? recordNumber : largest_;
    previousTrailing_ = t;
    offset_ += keyLength_;
    ++i_;
  }
  // Keeps the keys added so far (the destructor does it too); keys never added, after the
  // decoder found damage, are dropped.
  void Finish() {
    if (finished_) return;
    finished_ = true;
    keys_.bytes_.resize(offset_);
    keys_.records_.resize(i_);
    keys_.trailing_.resize(i_);
    keys_.repeated_.resize(i_);
    keys_.stored_ = total_;
    keys_.largest_ = largest_;
  }

 private:
  LeafKeys& keys_;
  std::size_t keyLength_;
  char pad_;
  const std::uint8_t* page_;
  char* key_;
  std::uint32_t* records_;
  std::uint8_t* trailings_;
  std::uint8_t* repeats_;
  std::size_t size_;
  std::array<char, kLongestKey> current_;
  std::size_t padFrom_ = 0;
  std::size_t offset_ = 0;
  std::size_t i_ = 0;
  std::size_t total_ = 0;
  std::uint32_t largest_ = 0;
  std::size_t previousTrailing_ = 0;
  bool finished_ = false;
};

}  // namespace quorvel::engine::format
