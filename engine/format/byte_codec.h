#pragma once
// Little- and big-endian integers in byte spans; every access is bounds-checked by the caller
// through the span's size (the functions assert nothing beyond what the span holds).

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

namespace quorvel::engine::format {

constexpr std::uint64_t SwapBytes64(std::uint64_t v) {
  std::uint64_t r = 0;
  for (int i = 0; i < 8; ++i) r |= ((v >> (8 * i)) & 0xFFu) << (8 * (7 - i));
  return r;
}

inline std::uint16_t GetLe16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
inline std::uint32_t GetLe32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
// Eight bytes are moved in one piece (leaf key information is read and written this way).
inline std::uint64_t GetLe64(std::span<const std::uint8_t> b, std::size_t at) {
  const std::span<const std::uint8_t, 8> bytes = b.subspan(at).first<8>();
  std::uint64_t v = 0;
  std::memcpy(&v, bytes.data(), 8);
  if constexpr (std::endian::native == std::endian::big) v = SwapBytes64(v);
  return v;
}
inline std::uint32_t GetBe32(std::span<const std::uint8_t> b, std::size_t at) {
  return (static_cast<std::uint32_t>(b[at]) << 24) | (static_cast<std::uint32_t>(b[at + 1]) << 16) |
         (static_cast<std::uint32_t>(b[at + 2]) << 8) | static_cast<std::uint32_t>(b[at + 3]);
}
inline void PutLe16(std::span<std::uint8_t> b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void PutLe32(std::span<std::uint8_t> b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void PutLe64(std::span<std::uint8_t> b, std::size_t at, std::uint64_t v) {
  const std::span<std::uint8_t, 8> bytes = b.subspan(at).first<8>();
  if constexpr (std::endian::native == std::endian::big) v = SwapBytes64(v);
  std::memcpy(bytes.data(), &v, 8);
}
inline void PutBe32(std::span<std::uint8_t> b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * (3 - i)));
}

}  // namespace quorvel::engine::format
