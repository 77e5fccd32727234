// Sessions of the Linux build on a terminal resized at any moment: while lines print, in bursts;
// while a box waits, down to 20 columns and 4 rows; during an index lock wait; in the final
// wait. Every console line reaches the terminal once and in order (screen and scroll-back), a
// waiting box is shown whole on the terminal as it now is (or in the text form where it cannot
// be) and leaves nothing behind, and the closing message is on screen in the final wait.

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

constexpr const char* kOpenBox = "Open error";
constexpr const char* kAliasBox = "Alias does not exist";

struct Size {
  int columns;
  int rows;
};

// The cells of a row as the terminal shows them, one UTF-8 character each.
std::vector<std::string> Cells(const std::string& row) {
  std::vector<std::string> cells;
  for (std::size_t i = 0; i < row.size(); ++i) {
    if ((static_cast<unsigned char>(row[i]) & 0xC0) == 0x80 && !cells.empty()) {
      cells.back() += row[i];
    } else {
      cells.emplace_back(1, row[i]);
    }
  }
  return cells;
}

bool HasBoxDrawing(const std::string& row) {
  for (const char* piece : {"\u250C", "\u2510", "\u2514", "\u2518", "\u2502", "\u2500"}) {
    if (row.find(piece) != std::string::npos) return true;
  }
  return false;
}

// Where the screen shows one whole box: its frame's rows and columns, all on the screen.
struct BoxOnScreen {
  int top = -1, bottom = -1, left = -1, right = -1;
};

std::optional<BoxOnScreen> FindWholeBox(const std::vector<std::string>& screen) {
  std::vector<std::vector<std::string>> rows;
  for (const std::string& row : screen) rows.push_back(Cells(row));
  auto at = [&](int row, int column) -> std::string {
    if (row < 0 || row >= static_cast<int>(rows.size()) || column < 0 ||
        column >= static_cast<int>(rows[static_cast<std::size_t>(row)].size())) {
      return "";
    }
    return rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
  };
  int corners = 0;
  BoxOnScreen box;
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    for (int c = 0; c < static_cast<int>(rows[static_cast<std::size_t>(r)].size()); ++c) {
      if (at(r, c) == "\u250C") {
        ++corners;
        box.top = r;
        box.left = c;
      }
    }
  }
  if (corners != 1) return std::nullopt;
  box.right = box.left + 1;
  while (at(box.top, box.right) == "\u2500") ++box.right;
  if (at(box.top, box.right) != "\u2510") return std::nullopt;
  box.bottom = box.top + 1;
  while (at(box.bottom, box.left) == "\u2502" && at(box.bottom, box.right) == "\u2502") ++box.bottom;
  if (at(box.bottom, box.left) != "\u2514" || at(box.bottom, box.right) != "\u2518") return std::nullopt;
  for (int c = box.left + 1; c < box.right; ++c) {
    if (at(box.bottom, c) != "\u2500") return std::nullopt;
  }
  return box;
}

// Where the banner starts and the row after it ends: on one row, or on consecutive rows where
// the terminal split it when it was made narrower; the end of `all` when there is none.
std::pair<std::size_t, std::size_t> FindBanner(const std::vector<std::string>& all, std::size_t from = 0) {
  const std::string banner = kBanner;
  for (std::size_t first = from; first < all.size(); ++first) {
    std::string joined;
    for (std::size_t last = first; last < all.size() && joined.size() < banner.size(); ++last) {
      joined += all[last];
      if (joined.empty() || banner.compare(0, joined.size(), joined) != 0) break;
      if (joined == banner) return {first, last + 1};
    }
  }
  return {all.size(), all.size()};
}

int CountBanners(const std::vector<std::string>& all) {
  int count = 0;
  for (auto found = FindBanner(all); found.first < all.size(); found = FindBanner(all, found.second)) ++count;
  return count;
}

// The rows after the banner's, without empty rows and tmux's own line.
std::vector<std::string> TextsAfterBanner(const std::vector<std::string>& all) {
  std::vector<std::string> texts;
  for (std::size_t row = FindBanner(all).second; row < all.size(); ++row) {
    if (!all[row].empty() && all[row].rfind("Pane is dead", 0) != 0) texts.push_back(all[row]);
  }
  return texts;
}

