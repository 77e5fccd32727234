#pragma once
// The device's screen buffer and what the terminal shows of it.
//
// On the terminal's own screen every change goes out relative to where the terminal's cursor
// stands: carriage returns, line feeds, moves up, left and right. A console line is a carriage
// return, a line feed and its text, so the terminal's own scrolling keeps every line in its
// screen and scroll-back whatever size the terminal has taken meanwhile, and however late a
// resize is noticed. A scroll of the buffer is sent as the line feeds that reach its new rows,
// when something is drawn there; a text that goes on past the last column, on a terminal as
// wide as the buffer, goes on by the terminal's own wrap (so the terminal can join its rows
// again when it is made wider). The frame knows which buffer cell the terminal's cursor stands
// on; a resize sends nothing (the terminal moved its contents and its cursor together).
//
// While a box is up (an overlay) the terminal shows its alternate screen, cleared and drawn at
// absolute positions from the buffer, which has then followed the terminal (the buffer's rows
// are the terminal's rows). Leaving it gives back the terminal's own screen as it was: the
// lines, the scroll-back and the cursor, through any resize meanwhile.
//
// For every cell the frame knows what the terminal shows there, or that it cannot know: a cell
// the program never wrote still shows what the terminal showed before (unknown), and the
// blanks of the preparing's update change nothing there; the update that puts back what a box
// covered draws nothing at all. Only cells that differ from what the terminal shows are drawn.
// Pure: builds the bytes, writes nothing.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/console_device.h"

namespace quorvel::platform {

class TerminalFrame {
 public:
  // A buffer of the terminal's size, every cell unknown, the terminal's cursor at
  // `terminalCursor` (on the bottom row, column 0, when it is not known).
  void Start(Coord terminalSize, std::optional<Coord> terminalCursor);

  Coord size() const { return size_; }
  Coord terminalSize() const { return terminalSize_; }
  const Cell& At(int column, int row) const { return cells_[Index(column, row)]; }
  // The buffer cell the terminal's cursor stands on (where Start put it, to begin with).
  Coord cursorCell() const {
    return Coord{static_cast<std::int16_t>(link_.column), static_cast<std::int16_t>(link_.row)};
  }
  bool overlay() const { return overlay_; }

  // From now on a blank written over a cell the terminal showed before is drawn: the end of an
  // update.
  void Settle();
  // Stores `cells` (row by row, `region`'s width) in the buffer and draws them.
  void Write(const Rect& region, std::span<const Cell> cells, std::string& out);
  // The whole buffer up by `rows`, blank rows in `attributes` at the bottom. Nothing is sent
  // yet on the terminal's own screen: its new rows come with the line feeds that reach them.
  void ScrollUp(int rows, std::uint16_t attributes, std::string& out);
  // Sends the line feeds of the scrolls that nothing drawn has reached yet: at the end of an
  // update, so that the terminal's rows stand where the buffer's are.
  void CompleteScroll(std::string& out);
  // Puts the terminal's cursor on the buffer cell `cursor`.
  void PlaceCursor(Coord cursor, std::string& out);

  // The terminal has `terminalSize` now. Nothing is sent.
  void Resized(Coord terminalSize);
  // Line feeds sent on the terminal's screen so far.
  std::uint64_t lineFeeds() const { return lineFeeds_; }
  // The terminal row its cursor stands on, as far as the frame can tell: taken from a report,
  // then moved with every line feed and move up (held on the bottom row), and kept within
  // the terminal at a resize.
  int terminalRow() const { return terminalRow_; }
  void CursorRowReported(int row);
  // Whether the buffer's rows are the terminal's rows: the buffer has the terminal's size and
  // the terminal's cursor stands on the same row of both.
  bool InStep() const;
  // The buffer takes the terminal's size; its rows move to where the terminal shows them, the
  // row of the terminal's cursor onto terminalRow(), and the terminal's cursor stands at
  // `column` of it. Outside an overlay only. The buffer cell of the terminal's cursor.
  Coord Follow(int column);

  // A box goes up: the terminal's alternate screen, cleared, with the buffer drawn on it.
  void BeginOverlay(std::string& out);
  // The box has come down: the terminal's own screen again, showing what it showed, and the
  // buffer as it was before the overlay; the next update (which puts back what the box covered)
  // draws nothing over what the terminal showed before.
  void EndOverlay(std::string& out);

 private:
  // The buffer cell the terminal's cursor stands on. The row may lie above the buffer (a line
  // that scrolled off it). Its terminal column is not known once a write reached the terminal's
  // last column (the terminal holds or wraps its cursor there) or the terminal was resized
  // (it may have wrapped the row): a move within the row then starts with a carriage return.
  // With `wrapPending` the cursor stands past the row's last column on a terminal as wide as
  // the buffer: the next character printed goes to column 0 of the row below.
  struct Link {
    int row = 0;
    int column = 0;
    bool columnKnown = true;
    bool wrapPending = false;
  };

  std::size_t Index(int column, int row) const {
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(size_.column) + static_cast<std::size_t>(column);
  }
  bool NeedsDrawing(std::size_t index) const;
  void MoveTo(int column, int row, std::string& out);
  void MoveRelative(int column, int row, std::string& out);
  // Before the cells drawn at `column`, `row`: the move there, or nothing when the terminal's
  // wrap takes the cursor there with the first of them.
  void MoveToDraw(int column, int row, std::string& out);
  void LineFeeds(int count, std::string& out);
  // The terminal's cursor has come down to buffer row `row`: the rows above it are there.
  void Reached(int row) { scrollOwed_ = std::max(0, std::min(scrollOwed_, size_.row - 1 - row)); }
  void Draw(const Rect& region, std::string& out);
  void DrawRow(int row, int left, int right, std::string& out);
  void ForgetShown();

  Coord size_{};
  Coord terminalSize_{};
  std::vector<Cell> cells_;
  std::vector<Cell> shown_;  // what the terminal shows at each buffer cell
  Link link_;
  int terminalRow_ = 0;
  std::uint64_t lineFeeds_ = 0;
  int scrollOwed_ = 0;  // the buffer's bottom rows the terminal does not have yet
  int attributesInForce_ = -1;
  std::uint16_t blankAttributes_ = 0x07;  // of the rows a line feed brings in
  bool settled_ = false;
  // The update that puts back what a box covered is under way: what the terminal shows is
  // mainShown_ once it is over.
  bool restoring_ = false;

  // The overlay: the alternate screen's cursor (absolute, when known), and the terminal's own
  // screen as it was when the overlay began.
  bool overlay_ = false;
  bool resizedInOverlay_ = false;
  std::optional<Coord> overlayCursor_;
  std::vector<Cell> mainCells_;
  std::vector<Cell> mainShown_;
  Link mainLink_;
};

}  // namespace quorvel::platform
