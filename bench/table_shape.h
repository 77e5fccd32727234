#pragma once
// What the floor needs to know of a table file: header length, record length, record count and
// where each named field lies in a record. Read from the file's bytes through the header and
// descriptor codecs, every length checked against the file.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::bench {

struct FieldPlace {
  std::string name;
  std::uint8_t type = 'C';
  std::uint32_t offset = 0;  // in the record, the deletion byte at 0
  std::uint32_t length = 0;
};

struct TableShape {
  std::uint32_t headerLength = 0;
  std::uint32_t recordLength = 0;
  std::uint32_t recordCount = 0;  // whole records in the file
  std::vector<FieldPlace> fields;

  // Throws std::runtime_error when the table has no such field.
  const FieldPlace& Field(std::string_view name) const;
  std::uint64_t RecordOffset(std::uint32_t recordNumber) const {
    return headerLength + static_cast<std::uint64_t>(recordNumber - 1) * recordLength;
  }
};

// Throws std::runtime_error when the bytes are not a table of the standard kinds.
TableShape ReadTableShape(std::span<const std::uint8_t> file);

}  // namespace quorvel::bench
