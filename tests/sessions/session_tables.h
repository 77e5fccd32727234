#pragma once
// The tables of a session: the demo tables, small ones made with the fixture maker, and what
// the repair run has to leave in them.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tools/fixture/table_reader.h"

namespace quorvel::testing {

// A contact of a log table made for a session: CALL (12), CODENT (4), DXCC (3).
struct Contact {
  std::string call;
  std::string code;
  std::string dxcc;
  bool deleted = false;
};

// `count` contacts whose entity code ent lacks ("9999"), callsigns `prefix` and a number from 1000.
std::vector<Contact> UnknownContacts(const std::string& prefix, int count);

// datos/Libros.dbf with one record per name (NOMBRE, 20 wide).
void WriteBooks(const std::filesystem::path& datos, const std::vector<std::string>& names);
// datos/Log<name>.dbf; with `indexed`, a production index whose first tag is UPPER(CALL) and a
// second tag on DXCC.
void WriteLog(const std::filesystem::path& datos, const std::string& name, const std::vector<Contact>& contacts,
              bool indexed);
// datos/ent.dbf (CODENT 4, DXCC 3) from code -> DXCC, with its production index on CODENT.
void WriteEntities(const std::filesystem::path& datos, const std::map<std::string, std::string>& entities);

// CODENT -> DXCC of datos/ent.dbf.
std::map<std::string, std::string> EntityNumbers(const std::filesystem::path& datos);
// The DXCC text the run writes for a contact whose entity is not found (three characters).
std::string NormalisedDxcc(const std::string& fieldText);

// Record numbers of the visible records of a table in its controlling order: the first tag of
// its production index when it has one, else record order.
std::vector<std::uint32_t> ControllingOrder(const std::filesystem::path& dbf);

// Text of a field of a record, full width.
std::string FieldText(const fixture::LoadedTable& table, std::uint32_t record, const std::string& field);

// What the run leaves in one log table, record by record, from the table before the run.
struct RepairedRecord {
  std::uint32_t record = 0;
  std::string dxcc;   // the DXCC the run writes, blank-padded to the field's width
  bool found = false;  // the entity table holds its code
  std::string call;   // full width
};
std::vector<RepairedRecord> ExpectedRepair(const std::filesystem::path& logBefore,
                                           const std::map<std::string, std::string>& entities);

// A log table after a run (or a part of one) against the same table before it: the first
// `repaired` records of the expected order carry the DXCC the run writes, the rest their old
// one; `problems` lists every other byte that changed (other fields, deletion marks, hidden
// records, the header), empty when none did.
struct RunComparison {
  std::size_t repaired = 0;
  std::string problems;
};
RunComparison CompareRun(const std::filesystem::path& before, const std::filesystem::path& after,
                         const std::vector<RepairedRecord>& expected);

// "" when every index file in datos is sound against its table, else the violations.
std::string IndexViolations(const std::filesystem::path& datos);

}  // namespace quorvel::testing
