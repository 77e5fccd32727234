#pragma once
// Text built in a buffer of its own, allocating nothing: for what is written where memory may
// be gone (the unrecoverable error's lines). What does not fit is cut.

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <string_view>

namespace quorvel {

class FixedText {
 public:
  static constexpr std::size_t kCapacity = 4096;

  FixedText& operator<<(std::string_view text) {
    const std::size_t n = std::min(text.size(), kCapacity - size_);
    std::copy_n(text.data(), n, buffer_.data() + size_);
    size_ += n;
    return *this;
  }
  FixedText& operator<<(long long number) {
    char digits[24];
    const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, number);
    return *this << std::string_view(digits, static_cast<std::size_t>(end.ptr - digits));
  }
  FixedText& operator<<(int number) { return *this << static_cast<long long>(number); }

  std::string_view view() const { return {buffer_.data(), size_}; }

 private:
  std::array<char, kCapacity> buffer_;
  std::size_t size_ = 0;
};

}  // namespace quorvel
