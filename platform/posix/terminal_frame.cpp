#include "platform/posix/terminal_frame.h"

#include <algorithm>

#include "platform/posix/terminal_output_encoder.h"

namespace quorvel::platform {
namespace {

// What the terminal shows where the program has never written: not known.
constexpr Cell kUnknown{u'\xFFFF', 0xFFFF};
// Known to differ from the buffer: to be drawn in full.
constexpr Cell kStale{u'\xFFFE', 0xFFFF};
// Cells already shown between two that must be drawn are written again rather than skipped
// with a cursor move, up to this many.
constexpr int kLargestGap = 4;

}  // namespace

void TerminalFrame::Start(Coord size, Coord terminalSize, std::optional<Coord> terminalCursor) {
  size_ = size;
  terminalSize_ = terminalSize;
  window_ = Rect{0, 0, static_cast<std::int16_t>(size.column - 1), static_cast<std::int16_t>(size.row - 1)};
  offset_ = 0;
  const std::size_t count = static_cast<std::size_t>(size.column) * static_cast<std::size_t>(size.row);
  cells_.assign(count, Cell{});
  shown_.assign(count, kUnknown);
  terminalCursor_ = terminalCursor;
  attributesInForce_ = -1;
  settled_ = false;
}

void TerminalFrame::Resize(Coord size) {
  const std::size_t count = static_cast<std::size_t>(size.column) * static_cast<std::size_t>(size.row);
  std::vector<Cell> cells(count, Cell{});
  std::vector<Cell> shown(count, kUnknown);
  for (int row = 0; row < std::min(size.row, size_.row); ++row) {
    for (int column = 0; column < std::min(size.column, size_.column); ++column) {
      const std::size_t to = static_cast<std::size_t>(row) * static_cast<std::size_t>(size.column) +
                             static_cast<std::size_t>(column);
      cells[to] = cells_[Index(column, row)];
      shown[to] = shown_[Index(column, row)];
    }
  }
  cells_ = std::move(cells);
  shown_ = std::move(shown);
  size_ = size;
}

bool TerminalFrame::Shows(int column, int row) const {
  const int terminalRow = TerminalRow(row);
  const int terminalColumn = TerminalColumn(column);
  return row >= window_.top && row <= window_.bottom && column >= window_.left && column <= window_.right &&
         terminalRow >= 0 && terminalRow < terminalSize_.row && terminalColumn >= 0 &&
         terminalColumn < terminalSize_.column;
}

bool TerminalFrame::NeedsDrawing(std::size_t index) const {
  const Cell& shown = shown_[index];
  const Cell& cell = cells_[index];
  return !(shown == cell || (shown == kUnknown && cell == Cell{}));
}

void TerminalFrame::MoveTo(int terminalColumn, int terminalRow, std::string& out) {
  const Coord target{static_cast<std::int16_t>(terminalColumn), static_cast<std::int16_t>(terminalRow)};
  if (terminalCursor_ == target) return;
  out += EncodeCursorPosition(target);
  terminalCursor_ = target;
}

void TerminalFrame::SetWindow(const Rect& window, std::string& out) {
  window_ = window;
  for (Cell& shown : shown_) {
    if (shown != kUnknown) shown = kStale;
  }
  Draw(window_, out);
}

void TerminalFrame::Write(const Rect& region, std::span<const Cell> cells, std::string& out) {
  const int width = region.right - region.left + 1;
  const Rect clipped{std::max<std::int16_t>(region.left, 0), std::max<std::int16_t>(region.top, 0),
                     std::min<std::int16_t>(region.right, static_cast<std::int16_t>(size_.column - 1)),
                     std::min<std::int16_t>(region.bottom, static_cast<std::int16_t>(size_.row - 1))};
  for (int row = clipped.top; row <= clipped.bottom; ++row) {
    for (int column = clipped.left; column <= clipped.right; ++column) {
      const std::size_t index = Index(column, row);
      cells_[index] = cells[static_cast<std::size_t>(row - region.top) * static_cast<std::size_t>(width) +
                            static_cast<std::size_t>(column - region.left)];
      if (settled_ && shown_[index] == kUnknown) shown_[index] = kStale;
    }
  }
  Draw(clipped, out);
}

void TerminalFrame::Draw(const Rect& region, std::string& out) {
  const int top = std::max<int>({region.top, window_.top, 0});
  const int bottom = std::min<int>({region.bottom, window_.bottom, size_.row - 1});
  const int left = std::max<int>({region.left, window_.left, 0});
  const int right = std::min<int>({region.right, window_.right, size_.column - 1,
                                   window_.left + terminalSize_.column - 1});
  if (left > right) return;
  for (int row = top; row <= bottom; ++row) DrawRow(row, left, right, out);
}

void TerminalFrame::DrawRow(int row, int left, int right, std::string& out) {
  const int terminalRow = TerminalRow(row);
  if (terminalRow < 0 || terminalRow >= terminalSize_.row) return;
  for (int column = left; column <= right;) {
    if (!NeedsDrawing(Index(column, row))) {
      ++column;
      continue;
    }
    int last = column;
    for (int next = column + 1; next <= right && next - last <= kLargestGap; ++next) {
      const std::size_t index = Index(next, row);
      if (NeedsDrawing(index)) {
        last = next;
      } else if (shown_[index] != cells_[index]) {
        break;  // a cell the terminal may show otherwise: never written over
      }
    }
    MoveTo(TerminalColumn(column), terminalRow, out);
    const std::size_t first = Index(column, row);
    const std::size_t count = static_cast<std::size_t>(last - column + 1);
    EncodeCells(std::span<const Cell>(cells_.data() + first, count), attributesInForce_, out);
    std::copy_n(cells_.begin() + static_cast<std::ptrdiff_t>(first), count,
                shown_.begin() + static_cast<std::ptrdiff_t>(first));
    const int after = TerminalColumn(last) + 1;
    // At the last column the terminal holds its cursor there until the next character.
    terminalCursor_.reset();
    if (after < terminalSize_.column) {
      terminalCursor_ = Coord{static_cast<std::int16_t>(after), static_cast<std::int16_t>(terminalRow)};
    }
    column = last + 1;
  }
}

void TerminalFrame::ScrollUp(int rows, std::uint16_t attributes, std::string& out) {
  rows = std::min<int>(rows, size_.row);
  if (rows <= 0) return;
  const auto shift = static_cast<std::ptrdiff_t>(rows) * size_.column;
  std::move(cells_.begin() + shift, cells_.end(), cells_.begin());
  std::fill(cells_.end() - shift, cells_.end(), Cell{u' ', attributes});
  // The terminal moves its rows with ours; the rows that come in at our bottom come from
  // below the buffer, or are the terminal's new blank rows (set below).
  std::move(shown_.begin() + shift, shown_.end(), shown_.begin());
  std::fill(shown_.end() - shift, shown_.end(), kStale);

  if (attributesInForce_ != attributes) {
    out += EncodeAttributes(attributes);  // the terminal's new rows take this background
    attributesInForce_ = attributes;
  }
  const int bottom = terminalSize_.row - 1;
  MoveTo(0, bottom, out);
  out.append(static_cast<std::size_t>(rows), '\n');

  const int firstNew = std::max(terminalSize_.row - rows, 0);
  for (int terminalRow = firstNew; terminalRow <= bottom; ++terminalRow) {
    const int row = terminalRow - offset_ + window_.top;
    if (row < 0 || row >= size_.row) continue;
    for (int column = 0; column < size_.column; ++column) {
      if (Shows(column, row)) shown_[Index(column, row)] = Cell{u' ', attributes};
    }
  }
  const int firstDrawn = std::min(size_.row - rows, firstNew - offset_ + window_.top);
  Draw(Rect{0, static_cast<std::int16_t>(std::max(firstDrawn, 0)), static_cast<std::int16_t>(size_.column - 1),
            static_cast<std::int16_t>(size_.row - 1)},
       out);
}

void TerminalFrame::PlaceCursor(Coord cursor, std::string& out) {
  const int row = std::clamp(TerminalRow(cursor.row), 0, std::max(terminalSize_.row - 1, 0));
  const int column = std::clamp(TerminalColumn(cursor.column), 0, std::max(terminalSize_.column - 1, 0));
  MoveTo(column, row, out);
}

void TerminalFrame::Resized(Coord terminalSize, std::optional<Coord> reportedCursor, std::string& out) {
  if (reportedCursor && terminalCursor_) {
    offset_ += reportedCursor->row - terminalCursor_->row;  // the rows moved with the cursor
  } else {
    // Not told: the buffer's bottom row is kept on the terminal.
    offset_ = std::min(offset_, terminalSize.row - 1 - (window_.bottom - window_.top));
  }
  terminalSize_ = terminalSize;
  terminalCursor_ = reportedCursor;
  for (Cell& shown : shown_) {
    if (shown != kUnknown) shown = kStale;
  }
  Draw(window_, out);
}

}  // namespace quorvel::platform