std::vector<std::string> Calls(const std::vector<Contact>& contacts) {
  std::vector<std::string> calls;
  for (const Contact& c : contacts) calls.push_back(c.call);
  return calls;
}

class ResizeSessions : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    if (IsSkipped()) return;
    QUORVEL_NEEDS_INDEX_SIDE();
    if (underWine()) {
      GTEST_SKIP() << "Wine's terminal console draws the Windows console's window on the terminal itself and does "
                      "not follow a resize";
    }
    WriteEntities(datos(), {{"0281", "281"}});
  }

  static SessionOptions At(Size size) {
    SessionOptions options;
    options.columns = size.columns;
    options.rows = size.rows;
    return options;
  }

  // The screen shows one whole box with `marker` in it, within the terminal's `size` and laid
  // out for that size.
  static void ExpectWholeBox(ProgramSession& session, Size size, const char* marker) {
    std::vector<std::string> screen;
    std::optional<BoxOnScreen> box;
    const bool shown = WaitUntil(
        [&] {
          screen = session.Screen();
          box = FindWholeBox(screen);
          const std::string text = Joined(screen);
          return box && static_cast<int>(screen.size()) == size.rows && text.find(marker) != std::string::npos &&
                 text.find(" Quit ") != std::string::npos;
        },
        seconds(5));
    ASSERT_TRUE(shown) << marker << "\n" << Joined(screen);
    EXPECT_GE(box->top, 0);
    EXPECT_LT(box->bottom, size.rows);
    EXPECT_GE(box->left, 0);
    EXPECT_LT(box->right, size.columns);
    // Centred on the terminal as it now is.
    EXPECT_EQ(box->top, (size.rows - (box->bottom - box->top + 1)) / 2) << Joined(screen);
    EXPECT_EQ(box->left, (size.columns - (box->right - box->left + 1)) / 2) << Joined(screen);
  }

  static void ExpectNothingOfABoxLeft(ProgramSession& session) {
    for (const std::string& row : session.ScrollBackAndScreen()) {
      EXPECT_FALSE(HasBoxDrawing(row)) << "a closed box left something behind: " << row;
    }
  }
};

// 30 resizes in about a second (taller, shorter, wider, narrower, down to 20 columns and 5
// rows) while tens of thousands of lines print; in the final wait the terminal gets a size
// that shows the closing message.
TEST_P(ResizeSessions, EveryLineOnceAndInOrderThroughABurstOfResizes) {
  constexpr int kContacts = 100000;
  WriteBooks(datos(), {"Grande"});
  const std::vector<Contact> contacts = UnknownContacts("EA", kContacts);
  WriteLog(datos(), "Grande", contacts, false);

  ProgramSession session(build(), directory(), At({80, 25}));
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.WaitForText("EA1", seconds(30))) << session.ScreenText();
  const Size sizes[] = {{100, 35}, {80, 25}, {60, 25}, {120, 40}, {20, 5},   {80, 12},  {40, 30}, {100, 8},
                        {80, 25}, {132, 50}, {30, 10}, {80, 4},   {90, 30},  {50, 20},  {80, 25}, {25, 6},
                        {110, 45}, {70, 15}, {80, 24}, {20, 40},  {120, 10}, {64, 32},  {80, 25}, {33, 7},
                        {100, 35}, {45, 45}, {80, 6},  {120, 30}, {70, 22},  {80, 25}};
  for (const Size& size : sizes) {
    session.Resize(size.columns, size.rows);
    std::this_thread::sleep_for(milliseconds(33));
  }
  ASSERT_TRUE(session.WaitForText(kClosing, seconds(60))) << session.ScreenText();
  EXPECT_FALSE(session.ended()) << "the final wait ended by itself";
  session.Type("x");
  ASSERT_EQ(session.WaitForExit(), 0);

  const std::vector<std::string> all = session.ScrollBackAndScreen();
  std::vector<std::string> wanted = Calls(contacts);
  wanted.push_back(kClosing);
  const std::vector<std::string> texts = TextsAfterBanner(all);
  ASSERT_FALSE(texts.empty()) << "no banner";
  EXPECT_EQ(texts.size(), wanted.size());
  // The first difference, rather than every row of both.
  const auto differ = std::mismatch(texts.begin(), texts.end(), wanted.begin(), wanted.end());
  EXPECT_TRUE(differ.first == texts.end() && differ.second == wanted.end())
      << "row " << (differ.first - texts.begin()) << ": "
      << (differ.first == texts.end() ? std::string("(none)") : *differ.first) << " where "
      << (differ.second == wanted.end() ? std::string("(none)") : *differ.second) << " belongs";
}

