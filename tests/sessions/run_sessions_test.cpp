// Sessions of whole runs: the demo tables repaired, the final key wait, keys typed ahead or
// during the run, Alt+C in the final wait and during the run, standard output redirected.

#include <gtest/gtest.h>

#include "tests/sessions/session_fixture.h"
#include "tests/sessions/session_tables.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

constexpr const char* kBanner = "Quorvel - reparacion del DXCC de los contactos";
constexpr const char* kClosing = "Proceso concluido. <Pulse una tecla para salir>";
constexpr const char* kFinalWaitCancel = "\r\nCancelled at: INKEY (0)\r\nMAIN (40) in Source\\Quorvel\r\n";

std::string Trimmed(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// The lines above the closing message on the screen, read upwards against the expected
// console lines (the banner, every callsign of an unknown entity, an empty line): as many as
// the screen still holds.
void ExpectConsoleLines(const std::vector<std::string>& screen, const std::vector<std::string>& expected) {
  int closing = -1;
  for (std::size_t r = 0; r < screen.size(); ++r) {
    if (screen[r] == kClosing) closing = static_cast<int>(r);
  }
  ASSERT_GE(closing, 1) << "no closing message on its own row";
  int row = closing - 1;
  for (auto line = expected.rbegin(); line != expected.rend() && row >= 0; ++line, --row) {
    EXPECT_EQ(screen[row], Trimmed(*line)) << "row " << row;
  }
  if (row >= 0) {
    EXPECT_EQ(screen[row], "") << "the row above the banner";
  }
  for (std::size_t r = closing + 1; r < screen.size(); ++r) {
    if (screen[r].rfind("Pane is dead", 0) != 0) {
      EXPECT_EQ(screen[r], "") << "row " << r << " below the closing message";
    }
  }
}

// A Libros with one book whose log table has no visible contact: the run reaches the final
// wait without a seek.
void WriteRunWithoutContacts(const fs::path& datos) {
  WriteBooks(datos, {"Vacio"});
  WriteEntities(datos, {{"0281", "281"}});
  WriteLog(datos, "Vacio", {{"EA4ZZZ", "0281", "1", true}, {"EA1AAA", "0281", "2", true}}, false);
}

// A log of `count` contacts, every one with an entity code ent holds.
std::vector<Contact> ManyContacts(std::size_t count) {
  std::vector<Contact> contacts;
  for (std::size_t i = 0; i < count; ++i) contacts.push_back({"EA" + std::to_string(100000 + i), "0281", "7", false});
  return contacts;
}

using RunSessions = SessionTest;

TEST_P(RunSessions, RepairsTheDemoTablesAndEndsOnAKey) {
  QUORVEL_NEEDS_INDEX_SIDE();
  CopyDemoTables();
  const fs::path before = directory() / "before";
  fs::copy(datos(), before);
  const auto entities = EntityNumbers(datos());
  const std::vector<std::string> logs = {"LogCasa.dbf", "LogPortatil.dbf", "LogConcursos.dbf"};
  std::vector<std::string> lines = {kBanner};
  std::map<std::string, std::vector<RepairedRecord>> expected;
  for (const std::string& log : logs) {
    expected[log] = ExpectedRepair(before / log, entities);
    for (const RepairedRecord& r : expected[log]) {
      if (!r.found) lines.push_back(r.call);
    }
  }
  lines.push_back("");

  ProgramSession session(build(), directory());
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.WaitForText(kClosing, seconds(30))) << session.ScreenText();
  ExpectConsoleLines(session.Screen(), lines);
  EXPECT_FALSE(session.WaitForExit(std::chrono::milliseconds(300))) << "ended without the final key";
  session.Type("x");
  EXPECT_EQ(session.WaitForExit(), 0);
  EXPECT_EQ(session.ErrorOutput(), "");

  for (const std::string& log : logs) {
    SCOPED_TRACE(log);
    const RunComparison run = CompareRun(before / log, datos() / log, expected[log]);
    EXPECT_EQ(run.repaired, expected[log].size());
    EXPECT_EQ(run.problems, "");
  }
  for (const char* unchanged : {"Libros.dbf", "ent.dbf", "ent.cdx"}) {
    EXPECT_EQ(ReadFileBytes(datos() / unchanged), ReadFileBytes(before / unchanged)) << unchanged;
  }
  EXPECT_EQ(IndexViolations(datos()), "");
}

TEST_P(RunSessions, KeyTypedBeforeTheStartEndsTheFinalWaitAtOnce) {
  WriteRunWithoutContacts(datos());
  SessionOptions options;
  options.before = "sleep 0.5";
  ProgramSession session(build(), directory(), options);
  ASSERT_TRUE(session.started());
  session.Type("x");  // waits in the terminal's input until the program reads it
  EXPECT_EQ(session.WaitForExit(seconds(15)), 0) << session.ScreenText();
  EXPECT_NE(session.ScreenText().find(kClosing), std::string::npos) << session.ScreenText();
  EXPECT_EQ(session.ErrorOutput(), "");
}

