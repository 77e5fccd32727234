// Sessions with another program on the tables: a contact's lock held, a log table held
// exclusively, records changed while the run waits in an error box.

#include <gtest/gtest.h>

#include "tests/sessions/session_fixture.h"
#include "tests/sessions/session_tables.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

// The exact standard error a run leaves when it is quit at the box for alias log1; the test
// compares it byte for byte, trailing spaces included.
constexpr const char* kAliasQuit =
    "\r\nError BASE/1002  Alias does not exist: log1\r\nCalled from DBSELECTAREA(0)  \r\nCalled from MAIN(23)  ";

using SharingSessions = SessionTest;

TEST_P(SharingSessions, ContactLockedByTheOtherProgramEndsTheRunAtThatRecord) {
  QUORVEL_NEEDS_INDEX_SIDE();
  CopyDemoTables();
  const fs::path before = directory() / "before";
  fs::copy(datos(), before);
  // The expected repair is read from the untouched copy, so it holds the controlling order and
  // DXCC values from before the run.
  const auto expected = ExpectedRepair(before / "LogCasa.dbf", EntityNumbers(datos()));
  const fixture::LoadedTable casa = fixture::LoadedTable::FromFile(before / "LogCasa.dbf");
  // The tenth contact or the first after it that the run would change.
  std::size_t locked = 10;
  while (locked < expected.size() && expected[locked].dxcc == FieldText(casa, expected[locked].record, "DXCC")) ++locked;
  // Without a contact that needs a change at or after the tenth, the run would never reach the
  // lock and the test would prove nothing.
  ASSERT_LT(locked, expected.size());

  // The other program locks by record number, so the locked record is the one at position `locked`
  // in the run's controlling order.
  OtherProgramProcess other(build(), directory(),
                            {"datos\\LogCasa.dbf", "lock", std::to_string(expected[locked].record)});
  // "ready" means the lock is already held before the session starts, so the run is sure to meet
  // it.
  ASSERT_EQ(other.FirstLine(), "ready");
  ProgramSession session(build(), directory());
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.WaitForText("Lock required", seconds(20))) << session.ScreenText();
  session.Type("q");
  EXPECT_EQ(session.WaitForExit(), 1);
  // rfind with position 0 checks that the error output begins with this text.
  EXPECT_EQ(session.ErrorOutput().rfind("\r\nError DBFCDX/1022  Lock required", 0), 0u) << session.ErrorOutput();
  EXPECT_EQ(other.LetGo(), 0);

  const RunComparison run = CompareRun(before / "LogCasa.dbf", datos() / "LogCasa.dbf", expected);
  // `repaired` counts the leading records of the expected order that carry their new DXCC, so it
  // equals `locked` only when the run stopped exactly at the locked contact.
  EXPECT_EQ(run.repaired, locked) << "the contacts before the locked one written, it and the rest unchanged";
  EXPECT_EQ(run.problems, "");
  // The run ended on LogCasa, so the other log tables and ent must be byte for byte as they were.
  for (const char* unchanged : {"LogPortatil.dbf", "LogConcursos.dbf", "ent.dbf"}) {
    EXPECT_EQ(ReadFileBytes(datos() / unchanged), ReadFileBytes(before / unchanged)) << unchanged;
  }
  EXPECT_EQ(IndexViolations(datos()), "");
}

TEST_P(SharingSessions, LogHeldExclusivelyFailsQuietlyAndStopsAtItsAlias) {
  CopyDemoTables();
  const fs::path before = directory() / "before";
  fs::copy(datos(), before);
  OtherProgramProcess other(build(), directory(), {"datos\\LogCasa.dbf", "exclusive"});
  ASSERT_EQ(other.FirstLine(), "ready");
  ProgramSession session(build(), directory());
  ASSERT_TRUE(session.started());
  // No box at the open: the first box is the alias's, in the second pass.
  ASSERT_TRUE(session.WaitForText("Error BASE/1002  Alias does not exist: log1", seconds(20))) << session.ScreenText();
  session.Type("q");
  EXPECT_EQ(session.WaitForExit(), 1);
  EXPECT_EQ(session.ErrorOutput(), kAliasQuit);
  EXPECT_EQ(other.LetGo(), 0);
  // Every file of the copy is compared, indexes included: the run must have written nothing at
  // all.
  for (const auto& entry : fs::directory_iterator(before)) {
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(ReadFileBytes(datos() / name), ReadFileBytes(entry.path())) << name;
  }
}

TEST_P(SharingSessions, ChangesMadeWhileTheRunWaitsInABoxAreKept) {
  QUORVEL_NEEDS_INDEX_SIDE();
  CopyDemoTables();
  // LogCasa is open (log1) when the box about the missing second log table waits.
  WriteBooks(datos(), {"Casa", "Falta"});
  const auto entities = EntityNumbers(datos());
  const auto order = ExpectedRepair(datos() / "LogCasa.dbf", entities);
  // The search starts at 2 because order[0] and order[1] are renamed and deleted below; the
  // contact found gets a known code.
  std::size_t unknown = 2;
  while (unknown < order.size() && order[unknown].found) ++unknown;
  ASSERT_LT(unknown, order.size());

  ProgramSession session(build(), directory());
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.WaitForText("Open error: .\\datos\\LogFalta.dbf", seconds(20))) << session.ScreenText();
  {
    OtherProgramProcess other(build(), directory(),
                              {"datos\\LogCasa.dbf",
                               "set", std::to_string(order[unknown].record), "CODENT", entities.begin()->first,
                               "set", std::to_string(order[0].record), "CALL", "ZZ9ZZZ",  // moves to the end
                               "delete", std::to_string(order[1].record)});
    ASSERT_EQ(other.FirstLine(), "ready");
    EXPECT_EQ(other.LetGo(), 0);
  }
  // The table and its index are copied together so that ExpectedRepair reads the new controlling
  // order from between.cdx.
  const fs::path between = directory() / "between.dbf";
  fs::copy_file(datos() / "LogCasa.dbf", between);
  fs::copy_file(datos() / "LogCasa.cdx", directory() / "between.cdx");
  const auto expected = ExpectedRepair(between, entities);
  // There is one record fewer because the deleted one is no longer visible.
  ASSERT_EQ(expected.size() + 1, order.size());
  EXPECT_EQ(expected.back().record, order[0].record) << "the changed callsign's new place";

  session.Type("d");
  ASSERT_TRUE(session.WaitForText("Error BASE/1002  Alias does not exist: log2", seconds(20))) << session.ScreenText();
  session.Type("q");
  EXPECT_EQ(session.WaitForExit(), 1);

  // The comparison is made against the changed table, not the first one, so an empty problems list
  // shows that the other program's edits survived the run.
  const RunComparison run = CompareRun(between, datos() / "LogCasa.dbf", expected);
  EXPECT_EQ(run.repaired, expected.size());
  EXPECT_EQ(run.problems, "") << "the other program's changes kept";
  EXPECT_EQ(IndexViolations(datos()), "");
}

QUORVEL_SESSIONS_FOR_BOTH_BUILDS(SharingSessions);

}  // namespace
}  // namespace quorvel::testing
