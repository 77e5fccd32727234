// Tags of a log whose key or FOR condition fails on some records, through the whole run: a
// zero divisor gets the default handler's substitute 0 in place of the division alone, and the
// key or condition goes on with it (at the open's kind and width checks as at every record);
// a key that fails for the record's new value, ended with "Quit" at the release, gives the
// change up: one box, one message, record and index as they were, also after the close.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/run_case.h"
#include "tests/e2e/tables.h"
#include "tests/support/scratch_dir.h"
#include "tools/fixture/cdx_writer.h"
#include "tools/fixture/dbf_writer.h"
#include "tools/fixture/index_checker.h"
#include "tools/fixture/table_reader.h"

namespace quorvel::e2e {
namespace {

using fixture::ValuesRecord;

// ent.dbf with its index, 0230 giving the DXCC `germany` and 0281 giving "281".
void EntitiesGiving(RepairProcess& p, const std::string& germany) {
  fixture::TableSpec ent;
  ent.productionIndexFlag = true;
  ent.fields = {{"CODENT", 'C', 4}, {"DXCC", 'C', 3}, {"NOMBRE", 'C', 20}};
  ent.records = {ValuesRecord({Value::Text("0230"), Value::Text(germany), Value::Text("GERMANY")}),
                 ValuesRecord({Value::Text("0281"), Value::Text("281"), Value::Text("SPAIN")})};
  fixture::WriteTable(ent, p.Datos("ent.dbf"));
  const fixture::LoadedTable table = fixture::LoadedTable::FromFile(p.Datos("ent.dbf"));
  fixture::IndexSpec index;
  index.tags = {{fixture::TagDefinition{"CODENT", "CODENT"}}};
  fixture::WriteIndex(index, &table, p.Datos("ent.cdx"));
}

// LogUno (the three contacts) with its production index: CALL first (the controlling order),
// then the given tags.
void IndexedLogUno(RepairProcess& p, std::vector<fixture::TagDefinition> more) {
  fixture::TableSpec log = LogSpec(ThreeContacts());
  log.productionIndexFlag = true;
  fixture::WriteTable(log, p.Datos("LogUno.dbf"));
  const auto table = fixture::LoadedTable::FromFile(p.Datos("LogUno.dbf"));
  fixture::IndexSpec index;
  index.tags = {{fixture::TagDefinition{"CALL", "CALL"}}};
  for (auto& tag : more) index.tags.push_back({std::move(tag)});
  fixture::WriteIndex(index, &table, p.Datos("LogUno.cdx"));
}

void Scene(RepairProcess& p, const std::string& germany, std::vector<fixture::TagDefinition> tags) {
  WriteBooks(p.Datos(""), {"Uno"});
  EntitiesGiving(p, germany);
  IndexedLogUno(p, std::move(tags));
}

const fixture::CheckedTag* TagNamed(const fixture::IndexReport& report, const std::string& name) {
  for (const auto& tag : report.tags) {
    if (tag.name == name) return &tag;
  }
  return nullptr;
}

TEST(TagKeyErrors, AZeroDivisorInAKeyOrConditionStandsForTheDivisionAlone) {
  RepairProcess p;
  Scene(p, "-1", {fixture::TagDefinition{"TENTHS", "STR(10/(VAL(DXCC)+1),10,2)"},
                  fixture::TagDefinition{"NOUGHT", "STR(1/0)"},
                  fixture::TagDefinition{"ANOUGHT", "\"A\"+STR(1/0)"},
                  fixture::TagDefinition{"CALLFOR", "CALL", "1/0 = 0"}});
  EXPECT_EQ(p.Run(), 0);
  EXPECT_TRUE(p.boxes().empty());
  EXPECT_EQ(p.errorOutput(), "");
  EXPECT_TRUE(p.reachedFinalWait());
  // EA4AW takes 281, DL1AB takes "-1", XX9XX's own value is normalised.
  EXPECT_EQ(FieldOfEveryRecord(p.Datos("LogUno.dbf"), "DXCC"), (std::vector<std::string>{"281", "-1 ", "008"}));

  const fixture::IndexReport report = fixture::CheckProductionIndex(p.Datos("LogUno.dbf"));
  EXPECT_TRUE(report.sound()) << fixture::Describe(report);
  const fixture::CheckedTag* tenths = TagNamed(report, "TENTHS");
  ASSERT_NE(tenths, nullptr);
  EXPECT_EQ(tenths->header.keyLength, 10u);
  // DL1AB (record 2): 10 divided by 0 is the substitute 0, which STR writes with two decimals.
  EXPECT_EQ(tenths->entries,
            (std::vector<fixture::TagEntry>{{"      0.00", 2}, {"      0.04", 1}, {"      1.11", 3}}));
  const fixture::CheckedTag* nought = TagNamed(report, "NOUGHT");
  ASSERT_NE(nought, nullptr);
  EXPECT_EQ(nought->entries, (std::vector<fixture::TagEntry>{{"         0", 1}, {"         0", 2}, {"         0", 3}}));
  const fixture::CheckedTag* aNought = TagNamed(report, "ANOUGHT");
  ASSERT_NE(aNought, nullptr);
  EXPECT_EQ(aNought->header.keyLength, 11u);
  const fixture::CheckedTag* callFor = TagNamed(report, "CALLFOR");
  ASSERT_NE(callFor, nullptr);
  EXPECT_EQ(callFor->entries.size(), 3u);
}

TEST(TagKeyErrors, AKeyErrorEndedWithQuitAtTheReleaseIsNotWrittenOrRaisedAgainAtTheClose) {
  RepairProcess p;
  // The first contact in CALL order, DL1AB (record 2), takes "-9": STR(1, -4) has no width.
  Scene(p, "-9", {fixture::TagDefinition{"WIDTH", "STR(1, VAL(DXCC)+5)"}});
  const std::string tableBefore = quorvel::testing::ReadFileBytes(p.Datos("LogUno.dbf"));
  const std::string indexBefore = quorvel::testing::ReadFileBytes(p.Datos("LogUno.cdx"));
  p.Answer({'q'});
  EXPECT_EQ(p.Run(), 1);
  const std::string message = "Error BASE/1099  Argument error: STR";
  EXPECT_EQ(p.boxes(), std::vector<ShownBox>{ErrorBox(message, 0, {"Quit"})});
  EXPECT_EQ(p.errorOutput(), QuitOutput(message, {"DBUNLOCK(0)", "MAIN(34)"}));
  EXPECT_EQ(quorvel::testing::ReadFileBytes(p.Datos("LogUno.dbf")), tableBefore);
  EXPECT_EQ(quorvel::testing::ReadFileBytes(p.Datos("LogUno.cdx")), indexBefore);
  const fixture::IndexReport report = fixture::CheckProductionIndex(p.Datos("LogUno.dbf"));
  EXPECT_TRUE(report.sound()) << fixture::Describe(report);
}

}  // namespace
}  // namespace quorvel::e2e