TEST_P(RunSessions, KeyTypedDuringTheRunEndsTheFinalWaitAtOnce) {
  QUORVEL_NEEDS_INDEX_SIDE();
  CopyDemoTables();
  // The entity index's lock held by another program: the run waits at its first seek.
  OtherProgramProcess other(build(), directory(), {"datos\\ent.dbf", "lock-index"});
  ASSERT_EQ(other.FirstLine(), "ready");
  ProgramSession session(build(), directory());
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.WaitForText(kBanner, seconds(15))) << session.ScreenText();
  session.Type("x");
  EXPECT_FALSE(session.WaitForText(kClosing, std::chrono::milliseconds(500))) << "the run did not wait for the index lock";
  EXPECT_EQ(other.LetGo(), 0);
  EXPECT_EQ(session.WaitForExit(seconds(30)), 0) << session.ScreenText();
  EXPECT_NE(session.ScreenText().find(kClosing), std::string::npos);
  EXPECT_EQ(session.ErrorOutput(), "");
  EXPECT_EQ(IndexViolations(datos()), "");
}

TEST_P(RunSessions, AltCInTheFinalWaitCancelsWithStatusZero) {
  WriteRunWithoutContacts(datos());
  const fs::path before = directory() / "before";
  fs::copy(datos(), before);
  ProgramSession session(build(), directory());
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.WaitForText(kClosing, seconds(15))) << session.ScreenText();
  session.Type("M-c");
  EXPECT_EQ(session.WaitForExit(), 0);
  EXPECT_EQ(session.ErrorOutput(), kFinalWaitCancel);
  EXPECT_EQ(session.ScreenText().find("Cancelled"), std::string::npos) << "error output went to a file";
  for (const char* file : {"Libros.dbf", "ent.dbf", "ent.cdx", "LogVacio.dbf"}) {
    EXPECT_EQ(ReadFileBytes(datos() / file), ReadFileBytes(before / file)) << file;
  }
}

TEST_P(RunSessions, AltCDuringTheRunCancelsAndClosesTheTables) {
  QUORVEL_NEEDS_INDEX_SIDE();
  // Enough contacts for several keyboard checks (one every 65,536 steps) after the key.
  WriteBooks(datos(), {"Grande"});
  WriteEntities(datos(), {{"0281", "281"}});
  WriteLog(datos(), "Grande", ManyContacts(12000), true);
  const fs::path before = directory() / "before";
  fs::copy(datos(), before);
  const auto expected = ExpectedRepair(before / "LogGrande.dbf", EntityNumbers(datos()));

  OtherProgramProcess other(build(), directory(), {"datos\\ent.dbf", "lock-index"});
  ASSERT_EQ(other.FirstLine(), "ready");
  ProgramSession session(build(), directory());
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.WaitForText(kBanner, seconds(15))) << session.ScreenText();
  session.Type("M-c");  // read at a keyboard check once the run goes on
  EXPECT_EQ(other.LetGo(), 0);
  EXPECT_EQ(session.WaitForExit(seconds(60)), 0) << session.ScreenText();

  const std::string errors = session.ErrorOutput();
  EXPECT_EQ(errors.rfind("\r\nCancelled at: MAIN (", 0), 0u) << errors;
  EXPECT_NE(errors.find(") in Source\\Quorvel\r\n"), std::string::npos) << errors;
  EXPECT_EQ(session.ScreenText().find(kClosing), std::string::npos) << "cancelled in the final wait, not during the run";
  const RunComparison run = CompareRun(before / "LogGrande.dbf", datos() / "LogGrande.dbf", expected);
  EXPECT_EQ(run.problems, "");
  EXPECT_GT(run.repaired, 0u);
  EXPECT_LT(run.repaired, expected.size());
  EXPECT_EQ(IndexViolations(datos()), "");
}

TEST_P(RunSessions, StandardOutputRedirectedToAFileStaysEmpty) {
  WriteRunWithoutContacts(datos());
  SessionOptions options;
  options.standardOutputToFile = true;
  ProgramSession session(build(), directory(), options);
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.WaitForText(kClosing, seconds(15))) << session.ScreenText();
  EXPECT_TRUE(session.WaitForText(kBanner, seconds(1)));
  session.Type("M-c");
  EXPECT_EQ(session.WaitForExit(), 0);
  EXPECT_EQ(session.StandardOutput(), "");
  if (session.standardErrorToFile()) {
    EXPECT_EQ(session.ErrorOutput(), kFinalWaitCancel);
  } else {
    // Standard error left on the terminal, a character device: the lines show on the screen.
    EXPECT_TRUE(session.WaitForText("Cancelled at: INKEY (0)", seconds(2))) << session.ScreenText();
    EXPECT_TRUE(session.WaitForText("MAIN (40) in Source\\Quorvel", seconds(2))) << session.ScreenText();
  }
}

QUORVEL_SESSIONS_FOR_BOTH_BUILDS(RunSessions);

}  // namespace
}  // namespace quorvel::testing
