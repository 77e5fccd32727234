// Tables copied from Windows, whose file names match whatever their letter case: the run finds
// tables, memo files and production indexes under names in another case, and treats two names
// that differ only in case, with neither of them the exact one, as a missing file.

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/e2e/run_case.h"
#include "tests/e2e/tables.h"
#include "tools/fixture/dbf_writer.h"

namespace quorvel::e2e {
namespace {

namespace fs = std::filesystem;

// Renames a file of datos; in two steps, so that a file system that ignores case takes the new
// case too.
void Rename(RepairProcess& p, const std::string& from, const std::string& to) {
  fs::rename(p.Datos(from), p.Datos(to + "~"));
  fs::rename(p.Datos(to + "~"), p.Datos(to));
}

// The standard scene, the first log with a memo file, every file named in another case.
void WindowsScene(RepairProcess& p) {
  StandardScene(p);
  fixture::TableSpec log = LogSpec(ThreeContacts());
  log.version = 0xF5;
  log.fields.push_back({"NOTAS", 'M', 10});
  for (auto& record : log.records) record.values.push_back(Value::Text("nota"));
  fixture::WriteTable(log, p.Datos("LogUno.dbf"));
  Rename(p, "Libros.dbf", "LIBROS.DBF");
  Rename(p, "ent.dbf", "Ent.DBF");
  Rename(p, "ent.cdx", "ENT.CDX");
  Rename(p, "LogUno.dbf", "LOGUNO.DBF");
  Rename(p, "LogUno.fpt", "LogUno.FPT");
  Rename(p, "LogDos.dbf", "logdos.dbf");
}

#ifndef _WIN32
// Only a file system that tells case apart holds two names that differ only in case.
const std::vector<std::string> kQuitRetryDefault = {"Quit", "Retry", "Default"};
const std::vector<std::string> kQuitDefault = {"Quit", "Default"};
const std::string kNotIndexed = "Error DBFCDX/1201  Workarea not indexed";

std::string OpenError(const std::string& path) { return "Error DBFCDX/1001  Open error: " + path; }

// A second file under another case of a name, beside the first.
void Twin(RepairProcess& p, const std::string& name, const std::string& twin) {
  fs::copy_file(p.Datos(name), p.Datos(twin));
}

#endif

std::vector<RunCase> Cases() {
  std::vector<RunCase> cases = {
      {"TablesMemoAndIndexUnderOtherCases", WindowsScene, {}, {}, "", 0, ConsoleOf({"XX9XX", "XX9XX"}),
       {{"LOGUNO.DBF", ThreeContactsRepaired()}, {"logdos.dbf", ThreeContactsRepaired()}}},
  };
#ifndef _WIN32
  const auto untouched = std::map<std::string, std::vector<std::string>>{
      {"LogUno.dbf", ThreeContactsBefore()}, {"LogDos.dbf", ThreeContactsBefore()}};
  const std::vector<RunCase> twins = {
      {"ExactNameWinsOverItsCaseTwins",
       [](RepairProcess& p) {
         StandardScene(p);
         Twin(p, "LogUno.dbf", "LOGUNO.DBF");
         Twin(p, "LogUno.dbf", "loguno.dbf");
       },
       {}, {}, "", 0, ConsoleOf({"XX9XX", "XX9XX"}),
       {{"LogUno.dbf", ThreeContactsRepaired()}, {"LOGUNO.DBF", ThreeContactsBefore()},
        {"loguno.dbf", ThreeContactsBefore()}}},
      {"CaseTwinsOfTheEntityTableAreAMissingFile",
       [](RepairProcess& p) {
         StandardScene(p);
         Twin(p, "ent.dbf", "ENT.DBF");
         Rename(p, "ent.dbf", "Ent.dbf");
       },
       {'q'},
       {ErrorBox(OpenError(".\\datos\\ent.dbf"), 2, kQuitRetryDefault)},
       QuitOutput(WithSystemPart(OpenError(".\\datos\\ent.dbf"), 2), {"DBUSEAREA(0)", "MAIN(16)"}),
       1, ConsoleOf({}, false), untouched},
      {"CaseTwinsOfTheEntityIndexAreNoIndex",
       [](RepairProcess& p) {
         StandardScene(p);
         Twin(p, "ent.cdx", "ENT.CDX");
         Rename(p, "ent.cdx", "Ent.cdx");
       },
       {'q'},
       {ErrorBox(kNotIndexed, 0, kQuitDefault)},
       QuitOutput(kNotIndexed, {"DBSEEK(0)", "MAIN(28)"}),
       1, ConsoleOf({}, false), untouched},
      {"CaseTwinsOfDatosAreAMissingDirectory",
       [](RepairProcess& p) {
         StandardScene(p);
         fs::rename(p.Datos(""), p.directory() / "Datos");
         fs::copy(p.directory() / "Datos", p.directory() / "DATOS");
       },
       {'q'},
       {ErrorBox(OpenError(".\\datos\\Libros.dbf"), 3, kQuitRetryDefault)},
       QuitOutput(WithSystemPart(OpenError(".\\datos\\Libros.dbf"), 3), {"DBUSEAREA(0)", "MAIN(15)"}),
       1, ConsoleOf({}, false), {}},
  };
  cases.insert(cases.end(), twins.begin(), twins.end());
#endif
  return cases;
}

class WindowsNames : public ::testing::TestWithParam<RunCase> {};

TEST_P(WindowsNames, AreFoundAsWindowsFindsThem) { CheckRun(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Runs, WindowsNames, ::testing::ValuesIn(Cases()), CaseName());

}  // namespace
}  // namespace quorvel::e2e
