// Sessions with the error box: a missing log table answered with letters, with arrows and
// Enter, with Esc, with mouse clicks; the Quit output in the error-output file.

#include <gtest/gtest.h>

#include "tests/sessions/session_fixture.h"
#include "tests/sessions/session_tables.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

// The final wait's line: reaching it means every log table opened, and any key then ends the run
// with status 0.
constexpr const char* kClosing = "Proceso concluido. <Pulse una tecla para salir>";
constexpr const char* kOpenBox = "Error DBFCDX/1001  Open error: .\\datos\\LogFalta.dbf";
constexpr const char* kAliasBox = "Error BASE/1002  Alias does not exist: log1";
// The exact error-output file after Quit at the open box: the box's text plus "(DOS Error 2)",
// then one "Called from" line per level, innermost first, each ending in two blanks.
constexpr const char* kOpenQuit =
    "\r\nError DBFCDX/1001  Open error: .\\datos\\LogFalta.dbf (DOS Error 2)"
    "\r\nCalled from DBUSEAREA(0)  \r\nCalled from MAIN(19)  ";
constexpr const char* kAliasQuit =
    "\r\nError BASE/1002  Alias does not exist: log1\r\nCalled from DBSELECTAREA(0)  \r\nCalled from MAIN(23)  ";

// Each test here sets no Libros or log tables of its own but those from SetUp, so the only log
// table the run looks for, LogFalta.dbf, is missing.
class BoxSessions : public SessionTest {
 protected:
  // One book whose log table is missing.
  void SetUp() override {
    SessionTest::SetUp();
    // A skipped session has no tables to write.
    if (IsSkipped()) return;
    WriteBooks(datos(), {"Falta"});
    WriteEntities(datos(), {{"0281", "281"}});
  }

  // The box stays: the program neither ended nor took the box away.
  static void ExpectBoxStays(ProgramSession& session, const std::string& box) {
    // 300 ms without an exit is taken as the program still waiting on the box.
    EXPECT_FALSE(session.WaitForExit(milliseconds(300))) << "the program ended";
    EXPECT_NE(session.ScreenText().find(box), std::string::npos) << session.ScreenText();
  }

  static void ExpectQuit(ProgramSession& session, const std::string& output) {
    EXPECT_EQ(session.WaitForExit(), 1) << session.ScreenText();
    EXPECT_EQ(session.ErrorOutput(), output);
    // The error lines must reach only the error-output file; on the screen they would show "Called
    // from".
    EXPECT_EQ(session.ScreenText().find("Called from"), std::string::npos) << "error output went to a file";
  }
};

TEST_P(BoxSessions, MissingLibrosQuitWritesTheRawErrorOutput) {
  // Without Libros.dbf the very first open fails, at MAIN(15), before any log table is reached.
  fs::remove(datos() / "Libros.dbf");
  ProgramSession session(build(), directory());
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.WaitForText("Error DBFCDX/1001  Open error: .\\datos\\Libros.dbf", seconds(15)))
      << session.ScreenText();
  EXPECT_TRUE(session.WaitForText("(DOS Error 2)", seconds(1)));
  EXPECT_TRUE(session.WaitForText(" Quit    Retry    Default ", seconds(1))) << session.ScreenText();
  session.Type("q");
  ExpectQuit(session,
             "\r\nError DBFCDX/1001  Open error: .\\datos\\Libros.dbf (DOS Error 2)"
             "\r\nCalled from DBUSEAREA(0)  \r\nCalled from MAIN(15)  ");
  // Quitting takes the box off the screen before the program ends.
  EXPECT_EQ(session.ScreenText().find("Open error"), std::string::npos) << "the box was not taken away";
}

