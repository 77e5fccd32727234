#pragma once
// What a table header and its field descriptors say: table kind, memo kind, the fields with
// their lengths and offsets, the record length.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/work_area.h"

namespace quorvel::engine {

struct TableVersion {
  TableKind kind = TableKind::Standard;
  MemoKind memo = MemoKind::None;
};

// The kind and memo kind a version byte gives (tableFlags is header byte 28); nullopt for a
// version byte the driver does not accept.
std::optional<TableVersion> ClassifyVersion(std::uint8_t version, std::uint8_t tableFlags);

// How many 32-byte descriptors the header length leaves room for: (H − 32) / 32 rounded down,
// as a 16-bit number.
std::uint16_t DescriptorCount(std::uint16_t headerLength);

struct TableLayout {
  std::vector<Field> fields;
  std::optional<Field> nullFlags;
  std::uint32_t recordLength = 1;
  bool needsMemo = false;
};

// Reads the descriptors (count × 32 bytes, ended early by a 0x0D byte); nullopt when one of
// them breaks a rule (an empty name, a type or length not allowed, a record over 65535 bytes).
std::optional<TableLayout> ReadFieldDescriptors(std::span<const std::uint8_t> bytes, TableKind kind);

}  // namespace quorvel::engine
