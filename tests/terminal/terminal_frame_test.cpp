// What the terminal is sent for the device's screen buffer: nothing over what it already
// showed, only the cells that changed, and on the terminal's own screen only moves relative to
// its cursor, so that a resize (which sends nothing) loses no line; a text past the last column
// goes on by the terminal's wrap; the buffer follows the terminal where its cursor was reported;
// a box on the alternate screen, and nothing drawn when what it covered is put back.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/posix/terminal_cursor_report.h"
#include "platform/posix/terminal_frame.h"

namespace quorvel::platform {
namespace {

constexpr const char* kStandard = "\x1b[0;37;40m";

std::vector<Cell> Text(const std::u16string& text, std::uint16_t attributes = 0x07) {
  std::vector<Cell> cells;
  for (char16_t c : text) cells.push_back(Cell{c, attributes});
  return cells;
}

Rect RowRun(int column, int row, std::size_t length) {
  return Rect{static_cast<std::int16_t>(column), static_cast<std::int16_t>(row),
              static_cast<std::int16_t>(column + static_cast<int>(length) - 1), static_cast<std::int16_t>(row)};
}

Coord At(int column, int row) { return Coord{static_cast<std::int16_t>(column), static_cast<std::int16_t>(row)}; }

// A 10-column, 5-row terminal, cursor at row 2; the preparing's update is over and the
// standard colour is in force.
class TerminalFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    frame.Start(Coord{10, 5}, At(0, 2));
    std::string out;
    const std::vector<Cell> blank(50, Cell{});
    frame.Write(Rect{0, 0, 9, 4}, blank, out);
    frame.Settle();
  }

  std::string Write(int column, int row, const std::u16string& text, std::uint16_t attributes = 0x07) {
    std::string out;
    const std::vector<Cell> cells = Text(text, attributes);
    frame.Write(RowRun(column, row, cells.size()), cells, out);
    return out;
  }
  // A console line at the bottom row: the scroll, the cursor to the new row, the text.
  std::string ConsoleLine(const std::u16string& text) {
    std::string out;
    frame.ScrollUp(1, 0x07, out);
    frame.PlaceCursor(At(0, 4), out);
    const std::vector<Cell> cells = Text(text);
    frame.Write(RowRun(0, 4, cells.size()), cells, out);
    frame.PlaceCursor(At(static_cast<int>(text.size()), 4), out);
    frame.Settle();
    return out;
  }
  std::string Place(int column, int row) {
    std::string out;
    frame.PlaceCursor(At(column, row), out);
    return out;
  }

  TerminalFrame frame;
};

TEST_F(TerminalFrameTest, BlanksOverWhatTheTerminalShowedWriteNothing) {
  frame.Start(Coord{10, 5}, At(0, 2));
  std::string out;
  const std::vector<Cell> blank(50, Cell{});
  frame.Write(Rect{0, 0, 9, 4}, blank, out);
  EXPECT_EQ(out, "");
  frame.PlaceCursor(At(0, 2), out);
  EXPECT_EQ(out, "") << "the cursor already stands there";
}

TEST_F(TerminalFrameTest, TextOverWhatTheTerminalShowedIsDrawnWholeAfterTheFirstUpdate) {
  EXPECT_EQ(Write(0, 3, u"A  B"), std::string("\r") + kStandard + "\nA  B") << "its blanks too, one row down";
}

TEST_F(TerminalFrameTest, OnlyChangedCellsAreDrawnWithMovesFromTheCursor) {
  EXPECT_EQ(Write(0, 3, u"EA4ABC"), std::string("\r") + kStandard + "\nEA4ABC");
  EXPECT_EQ(Write(0, 3, u"EA4ABC"), "") << "unchanged";
  // One changed cell, then one three cells further: the two cells between are sent again
  // rather than moving the cursor.
  EXPECT_EQ(Write(0, 3, u"EB4ABD"), "\r\x1b[CB4ABD");
  // A row above: up, and along from the row's start.
  EXPECT_EQ(Write(2, 1, u"##", 0x4F), "\x1b[2A\r\x1b[2C\x1b[0;97;41m##");
  EXPECT_EQ(Write(2, 1, u"  "), std::string("\r\x1b[2C") + kStandard + "  ");
}

