// The message box on the in-memory console, cell by cell.

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "console/message_box.h"
#include "tests/console/console_rig.h"
#include "values/code_page_437.h"

namespace quorvel::console::testing {
namespace {

namespace ck = platform::control_key;
using platform::Cell;
using platform::MemoryConsole;

// Buttons are numbered from 1 in this order, and 0 means Esc. Their first letters Q, R and D
// choose them from the keyboard.
const std::vector<std::string> kThreeButtons = {"Quit", "Retry", "Default"};
// The single ';' splits the message into two lines. The first line is 49 characters and sets the
// box's inner width.
const std::string kOpenError = "Error DBFCDX/1001  Open error: .\\datos\\Libros.dbf;(DOS Error 2)";

// Scripted key presses.
using Press = std::function<void(MemoryConsole&)>;
const Press kEnter = [](MemoryConsole& d) { d.PushKey(vk::kReturn, u'\r'); };
const Press kEsc = [](MemoryConsole& d) { d.PushKey(vk::kEscape, 0x1B); };
const Press kTab = [](MemoryConsole& d) { d.PushKey(vk::kTab, u'\t'); };
const Press kShiftTab = [](MemoryConsole& d) { d.PushKey(vk::kTab, u'\t', ck::kShift); };
// The enhanced-key flag marks the arrows as the cursor-block keys.
const Press kLeft = [](MemoryConsole& d) { d.PushKey(vk::kLeft, 0, ck::kEnhancedKey); };
const Press kRight = [](MemoryConsole& d) { d.PushKey(vk::kRight, 0, ck::kEnhancedKey); };
const Press kCtrlD = [](MemoryConsole& d) { d.PushKey('D', 0x04, ck::kLeftCtrl); };
Press Typed(char16_t c) {
  return [c](MemoryConsole& d) { d.PushCharacter(c); };
}
Press Click(int row, int column) {
  return [row, column](MemoryConsole& d) { d.PushClick(row, column); };
}

// The window gets at most 25 rows, so taller buffers scroll beyond it. The rig is prepared at
// once.
struct BoxRig : ConsoleRig {
  BoxRig(int rows, int columns) : ConsoleRig(rows, columns, std::min(rows, 25)) { Prepared(); }

  // Shows the box; once it waits, takes a picture of the console and presses the keys.
  int Show(const std::string& message, const std::vector<std::string>& buttons,
           const std::vector<Press>& presses) {
    // The box sleeps while it waits for a key. At the first sleep the hook copies the device as
    // shown and notes how many cell writes drawing took; only then does it push the presses, so
    // the picture never shows a key's effect. The presses are captured by copy because the hook
    // stays on the device after Show returns.
    device.onSleep = [this, presses](int sleeps) {
      if (sleeps != 1) return;
      shown = std::make_unique<MemoryConsole>(device);
      writesWhenShown = device.writes.size();
      for (const Press& press : presses) press(device);
    };
    return console->ShowMessageBox(message, buttons);
  }
  std::string ShownRow(int row, int column, int count) const {
    std::string out;
    for (char16_t c : shown->RowText(row, column, count)) out += Utf8Of(c);
    return out;
  }

