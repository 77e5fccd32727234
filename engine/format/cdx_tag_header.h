#pragma once
// The 1024-byte header of one tag of a CDX compound index. The header at file offset 0 (the
// tag directory's) also carries the file's free-page list head and its change counter.
//
// Decoding keeps the raw bytes, and encoding writes the named fields over them, so a rewrite
// changes only what changed.

#include <array>
#include <cstdint>
#include <span>

#include "engine/format/cdx_page.h"

namespace quorvel::engine::format {

inline constexpr std::size_t kCdxTagHeaderSize = 1024;
inline constexpr std::size_t kCdxExpressionPoolOffset = 512;
inline constexpr std::size_t kCdxExpressionPoolSize = 512;

inline constexpr std::uint8_t kTagUnique = 0x01;
inline constexpr std::uint8_t kTagCustom = 0x04;
inline constexpr std::uint8_t kTagHasFor = 0x08;
inline constexpr std::uint8_t kTagCompact = 0x20;
inline constexpr std::uint8_t kTagCompound = 0x40;
inline constexpr std::uint8_t kTagDirectory = 0x80;

using CdxTagHeaderBytes = std::array<std::uint8_t, kCdxTagHeaderSize>;

struct CdxTagHeader {
  std::uint32_t root = 0;           // 0-3
  std::uint32_t freeHead = 0;       // 4-7, meaningful in the header at offset 0
  std::uint32_t changeCounter = 0;  // 8-11 big-endian, meaningful in the header at offset 0
  std::uint16_t keyLength = 0;      // 12-13
  std::uint8_t options = 0;         // 14
  std::uint8_t signature = 0;       // 15
  std::uint8_t caseMark = 0;        // 499
  std::uint16_t order = 0;          // 502-503: 0 ascending
  std::uint16_t forOffset = 0;      // 504-505, within the pool
  std::uint16_t forLength = 0;      // 506-507
  std::uint16_t keyExprOffset = 0;  // 508-509
  std::uint16_t keyExprLength = 0;  // 510-511
  CdxTagHeaderBytes raw{};

  bool unique() const { return (options & kTagUnique) != 0; }
  bool custom() const { return (options & kTagCustom) != 0; }
  bool hasFor() const { return (options & kTagHasFor) != 0; }
  bool directory() const { return (options & kTagDirectory) != 0; }
  bool descending() const { return order != 0; }
  bool caseInsensitive() const { return caseMark == 1 && signature == 1; }
  // Bytes 512-1023 as read (or as last encoded).
  std::span<const std::uint8_t> pool() const {
    return std::span<const std::uint8_t>(raw).subspan(kCdxExpressionPoolOffset, kCdxExpressionPoolSize);
  }
};

// Bytes 0-11 of the file, the front of the directory's header: the directory's root pointer,
// the free-page head and the change counter. The release of a write lock writes them as one
// piece.
inline constexpr std::size_t kCdxHeadingSize = 12;
using CdxHeadingBytes = std::array<std::uint8_t, kCdxHeadingSize>;

struct CdxHeading {
  std::uint32_t directoryRoot = 0;
  std::uint32_t freeHead = 0;
  std::uint32_t changeCounter = 0;
};

CdxHeading DecodeCdxHeading(std::span<const std::uint8_t, kCdxHeadingSize> bytes);
void EncodeCdxHeading(const CdxHeading& heading, std::span<std::uint8_t, kCdxHeadingSize> out);

// Damage when the key length is 0 or above 240; the root pointer is left to the reader.
Decoded<CdxTagHeader> DecodeCdxTagHeader(std::span<const std::uint8_t, kCdxTagHeaderSize> bytes);
// raw first, then every named field over it.
void EncodeCdxTagHeader(const CdxTagHeader& header, std::span<std::uint8_t, kCdxTagHeaderSize> out);

}  // namespace quorvel::engine::format
