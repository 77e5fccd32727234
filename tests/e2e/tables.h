#pragma once
// The tables of the end-to-end cases, made with the fixture maker: a log-book table, an
// entity table (with its production index keyed on CODENT unless told otherwise) and log
// tables of contacts; and the reading of a field of every record afterwards.

#include <filesystem>
#include <string>
#include <vector>

#include "tools/fixture/table_description.h"

namespace quorvel::e2e {

struct Contact {
  std::string call;
  std::string codent;
  std::string dxcc;
  bool deleted = false;
};

// Libros.dbf: NOMBRE C(20), one record per name.
void WriteBooks(const std::filesystem::path& datos, const std::vector<std::string>& names);

// ent.dbf: CODENT C(4), DXCC C(3), NOMBRE C(20) with the entities 0230 (230), 0281 (281)
// and 0291 (291); ent.cdx with the one tag CODENT on CODENT when `withIndex`.
void WriteEntities(const std::filesystem::path& datos, bool withIndex = true);

// A log table: CALL C(10), CODENT C(4), DXCC C(3), one record per contact.
fixture::TableSpec LogSpec(const std::vector<Contact>& contacts);
// Writes "Log" + book + ".dbf".
void WriteLog(const std::filesystem::path& datos, const std::string& book,
              const std::vector<Contact>& contacts);

// One field of every record of a table, as stored (full width), deleted ones included.
std::vector<std::string> FieldOfEveryRecord(const std::filesystem::path& table, const std::string& field);

// Contacts used across the cases: the first two find their entity, the third does not.
std::vector<Contact> ThreeContacts();
// The DXCC they hold on disk before any run, and after a full repair.
std::vector<std::string> ThreeContactsBefore();
std::vector<std::string> ThreeContactsRepaired();
// The same three calls and DXCC values with entity codes the entity table lacks: every one
// goes the not-found way (before: ThreeContactsBefore()).
std::vector<Contact> ContactsOfUnknownEntities();
std::vector<std::string> UnknownEntitiesRepaired();

}  // namespace quorvel::e2e
