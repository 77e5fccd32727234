#pragma once
// The device's screen buffer and what the terminal shows of it. The buffer keeps the size it
// was given; the terminal may be larger or smaller and may have moved its contents (a resize):
// buffer row r stands on terminal row r - window top + offset, buffer column c on terminal
// column c - window left, and what falls outside the terminal is not drawn. For every cell the
// frame knows what the terminal shows there, or that it cannot know: a cell the program never
// wrote still shows what the terminal showed before (unknown), and the first update's blanks
// over it change nothing. Drawing writes only the cells that differ from what the terminal shows.
// Pure: builds the bytes, writes nothing.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/console_device.h"

namespace quorvel::platform {

class TerminalFrame {
 public:
  // A buffer of `size`, every cell unknown, on a terminal of `terminalSize` whose cursor stands
  // at `terminalCursor` (nothing when it is not known).
  void Start(Coord size, Coord terminalSize, std::optional<Coord> terminalCursor);

  Coord size() const { return size_; }
  Coord terminalSize() const { return terminalSize_; }
  int offset() const { return offset_; }
  const Rect& window() const { return window_; }
  const Cell& At(int column, int row) const { return cells_[Index(column, row)]; }

  // A new buffer size: the cells both sizes share keep their contents.
  void Resize(Coord size);
  // A new window into the buffer; it is drawn.
  void SetWindow(const Rect& window, std::string& out);
  // From now on a blank written over a cell the terminal showed before is drawn: only the
  // first update (the whole buffer made blank) leaves those cells as they were.
  void Settle() { settled_ = true; }
  // Stores `cells` (row by row, `region`'s width) in the buffer and draws them.
  void Write(const Rect& region, std::span<const Cell> cells, std::string& out);
  // Draws the cells of `region` that the terminal does not show yet.
  void Draw(const Rect& region, std::string& out);
  // The whole buffer up by `rows`, blank rows in `attributes` at the bottom: the terminal
  // scrolls by line feeds on its own bottom row, so the rows leaving the top go into its
  // scroll-back, whatever its size now.
  void ScrollUp(int rows, std::uint16_t attributes, std::string& out);
  // Puts the terminal's cursor on the buffer cell `cursor` (the nearest terminal cell when it
  // falls outside the terminal).
  void PlaceCursor(Coord cursor, std::string& out);
  // The terminal now has `terminalSize`; `reportedCursor` is where it says its cursor went
  // (nothing when it did not say). The buffer follows the cursor's move; everything it shows
  // is drawn again.
  void Resized(Coord terminalSize, std::optional<Coord> reportedCursor, std::string& out);

  // The terminal's cursor, as far as it is known.
  std::optional<Coord> terminalCursor() const { return terminalCursor_; }

 private:
  std::size_t Index(int column, int row) const {
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(size_.column) + static_cast<std::size_t>(column);
  }
  int TerminalRow(int row) const { return row - window_.top + offset_; }
  int TerminalColumn(int column) const { return column - window_.left; }
  bool Shows(int column, int row) const;
  bool NeedsDrawing(std::size_t index) const;
  void MoveTo(int terminalColumn, int terminalRow, std::string& out);
  void DrawRow(int row, int left, int right, std::string& out);

  Coord size_{};
  Coord terminalSize_{};
  Rect window_{};
  int offset_ = 0;
  std::vector<Cell> cells_;
  std::vector<Cell> shown_;  // what the terminal shows at each buffer cell
  std::optional<Coord> terminalCursor_;
  int attributesInForce_ = -1;
  bool settled_ = false;
};

}  // namespace quorvel::platform
