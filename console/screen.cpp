/*
 * Keeps all cells in one vector of rows times columns, with firstRow_ naming the storage row shown
 * as screen row 0. Index maps screen positions through firstRow_, so ScrollUp only advances it and
 * blanks one row. Put marks cells into the changed rectangle while Take does not. ClearChanges
 * empties that rectangle and the pending scroll count once they are shown.
 */
#include "console/screen.h"

#include <algorithm>

namespace quorvel::console {

Screen::Screen(int rows, int columns)
    : rows_(std::max(rows, 0)),
      columns_(std::max(columns, 0)),
      cells_(static_cast<std::size_t>(rows_) * static_cast<std::size_t>(columns_)) {}

std::size_t Screen::Index(int row, int column) const {
  // With 25 rows and firstRow_ 3, screen row 22 is storage row 0. Put and Take check contains
  // before calling this.
  const int stored = (firstRow_ + row) % rows_;
  return static_cast<std::size_t>(stored) * static_cast<std::size_t>(columns_) +
         static_cast<std::size_t>(column);
}

void Screen::Mark(int row, int column) {
  if (changed_.empty()) {
    changed_ = {row, column, row, column};
    return;
  }
  changed_.top = std::min(changed_.top, row);
  changed_.bottom = std::max(changed_.bottom, row);
  changed_.left = std::min(changed_.left, column);
  changed_.right = std::max(changed_.right, column);
}

void Screen::Put(int row, int column, ScreenCell cell) {
  if (!contains(row, column)) return;
  cells_[Index(row, column)] = cell;
  Mark(row, column);
}

void Screen::Take(int row, int column, ScreenCell cell) {
  if (!contains(row, column)) return;
  cells_[Index(row, column)] = cell;
}

void Screen::MarkAllChanged() {
  if (rows_ == 0 || columns_ == 0) return;
  changed_ = {0, 0, rows_ - 1, columns_ - 1};
}

void Screen::ScrollUp(std::uint8_t blankColour) {
  if (rows_ == 0) return;
  firstRow_ = (firstRow_ + 1) % rows_;
  // The new last row is one stretch of storage.
  const auto lastRow = cells_.begin() + static_cast<std::ptrdiff_t>(Index(rows_ - 1, 0));
  std::fill(lastRow, lastRow + columns_, ScreenCell{u' ', blankColour});
  // The changed cells moved up with their rows; the new last row is blank both here and,
  // once the scroll is shown, on the console.
  if (!changed_.empty()) {
    // Changed rows 0 to 4 become rows 0 to 3. A change only in row 0 has scrolled off, so the
    // rectangle empties.
    changed_.top = std::max(changed_.top - 1, 0);
    changed_.bottom -= 1;
    if (changed_.bottom < changed_.top) changed_ = {};
  }
  // More scrolls than rows leave nothing of the old screen, so the count stops at rows_.
  pendingScroll_ = std::min(pendingScroll_ + 1, rows_);
  scrollColour_ = blankColour;
}

void Screen::Resize(int rows, int columns) {
  rows = std::max(rows, 0);
  columns = std::max(columns, 0);
  if (rows == rows_ && columns == columns_) return;
  // Cells are copied with Take, so the new screen starts with nothing marked and no pending
  // scroll. Only the cursor is carried over besides the cells, and the ring starts again at
  // storage row 0.
  Screen resized(rows, columns);
  for (int r = 0; r < std::min(rows, rows_); ++r) {
    for (int c = 0; c < std::min(columns, columns_); ++c) resized.Take(r, c, at(r, c));
  }
  resized.cursorRow_ = cursorRow_;
  resized.cursorColumn_ = cursorColumn_;
  resized.cursorStyle_ = cursorStyle_;
  *this = std::move(resized);
}

void Screen::ClearChanges() {
  changed_ = {};
  pendingScroll_ = 0;
}

}  // namespace quorvel::console