// The box about a missing log table waits while the terminal takes another size: it is laid
// out again, whole on the terminal; "Default", and the box about that table's alias waits on
// the terminal as it now is; "Quit" writes its error output on the terminal after the lines.
TEST_P(ResizeSessions, ABoxIsShownWholeOnTheTerminalAsItNowIsAndLeavesNothingBehind) {
  const std::vector<Contact> uno = UnknownContacts("EA", 30);
  WriteBooks(datos(), {"Uno", "Falta"});
  WriteLog(datos(), "Uno", uno, false);
  for (const Size size : {Size{80, 20}, Size{80, 12}, Size{60, 25}, Size{30, 12}, Size{60, 15}, Size{20, 5}}) {
    SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows));
    SessionOptions options = At({80, 25});
    options.standardErrorOnTerminal = true;
    ProgramSession session(build(), directory(), options);
    ASSERT_TRUE(session.started());
    ASSERT_TRUE(session.WaitForText(kOpenBox, seconds(20))) << session.ScreenText();
    session.Resize(size.columns, size.rows);
    ExpectWholeBox(session, size, "DBFCDX");
    session.Type("d");
    ExpectWholeBox(session, size, "BASE/1002");
    session.Type("q");
    ASSERT_EQ(session.WaitForExit(), 1) << session.ScreenText();

    const std::vector<std::string> all = session.ScrollBackAndScreen();
    EXPECT_EQ(CountBanners(all), 1) << Joined(all);
    std::vector<std::string> wanted = Calls(uno);
    for (const char* line : {"Error BASE/1002  Alias does not exist: log2", "Called from DBSELECTAREA(0)",
                             "Called from MAIN(23)"}) {
      wanted.push_back(line);
    }
    EXPECT_EQ(TextsAfterBanner(all), wanted) << Joined(all);
    ExpectNothingOfABoxLeft(session);
  }
}

// A box waits while the terminal shrinks to four, six and eight rows: at four it is written
// in the text form, else shown whole; "Retry" once the table is there, and the lines after it
// and the closing message reach the terminal.
TEST_P(ResizeSessions, OnATinyTerminalTheLinesAfterABoxAndTheClosingMessageAppear) {
  const std::vector<Contact> uno = UnknownContacts("EA", 30);
  const std::vector<Contact> falta = UnknownContacts("K", 10);
  for (const int rows : {4, 6, 8}) {
    SCOPED_TRACE("80x" + std::to_string(rows));
    std::filesystem::remove(datos() / "LogFalta.dbf");
    WriteBooks(datos(), {"Uno", "Falta"});
    WriteLog(datos(), "Uno", uno, false);
    ProgramSession session(build(), directory(), At({80, 25}));
    ASSERT_TRUE(session.started());
    ASSERT_TRUE(session.WaitForText(kOpenBox, seconds(20))) << session.ScreenText();
    session.Resize(80, rows);
    if (rows == 4) {
      ASSERT_TRUE(session.WaitForText("(Quit, Retry, Default)", seconds(5))) << session.ScreenText();
    } else {
      ExpectWholeBox(session, {80, rows}, "DBFCDX");
    }
    WriteLog(datos(), "Falta", falta, false);
    session.Type("r");
    ASSERT_TRUE(session.WaitForText(kClosing, seconds(20))) << session.ScreenText();
    EXPECT_NE(session.ScreenText().find("K1009"), std::string::npos) << session.ScreenText();
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_FALSE(session.ended()) << "the final wait ended by itself";
    session.Type("x");
    ASSERT_EQ(session.WaitForExit(), 0);

    const std::vector<std::string> all = session.ScrollBackAndScreen();
    std::vector<std::string> wanted;
    if (rows == 4) wanted.push_back("(DOS Error 2) (Quit, Retry, Default) r");
    for (const auto* log : {&uno, &falta}) {
      for (const std::string& call : Calls(*log)) wanted.push_back(call);
    }
    wanted.push_back(kClosing);
    std::vector<std::string> texts;
    if (rows == 4) {
      // The text form follows the banner on its row (it starts at the cursor).
      const auto banner = std::find_if(all.begin(), all.end(), [](const std::string& row) { return row.rfind(kBanner, 0) == 0; });
      ASSERT_NE(banner, all.end()) << Joined(all);
      EXPECT_EQ(*banner, std::string(kBanner) + "Error DBFCDX/1001  Open error: .\\datos\\LogFalta.dbf");
      for (auto row = banner + 1; row != all.end(); ++row) {
        if (!row->empty() && row->rfind("Pane is dead", 0) != 0) texts.push_back(*row);
      }
    } else {
      texts = TextsAfterBanner(all);
    }
    EXPECT_EQ(texts, wanted) << Joined(all);
    ExpectNothingOfABoxLeft(session);
  }
}

