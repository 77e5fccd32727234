/*
 * Runs one end-to-end case and builds the expected texts it is compared against. CheckRun gives a
 * fresh RepairProcess to the case's arrange step, which writes tables and plants faults. It then
 * loads the key script, runs, and compares status, ending, boxes, error output, console and DXCC
 * values. QuitOutput and ErrorBox build the expected error output and box, and StandardScene
 * writes the tables most cases share.
 */
#include "tests/e2e/run_case.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/e2e/tables.h"

namespace quorvel::e2e {

void CheckRun(const RunCase& c) {
  RepairProcess process;
  c.arrange(process);
  process.Answer(c.keys);
  const int status = process.Run();
  EXPECT_EQ(status, c.status);
  EXPECT_EQ(process.endedAtOnce(), c.endsAtOnce);
  EXPECT_EQ(process.boxes(), c.boxes);
  EXPECT_EQ(process.errorOutput(), c.errorOutput);
  EXPECT_EQ(process.ScreenLines(), c.console);
  // Streaming the table name identifies which table differed.
  for (const auto& [table, values] : c.dxcc) {
    EXPECT_EQ(FieldOfEveryRecord(process.Datos(table), "DXCC"), values) << table;
  }
}

std::string WithSystemPart(const std::string& message, int osError) {
  // An osError of 0 adds nothing. With 5, "msg" becomes "msg (DOS Error 5)".
  return osError == 0 ? message : message + " (DOS Error " + std::to_string(osError) + ")";
}

std::string QuitOutput(const std::string& message, const std::vector<std::string>& levels) {
  std::string out = "\r\n" + message;
  // For example, levels {"MAIN(28)"} give "\r\nmsg\r\nCalled from MAIN(28)  ".
  for (const auto& level : levels) out += "\r\nCalled from " + level + "  ";
  return out;
}

ShownBox ErrorBox(const std::string& message, int osError, std::vector<std::string> buttons) {
  std::vector<std::string> lines = {message};
  if (osError != 0) lines.push_back("(DOS Error " + std::to_string(osError) + ")");
  return Box(std::move(lines), std::move(buttons));
}

void StandardScene(RepairProcess& p) {
  WriteBooks(p.Datos(""), {"Uno", "Dos"});
  WriteEntities(p.Datos(""));
  WriteLog(p.Datos(""), "Uno", ThreeContacts());
  WriteLog(p.Datos(""), "Dos", ThreeContacts());
}

}  // namespace quorvel::e2e
