// A log whose index holds an entry for a record beyond the table (a program that stopped
// between its index write and its table write leaves one; so does an index copied from a
// larger table): the walk in the controlling order steps over it, wherever it sorts, and
// every record the table holds is repaired.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/e2e/repair_process.h"
#include "tests/e2e/tables.h"
#include "tools/fixture/cdx_writer.h"
#include "tools/fixture/dbf_writer.h"
#include "tools/fixture/index_checker.h"

namespace quorvel::e2e {
namespace {

// Five contacts: three find their entity, two do not and are printed.
std::vector<Contact> FiveContacts() {
  return {{"EA4AW", "0281", "  1"}, {"DL1AB", "0230", "   "}, {"XX9XX", "9999", "7.6"},
          {"G3ABC", "0291", "12"}, {"K1ABC", "0998", "-3"}};
}
const std::vector<std::string> kRepaired = {"281", "230", "008", "291", "-03"};

struct StrayCase {
  const char* name;
  std::string strayCall;  // the call of record 6, which only the index knows
  // The callsigns printed, in the walk's order (CALL order).
  std::vector<std::string> printed;
};
std::ostream& operator<<(std::ostream& out, const StrayCase& c) { return out << c.name; }

class StrayEntry : public ::testing::TestWithParam<StrayCase> {};

TEST_P(StrayEntry, IsSteppedOverAndEveryRecordIsRepaired) {
  const StrayCase& c = GetParam();
  RepairProcess p;
  WriteBooks(p.Datos(""), {"Uno"});
  WriteEntities(p.Datos(""));
  // The index is made for six records, the table then written with the first five.
  std::vector<Contact> six = FiveContacts();
  six.push_back({c.strayCall, "0230", "  1"});
  fixture::TableSpec indexed = LogSpec(six);
  indexed.productionIndexFlag = true;
  fixture::IndexSpec index;
  index.tags = {{fixture::TagDefinition{"CALL", "CALL"}}, {fixture::TagDefinition{"DXCC", "DXCC"}}};
  fixture::WriteIndexedTable(indexed, index, p.Datos("LogUno.dbf"));
  fixture::TableSpec table = LogSpec(FiveContacts());
  table.productionIndexFlag = true;
  fixture::WriteTable(table, p.Datos("LogUno.dbf"));

  EXPECT_EQ(p.Run(), 0);
  EXPECT_TRUE(p.boxes().empty());
  EXPECT_EQ(p.errorOutput(), "");
  EXPECT_TRUE(p.reachedFinalWait());
  EXPECT_EQ(p.ScreenLines(), ConsoleOf(c.printed));
  EXPECT_EQ(FieldOfEveryRecord(p.Datos("LogUno.dbf"), "DXCC"), kRepaired);
  // Every tag agrees with the records but for the stray entry, which stays where it was.
  const fixture::IndexReport report = fixture::CheckProductionIndex(p.Datos("LogUno.dbf"));
  std::vector<std::string> differences = report.violations;
  const std::string strayDxcc = "DXCC: holds extra record 6 key \"  1\"";
  const std::string strayCall = "CALL: holds extra record 6 key \"" + c.strayCall + std::string(10 - c.strayCall.size(), ' ') + "\"";
  std::sort(differences.begin(), differences.end());
  EXPECT_EQ(differences, (std::vector<std::string>{"tag " + strayCall, "tag " + strayDxcc}));
}

INSTANTIATE_TEST_SUITE_P(
    Places, StrayEntry,
    ::testing::Values(StrayCase{"First", "AA1AA", {"K1ABC", "XX9XX"}},
                      StrayCase{"Middle", "F5XYZ", {"K1ABC", "XX9XX"}},
                      StrayCase{"Last", "ZZ9ZZ", {"K1ABC", "XX9XX"}}),
    [](const ::testing::TestParamInfo<StrayCase>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace quorvel::e2e
