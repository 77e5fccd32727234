// Sessions of the terminal as users meet it: what the window showed before the program stays
// and the banner comes two rows under the command line; console lines printed while the
// terminal is made taller and shorter, also while a box waits, all stay on the screen and in
// the terminal's scroll-back, in order, and a closed box leaves nothing behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>

#include "tests/sessions/session_fixture.h"
#include "tests/sessions/session_tables.h"
#include "tests/terminal/tmux_session.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr const char* kBanner = "Quorvel - reparacion del DXCC de los contactos";
constexpr const char* kClosing = "Proceso concluido. <Pulse una tecla para salir>";
constexpr const char* kOpenBox = "Open error: .\\datos\\LogTres.dbf";

using TerminalSessions = SessionTest;

TEST_P(TerminalSessions, TheWindowStaysAndTheBannerComesTwoRowsUnderTheCommandLine) {
  WriteBooks(datos(), {"Vacio"});
  WriteEntities(datos(), {{"0281", "281"}});
  WriteLog(datos(), "Vacio", {{"EA4ZZZ", "0281", "1", true}}, false);
  SessionOptions options;
  // What a shell showed before: earlier output, then the prompt with the command typed.
  options.before = "printf 'earlier output 1\\nearlier output 2\\n$ quorvel\\n'";
  ProgramSession session(build(), directory(), options);
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.WaitForText(kClosing, seconds(30))) << session.ScreenText();
  const std::vector<std::string> screen = session.Screen();
  ASSERT_GE(screen.size(), 8u);
  if (underWine()) {
    // Wine's terminal console starts on an empty window of its own with the cursor at the top
    // (what the terminal showed is gone, Wine's doing): the banner comes on the row below.
    EXPECT_EQ(screen[0], "");
    EXPECT_EQ(screen[1], kBanner);
    EXPECT_EQ(screen[2], "");
    EXPECT_EQ(screen[3], kClosing);
    session.Type("x");
    EXPECT_EQ(session.WaitForExit(), 0);
    return;
  }
  EXPECT_EQ(screen[0], "earlier output 1");
  EXPECT_EQ(screen[1], "earlier output 2");
  EXPECT_EQ(screen[2], "$ quorvel");
  EXPECT_EQ(screen[3], "") << "the cursor's row is left empty";
  EXPECT_EQ(screen[4], kBanner);
  EXPECT_EQ(screen[5], "");
  EXPECT_EQ(screen[6], kClosing);
  session.Type("x");
  EXPECT_EQ(session.WaitForExit(), 0);
}

// The run prints some 300 unknown-entity lines. The third log table is missing at first: while
// its open's box waits the terminal grows, and the table is made for "Retry". Another program
// holds the second log table's index lock, so the run waits there after the first table's
// lines: meanwhile the terminal shrinks. In the final wait it grows again.
TEST_P(TerminalSessions, EveryLineStaysInOrderThroughResizes) {
  QUORVEL_NEEDS_INDEX_SIDE();
  if (underWine()) {
    GTEST_SKIP() << "Wine's terminal console draws the Windows console's window on the terminal itself and "
                    "does not follow a resize: after one its repaints leave rows of the old window on the "
                    "terminal and fill the scroll-back with them";
  }
  WriteBooks(datos(), {"Uno", "Dos", "Tres"});
  WriteEntities(datos(), {{"0281", "281"}});
  const std::vector<Contact> uno = UnknownContacts("EA", 150);
  const std::vector<Contact> dos = UnknownContacts("DL", 150);
  const std::vector<Contact> tres = UnknownContacts("K", 20);
  WriteLog(datos(), "Uno", uno, false);
  WriteLog(datos(), "Dos", dos, true);
  std::vector<std::string> expected;
  for (const auto* log : {&uno, &dos, &tres}) {
    for (const Contact& c : *log) expected.push_back(c.call);
  }

  ProgramSession session(build(), directory());
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.WaitForText(kOpenBox, seconds(30))) << session.ScreenText();
  session.Resize(ProgramSession::kColumns, ProgramSession::kRows + 12);
  EXPECT_TRUE(session.WaitForText(kOpenBox, seconds(5)));
  OtherProgramProcess other(build(), directory(), {"datos\\LogDos.dbf", "lock-index"});
  ASSERT_EQ(other.FirstLine(), "ready");
  WriteLog(datos(), "Tres", tres, false);
  session.Type("r");
  ASSERT_TRUE(session.WaitForText("EA1149", seconds(20))) << session.ScreenText();
  EXPECT_TRUE(session.WaitForTextGone(kOpenBox, seconds(5))) << session.ScreenText();
  session.Resize(ProgramSession::kColumns, ProgramSession::kRows - 10);
  std::this_thread::sleep_for(milliseconds(300));
  EXPECT_EQ(other.LetGo(), 0);
  ASSERT_TRUE(session.WaitForText(kClosing, seconds(20))) << session.ScreenText();
  session.Resize(ProgramSession::kColumns, ProgramSession::kRows + 5);
  std::this_thread::sleep_for(milliseconds(300));
  session.Type("x");
  ASSERT_EQ(session.WaitForExit(), 0) << session.ScreenText();

  const std::vector<std::string> all = session.ScrollBackAndScreen();
  std::string joined;
  for (const std::string& row : all) joined += row + "\n";
  const auto banner = std::find(all.begin(), all.end(), kBanner);
  ASSERT_NE(banner, all.end()) << joined;
  // After the banner: every callsign in order, an empty line, the closing message, and no
  // other text (a box that stayed would show here).
  std::vector<std::string> texts;
  for (auto row = banner + 1; row != all.end(); ++row) {
    if (!row->empty() && row->rfind("Pane is dead", 0) != 0) texts.push_back(*row);
  }
  std::vector<std::string> wanted = expected;
  wanted.push_back(kClosing);
  EXPECT_EQ(texts, wanted) << joined;
  EXPECT_EQ(joined.find("Open error"), std::string::npos) << "a closed box left something behind";
}

QUORVEL_SESSIONS_FOR_BOTH_BUILDS(TerminalSessions);

}  // namespace
}  // namespace quorvel::testing
