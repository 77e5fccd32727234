// Writing at the cursor and console lines on the screen, cell by cell.

#include <gtest/gtest.h>

#include "tests/console/console_rig.h"

namespace quorvel::console::testing {
namespace {

using platform::MemoryConsole;

TEST(Teletype, TextLongerThanTheRowWrapsAtTheLastColumn) {
  // 10 rows of 8 columns, so 10 characters overflow row 0 by two.
  ConsoleRig rig(10, 8, 10);
  rig.Prepared();
  rig.console->WriteAtCursor("ABCDEFGHIJ");
  EXPECT_EQ(rig.Row(0), "ABCDEFGH");
  EXPECT_EQ(rig.Row(1), "IJ      ");
  // A Coord is column then row: column 2 of row 1, just after the wrapped "IJ".
  EXPECT_EQ(rig.device.cursor(), (platform::Coord{2, 1}));
}

TEST(Teletype, TextOfExactlyTheRemainingWidthLeavesAnEmptyRowBeforeTheNextLine) {
  ConsoleRig rig(10, 8, 10);
  rig.Prepared();
  rig.console->WriteAtCursor("ABC");
  // The eight characters fill row 0 exactly, so the cursor wraps to the start of row 1.
  rig.console->WriteAtCursor("DEFGH");
  EXPECT_EQ(rig.console->cursorRow(), 1);
  EXPECT_EQ(rig.console->cursorColumn(), 0);
  // The console line still starts a new line from the wrapped cursor, so row 1 stays empty and "X"
  // goes to row 2.
  rig.console->PrintConsoleLine(Value::Text("X"));
  EXPECT_EQ(rig.Row(0), "ABCDEFGH");
  EXPECT_EQ(rig.Row(1), "        ");
  EXPECT_EQ(rig.Row(2), "X       ");
}

TEST(Teletype, FirstConsoleLineLeavesTheCursorRowEmpty) {
  ConsoleRig rig(10, 8, 10);
  rig.device.SetCell(0, 0, {u'C', 0x07});
  rig.device.SetCell(0, 1, {u'>', 0x07});
  // The cursor sits just after a prompt "C>" on row 0.
  rig.device.SetCursor({2, 0});
  rig.Prepared();
  rig.console->PrintConsoleLine(Value::Text("Banner"));
  // The prompt row is untouched, and the banner goes to the next row.
  EXPECT_EQ(rig.Row(0), "C>      ");
  EXPECT_EQ(rig.Row(1), "Banner  ");
  EXPECT_EQ(rig.device.cursor(), (platform::Coord{6, 1}));
}

// Printing at the bottom row of a tall buffer: the whole buffer scrolls by one row, the new
// last row is blank in 0x07 and takes the text; only the changed row is written afterwards.
TEST(Teletype, LineAtTheLastRowOfATallBufferScrollsTheWholeBuffer) {
  for (bool native : {true, false}) {
    SCOPED_TRACE(native ? "native scroll" : "no native scroll");
    ConsoleRig rig(9001, 12, 30);
    rig.device.nativeScroll = native;
    rig.device.SetCell(0, 0, {u'T', 0x07});
    rig.device.SetCell(1, 0, {u'U', 0x07});
    // The cursor is on row 9000, the last row of the 9001-row buffer.
    rig.device.SetCursor({0, 9000});
    rig.Prepared();
    rig.console->WriteAtCursor("last");
    // Calls are cleared so that the scrolls and writes checked below are only those of
    // PrintConsoleLine.
    rig.device.ClearCalls();

    rig.console->PrintConsoleLine(Value::Text("next"));
    EXPECT_EQ(rig.Row(0, 0, 1), "U");  // row 1 moved up; row 0 lost
    EXPECT_EQ(rig.Row(8999), "last        ");
    EXPECT_EQ(rig.Row(9000), "next        ");
    EXPECT_EQ(rig.device.cell(9000, 11), (platform::Cell{u' ', 0x07}));
    EXPECT_EQ(rig.device.cursor(), (platform::Coord{4, 9000}));
    if (native) {
      // With native scrolling, the device moves the rows itself, and the only write is "next" in
      // columns 0 to 3 of row 9000.
      EXPECT_EQ(rig.device.scrolls, std::vector<int>{1});
      ASSERT_EQ(rig.device.writes.size(), 1u);
      EXPECT_EQ(rig.device.writes[0], (platform::Rect{0, 9000, 3, 9000}));
    } else {
      ASSERT_FALSE(rig.device.writes.empty());
      // Without native scrolling, the console first rewrites the whole 12 by 9001 buffer.
      EXPECT_EQ(rig.device.writes[0], (platform::Rect{0, 0, 11, 9000}));
    }
  }
}

TEST(Teletype, ScrollsOnlyOnceTheCursorReachesTheBottomRow) {
  ConsoleRig rig(50, 10, 5);
  rig.Prepared();
  // The first line goes to row 1, so 48 lines leave the cursor on row 48.
  for (int i = 0; i < 48; ++i) rig.console->PrintConsoleLine(Value::Text("x"));
  EXPECT_TRUE(rig.device.scrolls.empty());
  EXPECT_EQ(rig.console->cursorRow(), 48);
  // "y" lands on the last row, 49, without scrolling. Only "z" needs a scroll, of one row, which
  // moves "y" up to 48.
  rig.console->PrintConsoleLine(Value::Text("y"));
  rig.console->PrintConsoleLine(Value::Text("z"));
  EXPECT_EQ(rig.device.scrolls, std::vector<int>{1});
  EXPECT_EQ(rig.Row(48, 0, 1), "y");
  EXPECT_EQ(rig.Row(49, 0, 1), "z");
}

TEST(Teletype, BackspaceGoesBackOverTheRowStartAndStopsAtTheTopLeft) {
  // With 5 columns, "ABCDEF" wraps after "E".
  ConsoleRig rig(4, 5, 4);
  rig.Prepared();
  rig.console->WriteAtCursor("ABCDEF");     // F on row 1, column 0
  rig.console->WriteAtCursor("\x08\x08");   // back over F, then to row 0, column 4
  // Each backspace blanks the cell it steps back onto, so both "E" and "F" are gone.
  EXPECT_EQ(rig.Row(0), "ABCD ");
  EXPECT_EQ(rig.Row(1), "     ");
  EXPECT_EQ(rig.console->cursorRow(), 0);
  EXPECT_EQ(rig.console->cursorColumn(), 4);

  rig.console->SetCursorPosition(0, 0);
  // At the top left a backspace neither moves nor blanks anything.
  rig.console->WriteAtCursor("\x08");
  EXPECT_EQ(rig.Row(0), "ABCD ");
  EXPECT_EQ(rig.console->cursorRow(), 0);
  EXPECT_EQ(rig.console->cursorColumn(), 0);
}

TEST(Teletype, BellSoundsAfterTheTextBeforeItIsShown) {
  ConsoleRig rig(4, 10, 4);
  rig.Prepared();
  rig.console->WriteAtCursor("AB\x07" "C");
  EXPECT_EQ(rig.Row(0), "ABC       ");
  ASSERT_EQ(rig.device.beeps.size(), 1u);
  // The bell is sounded once, with these two arguments.
  EXPECT_EQ(rig.device.beeps[0], (std::pair<int, int>{700, 164}));
  const auto& calls = rig.device.calls;
  const auto beep = std::find(calls.begin(), calls.end(), MemoryConsole::Call::Beep);
  ASSERT_NE(beep, calls.begin());
  // "AB" has been written and the cursor placed before the beep. Only then is "C" shown.
  EXPECT_EQ(*std::prev(beep), MemoryConsole::Call::SetCursorPosition);
  // The first write covers only "AB", at columns 0 to 1 of row 0.
  EXPECT_EQ(rig.device.writes.front(), (platform::Rect{0, 0, 1, 0}));
}

TEST(Teletype, LineEndsAndControlCharacters) {
  struct Case {
    const char* text;
    const char* row0;
    const char* row1;
    int cursorRow, cursorColumn;
  };
  // "\r" returns to column 0 without clearing, so "C" overwrites "A". "\n", alone or after "\r",
  // starts the next row at column 0. Control and high bytes each take one cell as a glyph.
  const Case cases[] = {
      {"AB\rC", "CB    Z ", "        ", 0, 1},
      {"AB\r\nC", "AB    Z ", "C       ", 1, 1},
      {"AB\nC", "AB    Z ", "C       ", 1, 1},
      {"A\tB", "A\xE2\x97\x8B" "B   Z ", "        ", 0, 3},   // TAB shows as ○
      {"\xA5" "A\xA4", "\xC3\x91" "A\xC3\xB1   Z ", "        ", 0, 3},  // Ñ A ñ
      {"\x7F\x01", "\xE2\x8C\x82\xE2\x98\xBA    Z ", "        ", 0, 2},  // ⌂ ☺
      {"CALL   ", "CALL    ", "        ", 0, 7},   // trailing blanks are blank cells
      {"", "      Z ", "        ", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ConsoleRig rig(4, 8, 4);
    // A "Z" in a colour other than the standard one, at column 6, shows that cells the text does
    // not reach are kept.
    rig.device.SetCell(0, 6, {u'Z', 0x1E});
    rig.Prepared();
    rig.console->WriteAtCursor(c.text);
    // Row takes a row, a first column and a count of cells.
    EXPECT_EQ(rig.Row(0, 0, 8), c.row0);
    EXPECT_EQ(rig.Row(1), c.row1);
    EXPECT_EQ(rig.console->cursorRow(), c.cursorRow);
    EXPECT_EQ(rig.console->cursorColumn(), c.cursorColumn);
  }
}

TEST(Teletype, CellsKeepTheStandardColourAndOnlyTheChangedRectangleIsWritten) {
  ConsoleRig rig(6, 20, 6);
  rig.device.SetCell(3, 3, {u'Q', 0x2A});
  rig.Prepared();
  // SetCursorPosition takes the row first, so "abc" goes to row 2, columns 5 to 7.
  rig.console->SetCursorPosition(2, 5);
  rig.console->WriteAtCursor("abc");
  ASSERT_EQ(rig.device.writes.size(), 1u);
  // Only that three-cell rectangle is written, not the row or the window.
  EXPECT_EQ(rig.device.writes[0], (platform::Rect{5, 2, 7, 2}));
  EXPECT_EQ(rig.device.cell(2, 6), (platform::Cell{u'b', 0x07}));
  // A cell outside the written rectangle keeps its own colour.
  EXPECT_EQ(rig.device.cell(3, 3), (platform::Cell{u'Q', 0x2A}));
}

}  // namespace
}  // namespace quorvel::console::testing