  std::unique_ptr<MemoryConsole> shown;
  std::size_t writesWhenShown = 0;
};

TEST(MessageBox, TwoLineErrorOn120ColumnsWithThreeButtons) {
  BoxRig rig(30, 120);
  const int line1 = static_cast<int>(kOpenError.find(';'));       // 49
  const int inner = line1;                                         // wider than 28
  // left = (120 − 49 − 4) / 2 = 33 and right = 33 + 49 + 3 = 85: the inner text plus a border and
  // a blank on each side. The six rows are centred as (30 − 6) / 2 = 12, giving rows 12 to 17.
  const int left = (120 - inner - 4) / 2;
  const int right = left + inner + 3;
  EXPECT_EQ(rig.Show(kOpenError, kThreeButtons, {kEnter}), 1);

  ASSERT_TRUE(rig.shown);
  EXPECT_EQ(rig.ShownRow(12, left, inner + 4), "┌" + std::string() + [&] {
    std::string s;
    for (int i = 0; i < inner + 2; ++i) s += "─";
    return s;
  }() + "┐");
  EXPECT_EQ(rig.ShownRow(13, left, inner + 4),
            "│ " + kOpenError.substr(0, static_cast<std::size_t>(line1)) + " │");
  const std::string second = "(DOS Error 2)";
  // (49 − 13 + 1) / 2 = 18, so the 13-character second line starts at column 53; the +1 gives the
  // odd spare column to the left.
  const int secondColumn = left + 2 + (inner - static_cast<int>(second.size()) + 1) / 2;
  EXPECT_EQ(rig.ShownRow(14, secondColumn, 13), second);
  EXPECT_EQ(rig.ShownRow(15, left + 1, inner + 2), std::string(static_cast<std::size_t>(inner + 2), ' '));
  // 33 + 3 + (49 − 28) / 2 = 46: the 28-column button row, centred in the inner width.
  const int buttons = left + 3 + (inner - 28) / 2;
  EXPECT_EQ(rig.ShownRow(16, buttons, 28), " Quit    Retry    Default   ");
  EXPECT_EQ(rig.ShownRow(17, right, 1), "┘");
  EXPECT_EQ(rig.ShownRow(17, left, 1), "└");
  EXPECT_EQ(rig.shown->cell(16, buttons).attributes, 0x1F);      // selected " Quit "
  EXPECT_EQ(rig.shown->cell(16, buttons + 5).attributes, 0x1F);
  EXPECT_EQ(rig.shown->cell(16, buttons + 6).attributes, 0x4F);  // the gap
  EXPECT_EQ(rig.shown->cell(16, buttons + 8).attributes, 0x4F);  // " Retry "
  EXPECT_EQ(rig.shown->cell(12, left).attributes, 0x4F);
  EXPECT_EQ(rig.shown->cell(11, left).attributes, 0x07);         // outside the box
  EXPECT_EQ(rig.shown->cell(18, left).character, u' ');
  EXPECT_FALSE(rig.shown->cursorVisible());
  // The box was shown in one write.
  EXPECT_EQ(rig.writesWhenShown, 1u);
  // The Rect is left, top, right, bottom: columns 33 to 85 and rows 12 to 17.
  EXPECT_EQ(rig.device.writes[0], (platform::Rect{static_cast<std::int16_t>(left), 12,
                                                  static_cast<std::int16_t>(right), 17}));
}

// Moving the selection rewrites only the button row, so the second write spans row 16 alone.
TEST(MessageBox, EachKeyRedrawsOnlyTheButtonRow) {
  BoxRig rig(30, 120);
  EXPECT_EQ(rig.Show(kOpenError, kThreeButtons, {kRight, kEnter}), 2);
  ASSERT_GE(rig.device.writes.size(), 3u);
  const platform::Rect redraw = rig.device.writes[1];
  EXPECT_EQ(redraw.top, 16);
  EXPECT_EQ(redraw.bottom, 16);
}

// With no buttons a single Ok is used. The box is 28 columns wide, (80 − 28) / 2 = 26, and 5 rows
// tall, (25 − 5) / 2 = 10; the selected " Ok " covers columns 38 to 41.
TEST(MessageBox, OneShortLineIsWidenedBeside28ColumnsOfOk) {
  BoxRig rig(25, 80);
  const std::string message = "12345678901234567890";
  EXPECT_EQ(rig.Show(message, {}, {kEnter}), 1);
  // 28 columns wide: columns 26 to 53, rows 10 to 14.
  EXPECT_EQ(rig.ShownRow(10, 26, 28), "┌──────────────────────────┐");
  EXPECT_EQ(rig.ShownRow(11, 26, 28), "│   " + message + "   │");
  EXPECT_EQ(rig.ShownRow(13, 26, 28), "│            Ok            │");
  EXPECT_EQ(rig.shown->cell(13, 38).attributes, 0x1F);
  EXPECT_EQ(rig.shown->cell(13, 41).attributes, 0x1F);
  EXPECT_EQ(rig.shown->cell(13, 42).attributes, 0x4F);
  EXPECT_EQ(rig.ShownRow(14, 26, 28), "└──────────────────────────┘");
}

// On 20 columns the box fills the row, and Default does not fit beside Quit and Retry. Its key
// still chooses it, and in the second box Right then Tab reach it though unseen. Rows: (10 − 5) /
// 2 = 2.
TEST(MessageBox, ButtonsBeyondTheRightEdgeAreNotDrawnButKeepTheirKeys) {
  BoxRig rig(10, 20);
  EXPECT_EQ(rig.Show("Error", kThreeButtons, {Typed(u'D')}), 3);
  const int buttonRow = 5;  // one line: rows 2 to 6
  EXPECT_EQ(rig.ShownRow(2, 0, 20), "┌──────────────────┐");
  EXPECT_EQ(rig.ShownRow(buttonRow, 0, 20), "│   Quit    Retry  │");
  EXPECT_EQ(rig.shown->cell(buttonRow, 3).attributes, 0x1F);
  EXPECT_EQ(rig.shown->cell(buttonRow, 8).attributes, 0x1F);
  EXPECT_EQ(rig.shown->cell(buttonRow, 11).attributes, 0x4F);
  EXPECT_EQ(rig.shown->cell(buttonRow, 18).attributes, 0x4F);

  BoxRig unseen(10, 20);
  EXPECT_EQ(unseen.Show("Error", kThreeButtons, {kRight, kTab, kEnter}), 3);
}

// The box is centred in the 9001-row buffer, (9001 − 6) / 2 = 4497, at column 33 as on any
// 120-column screen, while the window stays on rows 0 to 24.
TEST(MessageBox, CentredInATallBufferOutsideTheWindow) {
  BoxRig rig(9001, 120);
  EXPECT_EQ(rig.Show(kOpenError, kThreeButtons, {kEnter}), 1);
  EXPECT_EQ(rig.ShownRow(4497, 33, 1), "┌");
  EXPECT_EQ(rig.ShownRow(4502, 33, 1), "└");
  EXPECT_EQ(rig.shown->cell(4496, 33).character, u' ');
  EXPECT_EQ(rig.shown->window(), (platform::Rect{0, 0, 119, 24}));
}

// More lines than the screen can hold: the line count is cut to rows - 4, and the row just
// above the buttons holds one more line.
TEST(MessageBox, LinesCutToTheScreenFillTheRowAboveTheButtons) {
  BoxRig rig(8, 30);
  // 8 − 4 = 4 lines plus the one above the buttons, so L1 to L5 fill rows 1 to 5 and L6 is
  // dropped.
  EXPECT_EQ(rig.Show("L1;L2;L3;L4;L5;L6", {"Ok"}, {kEnter}), 1);
  EXPECT_EQ(rig.ShownRow(0, 10, 1), "┌");
  for (int row = 1; row <= 5; ++row) {
    const std::string line{'L', static_cast<char>('0' + row)};
    EXPECT_EQ(rig.ShownRow(row, 14, 2), line) << row;
  }
  EXPECT_EQ(rig.ShownRow(6, 12, 6), "  Ok  ");
  EXPECT_EQ(rig.ShownRow(7, 10, 1), "└");
}

// Enter, Shift+Enter, Ctrl+M and Space choose the selected button; Esc and Ctrl+[ give 0. A first
// letter in either case chooses its button, but with Alt or Ctrl it chooses nothing. Right, Ctrl+D
// and Tab move right and wrap; Left and Shift+Tab move left and wrap. A cancel returns the button
// selected at the time.
TEST(MessageBox, KeysChooseAndMoveTheSelection) {
  struct Case {
    const char* name;
    std::vector<Press> presses;
    int result;
  };
  const auto altQ = [](MemoryConsole& d) { d.PushKey('Q', u'q', ck::kLeftAlt); };
  const auto ctrlQ = [](MemoryConsole& d) { d.PushKey('Q', 0x11, ck::kLeftCtrl); };
  const auto shiftEnter = [](MemoryConsole& d) { d.PushKey(vk::kReturn, u'\r', ck::kShift); };
  const auto ctrlM = [](MemoryConsole& d) { d.PushKey('M', 0x0D, ck::kLeftCtrl); };
  const auto ctrlBracket = [](MemoryConsole& d) { d.PushKey(0xDB, 0x1B, ck::kLeftCtrl); };
  const auto altC = [](MemoryConsole& d) { d.PushAltC(); };
  const Case cases[] = {
      {"Enter", {kEnter}, 1},
      {"Shift+Enter", {shiftEnter}, 1},
      {"Ctrl+M", {ctrlM}, 1},
      {"Space", {Typed(u' ')}, 1},
      {"Esc", {kEsc}, 0},
      {"Ctrl+[", {ctrlBracket}, 0},
      {"Q", {Typed(u'Q')}, 1},
      {"q", {Typed(u'q')}, 1},
      {"R", {Typed(u'R')}, 2},
      {"r", {Typed(u'r')}, 2},
      {"d", {Typed(u'd')}, 3},
      {"Alt+Q and Ctrl+Q choose nothing", {altQ, ctrlQ, kEsc}, 0},
      {"a letter no button has", {Typed(u'x'), kEsc}, 0},
      {"Right", {kRight, kEnter}, 2},
      {"Ctrl+D is Right", {kCtrlD, kEnter}, 2},
      {"Tab wraps to the first", {kTab, kTab, kTab, kEnter}, 1},
      {"Left from the first", {kLeft, kEnter}, 3},
      {"Shift+Tab", {kShiftTab, kShiftTab, kEnter}, 2},
      {"the wheel does nothing",
       {[](MemoryConsole& d) { d.PushMouse(0, 0, 0x0078'0000u, platform::mouse::kWheeled); }, kEnter},
       1},
      {"a cancel ends the wait with the selected button", {kRight, altC}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoxRig rig(30, 120);
    EXPECT_EQ(rig.Show(kOpenError, kThreeButtons, c.presses), c.result);
  }
}

TEST(MessageBox, LeftPressOnAButtonsTextOnly) {
  // 120 columns: inner 49, left 33, buttons from 33 + 3 + 10 = 46 on row 16:
  // " Quit " 46-51, " Retry " 54-60, " Default " 63-71.
  struct Case {
    const char* name;
    std::vector<Press> presses;
    int result;
  };
  const auto doubleClick = [](MemoryConsole& d) {
    d.PushMouse(16, 56, platform::mouse::kLeftButton, platform::mouse::kDoubleClick);
  };
  const auto rightClick = [](MemoryConsole& d) { d.PushClick(16, 56, platform::mouse::kRightButton); };
  // Only a plain left press on a button's letters chooses it. The blank cells around " Retry " (54
  // and 60), the row above, a double press and the right button all choose nothing, so Esc then
  // gives 0.
  const Case cases[] = {
      {"blank before Retry", {Click(16, 54), kEsc}, 0},
      {"blank after Retry", {Click(16, 60), kEsc}, 0},
      {"first letter of Retry", {Click(16, 55), kEsc}, 2},
      {"last letter of Default", {Click(16, 70), kEsc}, 3},
      {"Quit", {Click(16, 47), kEsc}, 1},
      {"the row above", {Click(15, 56), kEsc}, 0},
      {"a double press", {doubleClick, kEsc}, 0},
      {"the right button", {rightClick, kEsc}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoxRig rig(30, 120);
    EXPECT_EQ(rig.Show(kOpenError, kThreeButtons, c.presses), c.result);
  }
}

TEST(MessageBox, ClosingRestoresCellsCursorAndHolds) {
  BoxRig rig(30, 120);
  // Calls are cleared so that the checks below see only the writes from here on.
  rig.device.ClearCalls();
  // Cells the console showed before: characters code page 437 lacks, below 256 and above
  // (the picture of 0x7F among them), and one it holds.
  rig.console->PutCharacters(13, 40, u"ab\u00C0\u4E2D\u2302\u00D1", 0x1E);
  rig.console->SetCursorPosition(7, 3);
  rig.console->Update();
  rig.console->HoldUpdates();
  rig.console->HoldUpdates();

  EXPECT_EQ(rig.Show(kOpenError, kThreeButtons, {kEsc}), 0);
  // The two holds taken before the box are still counted when it closes. Releasing them and
  // updating writes the restored cells to the device.
  EXPECT_EQ(rig.console->holds(), 2);
  rig.console->ReleaseHolds();
  rig.console->Update();
  // Characters come back through the console's code page 437 cells. U+00C0, below 256 but missing
  // from the code page, returns as the character at the same byte value, U+2514; the two above 256
  // return as '?'. 'Ñ' and attribute 0x1E survive.
  EXPECT_EQ(rig.device.RowText(13, 40, 6), u"ab\u2514??\u00D1");
  EXPECT_EQ(rig.device.cell(13, 41).attributes, 0x1E);
  EXPECT_EQ(rig.device.cell(12, 33).character, u' ');
  EXPECT_EQ(rig.device.cell(12, 33).attributes, 0x07);
  // The cursor returns to column 3, row 7, shown, and in the normal style.
  EXPECT_EQ(rig.device.cursor(), (platform::Coord{3, 7}));
  EXPECT_TRUE(rig.device.cursorVisible());
  EXPECT_EQ(rig.console->cursorStyle(), CursorStyle::Normal);
}

// A four-row screen is too small for the box, so the message is written as text. Each line goes on
// a row, followed by the button names in parentheses with the empty one skipped, then the key
// typed. Enter does nothing there.
TEST(MessageBox, TextFormOnAFourRowScreen) {
  struct Case {
    const char* name;
    std::vector<Press> presses;
    int result;
    const char* tail;
  };
  const Case cases[] = {
      {"Enter is ignored, r chooses Retry", {kEnter, Typed(u'r')}, 2, "r"},
      {"Esc", {kEnter, kEsc}, 0, ""},
      {"a cancel gives 1", {[](MemoryConsole& d) { d.PressCtrlBreak(); }}, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleRig rig(4, 40, 4);
    rig.Prepared();
    rig.device.onSleep = [&](int sleeps) {
      if (sleeps == 1) {
        for (const Press& press : c.presses) press(rig.device);
      }
    };
    EXPECT_EQ(rig.console->ShowMessageBox("Error BASE/1003;second", {"Quit", "", "Retry"}), c.result);
    EXPECT_EQ(rig.Row(0), "Error BASE/1003                         ");
    // "second (Quit, Retry) " is 21 characters; the tail padded to 19 fills the 40-column row.
    EXPECT_EQ(rig.Row(1), "second (Quit, Retry) " + std::string(c.tail) +
                              std::string(19 - std::string(c.tail).size(), ' '));
  }
}

// On a device whose buffer is its window (a terminal), resized while the box waits: the box
// comes down, the screen follows the window, and the box goes up again centred on the new
// size, the selection kept; each time it goes up and comes down as an overlay.
TEST(MessageBox, LaidOutAgainWhenTheWindowItIsOnIsResized) {
  BoxRig rig(25, 80);
  rig.console->PutCharacters(5, 0, u"EA4ZZZ", 0x07);
  rig.console->SetCursorPosition(5, 6);
  rig.console->Update();
  std::unique_ptr<MemoryConsole> before, after;
  // At the first sleep the hook takes the picture, moves the selection to Retry and resizes the
  // window to 12 × 40. At the first later sleep on 12 rows, it takes the second picture once and
  // presses Enter.
  rig.device.onSleep = [&](int sleeps) {
    if (sleeps == 1) {
      before = std::make_unique<MemoryConsole>(rig.device);
      kRight(rig.device);
      rig.device.ResizeFollowedWindow(12, 40);
    } else if (rig.device.rows() == 12 && !after) {
      after = std::make_unique<MemoryConsole>(rig.device);
      kEnter(rig.device);
    }
  };
  EXPECT_EQ(rig.console->ShowMessageBox("Error BASE/1003", kThreeButtons), 2) << "Retry, selected before the resize";
  ASSERT_TRUE(before && after);
  // Before the resize the 32-column box stood at (80 − 32) / 2 = 24, row (25 − 5) / 2 = 10.
  EXPECT_EQ(before->RowText(10, 24, 1), u"\u250C");
  // 40 columns: the three buttons (28) and 2 + 2 around them, columns 4 to 35; one line:
  // rows 3 to 7, over the line the console showed.
  EXPECT_EQ(rig.console->rows(), 12);
  EXPECT_EQ(rig.console->columns(), 40);
  // After the resize: (40 − 32) / 2 = 4 and (12 − 5) / 2 = 3.
  EXPECT_EQ(after->RowText(3, 4, 32), u"\u250C" + std::u16string(30, u'\u2500') + u"\u2510");
  EXPECT_EQ(after->RowText(7, 4, 1), u"\u2514");
  EXPECT_EQ(after->RowText(6, 5, 30), u"   Quit    Retry    Default   ");
  EXPECT_EQ(after->cell(6, 16).attributes, 0x1F) << "Retry still selected";
  EXPECT_EQ(after->cell(6, 8).attributes, 0x4F);
  using Call = MemoryConsole::Call;
  std::vector<Call> sequence;
  // Only the overlay and follow calls are kept, so the order check ignores cell writes.
  for (Call call : rig.device.calls) {
    if (call == Call::BeginOverlay || call == Call::EndOverlay || call == Call::FollowWindow) sequence.push_back(call);
  }
  EXPECT_EQ(sequence, (std::vector<Call>{Call::BeginOverlay, Call::EndOverlay, Call::FollowWindow, Call::BeginOverlay,
                                         Call::EndOverlay}));
  EXPECT_FALSE(rig.device.overlay());
  // Put back: the line the console showed, the cursor after it.
  EXPECT_EQ(rig.device.RowText(5, 0, 6), u"EA4ZZZ");
  EXPECT_EQ(rig.device.RowText(5, 6, 34), std::u16string(34, u' '));
  // Coord is column first: the cursor is back at column 6 of row 5, right after "EA4ZZZ".
  EXPECT_EQ(rig.device.cursor(), (platform::Coord{6, 5}));
  EXPECT_TRUE(rig.device.cursorVisible());
}

// Resized to four rows while it waits: the box comes down and the message is written in the
// text form, whose keys then choose.
TEST(MessageBox, WrittenInTheTextFormWhenTheResizedWindowIsTooSmall) {
  BoxRig rig(25, 80);
  rig.device.onSleep = [&](int sleeps) {
    if (sleeps == 1) {
      rig.device.ResizeFollowedWindow(4, 80);
    } else if (sleeps == 2) {
      kEnter(rig.device);  // nothing in the text form
      Typed(u'd')(rig.device);
    }
  };
  EXPECT_EQ(rig.console->ShowMessageBox("Error BASE/1003", kThreeButtons), 3);
  EXPECT_FALSE(rig.device.overlay());
  EXPECT_EQ(rig.console->rows(), 4);
  bool written = false;
  // Every row is searched, since the test does not pin where the text form lands after the resize.
  for (int row = 0; row < 4; ++row) {
    if (rig.Row(row).find("Error BASE/1003 (Quit, Retry, Default) d") != std::string::npos) written = true;
  }
  EXPECT_TRUE(written) << rig.Row(0) << "\n" << rig.Row(1) << "\n" << rig.Row(2) << "\n" << rig.Row(3);
}

}  // namespace
}  // namespace quorvel::console::testing
