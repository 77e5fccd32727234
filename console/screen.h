#pragma once
// The screen: the console's whole screen buffer as the program holds it, a grid of cells
// with a cursor. Rows are kept as a ring, so scrolling the whole screen up moves no cells.
// Every change marks its cells; the changed cells are tracked as the smallest rectangle that
// holds them, together with the number of whole-screen scrolls not yet shown.

#include <cstdint>
#include <optional>
#include <vector>

namespace quorvel::console {

inline constexpr std::uint8_t kBlankColour = 0x07;

struct ScreenCell {
  char16_t character = u' ';
  std::uint8_t colour = kBlankColour;
  bool operator==(const ScreenCell&) const = default;
};

enum class CursorStyle { Normal, Hidden };

// Inclusive rectangle of rows and columns.
struct CellRect {
  int top = 0, left = 0, bottom = -1, right = -1;
  bool empty() const { return bottom < top || right < left; }
  bool operator==(const CellRect&) const = default;
};

class Screen {
 public:
  Screen() = default;
  Screen(int rows, int columns);

  int rows() const { return rows_; }
  int columns() const { return columns_; }
  bool contains(int row, int column) const {
    return row >= 0 && row < rows_ && column >= 0 && column < columns_;
  }

  const ScreenCell& at(int row, int column) const { return cells_[Index(row, column)]; }
  // Changes a cell and marks it changed; positions outside the screen are ignored.
  void Put(int row, int column, ScreenCell cell);
  // Sets a cell to what the console already shows, without marking it.
  void Take(int row, int column, ScreenCell cell);
  void MarkAllChanged();

  // Every row takes the row below it, the top row is lost, the last row becomes blank.
  void ScrollUp(std::uint8_t blankColour);
  // A new size; the cells both sizes share keep their contents, new cells are blank.
  void Resize(int rows, int columns);

  // Changed cells, in today's positions, and scrolls not yet shown.
  const CellRect& changed() const { return changed_; }
  int pendingScroll() const { return pendingScroll_; }
  std::uint8_t scrollColour() const { return scrollColour_; }
  void ClearChanges();

  int cursorRow() const { return cursorRow_; }
  int cursorColumn() const { return cursorColumn_; }
  void SetCursor(int row, int column) {
    cursorRow_ = row;
    cursorColumn_ = column;
  }
  CursorStyle cursorStyle() const { return cursorStyle_; }
  void SetCursorStyle(CursorStyle style) { cursorStyle_ = style; }

 private:
  std::size_t Index(int row, int column) const;
  void Mark(int row, int column);

  int rows_ = 0;
  int columns_ = 0;
  int firstRow_ = 0;  // storage row of screen row 0
  std::vector<ScreenCell> cells_;
  CellRect changed_;
  int pendingScroll_ = 0;
  std::uint8_t scrollColour_ = kBlankColour;
  int cursorRow_ = 0;
  int cursorColumn_ = 0;
  CursorStyle cursorStyle_ = CursorStyle::Normal;
};

}  // namespace quorvel::console
