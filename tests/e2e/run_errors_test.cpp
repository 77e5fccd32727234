// The errors of the repair run past the opens: a table that is not open, a field a table
// lacks, a value of the wrong kind, and a seek without controlling order.

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/os_error.h"
#include "tests/e2e/run_case.h"
#include "tests/e2e/tables.h"
#include "tools/fixture/cdx_writer.h"
#include "tools/fixture/dbf_writer.h"

namespace quorvel::e2e {
namespace {

using platform::FileOperation;

// The choices a box offers: the missing-alias and missing-field boxes below allow Retry, the
// unindexed seek allows Default, and the TRIM argument error allows Quit alone.
const std::vector<std::string> kQuitRetry = {"Quit", "Retry"};
const std::vector<std::string> kQuitDefault = {"Quit", "Default"};
const std::vector<std::string> kQuit = {"Quit"};

// For example, NoAlias("LIBROS") gives "Error BASE/1002  Alias does not exist: LIBROS", with two
// spaces after the code.
std::string NoAlias(const std::string& name) { return "Error BASE/1002  Alias does not exist: " + name; }
std::string NoField(const std::string& name) { return "Error BASE/1003  Variable does not exist: " + name; }
const std::string kNotIndexed = "Error DBFCDX/1201  Workarea not indexed";

// The DXCC of both logs after a run that stops before any contact is repaired.
const std::map<std::string, std::vector<std::string>> kLogsUntouched = {
    {"LogUno.dbf", ThreeContactsBefore()}, {"LogDos.dbf", ThreeContactsBefore()}};

// The standard scene with the entity table left without its production index.
void EntitiesWithoutIndex(RepairProcess& p) {
  StandardScene(p);
  // The index file goes first; ent.dbf is then rewritten with its production-index flag off, so
  // the table and its directory agree that there is no index.
  std::filesystem::remove(p.Datos("ent.cdx"));
  WriteEntities(p.Datos(""), false);
}

// Each row holds a name, the scene, the keys answered in turn, the boxes expected, the error
// output, the exit status, the console lines and the DXCC column of each log.
std::vector<RunCase> Cases() {
  // Without an entity index, each seek raises one box. Defaulting at all six (three contacts in
  // each of two logs) sends every contact the not-found way, so both logs read 001, 000, 008.
  // Quitting at the second box keeps LogUno's first contact at 001 and its other two as they were.
  return {
      {"BooksHeldWithoutSharingStopAtLine17",
       [](RepairProcess& p) {
         StandardScene(p);
         // The failure holds at every open, so "r" brings the same box a second time and "q" then
         // quits at MAIN(17).
         p.faults().Fail(FileOperation::Open, "Libros.dbf", platform::kErrorSharingViolation);
       },
       {'r', 'q'},
       {ErrorBox(NoAlias("LIBROS"), 0, kQuitRetry), ErrorBox(NoAlias("LIBROS"), 0, kQuitRetry)},
       QuitOutput(NoAlias("LIBROS"), {"MAIN(17)"}),
       1, ConsoleOf({}, false), kLogsUntouched},
      {"EntitiesHeldWithoutSharingStopAtTheFirstContact",
       [](RepairProcess& p) {
         StandardScene(p);
         p.faults().Fail(FileOperation::Open, "ent.dbf", platform::kErrorSharingViolation);
       },
       {'q'},
       {ErrorBox(NoAlias("ENT"), 0, kQuitRetry)},
       QuitOutput(NoAlias("ENT"), {"MAIN(28)"}),
       1, ConsoleOf({}, false), kLogsUntouched},
      {"BookWithoutNombre",
       [](RepairProcess& p) {
         StandardScene(p);
         fixture::TableSpec books;
         // A field named NOMBRES: reading NOMBRE fails with BASE/1003, and after the retry it
         // fails again.
         books.fields = {{"NOMBRES", 'C', 20}};
         books.records = {fixture::ValuesRecord({Value::Text("Uno")})};
         fixture::WriteTable(books, p.Datos("Libros.dbf"));
       },
       {'r', 'q'},
       {ErrorBox(NoField("NOMBRE"), 0, kQuitRetry), ErrorBox(NoField("NOMBRE"), 0, kQuitRetry)},
       QuitOutput(NoField("NOMBRE"), {"MAIN(19)"}),
       1, ConsoleOf({}, false), kLogsUntouched},
      {"BookNombreNotText",
       [](RepairProcess& p) {
         StandardScene(p);
         fixture::TableSpec books;
         // A numeric NOMBRE reaches TRIM as a number. The box offers Quit alone, and the trace
         // starts at TRIM(0) before MAIN(19).
         books.fields = {{"NOMBRE", 'N', 5}};
         books.records = {fixture::ValuesRecord({Value::Integer(7)})};
         fixture::WriteTable(books, p.Datos("Libros.dbf"));
       },
       {'q'},
       {ErrorBox("Error BASE/1100  Argument error: TRIM", 0, kQuit)},
       QuitOutput("Error BASE/1100  Argument error: TRIM", {"TRIM(0)", "MAIN(19)"}),
       1, ConsoleOf({}, false), kLogsUntouched},
      {"LogWithoutCodent",
       [](RepairProcess& p) {
         StandardScene(p);
         fixture::TableSpec log = LogSpec(ThreeContacts());
         // The second field of LogSpec is CODENT; renamed to CODIGO, the read of CODENT at
         // MAIN(28) fails.
         log.fields[1].name = "CODIGO";
         fixture::WriteTable(log, p.Datos("LogUno.dbf"));
       },
       {'r', 'q'},
       {ErrorBox(NoField("CODENT"), 0, kQuitRetry), ErrorBox(NoField("CODENT"), 0, kQuitRetry)},
       QuitOutput(NoField("CODENT"), {"MAIN(28)"}),
       1, ConsoleOf({}, false), kLogsUntouched},
      {"EntitiesWithoutIndexQuitAtTheFirstSeek",
       EntitiesWithoutIndex,
       {'q'},
       {ErrorBox(kNotIndexed, 0, kQuitDefault)},
       QuitOutput(kNotIndexed, {"DBSEEK(0)", "MAIN(28)"}),
       1, ConsoleOf({}, false), kLogsUntouched},
      {"EntitiesWithoutIndexDefaultAtEveryBoxTreatsEveryContactAsNotFound",
       EntitiesWithoutIndex,
       {'d', 'd', 'd', 'd', 'd', 'd'},
       std::vector<ShownBox>(6, ErrorBox(kNotIndexed, 0, kQuitDefault)),
       "", 0, ConsoleOf({"EA4AW", "DL1AB", "XX9XX", "EA4AW", "DL1AB", "XX9XX"}),
       {{"LogUno.dbf", {"001", "000", "008"}}, {"LogDos.dbf", {"001", "000", "008"}}}},
      {"EntitiesWithoutIndexQuitAtTheSecondContactKeepsTheFirstRepaired",
       EntitiesWithoutIndex,
       {'d', 'q'},
       std::vector<ShownBox>(2, ErrorBox(kNotIndexed, 0, kQuitDefault)),
       QuitOutput(kNotIndexed, {"DBSEEK(0)", "MAIN(28)"}),
       1, ConsoleOf({"EA4AW"}, false),
       {{"LogUno.dbf", {"001", "   ", "7.6"}}, {"LogDos.dbf", ThreeContactsBefore()}}},
      {"EntityIndexWithoutTagsDefaultTreatsTheContactsAsNotFound",
       [](RepairProcess& p) {
         StandardScene(p);
         // ent.cdx exists but holds no tag, so the seeks are as unindexed as without the file.
         // Three defaults carry LogUno through as not found, and the quit at the fourth box,
         // LogDos's first contact, leaves LogDos as it was.
         fixture::WriteIndex(fixture::IndexSpec{}, nullptr, p.Datos("ent.cdx"));
       },
       {'d', 'd', 'd', 'q'},
       std::vector<ShownBox>(4, ErrorBox(kNotIndexed, 0, kQuitDefault)),
       QuitOutput(kNotIndexed, {"DBSEEK(0)", "MAIN(28)"}),
       1, ConsoleOf({"EA4AW", "DL1AB", "XX9XX"}, false),
       {{"LogUno.dbf", {"001", "000", "008"}}, {"LogDos.dbf", ThreeContactsBefore()}}},
  };
}

class RunErrors : public ::testing::TestWithParam<RunCase> {};

TEST_P(RunErrors, ShowTheirBoxAndLeadWhereTheChoiceSays) { CheckRun(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Rows, RunErrors, ::testing::ValuesIn(Cases()), CaseName());

}  // namespace
}  // namespace quorvel::e2e