TEST_F(TerminalFrameTest, AConsoleLineIsALineFeedAndItsTextWhateverTheTerminalsSize) {
  Place(0, 4);
  EXPECT_EQ(ConsoleLine(u"K9ZZZ"), "\r\nK9ZZZ");
  for (const Coord size : {Coord{10, 8}, Coord{10, 3}, Coord{4, 2}, Coord{30, 40}}) {
    frame.Resized(size);
    EXPECT_EQ(frame.size(), (Coord{10, 5})) << "the buffer keeps its size until it follows";
    EXPECT_EQ(ConsoleLine(u"NEXT"), "\r\nNEXT") << size.column << "x" << size.row;
  }
  EXPECT_EQ(Place(4, 4), "") << "the cursor stands after the line";
}

TEST_F(TerminalFrameTest, ScrollsGoOutAsTheLineFeedsThatReachTheNewRows) {
  std::string out;
  frame.ScrollUp(1, 0x07, out);
  frame.ScrollUp(1, 0x07, out);
  EXPECT_EQ(out, "") << "nothing until something is drawn there";
  EXPECT_EQ(Place(0, 4), std::string("\r") + kStandard + "\n\n\n\n")
      << "from row 2 to the bottom row, then a line feed for each row that came in";
  EXPECT_EQ(frame.lineFeeds(), 4u);
  EXPECT_EQ(frame.terminalRow(), 4) << "held on the bottom row";
}

TEST_F(TerminalFrameTest, AScrollNothingReachedGoesOutAtTheEndOfTheUpdate) {
  Write(5, 2, u"X");  // the cursor after it, at row 2
  std::string out;
  frame.ScrollUp(1, 0x07, out);
  EXPECT_EQ(out, "");
  frame.CompleteScroll(out);
  frame.PlaceCursor(At(6, 1), out);
  EXPECT_EQ(out, "\r\n\n\n\x1b[3A\x1b[6C") << "to the bottom row and one further, back to the cursor";
  out.clear();
  frame.CompleteScroll(out);
  EXPECT_EQ(out, "") << "once";
}

TEST_F(TerminalFrameTest, ATextPastTheLastColumnGoesOnByTheTerminalsWrap) {
  Place(0, 4);
  std::string out;
  // As the console sends a text of twelve: ten fill the bottom row, the screen scrolls, and
  // the row's cells (now one row up) are drawn; then the last two on the new row.
  const std::vector<Cell> full = Text(u"0123456789");
  frame.ScrollUp(1, 0x07, out);
  frame.Write(RowRun(0, 3, 10), full, out);
  frame.PlaceCursor(At(0, 4), out);
  frame.Write(RowRun(0, 4, 2), Text(u"AB"), out);
  frame.PlaceCursor(At(2, 4), out);
  EXPECT_EQ(out, "0123456789AB") << "no line end between: the terminal wraps";

  // A text that exactly fills the row, then a line end: the row after it stays empty.
  out.clear();
  frame.ScrollUp(1, 0x07, out);
  frame.PlaceCursor(At(0, 4), out);
  frame.ScrollUp(1, 0x07, out);
  frame.Write(RowRun(0, 3, 10), full, out);
  frame.PlaceCursor(At(0, 4), out);
  EXPECT_EQ(out, "\r\n0123456789");
  out.clear();
  frame.ScrollUp(1, 0x07, out);
  frame.PlaceCursor(At(0, 4), out);
  EXPECT_EQ(out, "\r\n\n");
}

