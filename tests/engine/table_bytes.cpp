#include "tests/engine/table_bytes.h"

#include <algorithm>
#include <fstream>

#include "engine/format/dbf_header.h"

namespace quorvel::testing {

namespace fmt = engine::format;

std::uint32_t HeaderLength(const TableSpec& spec) {
  return static_cast<std::uint32_t>(32 + 32 * spec.fields.size() + 1 + spec.backLink);
}

std::uint32_t RecordLength(const TableSpec& spec) {
  std::uint32_t length = 1;
  for (const FieldSpec& f : spec.fields) length += f.length;
  return length;
}

std::string Record(const TableSpec& spec, const std::vector<std::string>& values, bool deleted) {
  std::string record(1, deleted ? '*' : ' ');
  for (std::size_t i = 0; i < spec.fields.size(); ++i) {
    std::string v = i < values.size() ? values[i] : std::string();
    v.resize(spec.fields[i].length, ' ');
    record += v;
  }
  return record;
}

std::string TableBytes(const TableSpec& spec) {
  fmt::DbfHeader header;
  header.version = spec.version;
  header.updateYear = 124;
  header.updateMonth = 5;
  header.updateDay = 17;
  header.recordCount = spec.headerRecordCount.value_or(static_cast<std::uint32_t>(spec.records.size()));
  header.headerLength = static_cast<std::uint16_t>(HeaderLength(spec));
  header.recordLength = static_cast<std::uint16_t>(RecordLength(spec));
  header.tableFlags = spec.tableFlags;
  std::array<std::uint8_t, fmt::kDbfHeaderSize> head{};
  fmt::EncodeDbfHeader(header, head);
  std::string bytes(head.begin(), head.end());
  std::uint32_t offset = 1;
  for (const FieldSpec& f : spec.fields) {
    fmt::FieldDescriptor d;
    std::copy_n(f.name.begin(), std::min<std::size_t>(f.name.size(), 10), d.name.begin());
    d.type = static_cast<std::uint8_t>(f.type);
    d.offset = offset;
    d.length = static_cast<std::uint8_t>(f.length & 0xFF);
    d.decimals = f.type == 'C' ? static_cast<std::uint8_t>(f.length >> 8) : f.decimals;
    d.flags = f.flags;
    std::array<std::uint8_t, fmt::kFieldDescriptorSize> out{};
    fmt::EncodeFieldDescriptor(d, out);
    bytes.append(out.begin(), out.end());
    offset += f.length;
  }
  bytes.push_back(static_cast<char>(fmt::kDescriptorEnd));
  bytes.append(spec.backLink, '\0');
  for (const std::string& r : spec.records) bytes += r;
  if (spec.endOfFileByte) bytes.push_back(static_cast<char>(fmt::kEndOfFile));
  return bytes;
}

void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

void WriteTable(const std::filesystem::path& path, const TableSpec& spec) { WriteBytes(path, TableBytes(spec)); }

TableSpec LogSpec(const std::vector<std::vector<std::string>>& rows, const std::vector<bool>& deleted) {
  TableSpec spec;
  spec.fields = {{"CALL", 'C', 8}, {"CODENT", 'C', 4}, {"DXCC", 'C', 3}};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    spec.records.push_back(Record(spec, rows[i], i < deleted.size() && deleted[i]));
  }
  return spec;
}

}  // namespace quorvel::testing
