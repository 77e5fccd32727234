#pragma once
// Small DBF tables for the engine's tests, written by the fixture maker; records are given as
// the bytes they stand in the file with, so that tests can compare file contents directly.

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
};

// A record text from field texts: " " or "*" then each text padded to its field's length.
std::string Record(const TableSpec& blueprint, const std::vector<std::string>& values, bool deleted = false);

std::string TableBytes(const TableSpec& blueprint);
// Header length of the table: 32 + 32 per field + 1, and the 263-byte back link of the FoxPro
// kind.
std::uint32_t HeaderLength(const TableSpec& blueprint);
std::uint32_t RecordLength(const TableSpec& blueprint);

void WriteBytes(const std::filesystem::path& path, const std::string& bytes);
void WriteTable(const std::filesystem::path& path, const TableSpec& blueprint);

// The classic table of most tests: CALL C(8), CODENT C(4), DXCC C(3).
TableSpec LogSpec(const std::vector<std::vector<std::string>>& rows, const std::vector<bool>& deleted = {});

}  // namespace quorvel::testing
