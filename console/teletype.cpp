/*
 * Writes bytes to the screen as a teletype does. CR, LF, BS and BEL act as controls, and every
 * other byte is a code page 437 character written at the cursor. The cursor then moves on,
 * wrapping to the next row at the last column, and going below the last row scrolls the screen up
 * with the given colour. The output callbacks are called at line ends, after each control and once
 * at the end, to show the screen or sound the bell.
 */
#include "console/teletype.h"

#include <algorithm>

#include "values/code_page_437.h"

namespace quorvel::console {

namespace {

constexpr char kCr = 0x0D;
constexpr char kLf = 0x0A;
constexpr char kBs = 0x08;
constexpr char kBel = 0x07;

// Moves the cursor to column 0 of the next row, scrolling when it goes past the last row.
void NextRow(Screen& screen, std::uint8_t colour) {
  int row = screen.cursorRow() + 1;
  // After the clamp in WriteTeletype the cursor is on the screen, so this scrolls at most once.
  while (row > screen.rows() - 1) {
    screen.ScrollUp(colour);
    --row;
  }
  screen.SetCursor(row, 0);
}

}  // namespace

void WriteTeletype(Screen& screen, std::string_view bytes, std::uint8_t colour,
                   const TeletypeOutput& output) {
  if (bytes.empty() || screen.rows() == 0 || screen.columns() == 0) return;
  // A cursor left outside the screen starts at its nearest cell.
  screen.SetCursor(std::clamp(screen.cursorRow(), 0, screen.rows() - 1),
                   std::clamp(screen.cursorColumn(), 0, screen.columns() - 1));

  const int lastColumn = screen.columns() - 1;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char byte = bytes[i];
    switch (byte) {
      case kCr:
        screen.SetCursor(screen.cursorRow(), 0);
        // CR followed by LF makes one line end and one show call.
        if (i + 1 < bytes.size() && bytes[i + 1] == kLf) {
          ++i;
          NextRow(screen, colour);
        }
        output.show();
        break;
      case kLf:
        NextRow(screen, colour);
        output.show();
        break;
      case kBs: {
        int row = screen.cursorRow();
        int column = screen.cursorColumn();
        // Backspace at the top-left corner does nothing. At column 0 it moves to the last column
        // of the row above, and it blanks the cell it moves onto.
        if (row == 0 && column == 0) break;
        if (column == 0) {
          --row;
          column = lastColumn;
        } else {
          --column;
        }
        screen.SetCursor(row, column);
        screen.Put(row, column, {u' ', colour});
        output.show();
        break;
      }
      case kBel:
        output.show();
        output.bell();
        break;
      default:
        screen.Put(screen.cursorRow(), screen.cursorColumn(),
                   {Cp437ToUnicode(static_cast<std::uint8_t>(byte)), colour});
        if (screen.cursorColumn() == lastColumn) {
          NextRow(screen, colour);
          output.show();
        } else {
          screen.SetCursor(screen.cursorRow(), screen.cursorColumn() + 1);
        }
        break;
    }
  }
  output.show();
}

}  // namespace quorvel::console
