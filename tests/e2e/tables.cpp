/*
 * Builds the fixed tables of the end-to-end cases with the fixture writers, and reads one field
 * back out of a written table. Book names go to Libros.dbf, entities to ent.dbf (with ent.cdx made
 * from the table as written), and contacts to Log<book>.dbf through LogSpec, which callers may
 * alter before writing. The contact sets sit beside the DXCC columns they hold before and after a
 * run, so that a case compares FieldOfEveryRecord with them.
 */
#include "tests/e2e/tables.h"

#include "tools/fixture/cdx_writer.h"
#include "tools/fixture/dbf_writer.h"
#include "tools/fixture/table_reader.h"

namespace quorvel::e2e {

using fixture::ValuesRecord;

void WriteBooks(const std::filesystem::path& datos, const std::vector<std::string>& names) {
  fixture::TableSpec books;
  books.fields = {{"NOMBRE", 'C', 20}};
  for (const auto& name : names) books.records.push_back(ValuesRecord({Value::Text(name)}));
  fixture::WriteTable(books, datos / "Libros.dbf");
}

// With `withIndex` false, ent.dbf is written with its production-index flag off and no ent.cdx is
// made at all.
void WriteEntities(const std::filesystem::path& datos, bool withIndex) {
  fixture::TableSpec ent;
  ent.productionIndexFlag = withIndex;
  ent.fields = {{"CODENT", 'C', 4}, {"DXCC", 'C', 3}, {"NOMBRE", 'C', 20}};
  ent.records = {ValuesRecord({Value::Text("0291"), Value::Text("291"), Value::Text("UNITED STATES")}),
                 ValuesRecord({Value::Text("0230"), Value::Text("230"), Value::Text("GERMANY")}),
                 ValuesRecord({Value::Text("0281"), Value::Text("281"), Value::Text("SPAIN")})};
  fixture::WriteTable(ent, datos / "ent.dbf");
  if (!withIndex) return;
  // The index is built from the table read back from disk, so its keys come from the bytes
  // actually written, padding included.
  const fixture::LoadedTable table = fixture::LoadedTable::FromFile(datos / "ent.dbf");
  fixture::IndexSpec index;
  index.tags = {{fixture::TagDefinition{"CODENT", "CODENT"}}};
  fixture::WriteIndex(index, &table, datos / "ent.cdx");
}

fixture::TableSpec LogSpec(const std::vector<Contact>& contacts) {
  fixture::TableSpec log;
  log.fields = {{"CALL", 'C', 10}, {"CODENT", 'C', 4}, {"DXCC", 'C', 3}};
  // The deleted flag of each contact goes into its record, so a log may hold deleted contacts at
  // chosen places.
  for (const auto& c : contacts) {
    log.records.push_back(
        ValuesRecord({Value::Text(c.call), Value::Text(c.codent), Value::Text(c.dxcc)}, c.deleted));
  }
  return log;
}

void WriteLog(const std::filesystem::path& datos, const std::string& book,
              const std::vector<Contact>& contacts) {
  // For example, book "Uno" gives datos/LogUno.dbf.
  fixture::WriteTable(LogSpec(contacts), datos / ("Log" + book + ".dbf"));
}

std::vector<std::string> FieldOfEveryRecord(const std::filesystem::path& table, const std::string& field) {
  const fixture::LoadedTable loaded = fixture::LoadedTable::FromFile(table);
  const auto index = loaded.FieldIndex(field);
  // A field the table lacks and a table without records both give an empty vector.
  if (!index) return {};
  const fixture::TableField& f = loaded.fields()[*index];
  std::vector<std::string> values;
  // Record numbers start at 1, and every record is read, deleted ones included.
  for (std::uint32_t r = 1; r <= loaded.recordCount(); ++r) {
    const auto bytes = loaded.recordBytes(r);
    // The raw bytes at the field's offset, full width, so a stored "  1" keeps its padding.
    values.emplace_back(bytes.begin() + f.offset, bytes.begin() + f.offset + f.length);
  }
  return values;
}

std::vector<Contact> ThreeContacts() {
  return {{"EA4AW", "0281", "  1"}, {"DL1AB", "0230", "   "}, {"XX9XX", "9999", "7.6"}};
}
std::vector<std::string> ThreeContactsBefore() { return {"  1", "   ", "7.6"}; }
// EA4AW's 0281 and DL1AB's 0230 find 281 and 230; XX9XX's 9999 finds nothing, and its "7.6"
// becomes 008.
std::vector<std::string> ThreeContactsRepaired() { return {"281", "230", "008"}; }

std::vector<Contact> ContactsOfUnknownEntities() {
  return {{"EA4AW", "0999", "  1"}, {"DL1AB", "0231", "   "}, {"XX9XX", "9999", "7.6"}};
}
// Taken pairwise with ThreeContactsBefore: the not-found way turns "  1" into 001, the blank into
// 000 and "7.6" into 008.
std::vector<std::string> UnknownEntitiesRepaired() { return {"001", "000", "008"}; }

}  // namespace quorvel::e2e
