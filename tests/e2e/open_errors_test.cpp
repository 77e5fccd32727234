// Opening a table at lines 15, 16 and 19: every way an open can fail, the box it shows, and
// where Quit, Retry and Default lead.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/os_error.h"
#include "tests/e2e/run_case.h"
#include "tests/e2e/tables.h"
#include "tools/fixture/dbf_writer.h"

namespace quorvel::e2e {
namespace {

namespace fs = std::filesystem;
using platform::FileOperation;

// The button rows a box can show; the row a case expects tells which choices its error allows.
const std::vector<std::string> kQuitRetryDefault = {"Quit", "Retry", "Default"};
const std::vector<std::string> kQuitRetry = {"Quit", "Retry"};
const std::vector<std::string> kQuitDefault = {"Quit", "Default"};
const std::vector<std::string> kQuit = {"Quit"};

// Alias errors come when a later line uses a table whose open was passed over with Default; their
// boxes carry 0 for the OS number and offer only Quit and Retry.
const std::string kNoBooks = "Error BASE/1002  Alias does not exist: LIBROS";
const std::string kNoEntities = "Error BASE/1002  Alias does not exist: ENT";
const std::string kNoLog1 = "Error BASE/1002  Alias does not exist: log1";

// The code tells which file failed: the cases below use 1001 for a table and 1002 for its memo
// file.
std::string OpenError(int code, const std::string& path) {
  return "Error DBFCDX/" + std::to_string(code) + "  Open error: " + path;
}
std::string Corruption(const std::string& path) { return "Error DBFCDX/1012  Corruption detected: " + path; }
std::string ReadError(const std::string& path) { return "Error DBFCDX/1010  Read error: " + path; }

// The corruption message of a log file is wider than the box's preferred line on 80 columns
// (57): the box breaks it at the blank before the path.
ShownBox CorruptionBox(const std::string& path, std::vector<std::string> buttons) {
  return Box({"Error DBFCDX/1012  Corruption detected:", path}, std::move(buttons));
}

// The first log table written anew from a table description that a case spoils.
void SpoilFirstLog(RepairProcess& p, const std::function<void(fixture::TableSpec&)>& spoil) {
  // StandardScene writes first, so the spoiled LogUno.dbf replaces its copy while LogDos.dbf stays
  // as the scene wrote it.
  StandardScene(p);
  fixture::TableSpec log = LogSpec(ThreeContacts());
  spoil(log);
  fixture::WriteTable(log, p.Datos("LogUno.dbf"));
}

// A first log with a memo field, so that it has a memo file.
void FirstLogWithMemo(RepairProcess& p) {
  SpoilFirstLog(p, [](fixture::TableSpec& log) {
    log.version = 0xF5;
    log.fields.push_back({"NOTAS", 'M', 10});
    // Every record gets a value for the new field, keeping each record's values in step with the
    // field list.
    for (auto& record : log.records) record.values.push_back(Value::Text("nota"));
  });
}

// The tables a case checks after the run, each with the values its records must still hold: both
// logs keep the contacts' values from before the run.
const std::map<std::string, std::vector<std::string>> kLogsUntouched = {
    {"LogUno.dbf", ThreeContactsBefore()}, {"LogDos.dbf", ThreeContactsBefore()}};

const std::vector<std::string> kOpenLevels15 = {"DBUSEAREA(0)", "MAIN(15)"};
const std::vector<std::string> kOpenLevels16 = {"DBUSEAREA(0)", "MAIN(16)"};
const std::vector<std::string> kOpenLevels19 = {"DBUSEAREA(0)", "MAIN(19)"};
const std::vector<std::string> kLog1Levels = {"DBSELECTAREA(0)", "MAIN(23)"};

// Paths as the program prints them, relative and with backslashes; the cases reach the same files
// through p.Datos.
const std::string kBooksPath = ".\\datos\\Libros.dbf";
const std::string kEntPath = ".\\datos\\ent.dbf";
const std::string kLogUno = ".\\datos\\LogUno.dbf";
const std::string kLogUnoMemo = ".\\datos\\LogUno.fpt";

// Each row gives, in order, its name, the scene, the keys pressed, the boxes expected in turn, the
// error output, the exit status, the console and the tables to check afterwards.
std::vector<RunCase> OpenCases() {
  return {
      {"BooksMissingQuit",
       [](RepairProcess& p) {
         StandardScene(p);
         fs::remove(p.Datos("Libros.dbf"));
       },
       {kEsc, 'q'},
       {ErrorBox(OpenError(1001, kBooksPath), 2, kQuitRetryDefault),
        ErrorBox(OpenError(1001, kBooksPath), 2, kQuitRetryDefault)},
       QuitOutput(WithSystemPart(OpenError(1001, kBooksPath), 2), kOpenLevels15),
       1, ConsoleOf({}, false), kLogsUntouched},
      {"BooksMissingDefaultStopsAtTheFirstUseOfLibros",
       [](RepairProcess& p) {
         StandardScene(p);
         fs::remove(p.Datos("Libros.dbf"));
       },
       {'d', 'r', 'q'},
       {ErrorBox(OpenError(1001, kBooksPath), 2, kQuitRetryDefault), ErrorBox(kNoBooks, 0, kQuitRetry),
        ErrorBox(kNoBooks, 0, kQuitRetry)},
       QuitOutput(kNoBooks, {"MAIN(17)"}),
       1, ConsoleOf({}, false), kLogsUntouched},
      {"EntitiesMissingQuit",
       [](RepairProcess& p) {
         StandardScene(p);
         fs::remove(p.Datos("ent.dbf"));
       },
       {'q'},
       {ErrorBox(OpenError(1001, kEntPath), 2, kQuitRetryDefault)},
       QuitOutput(WithSystemPart(OpenError(1001, kEntPath), 2), kOpenLevels16),
       1, ConsoleOf({}, false), kLogsUntouched},
      {"EntitiesMissingDefaultStopsAtTheFirstContact",
       [](RepairProcess& p) {
         StandardScene(p);
         fs::remove(p.Datos("ent.dbf"));
       },
       {'d', 'r', 'q'},
       {ErrorBox(OpenError(1001, kEntPath), 2, kQuitRetryDefault), ErrorBox(kNoEntities, 0, kQuitRetry),
        ErrorBox(kNoEntities, 0, kQuitRetry)},
       QuitOutput(kNoEntities, {"MAIN(28)"}),
       1, ConsoleOf({}, false), kLogsUntouched},
      {"EntitiesMissingDefaultWithoutVisibleContactsEndsNormally",
       [](RepairProcess& p) {
         // Default passes over the missing entity table and no later line needs its alias, so the
         // run ends with status 0 and no error output, and LogDos.dbf keeps its one contact's
         // value.
         WriteBooks(p.Datos(""), {"Uno", "Dos"});
         WriteLog(p.Datos(""), "Uno", {});
         WriteLog(p.Datos(""), "Dos", {{"EA4AW", "0281", "  1", true}});
       },
       {'d'},
       {ErrorBox(OpenError(1001, kEntPath), 2, kQuitRetryDefault)},
       "", 0, ConsoleOf({}), {{"LogDos.dbf", {"  1"}}}},
      {"LogMissingQuit",
       [](RepairProcess& p) {
         // Only LogDos.dbf is checked, as LogUno.dbf has been removed.
         StandardScene(p);
         fs::remove(p.Datos("LogUno.dbf"));
       },
       {'q'},
       {ErrorBox(OpenError(1001, kLogUno), 2, kQuitRetryDefault)},
       QuitOutput(WithSystemPart(OpenError(1001, kLogUno), 2), kOpenLevels19),
       1, ConsoleOf({}, false), {{"LogDos.dbf", ThreeContactsBefore()}}},
      {"LogMissingDefaultStopsAtItsSelect",
       [](RepairProcess& p) {
         StandardScene(p);
         fs::remove(p.Datos("LogUno.dbf"));
       },
       {'d', 'r', 'q'},
       {ErrorBox(OpenError(1001, kLogUno), 2, kQuitRetryDefault), ErrorBox(kNoLog1, 0, kQuitRetry),
        ErrorBox(kNoLog1, 0, kQuitRetry)},
       QuitOutput(kNoLog1, kLog1Levels),
       1, ConsoleOf({}, false), {{"LogDos.dbf", ThreeContactsBefore()}}},
      {"LogDirectoryMissing",
       [](RepairProcess& p) {
         StandardScene(p);
         // The book name X\Uno makes the log path .\datos\LogX\Uno.dbf, in a directory that does
         // not exist, so the box carries 3 rather than the 2 of a missing file.
         WriteBooks(p.Datos(""), {"X\\Uno", "Dos"});
       },
       {'q'},
       {ErrorBox(OpenError(1001, ".\\datos\\LogX\\Uno.dbf"), 3, kQuitRetryDefault)},
       QuitOutput(WithSystemPart(OpenError(1001, ".\\datos\\LogX\\Uno.dbf"), 3), kOpenLevels19),
       1, ConsoleOf({}, false), kLogsUntouched},
      {"UnknownVersionByteRetriedThenQuit",
       [](RepairProcess& p) { SpoilFirstLog(p, [](fixture::TableSpec& log) { log.version = 0x04; }); },
       {'r', 'q'},
       {CorruptionBox(kLogUno, kQuitRetryDefault), CorruptionBox(kLogUno, kQuitRetryDefault)},
       QuitOutput(Corruption(kLogUno), kOpenLevels19),
       1, ConsoleOf({}, false), {{"LogDos.dbf", ThreeContactsBefore()}}},
      {"HeaderCutShort",
       [](RepairProcess& p) { SpoilFirstLog(p, [](fixture::TableSpec& log) { log.truncateTableTo = 20; }); },
       {'q'},
       {ErrorBox(ReadError(kLogUno), 0, kQuitRetryDefault)},
       QuitOutput(ReadError(kLogUno), kOpenLevels19),
       1, ConsoleOf({}, false), {{"LogDos.dbf", ThreeContactsBefore()}}},
      {"HeaderReadFailsThenDefault",
       [](RepairProcess& p) {
         StandardScene(p);
         // The injected fault's number appears in the box, whereas a header cut short gives the
         // same read error with 0. Both logs stay as before, since none was spoiled.
         p.faults().Fail(FileOperation::Read, "LogUno.dbf", platform::kErrorReadFault);
       },
       {'d', 'q'},
       {ErrorBox(ReadError(kLogUno), platform::kErrorReadFault, kQuitRetryDefault), ErrorBox(kNoLog1, 0, kQuitRetry)},
       QuitOutput(kNoLog1, kLog1Levels),
       1, ConsoleOf({}, false), kLogsUntouched},
      {"HeaderReadFailsOnceThenRetrySucceeds",
       [](RepairProcess& p) {
         StandardScene(p);
         // Both logs are written without contacts, so once Retry reopens LogUno.dbf past the
         // single failed read, the run ends with status 0 and leaves no table to check.
         WriteLog(p.Datos(""), "Uno", {});
         WriteLog(p.Datos(""), "Dos", {});
         p.faults().Fail(FileOperation::Read, "LogUno.dbf", platform::kErrorReadFault);
       },
       {'r'},
       {ErrorBox(ReadError(kLogUno), platform::kErrorReadFault, kQuitRetryDefault)},
       "", 0, ConsoleOf({}), {}},
      {"DescriptorsCutShortThenDefault",
       [](RepairProcess& p) { SpoilFirstLog(p, [](fixture::TableSpec& log) { log.truncateTableTo = 40; }); },
       {'d', 'q'},
       {CorruptionBox(kLogUno, kQuitRetryDefault), ErrorBox(kNoLog1, 0, kQuitRetry)},
       QuitOutput(kNoLog1, kLog1Levels),
       1, ConsoleOf({}, false), {{"LogDos.dbf", ThreeContactsBefore()}}},
      {"DescriptorsReadFails",
       [](RepairProcess& p) {
         StandardScene(p);
         // The trailing 2 moves the fault from the first read of LogUno.dbf to a later one. The
         // box and the quit output carry the fault's number just as for the header read.
         p.faults().Fail(FileOperation::Read, "LogUno.dbf", platform::kErrorReadFault, 2);
       },
       {'q'},
       {ErrorBox(ReadError(kLogUno), platform::kErrorReadFault, kQuitRetryDefault)},
       QuitOutput(WithSystemPart(ReadError(kLogUno), platform::kErrorReadFault), kOpenLevels19),
       1, ConsoleOf({}, false), kLogsUntouched},
      {"FieldTypeUnknownThenDefault",
       [](RepairProcess& p) { SpoilFirstLog(p, [](fixture::TableSpec& log) { log.fields[0].type = 'Z'; }); },
       {'d', 'q'},
       {CorruptionBox(kLogUno, kQuitDefault), ErrorBox(kNoLog1, 0, kQuitRetry)},
       QuitOutput(kNoLog1, kLog1Levels),
       1, ConsoleOf({}, false), {{"LogDos.dbf", ThreeContactsBefore()}}},
      {"MemoFileMissingRetriedThenDefault",
       [](RepairProcess& p) {
         FirstLogWithMemo(p);
         // Retry meets the missing memo file again, and Default then passes the log over until its
         // select fails.
         fs::remove(p.Datos("LogUno.fpt"));
       },
       {'r', 'd', 'q'},
       {ErrorBox(OpenError(1002, kLogUnoMemo), 2, kQuitRetryDefault),
        ErrorBox(OpenError(1002, kLogUnoMemo), 2, kQuitRetryDefault), ErrorBox(kNoLog1, 0, kQuitRetry)},
       QuitOutput(kNoLog1, kLog1Levels),
       1, ConsoleOf({}, false), kLogsUntouched},
      {"MemoFileMissingQuit",
       [](RepairProcess& p) {
         FirstLogWithMemo(p);
         fs::remove(p.Datos("LogUno.fpt"));
       },
       {'q'},
       {ErrorBox(OpenError(1002, kLogUnoMemo), 2, kQuitRetryDefault)},
       QuitOutput(WithSystemPart(OpenError(1002, kLogUnoMemo), 2), kOpenLevels19),
       1, ConsoleOf({}, false), kLogsUntouched},
      {"MemoFileHeldWithoutSharingFailsQuietly",
       [](RepairProcess& p) {
         FirstLogWithMemo(p);
         p.faults().Fail(FileOperation::Open, "LogUno.fpt", platform::kErrorSharingViolation);
       },
       {'q'},
       {ErrorBox(kNoLog1, 0, kQuitRetry)},
       QuitOutput(kNoLog1, kLog1Levels),
       1, ConsoleOf({}, false), kLogsUntouched},
      {"MemoHeaderUnreadable",
       [](RepairProcess& p) {
         FirstLogWithMemo(p);
         // An empty memo file gives a corruption box with Quit alone, so no Retry or Default is
         // possible.
         fs::resize_file(p.Datos("LogUno.fpt"), 0);
       },
       {'q'},
       {CorruptionBox(kLogUnoMemo, kQuit)},
       QuitOutput(Corruption(kLogUnoMemo), kOpenLevels19),
       1, ConsoleOf({}, false), kLogsUntouched},
      {"MemoBlockSizeZero",
       [](RepairProcess& p) {
         // With only Quit offered, d picks no button, so the same box shows twice before q quits.
         FirstLogWithMemo(p);
         // Opened for both input and output, so the two-byte write patches the file in place
         // without truncating it.
         std::fstream memo(p.Datos("LogUno.fpt"), std::ios::in | std::ios::out | std::ios::binary);
         memo.seekp(6);  // the FPT header's block size, bytes 6-7 (big-endian)
         memo.write("\0\0", 2);
       },
       {'d', 'q'},
       {CorruptionBox(kLogUnoMemo, kQuit), CorruptionBox(kLogUnoMemo, kQuit)},
       QuitOutput(Corruption(kLogUnoMemo), kOpenLevels19),
       1, ConsoleOf({}, false), kLogsUntouched},
      {"TableHeldWithoutSharingFailsQuietly",
       [](RepairProcess& p) {
         StandardScene(p);
         // As with the memo file, a refused open of the table itself shows no box of its own.
         p.faults().Fail(FileOperation::Open, "LogUno.dbf", platform::kErrorSharingViolation);
       },
       {'q'},
       {ErrorBox(kNoLog1, 0, kQuitRetry)},
       QuitOutput(kNoLog1, kLog1Levels),
       1, ConsoleOf({}, false), kLogsUntouched},
      {"TableRefusedAsAccessDeniedFailsQuietly",
       [](RepairProcess& p) {
         StandardScene(p);
         p.faults().Fail(FileOperation::Open, "LogUno.dbf", platform::kErrorAccessDenied);
       },
       {'q'},
       {ErrorBox(kNoLog1, 0, kQuitRetry)},
       QuitOutput(kNoLog1, kLog1Levels),
       1, ConsoleOf({}, false), kLogsUntouched},
  };
}

// The fixture adds nothing of its own; it only binds RunCase rows to the test.
class OpenErrors : public ::testing::TestWithParam<RunCase> {};

// CheckRun checks the row as a whole: boxes, output, exit status, console and tables.
TEST_P(OpenErrors, ShowTheirBoxAndLeadWhereTheChoiceSays) { CheckRun(GetParam()); }

// CaseName names each instance after its row, so a failure points straight at its case.
INSTANTIATE_TEST_SUITE_P(Rows, OpenErrors, ::testing::ValuesIn(OpenCases()), CaseName());

}  // namespace
}  // namespace quorvel::e2e
