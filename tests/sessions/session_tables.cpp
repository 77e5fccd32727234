/*
 * Writes the dBase tables a session reads (books, logs, and entities with a compound index)
 * through the fixture writers, then predicts and checks what a run does to a log. ExpectedRepair
 * walks the log in the order of its first index tag, or else record order. It gives each record
 * the entity's DXCC for its CODENT, or its own DXCC normalised. CompareRun checks the file after
 * the run against that list, byte for byte outside DXCC, and counts how many entries from the
 * front were repaired. IndexViolations checks every .cdx in datos against its table.
 */
#include "tests/sessions/session_tables.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/fixture/cdx_writer.h"
#include "tools/fixture/dbf_writer.h"
#include "tests/support/scratch_dir.h"
#include "tools/fixture/index_checker.h"

namespace quorvel::testing {

namespace fs = std::filesystem;
using fixture::LoadedTable;

namespace {

// The table is written and read back first, so the index is built from the records actually in the
// file. The .cdx shares the .dbf's base name.
void WriteWithIndex(const fixture::TableSpec& blueprint, const fixture::IndexSpec& index, const fs::path& dbf) {
  fixture::WriteTable(blueprint, dbf);
  const LoadedTable table = LoadedTable::FromFile(dbf);
  fs::path cdx = dbf;
  cdx.replace_extension(".cdx");
  fixture::WriteIndex(index, &table, cdx);
}

}  // namespace

std::vector<Contact> UnknownContacts(const std::string& prefix, int count) {
  std::vector<Contact> contacts;
  contacts.reserve(static_cast<std::size_t>(std::max(count, 0)));
  // Calls number from 1000 after the prefix: "EA" with count 2 gives EA1000 and EA1001, all with
  // code 9999 and DXCC "7". A count of zero or less gives none.
  for (int i = 0; i < count; ++i) contacts.push_back({prefix + std::to_string(1000 + i), "9999", "7", false});
  return contacts;
}

void WriteBooks(const fs::path& datos, const std::vector<std::string>& names) {
  fixture::TableSpec books;
  books.fields = {{"NOMBRE", 'C', 20}};
  for (const std::string& name : names) books.records.push_back(fixture::ValuesRecord({Value::Text(name)}));
  fixture::WriteTable(books, datos / "Libros.dbf");
}

void WriteLog(const fs::path& datos, const std::string& name, const std::vector<Contact>& contacts, bool indexed) {
  fixture::TableSpec log;
  log.fields = {{"CALL", 'C', 12}, {"CODENT", 'C', 4}, {"DXCC", 'C', 3}};
  for (const Contact& c : contacts) {
    log.records.push_back(
        fixture::ValuesRecord({Value::Text(c.call), Value::Text(c.code), Value::Text(c.dxcc)}, c.deleted));
  }
  // The file is "Log" plus the name: name "A" gives LogA.dbf.
  const fs::path dbf = datos / ("Log" + name + ".dbf");
  if (!indexed) {
    fixture::WriteTable(log, dbf);
    return;
  }
  // CALL is the first tag, on UPPER(CALL), so ControllingOrder follows the upper-cased calls.
  log.productionIndexFlag = true;
  fixture::IndexSpec index;
  index.tags = {{fixture::TagDefinition{"CALL", "UPPER(CALL)"}}, {fixture::TagDefinition{"DXCC", "DXCC"}}};
  WriteWithIndex(log, index, dbf);
}

void WriteEntities(const fs::path& datos, const std::map<std::string, std::string>& entities) {
  fixture::TableSpec ent;
  ent.productionIndexFlag = true;
  ent.fields = {{"CODENT", 'C', 4}, {"DXCC", 'C', 3}};
  // The map is ordered and its codes are unique, so records are written in ascending code order,
  // one per code.
  for (const auto& [code, dxcc] : entities) {
    ent.records.push_back(fixture::ValuesRecord({Value::Text(code), Value::Text(dxcc)}));
  }
  fixture::IndexSpec index;
  index.tags = {{fixture::TagDefinition{"CODENT", "CODENT"}}};
  WriteWithIndex(ent, index, datos / "ent.dbf");
}

std::string FieldText(const LoadedTable& table, std::uint32_t record, const std::string& field) {
  const auto at = table.FieldIndex(field);
  // A field the table lacks reads as an empty string.
  return at ? table.FieldValue(record, *at).text() : std::string();
}

std::map<std::string, std::string> EntityNumbers(const fs::path& datos) {
  const LoadedTable ent = LoadedTable::FromFile(datos / "ent.dbf");
  std::map<std::string, std::string> numbers;
  // Records are numbered from 1 and deleted ones are skipped. emplace keeps the first record of a
  // repeated code.
  for (std::uint32_t r = 1; r <= ent.recordCount(); ++r) {
    if (ent.deleted(r)) continue;
    numbers.emplace(FieldText(ent, r, "CODENT"), FieldText(ent, r, "DXCC"));
  }
  return numbers;
}

// The leading number of the text (blanks, tabs and line ends skipped; one sign; digits with at
// most one point), rounded half away from zero, in three places: 000-999, -01 to -99, or ***.
std::string NormalisedDxcc(const std::string& fieldText) {
  // Examples: " 12.5" gives value 125, scale 10, 12.5 rounded to 13, "013". "-3" gives "-03".
  // "-0.4" rounds to 0 and prints "000". "1000" gives "***". Text with no digits gives "000".
  std::size_t i = fieldText.find_first_not_of(" \t\r\n");
  if (i == std::string::npos) return "000";
  bool negative = false;
  if (fieldText[i] == '-' || fieldText[i] == '+') negative = fieldText[i++] == '-';
  double value = 0;
  double scale = 1;
  bool point = false;
  for (; i < fieldText.size(); ++i) {
    const char c = fieldText[i];
    if (c == '.' && !point) {
      point = true;
    } else if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      if (point) scale *= 10;
    } else {
      break;
    }
  }
  // value is never negative, so the sign is applied only in the formats below.
  const double rounded = std::round(value / scale);  // halves away from zero
  char text[8];
  if (!negative || rounded == 0) {
    if (rounded > 999) return "***";
    std::snprintf(text, sizeof text, "%03d", static_cast<int>(rounded));
  } else {
    if (rounded > 99) return "***";
    std::snprintf(text, sizeof text, "-%02d", static_cast<int>(rounded));
  }
  return text;
}

