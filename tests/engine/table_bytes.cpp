/*
 * Builds the tests' DBF images by copying a TableSpec into the fixture writer's own table
 * description and returning the table bytes it produces. Each record text already starts with its
 * deletion byte, which is split off again for the writer. Header and record lengths are computed
 * here on their own from the same spec, so tests can seek into a written file and patch single
 * records or deletion bytes.
 */
#include "tests/engine/table_bytes.h"

#include <fstream>

#include "tools/fixture/dbf_writer.h"

namespace quorvel::testing {

namespace {

// Only these three version bytes add the 263-byte block to the header length.
bool FoxProKind(std::uint8_t version) { return version == 0x30 || version == 0x31 || version == 0x32; }

}  // namespace

std::uint32_t HeaderLength(const TableSpec& blueprint) {
  // For LogSpec at the default version 0x03 there are three fields, so the length is 32 + 3 * 32 +
  // 1 = 129.
  return static_cast<std::uint32_t>(32 + 32 * blueprint.fields.size() + 1 + (FoxProKind(blueprint.version) ? 263 : 0));
}

std::uint32_t RecordLength(const TableSpec& blueprint) {
  // The leading 1 counts the deletion byte. For LogSpec this gives 1 + 8 + 4 + 3 = 16.
  std::uint32_t length = 1;
  for (const FieldSpec& f : blueprint.fields) length += f.length;
  return length;
}

std::string Record(const TableSpec& blueprint, const std::vector<std::string>& values, bool deleted) {
  std::string record(1, deleted ? '*' : ' ');
  for (std::size_t i = 0; i < blueprint.fields.size(); ++i) {
    // A field with no value given is left blank, and resize both pads short texts with blanks and
    // cuts long ones to the field's length.
    std::string v = i < values.size() ? values[i] : std::string();
    v.resize(blueprint.fields[i].length, ' ');
    record += v;
  }
  return record;
}

std::string TableBytes(const TableSpec& blueprint) {
  fixture::TableSpec table;
  table.version = blueprint.version;
  // Only bit 0 of tableFlags reaches the writer.
  table.productionIndexFlag = (blueprint.tableFlags & 0x01) != 0;
  table.headerRecordCount = blueprint.headerRecordCount;
  table.endOfFileByte = blueprint.endOfFileByte;
  for (const FieldSpec& f : blueprint.fields) {
    table.fields.push_back({f.name, static_cast<std::uint8_t>(f.type), f.length, f.decimals, f.flags});
  }
  // A leading '*' marks the record deleted, and the bytes after it go to the writer as the raw
  // field contents.
  for (const std::string& r : blueprint.records) table.records.push_back(fixture::RawRecord(r.substr(1), r[0] == '*'));
  const fixture::TableFiles files = fixture::BuildTableFiles(table);
  return std::string(files.table.begin(), files.table.end());
}

void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  // Missing parent directories are created first, and trunc replaces any file already there.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

void WriteTable(const std::filesystem::path& path, const TableSpec& blueprint) { WriteBytes(path, TableBytes(blueprint)); }

TableSpec LogSpec(const std::vector<std::vector<std::string>>& rows, const std::vector<bool>& deleted) {
  TableSpec blueprint;
  blueprint.fields = {{"CALL", 'C', 8}, {"CODENT", 'C', 4}, {"DXCC", 'C', 3}};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // When deleted is shorter than rows, the rows past its end are written as not deleted.
    blueprint.records.push_back(Record(blueprint, rows[i], i < deleted.size() && deleted[i]));
  }
  return blueprint;
}

}  // namespace quorvel::testing