// Another program holds the second log table's index: the run waits there after the first
// table's few lines, the cursor in the middle of the terminal, while the terminal shrinks
// twice; more lines follow than the rows left under the cursor.
TEST_P(ResizeSessions, TheLinesAfterAnIndexLockWaitReachAShrunkTerminal) {
  const std::vector<Contact> uno = UnknownContacts("EA", 5);
  const std::vector<Contact> dos = UnknownContacts("DL", 30);
  const std::vector<Contact> tres = UnknownContacts("K", 10);
  WriteBooks(datos(), {"Uno", "Dos", "Tres"});
  WriteLog(datos(), "Uno", uno, false);
  WriteLog(datos(), "Dos", dos, true);
  ProgramSession session(build(), directory(), At({80, 25}));
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.WaitForText("LogTres", seconds(20))) << session.ScreenText();
  OtherProgramProcess other(build(), directory(), {"datos\\LogDos.dbf", "lock-index"});
  ASSERT_EQ(other.FirstLine(), "ready");
  WriteLog(datos(), "Tres", tres, false);
  session.Type("r");
  ASSERT_TRUE(session.WaitForText("EA1004", seconds(20))) << session.ScreenText();
  session.Resize(80, 20);
  std::this_thread::sleep_for(milliseconds(200));
  session.Resize(60, 12);
  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_EQ(other.LetGo(), 0);
  ASSERT_TRUE(session.WaitForText(kClosing, seconds(20))) << session.ScreenText();
  EXPECT_NE(session.ScreenText().find("K1009"), std::string::npos) << session.ScreenText();
  session.Type("x");
  ASSERT_EQ(session.WaitForExit(), 0);

  std::vector<std::string> wanted;
  for (const auto* log : {&uno, &dos, &tres}) {
    for (const std::string& call : Calls(*log)) wanted.push_back(call);
  }
  wanted.push_back(kClosing);
  const std::vector<std::string> all = session.ScrollBackAndScreen();
  EXPECT_EQ(TextsAfterBanner(all), wanted) << Joined(all);
  ExpectNothingOfABoxLeft(session);
}

// Four resizes during the final wait: the closing message stays on screen, no line is
// written again.
TEST_P(ResizeSessions, TheClosingMessageStaysOnScreenThroughResizesInTheFinalWait) {
  const std::vector<Contact> uno = UnknownContacts("EA", 60);
  WriteBooks(datos(), {"Uno"});
  WriteLog(datos(), "Uno", uno, false);
  ProgramSession session(build(), directory(), At({80, 25}));
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.WaitForText(kClosing, seconds(20))) << session.ScreenText();
  for (const Size size : {Size{100, 35}, Size{50, 12}, Size{80, 6}, Size{120, 30}}) {
    session.Resize(size.columns, size.rows);
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_TRUE(session.WaitForText(kClosing, seconds(2))) << size.columns << "x" << size.rows << "\n"
                                                            << session.ScreenText();
  }
  EXPECT_FALSE(session.ended()) << "the final wait ended by itself";
  session.Type("x");
  ASSERT_EQ(session.WaitForExit(), 0);
  std::vector<std::string> wanted = Calls(uno);
  wanted.push_back(kClosing);
  const std::vector<std::string> all = session.ScrollBackAndScreen();
  EXPECT_EQ(TextsAfterBanner(all), wanted) << Joined(all);
}

QUORVEL_SESSIONS_FOR_BOTH_BUILDS(ResizeSessions);

}  // namespace
}  // namespace quorvel::testing