TEST_P(BoxSessions, LettersChooseRetryDefaultAndQuit) {
  ProgramSession session(build(), directory());
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.WaitForText(kOpenBox, seconds(15))) << session.ScreenText();
  // Upper and lower case letters choose the same button.
  session.Type("R");  // the table is still missing: the same box again
  ExpectBoxStays(session, kOpenBox);
  // Default gives up the open, so the later select of the log's alias fails with a second box.
  session.Type("d");  // the open given up; the run stops at the log table's alias
  ASSERT_TRUE(session.WaitForText(kAliasBox)) << session.ScreenText();
  EXPECT_EQ(session.ScreenText().find(kOpenBox), std::string::npos);
  session.Type("Q");
  ExpectQuit(session, kAliasQuit);
}

TEST_P(BoxSessions, RetryOpensTheTableOnceItIsThere) {
  ProgramSession session(build(), directory());
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.WaitForText(kOpenBox, seconds(15))) << session.ScreenText();
  // The log table appears only while the box waits, so Retry now succeeds and the run goes on.
  WriteLog(datos(), "Falta", {{"EA4ZZZ", "0281", "1", true}}, false);
  session.Type("r");
  ASSERT_TRUE(session.WaitForText(kClosing)) << session.ScreenText();
  session.Type("x");
  EXPECT_EQ(session.WaitForExit(), 0);
  EXPECT_EQ(session.ErrorOutput(), "");
}

TEST_P(BoxSessions, ArrowsAndEnterChooseTheSelectedButton) {
  ProgramSession session(build(), directory());
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.WaitForText(kOpenBox, seconds(15))) << session.ScreenText();
  // The selection wraps: Left from Quit lands on the last button.
  session.Type("Left");  // from the first button to the last, Default
  session.Type("Enter");
  ASSERT_TRUE(session.WaitForText(kAliasBox)) << session.ScreenText();
  session.Type("Right");  // Retry
  session.Type("Enter");
  ExpectBoxStays(session, kAliasBox);
  // Enter on a fresh box acts on Quit, since every new box starts with Quit selected.
  session.Type("Enter");  // a new box starts on Quit
  ExpectQuit(session, kAliasQuit);
}

TEST_P(BoxSessions, EscShowsTheSameBoxAgain) {
  ProgramSession session(build(), directory());
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.WaitForText(kOpenBox, seconds(15))) << session.ScreenText();
  // Escape chooses no button; the same box is drawn again.
  session.Type("Escape");
  ExpectBoxStays(session, kOpenBox);
  session.Type("Escape");
  ExpectBoxStays(session, kOpenBox);
  session.Type("q");
  ExpectQuit(session, kOpenQuit);
}

TEST_P(BoxSessions, MouseClickOnAButtonChoosesIt) {
  // Clicks are sent as terminal mouse reports, which Wine's console does not decode.
  if (underWine()) GTEST_SKIP() << "Wine's terminal console does not decode mouse reports";
  ProgramSession session(build(), directory());
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.WaitForText(kOpenBox, seconds(15))) << session.ScreenText();
  const auto quit = session.Find(" Quit ");
  const auto defaultButton = session.Find(" Default ");
  ASSERT_TRUE(quit && defaultButton) << session.ScreenText();
  // Find gives the position of the blank before the label, so this click is just outside the
  // button.
  session.Click(quit->first, quit->second);  // the blank before the text: nothing
  ExpectBoxStays(session, kOpenBox);
  // One column on is the button's first letter.
  session.Click(defaultButton->first, defaultButton->second + 1);
  ASSERT_TRUE(session.WaitForText(kAliasBox)) << session.ScreenText();
  const auto quitAgain = session.Find(" Quit ");
  ASSERT_TRUE(quitAgain) << session.ScreenText();
  // Four columns on from the blank is the "t" of " Quit ", still inside the button.
  session.Click(quitAgain->first, quitAgain->second + 4);  // its last letter
  ExpectQuit(session, kAliasQuit);
}

// TEST_P makes every test above run once for each build the macro supplies.
QUORVEL_SESSIONS_FOR_BOTH_BUILDS(BoxSessions);

}  // namespace
}  // namespace quorvel::testing
