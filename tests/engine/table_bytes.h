#pragma once
// Small DBF tables for the engine's tests, written through the format codecs.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::testing {

struct FieldSpec {
  std::string name;
  char type = 'C';
  std::uint16_t length = 10;
  std::uint8_t decimals = 0;
  std::uint8_t flags = 0;
};

struct TableSpec {
  std::uint8_t version = 0x03;
  std::uint8_t tableFlags = 0;
  std::vector<FieldSpec> fields;
  // Each record: the deletion byte followed by the fields' bytes (shorter ones blank-padded).
  std::vector<std::string> records;
  std::optional<std::uint32_t> headerRecordCount;  // default: records.size()
  bool endOfFileByte = true;
  std::size_t backLink = 0;  // bytes between the 0x0D and the first record
};

// A record text from field texts: " " or "*" then each text padded to its field's length.
std::string Record(const TableSpec& spec, const std::vector<std::string>& values, bool deleted = false);

std::string TableBytes(const TableSpec& spec);
// Header length of the table: 32 + 32 per field + 1 + back link.
std::uint32_t HeaderLength(const TableSpec& spec);
std::uint32_t RecordLength(const TableSpec& spec);

void WriteBytes(const std::filesystem::path& path, const std::string& bytes);
void WriteTable(const std::filesystem::path& path, const TableSpec& spec);

// The classic table of most tests: CALL C(8), CODENT C(4), DXCC C(3).
TableSpec LogSpec(const std::vector<std::vector<std::string>>& rows, const std::vector<bool>& deleted = {});

}  // namespace quorvel::testing
