// What the terminal is sent for the device's screen buffer: nothing over what it already
// showed, only the cells that changed, scrolling on the terminal's own bottom row whatever
// its size, and the buffer drawn again where a resize moved it.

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

// A 10-column, 5-row buffer on a terminal of the same size, cursor at row 2.
class TerminalFrameTest : public ::testing::Test {
 protected:
  // The preparing's update is over: blanks written from here on are drawn.
  void SetUp() override {
    frame.Start(Coord{10, 5}, Coord{10, 5}, Coord{0, 2});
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

  TerminalFrame frame;
};

TEST_F(TerminalFrameTest, BlanksOverWhatTheTerminalShowedWriteNothing) {
  frame.Start(Coord{10, 5}, Coord{10, 5}, Coord{0, 2});
  std::string out;
  const std::vector<Cell> blank(50, Cell{});
  frame.Write(Rect{0, 0, 9, 4}, blank, out);
  EXPECT_EQ(out, "");
  frame.PlaceCursor(Coord{0, 2}, out);
  EXPECT_EQ(out, "") << "the cursor already stands there";
}

TEST_F(TerminalFrameTest, AfterTheFirstUpdateTextOverWhatTheTerminalShowedIsDrawnWhole) {
  frame.Start(Coord{10, 5}, Coord{10, 5}, Coord{0, 2});
  std::string out;
  const std::vector<Cell> blank(50, Cell{});
  frame.Write(Rect{0, 0, 9, 4}, blank, out);
  frame.Settle();
  EXPECT_EQ(Write(0, 3, u"A  B"), std::string("\x1b[4;1H") + kStandard + "A  B") << "its blanks too";
}

TEST_F(TerminalFrameTest, OnlyChangedCellsAreDrawn) {
  EXPECT_EQ(Write(0, 3, u"EA4ABC"), std::string("\x1b[4;1H") + kStandard + "EA4ABC");
  EXPECT_EQ(Write(0, 3, u"EA4ABC"), "") << "unchanged";
  // One changed cell, then one three cells further: the two cells between are sent again
  // rather than moving the cursor.
  EXPECT_EQ(Write(0, 3, u"EB4ABD"), "\x1b[4;2HB4AB" "D");
  // A box over unknown cells, taken away again: its cells become blanks on the terminal.
  EXPECT_EQ(Write(2, 1, u"##", 0x4F), "\x1b[2;3H\x1b[0;97;41m##");
  EXPECT_EQ(Write(2, 1, u"  "), std::string("\x1b[2;3H") + kStandard + "  ");
}

TEST_F(TerminalFrameTest, ConsoleLineScrollsOnTheBottomRowAndWritesItsText) {
  std::string out;
  frame.ScrollUp(1, 0x07, out);
  EXPECT_EQ(out, std::string(kStandard) + "\x1b[5;1H\n") << "the new row is the terminal's blank";
  out.clear();
  const std::vector<Cell> line = Text(u"K9ZZZ");
  frame.Write(RowRun(0, 4, line.size()), line, out);
  EXPECT_EQ(out, "K9ZZZ") << "the line feed left the cursor at the row's start";
}

TEST_F(TerminalFrameTest, ScrollingKeepsTheTerminalsBottomRowWhenItGrew) {
  Write(0, 4, u"LAST");
  std::string out;
  // The terminal grew by three rows and moved our rows down with the cursor (lines taken
  // back from its scroll-back): buffer row r is now on terminal row r + 3.
  frame.PlaceCursor(Coord{4, 4}, out);
  out.clear();
  frame.Resized(Coord{10, 8}, Coord{4, 7}, out);
  EXPECT_EQ(frame.offset(), 3);
  EXPECT_EQ(out, "\x1b[8;1HLAST") << "every known cell drawn again; unknown cells left alone";
  out.clear();
  frame.ScrollUp(1, 0x07, out);
  EXPECT_EQ(out, "\x1b[8;1H\n") << "the line feed on the terminal's bottom row";
  out.clear();
  const std::vector<Cell> line = Text(u"NEXT");
  frame.Write(RowRun(0, 4, line.size()), line, out);
  EXPECT_EQ(out, "NEXT");
}

TEST_F(TerminalFrameTest, RowsBelowAShrunkTerminalAreNotDrawnUntilTheyScrollIn) {
  std::string out;
  frame.PlaceCursor(Coord{0, 4}, out);
  out.clear();
  // Two rows shorter; the terminal kept the cursor's row at its bottom.
  frame.Resized(Coord{10, 3}, Coord{0, 2}, out);
  EXPECT_EQ(frame.offset(), -2);
  out.clear();
  EXPECT_EQ(Write(0, 1, u"GONE"), "") << "row 1 is above the terminal now";
  EXPECT_EQ(Write(0, 4, u"HERE"), std::string(kStandard) + "HERE") << "where the terminal said its cursor is";
  out.clear();
  frame.ScrollUp(1, 0x07, out);
  EXPECT_EQ(out, "\x1b[3;1H\n");
}

TEST_F(TerminalFrameTest, WithoutACursorReportTheBottomRowStaysOnTheTerminal) {
  std::string out;
  frame.Resized(Coord{10, 3}, std::nullopt, out);
  EXPECT_EQ(frame.offset(), -2);
  frame.Resized(Coord{10, 9}, std::nullopt, out);
  EXPECT_EQ(frame.offset(), -2) << "a taller terminal is not guessed at";
}

TEST(TerminalCursorReport, FoundAmongOtherInput) {
  const std::string bytes = "ab\x1b[12;40Rc";
  const auto report = FindCursorReport(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  ASSERT_TRUE(report);
  EXPECT_EQ(report->position, (Coord{39, 11}));
  EXPECT_EQ(report->begin, 2u);
  EXPECT_EQ(report->end, 10u);
  for (const std::string incomplete : {"\x1b[12;4", "\x1b[A", "\x1b[;3R", "\x1b[0;0R"}) {
    EXPECT_FALSE(FindCursorReport(
        std::span(reinterpret_cast<const std::uint8_t*>(incomplete.data()), incomplete.size())))
        << incomplete.substr(1);
  }
}

}  // namespace
}  // namespace quorvel::platform