std::vector<std::uint32_t> ControllingOrder(const fs::path& dbf) {
  const LoadedTable table = LoadedTable::FromFile(dbf);
  std::vector<std::uint32_t> order;
  fs::path cdx = dbf;
  cdx.replace_extension(".cdx");
  if (fs::exists(cdx)) {
    // Entries of the first tag give the order, with deleted records dropped. With no .cdx or no
    // tag, record order is used.
    const fixture::IndexReport report = fixture::CheckIndex(cdx, &table);
    if (const fixture::CheckedTag* first = report.firstTag()) {
      for (const fixture::TagEntry& e : first->entries) {
        if (!table.deleted(e.recordNumber)) order.push_back(e.recordNumber);
      }
      return order;
    }
  }
  for (std::uint32_t r = 1; r <= table.recordCount(); ++r) {
    if (!table.deleted(r)) order.push_back(r);
  }
  return order;
}

std::vector<RepairedRecord> ExpectedRepair(const fs::path& logBefore, const std::map<std::string, std::string>& entities) {
  const LoadedTable table = LoadedTable::FromFile(logBefore);
  std::vector<RepairedRecord> repaired;
  for (const std::uint32_t r : ControllingOrder(logBefore)) {
    RepairedRecord out;
    out.record = r;
    out.call = FieldText(table, r, "CALL");
    const std::string own = FieldText(table, r, "DXCC");
    const auto entity = entities.find(FieldText(table, r, "CODENT"));
    out.found = entity != entities.end();
    // The chosen number is resized to the log's field width: entity "7" in a width-3 field gives
    // "7  ", and a longer value is cut.
    out.dxcc = out.found ? entity->second : NormalisedDxcc(own);
    out.dxcc.resize(own.size(), ' ');
    repaired.push_back(out);
  }
  return repaired;
}

