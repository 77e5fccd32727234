// Sessions of the Linux build where the terminal answers its cursor requests late, as over a
// slow link, or never (the program behind cursor_report_relay), and where a key typed ahead
// looks like an answer. An answer is never taken as a key, a key never as the answer where
// the two can be told apart, and lines and boxes come where they belong either way.

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "tests/sessions/session_fixture.h"
#include "tests/sessions/session_tables.h"
#include "tests/terminal/tmux_session.h"

namespace quorvel::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr const char* kOpenBox = "Open error: .\\datos\\LogFalta.dbf";
// What a shell showed before: earlier output, then the prompt with the command typed.
constexpr const char* kEarlierOutput = "printf 'earlier output 1\\nearlier output 2\\n$ quorvel\\n'";

class CursorReportSessions : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    if (IsSkipped()) return;
    QUORVEL_NEEDS_INDEX_SIDE();
    if (underWine()) GTEST_SKIP() << "Wine's terminal console asks the terminal nothing of the kind";
    WriteEntities(datos(), {{"0281", "281"}});
  }

  // The banner two rows under the command line, the cursor's row between them left empty.
  static void ExpectBannerUnderTheCommandLine(const std::vector<std::string>& all) {
    const auto command = std::find(all.begin(), all.end(), std::string("$ quorvel"));
    ASSERT_NE(command, all.end()) << Joined(all);
    ASSERT_GE(all.end() - command, 3) << Joined(all);
    EXPECT_EQ(command[1], "") << Joined(all);
    EXPECT_EQ(command[2], kBanner) << Joined(all);
    EXPECT_EQ(std::count(all.begin(), all.end(), std::string(kBanner)), 1) << Joined(all);
  }
};

// The box about a missing log table waits while the terminal shrinks; the table is made,
// "Retry", and the run ends in the final wait. Answers held back for 0, 0.25, 0.4 and 1
// second, or dropped: each one that comes is taken as an answer whenever it comes (a late one
// in the final wait does not end it), the box is shown whole after the resize, and every line
// is where it belongs.
TEST_P(CursorReportSessions, AnswersThatComeLateOrNeverAreNoKeys) {
  const std::vector<Contact> uno = UnknownContacts("EA", 20);
  const std::vector<Contact> falta = UnknownContacts("K", 5);
  for (const int delay : {0, 250, 400, 1000, kNeverAnswered}) {
    SCOPED_TRACE(delay == kNeverAnswered ? std::string("never answered") : std::to_string(delay) + " ms");
    std::filesystem::remove(datos() / "LogFalta.dbf");
    WriteBooks(datos(), {"Uno", "Falta"});
    WriteLog(datos(), "Uno", uno, false);
    SessionOptions options;
    options.columns = 80;
    options.rows = 25;
    options.before = kEarlierOutput;
    options.cursorReportDelay = delay;
    ProgramSession session(build(), directory(), options);
    ASSERT_TRUE(session.started());
    ASSERT_TRUE(session.WaitForText(kOpenBox, seconds(20))) << session.ScreenText();
    session.Resize(80, 20);
    EXPECT_TRUE(WaitUntil(
        [&] {
          const std::vector<std::string> screen = session.Screen();
          const std::string text = Joined(screen);
          return screen.size() == 20 && text.find(kOpenBox) != std::string::npos &&
                 text.find("\u250C") != std::string::npos && text.find("\u2518") != std::string::npos;
        },
        seconds(5)))
        << session.ScreenText();
    WriteLog(datos(), "Falta", falta, false);
    session.Type("r");
    ASSERT_TRUE(session.WaitForText(kClosing, seconds(20))) << session.ScreenText();
    // Long enough for every answer held back to come.
    std::this_thread::sleep_for(milliseconds(std::max(delay, 0) + 800));
    EXPECT_FALSE(session.ended()) << "the final wait ended by itself";
    EXPECT_NE(session.ScreenText().find(kClosing), std::string::npos) << session.ScreenText();
    session.Type("x");
    ASSERT_EQ(session.WaitForExit(), 0) << session.ScreenText();

    const std::vector<std::string> all = session.ScrollBackAndScreen();
    ExpectBannerUnderTheCommandLine(all);
    std::vector<std::string> texts;
    for (auto row = std::find(all.begin(), all.end(), std::string(kBanner)); row != all.end(); ++row) {
      if (!row->empty() && *row != kBanner && row->rfind("Pane is dead", 0) != 0) texts.push_back(*row);
    }
    std::vector<std::string> wanted;
    for (const auto* log : {&uno, &falta}) {
      for (const Contact& c : *log) wanted.push_back(c.call);
    }
    wanted.push_back(kClosing);
    EXPECT_EQ(texts, wanted) << Joined(all);
    EXPECT_EQ(Joined(all).find("\u2502"), std::string::npos) << "a closed box left something behind";
  }
}

// Shift+F3 (CSI 1;2R, the form of an answer) typed before the program starts is a key: the
// answer that follows gives the cursor's row, the banner comes under the command line, and
// the final wait ends at once with the key.
TEST_P(CursorReportSessions, AKeyTypedAheadThatLooksLikeAnAnswerIsAKey) {
  WriteBooks(datos(), {"Uno"});
  WriteLog(datos(), "Uno", UnknownContacts("EA", 3), false);
  SessionOptions options;
  options.columns = 80;
  options.rows = 25;
  // Not echoed by the terminal while the shell waits; typed during the pause.
  options.before = std::string("stty -echo; ") + kEarlierOutput + "; sleep 1";
  ProgramSession session(build(), directory(), options);
  ASSERT_TRUE(session.started());
  std::this_thread::sleep_for(milliseconds(300));
  ASSERT_FALSE(session.Find(kBanner)) << "typed too late: " << session.ScreenText();
  session.Type("-H 1b 5b 31 3b 32 52");
  ASSERT_EQ(session.WaitForExit(seconds(15)), 0) << "the typed-ahead key did not end the final wait\n"
                                                 << session.ScreenText();
  const std::vector<std::string> all = session.ScrollBackAndScreen();
  ExpectBannerUnderTheCommandLine(all);
  const auto earlier = std::find(all.begin(), all.end(), std::string("earlier output 1"));
  ASSERT_NE(earlier, all.end()) << "the shell's earlier output was written over\n" << Joined(all);
  EXPECT_EQ(earlier[1], "earlier output 2") << Joined(all);
  EXPECT_EQ(earlier[2], "$ quorvel") << Joined(all);
  EXPECT_NE(session.ScreenText().find(kClosing), std::string::npos) << session.ScreenText();
}

QUORVEL_SESSIONS_FOR_BOTH_BUILDS(CursorReportSessions);

}  // namespace
}  // namespace quorvel::testing
