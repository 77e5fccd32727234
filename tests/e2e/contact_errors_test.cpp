// Errors at a contact of the second pass: a table file that cannot be read when a record is
// fetched, a changed record that cannot be written back, and the values and fields of the
// branch taken when the entity is not found (the entity table with its index, and contacts
// whose entity codes it lacks).

#include <gtest/gtest.h>

#include "platform/os_error.h"
#include "tests/e2e/run_case.h"
#include "tests/e2e/tables.h"
#include "tools/fixture/dbf_writer.h"

namespace quorvel::e2e {
namespace {

using platform::FileOperation;

const std::vector<std::string> kQuitRetry = {"Quit", "Retry"};
const std::vector<std::string> kQuit = {"Quit"};

const std::string kLogUno = ".\\datos\\LogUno.dbf";
const std::string kReadError = "Error DBFCDX/1010  Read error: " + kLogUno;
const std::string kEntReadError = "Error DBFCDX/1010  Read error: .\\datos\\ent.dbf";
const std::string kWriteError = "Error DBFCDX/1011  Write error: " + kLogUno;
std::string NoField(const std::string& name) { return "Error BASE/1003  Variable does not exist: " + name; }

// Reads of LogUno.dbf, counted from the start: 1 header, 2 field descriptors, 3 the first
// record at the open, 4 the first record again at line 25, 5 the locked record read anew for
// its CODENT, 6 the second record at the skip.
void ReadFails(RepairProcess& p, int nthRead) {
  p.faults().Fail(FileOperation::Read, "LogUno.dbf", platform::kErrorReadFault, nthRead);
}

// The scene in which every contact goes the not-found way: the entity table with its index,
// and logs whose entity codes it lacks.
void NotFoundScene(RepairProcess& p) {
  StandardScene(p);
  WriteLog(p.Datos(""), "Uno", ContactsOfUnknownEntities());
  WriteLog(p.Datos(""), "Dos", ContactsOfUnknownEntities());
}

void FirstLogWithFields(RepairProcess& p, const std::function<void(fixture::TableSpec&)>& change) {
  NotFoundScene(p);
  fixture::TableSpec log = LogSpec(ContactsOfUnknownEntities());
  change(log);
  fixture::WriteTable(log, p.Datos("LogUno.dbf"));
}

std::vector<RunCase> Cases() {
  const auto untouched = std::map<std::string, std::vector<std::string>>{
      {"LogUno.dbf", ThreeContactsBefore()}, {"LogDos.dbf", ThreeContactsBefore()}};
  return {
      {"ReadFailsWhenTheOpenFetchesTheFirstRecord",
       [](RepairProcess& p) { StandardScene(p); ReadFails(p, 3); },
       {'d', 'q'},
       {ErrorBox(kReadError, platform::kErrorReadFault, kQuit), ErrorBox(kReadError, platform::kErrorReadFault, kQuit)},
       QuitOutput(WithSystemPart(kReadError, platform::kErrorReadFault), {"DBUSEAREA(0)", "MAIN(19)"}),
       1, ConsoleOf({}, false), untouched},
      {"ReadFailsAtTheFirstRecordOfTheSecondPass",
       [](RepairProcess& p) { StandardScene(p); ReadFails(p, 4); },
       {'q'},
       {ErrorBox(kReadError, platform::kErrorReadFault, kQuit)},
       QuitOutput(WithSystemPart(kReadError, platform::kErrorReadFault), {"DBGOTOP(0)", "MAIN(25)"}),
       1, ConsoleOf({}, false), untouched},
      {"ReadFailsWhenTheLockedRecordIsReadForItsCodent",
       [](RepairProcess& p) { StandardScene(p); ReadFails(p, 5); },
       {'q'},
       {ErrorBox(kReadError, platform::kErrorReadFault, kQuit)},
       QuitOutput(WithSystemPart(kReadError, platform::kErrorReadFault), {"MAIN(28)"}),
       1, ConsoleOf({}, false), untouched},
      // Reads of ent.dbf: the open takes five (header, descriptors, the first record in record
      // order and twice in the tag's order); the sixth fetches the entity the first seek found.
      {"ReadFailsWhenTheSeekFetchesTheEntity",
       [](RepairProcess& p) {
         StandardScene(p);
         p.faults().Fail(FileOperation::Read, "ent.dbf", platform::kErrorReadFault, 6);
       },
       {'q'},
       {ErrorBox(kEntReadError, platform::kErrorReadFault, kQuit)},
       QuitOutput(WithSystemPart(kEntReadError, platform::kErrorReadFault), {"DBSEEK(0)", "MAIN(28)"}),
       1, ConsoleOf({}, false), untouched},
      {"ReadFailsAtTheSkipAfterTheFirstContactWasWritten",
       [](RepairProcess& p) { NotFoundScene(p); ReadFails(p, 6); },
       {'q'},
       {ErrorBox(kReadError, platform::kErrorReadFault, kQuit)},
       QuitOutput(WithSystemPart(kReadError, platform::kErrorReadFault), {"DBSKIP(0)", "MAIN(35)"}),
       1, ConsoleOf({"EA4AW"}, false),
       {{"LogUno.dbf", {"001", "   ", "7.6"}}, {"LogDos.dbf", ThreeContactsBefore()}}},
      {"WriteFailsOnceAtTheReleaseAndTheCloseWritesTheChange",
       [](RepairProcess& p) {
         NotFoundScene(p);
         p.faults().Fail(FileOperation::Write, "LogUno.dbf", platform::kErrorDiskFull);
       },
       {'q'},
       {ErrorBox(kWriteError, platform::kErrorDiskFull, kQuit)},
       QuitOutput(WithSystemPart(kWriteError, platform::kErrorDiskFull), {"DBUNLOCK(0)", "MAIN(34)"}),
       1, ConsoleOf({"EA4AW"}, false),
       {{"LogUno.dbf", {"001", "   ", "7.6"}}, {"LogDos.dbf", ThreeContactsBefore()}}},
      {"WriteFailsAtTheReleaseAndAgainAtTheClose",
       [](RepairProcess& p) {
         NotFoundScene(p);
         p.faults().Fail(FileOperation::Write, "LogUno.dbf", platform::kErrorDiskFull, 1);
         p.faults().Fail(FileOperation::Write, "LogUno.dbf", platform::kErrorDiskFull, 2);
       },
       {'q', 'q'},
       {ErrorBox(kWriteError, platform::kErrorDiskFull, kQuit),
        ErrorBox(kWriteError, platform::kErrorDiskFull, kQuit)},
       QuitOutput(WithSystemPart(kWriteError, platform::kErrorDiskFull), {"DBUNLOCK(0)", "MAIN(34)"}) +
           QuitOutput(WithSystemPart(kWriteError, platform::kErrorDiskFull), {}),
       1, ConsoleOf({"EA4AW"}, false), untouched},
      {"LogDxccNotTextAtLine31",
       [](RepairProcess& p) { FirstLogWithFields(p, [](fixture::TableSpec& log) {
           log.fields[2] = {"DXCC", 'N', 3};
           for (auto& r : log.records) r.values[2] = Value::Integer(1);
         }); },
       {'q'},
       {ErrorBox("Error BASE/1098  Argument error: VAL", 0, kQuit)},
       QuitOutput("Error BASE/1098  Argument error: VAL", {"VAL(0)", "MAIN(31)"}),
       1, ConsoleOf({}, false), {{"LogDos.dbf", ThreeContactsBefore()}}},
      {"LogWithoutDxccAtLine31",
       [](RepairProcess& p) { FirstLogWithFields(p, [](fixture::TableSpec& log) { log.fields[2].name = "DX"; }); },
       {'r', 'q'},
       {ErrorBox(NoField("DXCC"), 0, kQuitRetry), ErrorBox(NoField("DXCC"), 0, kQuitRetry)},
       QuitOutput(NoField("DXCC"), {"MAIN(31)"}),
       1, ConsoleOf({}, false), {{"LogDos.dbf", ThreeContactsBefore()}}},
      {"LogWithoutCallAtLine32TheChangeIsWrittenAtTheClose",
       [](RepairProcess& p) { FirstLogWithFields(p, [](fixture::TableSpec& log) { log.fields[0].name = "INDICATIVO"; }); },
       {'r', 'q'},
       {ErrorBox(NoField("CALL"), 0, kQuitRetry), ErrorBox(NoField("CALL"), 0, kQuitRetry)},
       QuitOutput(NoField("CALL"), {"MAIN(32)"}),
       1, ConsoleOf({}, false),
       {{"LogUno.dbf", {"001", "   ", "7.6"}}, {"LogDos.dbf", ThreeContactsBefore()}}},
  };
}

class ContactErrors : public ::testing::TestWithParam<RunCase> {};

TEST_P(ContactErrors, ShowTheirBoxAndLeadWhereTheChoiceSays) { CheckRun(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Rows, ContactErrors, ::testing::ValuesIn(Cases()), CaseName());

}  // namespace
}  // namespace quorvel::e2e