RunComparison CompareRun(const fs::path& before, const fs::path& after, const std::vector<RepairedRecord>& expected) {
  const LoadedTable old = LoadedTable::FromFile(before);
  const LoadedTable now = LoadedTable::FromFile(after);
  RunComparison result;
  const std::string oldBytes = ReadFileBytes(before);
  const std::string newBytes = ReadFileBytes(after);
  const std::size_t headerLength = old.header().headerLength;
  // Identical size and header bytes are required; otherwise the comparison stops with this single
  // problem.
  if (oldBytes.size() != newBytes.size() || oldBytes.compare(0, headerLength, newBytes, 0, headerLength) != 0) {
    result.problems += "the header or the file size changed\n";
    return result;
  }
  // The DXCC byte range comes from the old table's field list and is used for both files.
  const fixture::TableField& dxcc = old.fields()[*old.FieldIndex("DXCC")];
  const auto dxccOf = [&](const LoadedTable& t, std::uint32_t r) {
    const auto bytes = t.recordBytes(r);
    return std::string(bytes.begin() + dxcc.offset, bytes.begin() + dxcc.offset + dxcc.length);
  };
  // Everything but DXCC of the records the run visits stays as it was.
  std::vector<bool> visited(old.recordCount() + 1, false);
  // Records in the expected list have DXCC blanked in both copies, so only their other bytes are
  // compared. Every other record must be wholly unchanged.
  for (const RepairedRecord& e : expected) visited[e.record] = true;
  for (std::uint32_t r = 1; r <= old.recordCount(); ++r) {
    auto a = old.recordBytes(r);
    auto b = now.recordBytes(r);
    std::string x(a.begin(), a.end()), y(b.begin(), b.end());
    if (visited[r]) {
      x.replace(dxcc.offset, dxcc.length, dxcc.length, ' ');
      y.replace(dxcc.offset, dxcc.length, dxcc.length, ' ');
    }
    if (x != y) result.problems += "record " + std::to_string(r) + " changed beyond its DXCC\n";
  }
  // repaired counts the longest run of expected entries, from the front, whose DXCC matches. With
  // five expected and the first three matching, it is 3.
  while (result.repaired < expected.size() &&
         dxccOf(now, expected[result.repaired].record) == expected[result.repaired].dxcc) {
    ++result.repaired;
  }
  // Each entry after that run must still hold its old DXCC.
  for (std::size_t i = result.repaired; i < expected.size(); ++i) {
    const std::uint32_t r = expected[i].record;
    if (dxccOf(now, r) != dxccOf(old, r)) {
      result.problems += "record " + std::to_string(r) + " has DXCC \"" + dxccOf(now, r) + "\", expected \"" +
                         expected[i].dxcc + "\" or its old \"" + dxccOf(old, r) + "\"\n";
    }
  }
  return result;
}

std::string IndexViolations(const fs::path& datos) {
  std::string violations;
  for (const auto& entry : fs::directory_iterator(datos)) {
    if (entry.path().extension() != ".cdx") continue;
    fs::path dbf = entry.path();
    dbf.replace_extension(".dbf");
    // Each .cdx is checked against the .dbf with the same base name. Every unsound report adds one
    // line.
    const fixture::IndexReport report = fixture::CheckProductionIndex(dbf);
    if (!report.sound()) violations += entry.path().filename().string() + ": " + fixture::Describe(report) + "\n";
  }
  return violations;
}

}  // namespace quorvel::testing