TEST_F(TerminalFrameTest, TheBufferFollowsTheTerminalWhereItsCursorWasReported) {
  Place(0, 4);
  ConsoleLine(u"LAST");
  EXPECT_TRUE(frame.InStep());
  // Three rows shorter and wider; the terminal kept the cursor's row at its bottom.
  frame.Resized(Coord{12, 2});
  EXPECT_FALSE(frame.InStep());
  frame.CursorRowReported(1);
  EXPECT_EQ(frame.Follow(4), At(4, 1));
  EXPECT_EQ(frame.size(), (Coord{12, 2}));
  EXPECT_TRUE(frame.InStep());
  EXPECT_EQ(frame.At(0, 1).character, u'L') << "buffer row 4 is terminal row 1";
  EXPECT_EQ(frame.At(11, 1).character, u' ');
  std::string out;
  frame.ScrollUp(1, 0x07, out);
  frame.PlaceCursor(At(0, 1), out);
  EXPECT_EQ(out, "\r\n") << "the lines go on from there";
}

TEST_F(TerminalFrameTest, ABoxGoesOnTheAlternateScreenAndPuttingBackWhatItCoveredDrawsNothing) {
  Place(0, 4);
  ConsoleLine(u"EA4ABC");
  std::string out;
  frame.BeginOverlay(out);
  EXPECT_EQ(out, std::string("\x1b[?1049h") + kStandard + "\x1b[2J\x1b[5;1HEA4ABC") << "the screen drawn on it";
  EXPECT_TRUE(frame.overlay());
  out.clear();
  frame.Write(RowRun(2, 4, 3), Text(u"###", 0x4F), out);
  EXPECT_EQ(out, "\x1b[5;3H\x1b[0;97;41m###") << "at absolute positions";
  frame.Settle();
  out.clear();
  frame.EndOverlay(out);
  EXPECT_EQ(out, "\x1b[?1049l");
  EXPECT_EQ(frame.At(2, 4).character, u'4') << "the buffer as it was before the box";
  out.clear();
  frame.Write(RowRun(2, 4, 3), Text(u"4AB"), out);
  frame.Write(RowRun(0, 0, 3), Text(u"   "), out);  // over what the terminal showed before
  frame.PlaceCursor(At(6, 4), out);
  EXPECT_EQ(out, "") << "the terminal's own screen shows it";
  frame.Settle();
  EXPECT_EQ(ConsoleLine(u"NEXT"), std::string("\r") + kStandard + "\nNEXT")
      << "from the cursor the terminal put back";
}

TEST_F(TerminalFrameTest, AResizeUnderTheBoxLeavesTheTerminalsScreenAlone) {
  Place(0, 4);
  ConsoleLine(u"EA4ABC");
  std::string out;
  frame.BeginOverlay(out);
  frame.Resized(Coord{6, 3});
  frame.Settle();
  out.clear();
  frame.EndOverlay(out);
  frame.Write(RowRun(0, 4, 6), Text(u"EA4ABC"), out);
  frame.PlaceCursor(At(6, 4), out);
  EXPECT_EQ(out, "\x1b[?1049l") << "nothing drawn where the resize moved what it showed";
}

TEST(TerminalCursorReport, AnAnswerTellsTheRowNowUntilAResize) {
  CursorReportRequest request;
  EXPECT_FALSE(request.Answered(3, 0, 0, 25)) << "nothing asked";
  request.Sent(10, 2);
  EXPECT_TRUE(request.awaited());
  EXPECT_EQ(request.Answered(3, 10, 2, 25), 3) << "at once";
  EXPECT_FALSE(request.awaited());
  request.Sent(10, 2);
  EXPECT_EQ(request.Answered(3, 15, 2, 25), 8) << "late: moved down by the line feeds since";
  request.Sent(10, 2);
  EXPECT_EQ(request.Answered(20, 40, 2, 25), 24) << "held on the bottom row";
  request.Sent(10, 2);
  EXPECT_FALSE(request.Answered(3, 10, 3, 25)) << "resized since";
  EXPECT_FALSE(request.awaited()) << "but answered";
}

}  // namespace
}  // namespace quorvel::platform
