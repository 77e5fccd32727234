#pragma once
// The DBF table header (32 bytes at offset 0) and its 32-byte field descriptors.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace quorvel::engine::format {

inline constexpr std::size_t kDbfHeaderSize = 32;
inline constexpr std::size_t kFieldDescriptorSize = 32;
inline constexpr std::uint8_t kDescriptorEnd = 0x0D;
inline constexpr std::uint8_t kEndOfFile = 0x1A;
// A table of the FoxPro kind keeps a database-container back link after the descriptors.
inline constexpr std::size_t kBackLinkSize = 263;

struct DbfHeader {
  std::uint8_t version = 0x03;
  std::uint8_t updateYear = 0;  // year − 1900
  std::uint8_t updateMonth = 0;
  std::uint8_t updateDay = 0;
  std::uint32_t recordCount = 0;
  std::uint16_t headerLength = 0;
  std::uint16_t recordLength = 0;
  std::uint8_t tableFlags = 0;  // bit 0 production index, bit 1 memo (FoxPro kind)
  std::uint8_t codePageMark = 0;
  // Every other byte of the 32, kept as read so that a rewrite changes nothing else.
  std::array<std::uint8_t, kDbfHeaderSize> raw{};

  bool hasProductionIndexFlag() const { return (tableFlags & 0x01) != 0; }
  bool hasMemoFlag() const { return (tableFlags & 0x02) != 0; }
};

// Needs at least 32 bytes; nullopt when fewer are given.
std::optional<DbfHeader> DecodeDbfHeader(std::span<const std::uint8_t> bytes);
// Writes the 32 bytes: raw first, then the named fields over it.
void EncodeDbfHeader(const DbfHeader& header, std::span<std::uint8_t, kDbfHeaderSize> out);

struct FieldDescriptor {
  std::array<std::uint8_t, 11> name{};  // bytes 0-10, NUL-padded (byte 10 is ignored on reading)
  std::uint8_t type = 'C';              // byte 11
  std::uint32_t offset = 0;             // bytes 12-15 (not to be relied on)
  std::uint8_t length = 0;              // byte 16
  std::uint8_t decimals = 0;            // byte 17 (for "C" fields: the high byte of the length)
  std::uint8_t flags = 0;               // byte 18: 1 system, 2 nullable, 4 binary
  std::uint64_t rowVersion = 0;         // bytes 24-31 (the row-version field's counter)
  std::array<std::uint8_t, kFieldDescriptorSize> raw{};

  // Bytes 0-9 up to the first NUL.
  std::string nameText() const;
  // "C" fields: bytes 16-17 as a 16-bit length.
  std::uint16_t characterLength() const { return static_cast<std::uint16_t>(length | (decimals << 8)); }
};

std::optional<FieldDescriptor> DecodeFieldDescriptor(std::span<const std::uint8_t> bytes);
void EncodeFieldDescriptor(const FieldDescriptor& field,
                           std::span<std::uint8_t, kFieldDescriptorSize> out);

}  // namespace quorvel::engine::format
