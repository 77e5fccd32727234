// The errors of the branch taken when the entity is found (line 29), and normal runs over
// the cases' tables and over the independent tables.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/e2e/run_case.h"
#include "tests/e2e/tables.h"
#include "tools/fixture/cdx_writer.h"
#include "tools/fixture/dbf_writer.h"
#include "tools/fixture/table_reader.h"

namespace quorvel::e2e {
namespace {

const std::vector<std::string> kQuitRetry = {"Quit", "Retry"};
// Buttons of a data-type or width error, which offers Default in place of Retry.
const std::vector<std::string> kQuitDefault = {"Quit", "Default"};

std::string NoField(const std::string& name) { return "Error BASE/1003  Variable does not exist: " + name; }

// The entity table written anew with its DXCC field changed, indexed on CODENT.
void EntitiesWith(RepairProcess& p, const fixture::FieldSpec& dxcc, std::vector<Value> values) {
  fixture::TableSpec ent;
  ent.productionIndexFlag = true;
  // CODENT stays first so the CODENT tag still finds each entity; only the second field's name,
  // type or width changes.
  ent.fields = {{"CODENT", 'C', 4}, dxcc};
  const char* codes[] = {"0291", "0230", "0281"};
  // `values` needs at least three elements, one per code in this order.
  for (std::size_t i = 0; i < 3; ++i) {
    ent.records.push_back(fixture::ValuesRecord({Value::Text(codes[i]), values[i]}));
  }
  fixture::WriteTable(ent, p.Datos("ent.dbf"));
  // The table is read back so the index writer can build its keys from the records as written.
  const fixture::LoadedTable table = fixture::LoadedTable::FromFile(p.Datos("ent.dbf"));
  fixture::IndexSpec index;
  index.tags = {{fixture::TagDefinition{"CODENT", "CODENT"}}};
  fixture::WriteIndex(index, &table, p.Datos("ent.cdx"));
}

std::vector<RunCase> Cases() {
  // Expected values for cases that quit before any log is changed.
  const auto untouched = std::map<std::string, std::vector<std::string>>{
      {"LogUno.dbf", ThreeContactsBefore()}, {"LogDos.dbf", ThreeContactsBefore()}};
  return {
      {"NormalRunOverTheCasesTables",
       StandardScene, {}, {}, "", 0, ConsoleOf({"XX9XX", "XX9XX"}),
       {{"LogUno.dbf", ThreeContactsRepaired()}, {"LogDos.dbf", ThreeContactsRepaired()}}},
      {"EntityTableWithoutDxcc",
       [](RepairProcess& p) {
         StandardScene(p);
         EntitiesWith(p, {"NUMERO", 'C', 3}, {Value::Text("291"), Value::Text("230"), Value::Text("281")});
       },
       {'r', 'q'},
       {ErrorBox(NoField("DXCC"), 0, kQuitRetry), ErrorBox(NoField("DXCC"), 0, kQuitRetry)},
       QuitOutput(NoField("DXCC"), {"MAIN(29)"}), 1, ConsoleOf({}, false), untouched},
      {"LogWithoutDxccWrittenAtLine29",
       [](RepairProcess& p) {
         StandardScene(p);
         fixture::TableSpec log = LogSpec(ThreeContacts());
         // The third field of the log, renamed so the log has no DXCC to write. Only LogDos is
         // checked, since LogUno is rewritten here.
         log.fields[2].name = "DX";
         fixture::WriteTable(log, p.Datos("LogUno.dbf"));
       },
       {'q'},
       {ErrorBox(NoField("DXCC"), 0, kQuitRetry)},
       QuitOutput(NoField("DXCC"), {"MAIN(29)"}), 1, ConsoleOf({}, false),
       {{"LogDos.dbf", ThreeContactsBefore()}}},
      {"EntityDxccOfAnotherKindDefaultKeepsTheLogValue",
       [](RepairProcess& p) {
         StandardScene(p);
         // A numeric DXCC gives a type error for each found contact: two per log, four in all.
         // Default keeps the log's own "  1" and blank. The unknown entity's contact still gets
         // "008" and prints XX9XX.
         EntitiesWith(p, {"DXCC", 'N', 3}, {Value::Integer(291), Value::Integer(230), Value::Integer(281)});
       },
       {'d', 'd', 'd', 'd'},
       std::vector<ShownBox>(4, ErrorBox("Error DBFCDX/1020  Data type error: DXCC", 0, kQuitDefault)),
       "", 0, ConsoleOf({"XX9XX", "XX9XX"}),
       {{"LogUno.dbf", {"  1", "   ", "008"}}, {"LogDos.dbf", {"  1", "   ", "008"}}}},
      {"EntityDxccTooWideForTheNumericLogField",
       [](RepairProcess& p) {
         // No standard scene here: one book, and a two-contact log whose DXCC is numeric with
         // width 3.
         WriteBooks(p.Datos(""), {"Uno"});
         // 12345 needs five digits, so the contact with code 0281 shows a width error and keeps 1
         // after Default. The contact with code 0230 gets 230.
         EntitiesWith(p, {"DXCC", 'N', 5}, {Value::Integer(291), Value::Integer(230), Value::Integer(12345)});
         fixture::TableSpec log;
         log.fields = {{"CALL", 'C', 10}, {"CODENT", 'C', 4}, {"DXCC", 'N', 3}};
         log.records = {fixture::ValuesRecord({Value::Text("EA4AW"), Value::Text("0281"), Value::Integer(1)}),
                        fixture::ValuesRecord({Value::Text("DL1AB"), Value::Text("0230"), Value::Integer(2)})};
         fixture::WriteTable(log, p.Datos("LogUno.dbf"));
       },
       {'d'},
       {ErrorBox("Error DBFCDX/1021  Data width error: DXCC", 0, kQuitDefault)},
       "", 0, ConsoleOf({}), {{"LogUno.dbf", {"  1", "230"}}}},
  };
}

class FoundPath : public ::testing::TestWithParam<RunCase> {};

TEST_P(FoundPath, ShowTheirBoxAndLeadWhereTheChoiceSays) {
  CheckRun(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Rows, FoundPath, ::testing::ValuesIn(Cases()), CaseName());

// expected-run.txt: the console lines, and the DXCC of every log record by table.
struct ExpectedRun {
  std::vector<std::string> lines;
  // Keyed by table file name, with the DXCC values in record order.
  std::map<std::string, std::vector<std::string>> dxcc;
};

ExpectedRun ReadExpectedRun() {
  ExpectedRun expected;
  std::ifstream in(quorvel::testing::IndependentFixtures() / "expected-run.txt");
  std::string line;
  while (std::getline(in, line)) {
    // Blank lines, '#' comments and any line starting "lines " carry no value.
    if (line.empty() || line[0] == '#' || line.rfind("lines ", 0) == 0) continue;
    const auto open = line.find('[');
    // The value lies between the first '[' and the last ']', so it may itself hold brackets.
    const std::string value = line.substr(open + 1, line.rfind(']') - open - 1);
    // A '[' at column 0 marks a console line. Trailing spaces are cut, and an all-space value
    // becomes empty because npos + 1 wraps to 0. Otherwise the text before the first space names
    // the table, e.g. "LogTest.dbf [007]" adds "007" to LogTest.dbf.
    if (open == 0) {
      expected.lines.push_back(value.substr(0, value.find_last_not_of(' ') + 1));
    } else {
      expected.dxcc[line.substr(0, line.find(' '))].push_back(value);
    }
  }
  return expected;
}

TEST(IndependentTables, ANormalRunRepairsTheLogsAsTheIndependentRunDid) {
  const ExpectedRun expected = ReadExpectedRun();
  RepairProcess p;
  std::filesystem::remove_all(p.Datos(""));
  std::filesystem::copy(quorvel::testing::IndependentFixtures() / "datos", p.Datos(""));
  // Owner write is added so the run can change files the copy left read-only.
  for (const auto& entry : std::filesystem::directory_iterator(p.Datos(""))) {
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  }
  EXPECT_EQ(p.Run(), 0);
  EXPECT_TRUE(p.boxes().empty());
  EXPECT_EQ(p.errorOutput(), "");
  EXPECT_EQ(p.ScreenLines(), ConsoleOf(expected.lines));
  for (const auto& [table, values] : expected.dxcc) {
    EXPECT_EQ(FieldOfEveryRecord(p.Datos(table), "DXCC"), values) << table;
  }
}

// The independent tables as the logging application leaves them on Windows, where names match
// whatever their case: the run finds every table and index and repairs the logs as before.
TEST(IndependentTables, UnderWindowsNamesTheRunRepairsTheLogsAlike) {
  const ExpectedRun expected = ReadExpectedRun();
  const std::map<std::string, std::string> windowsNames = {
      {"Libros.dbf", "libros.DBF"}, {"Libros.cdx", "LIBROS.CDX"}, {"ent.dbf", "ENT.DBF"},
      {"ent.cdx", "Ent.cdx"},       {"LogTest.dbf", "LogTest.DBF"}, {"LogTest.cdx", "LogTest.CDX"},
      {"LogDos.dbf", "LOGDOS.DBF"}};
  // The data directory is tried both in lower and in upper case.
  for (const std::string directory : {"datos", "DATOS"}) {
    SCOPED_TRACE(directory);
    RepairProcess p;
    const std::filesystem::path datos = p.directory() / directory;
    // The default directory is removed so that the only data directory is the one named in this
    // pass.
    std::filesystem::remove_all(p.Datos(""));
    std::filesystem::copy(quorvel::testing::IndependentFixtures() / "datos", datos);
    for (const auto& [name, windowsName] : windowsNames) {
      std::filesystem::permissions(datos / name, std::filesystem::perms::owner_write,
                                   std::filesystem::perm_options::add);
      // In two steps, so that a file system that ignores case takes the new case too.
      std::filesystem::rename(datos / name, datos / (windowsName + "~"));
      // The second rename gives the final name, so even a case-insensitive file system ends with
      // the new case.
      std::filesystem::rename(datos / (windowsName + "~"), datos / windowsName);
    }
    // The book "Test" becomes "TEST", so that the run asks for LogTEST.dbf (the index on
    // UPPER(NOMBRE) holds the same key).
    std::string books = quorvel::testing::ReadFileBytes(datos / "libros.DBF");
    // The trailing space matches the padded NOMBRE field, so the search does not match a longer
    // name starting with "Test".
    const std::size_t test = books.find("Test ");
    ASSERT_NE(test, std::string::npos);
    // Four bytes are replaced, leaving the padding in place.
    books.replace(test, 4, "TEST");
    std::ofstream(datos / "libros.DBF", std::ios::binary | std::ios::trunc) << books;

    EXPECT_EQ(p.Run(), 0);
    EXPECT_TRUE(p.boxes().empty());
    EXPECT_EQ(p.errorOutput(), "");
    EXPECT_EQ(p.ScreenLines(), ConsoleOf(expected.lines));
    for (const auto& [table, values] : expected.dxcc) {
      // at() throws if the expected file lists a table outside windowsNames.
      EXPECT_EQ(FieldOfEveryRecord(datos / windowsNames.at(table), "DXCC"), values) << table;
    }
  }
}

}  // namespace
}  // namespace quorvel::e2e
