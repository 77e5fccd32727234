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
constexpr Cell kBlank{u' ', 0x07};

}  // namespace

void TerminalFrame::Start(Coord terminalSize, std::optional<Coord> terminalCursor) {
  size_ = terminalSize;
  terminalSize_ = terminalSize;
  const std::size_t count = static_cast<std::size_t>(size_.column) * static_cast<std::size_t>(size_.row);
  cells_.assign(count, Cell{});
  shown_.assign(count, kUnknown);
  scrollOwed_ = 0;
  link_ = terminalCursor ? Link{std::clamp<int>(terminalCursor->row, 0, size_.row - 1),
                                std::clamp<int>(terminalCursor->column, 0, size_.column - 1), true}
                         : Link{size_.row - 1, 0, true};
  terminalRow_ = link_.row;
  lineFeeds_ = 0;
  attributesInForce_ = -1;
  blankAttributes_ = 0x07;
  settled_ = false;
  restoring_ = false;
  overlay_ = false;
  resizedInOverlay_ = false;
  overlayCursor_.reset();
}

void TerminalFrame::Settle() {
  settled_ = true;
  if (restoring_) {
    shown_ = std::move(mainShown_);
    mainShown_.clear();
    restoring_ = false;
  }
}

void TerminalFrame::ForgetShown() { std::fill(shown_.begin(), shown_.end(), kUnknown); }

bool TerminalFrame::NeedsDrawing(std::size_t index) const {
  const Cell& shown = shown_[index];
  const Cell& cell = cells_[index];
  return !(shown == cell || (shown == kUnknown && cell == Cell{}));
}

void TerminalFrame::LineFeeds(int count, std::string& out) {
  if (count <= 0) return;
  if (attributesInForce_ != blankAttributes_) {
    out += EncodeAttributes(blankAttributes_);  // the rows that come in take this background
    attributesInForce_ = blankAttributes_;
  }
  out.append(static_cast<std::size_t>(count), '\n');
  lineFeeds_ += static_cast<std::uint64_t>(count);
  terminalRow_ = std::min(terminalRow_ + count, std::max(terminalSize_.row - 1, 0));
}

void TerminalFrame::MoveRelative(int column, int row, std::string& out) {
  if (link_.wrapPending) {
    if (row == link_.row + 1 && column == 0) return;  // the cursor goes there with the next character
    link_.wrapPending = false;  // a carriage return takes it to the start of the row it wrote
    link_.columnKnown = false;
  }
  // Where the terminal's column is not known (a resize may have wrapped the row) the cursor
  // still stands on its cell.
  if (row == link_.row && column == link_.column) return;
  if (row > link_.row) {
    // Down by carriage return and line feeds: a line feed on the terminal's bottom row
    // scrolls, so no row is lost whatever the terminal's size.
    out += '\r';
    LineFeeds(row - link_.row, out);
    link_ = Link{row, 0, true};
    Reached(row);
  } else if (row < link_.row) {
    out += EncodeCursorUp(link_.row - row);
    terminalRow_ = std::max(terminalRow_ - (link_.row - row), 0);
    link_.row = row;
  }
  if (!link_.columnKnown || column < link_.column) {
    out += '\r';
    link_.column = 0;
    link_.columnKnown = true;
  }
  if (column > link_.column) {
    out += EncodeCursorRight(column - link_.column);
    link_.column = column;
  }
}

void TerminalFrame::MoveToDraw(int column, int row, std::string& out) {
  if (!overlay_ && link_.wrapPending && row == link_.row + 1 && column == 0) {
    // The terminal wraps onto the row with the first character (and scrolls on its bottom row).
    link_ = Link{row, 0, true};
    ++lineFeeds_;
    terminalRow_ = std::min(terminalRow_ + 1, std::max(terminalSize_.row - 1, 0));
    Reached(row);
    return;
  }
  MoveTo(column, row, out);
}

void TerminalFrame::MoveTo(int column, int row, std::string& out) {
  if (!overlay_) {
    MoveRelative(column, row, out);
    return;
  }
  const Coord target{static_cast<std::int16_t>(column), static_cast<std::int16_t>(row)};
  if (overlayCursor_ == target) return;
  out += EncodeCursorPosition(target);
  overlayCursor_ = target;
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
  const int top = std::max<int>(region.top, 0);
  int bottom = std::min<int>(region.bottom, size_.row - 1);
  int right = std::min<int>(region.right, size_.column - 1);
  if (overlay_) {
    // The alternate screen holds what falls on the terminal, no more.
    bottom = std::min<int>(bottom, terminalSize_.row - 1);
    right = std::min<int>(right, terminalSize_.column - 1);
  }
  const int left = std::max<int>(region.left, 0);
  if (left > right) return;
  for (int row = top; row <= bottom; ++row) DrawRow(row, left, right, out);
}

void TerminalFrame::DrawRow(int row, int left, int right, std::string& out) {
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
    MoveToDraw(column, row, out);
    const std::size_t first = Index(column, row);
    const std::size_t count = static_cast<std::size_t>(last - column + 1);
    EncodeCells(std::span<const Cell>(cells_.data() + first, count), attributesInForce_, out);
    std::copy_n(cells_.begin() + static_cast<std::ptrdiff_t>(first), count,
                shown_.begin() + static_cast<std::ptrdiff_t>(first));
    // At its last column the terminal holds its cursor there until the next character (and
    // a terminal narrower than the buffer has wrapped it onto a row of its own).
    const int after = last + 1;
    if (overlay_) {
      overlayCursor_.reset();
      if (after < terminalSize_.column) {
        overlayCursor_ = Coord{static_cast<std::int16_t>(after), static_cast<std::int16_t>(row)};
      }
    } else {
      const bool wraps = after == size_.column && size_.column == terminalSize_.column;
      link_ = Link{row, after, after < terminalSize_.column, wraps};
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
  if (overlay_) {
    // The alternate screen does not move: what it shows is drawn again where it differs.
    Draw(Rect{0, 0, static_cast<std::int16_t>(size_.column - 1), static_cast<std::int16_t>(size_.row - 1)}, out);
    return;
  }
  // The terminal's rows move with ours once the line feeds that reach the new rows have gone
  // out. Those rows are the terminal's new blank rows (in the background then in force) when
  // its cursor gets there from its bottom row; otherwise the cursor goes on over rows the
  // terminal already has, drawn in full when written.
  std::move(shown_.begin() + shift, shown_.end(), shown_.begin());
  const int feedsBefore = size_.row - 1 - link_.row;  // the line feeds before the first new row
  const bool fresh = terminalRow_ + feedsBefore >= terminalSize_.row - 1;
  std::fill(shown_.end() - shift, shown_.end(), fresh ? Cell{u' ', attributes} : kStale);
  blankAttributes_ = attributes;
  link_.row -= rows;
  scrollOwed_ = std::min(scrollOwed_ + rows, static_cast<int>(size_.row));
}

void TerminalFrame::CompleteScroll(std::string& out) {
  if (!overlay_ && scrollOwed_ > 0) MoveRelative(0, size_.row - 1, out);
}

void TerminalFrame::PlaceCursor(Coord cursor, std::string& out) {
  if (overlay_) {
    MoveTo(std::clamp<int>(cursor.column, 0, std::max(terminalSize_.column - 1, 0)),
           std::clamp<int>(cursor.row, 0, std::max(terminalSize_.row - 1, 0)), out);
    return;
  }
  MoveRelative(std::clamp<int>(cursor.column, 0, size_.column - 1), std::clamp<int>(cursor.row, 0, size_.row - 1), out);
}

void TerminalFrame::Resized(Coord terminalSize) {
  terminalSize_ = terminalSize;
  terminalRow_ = std::min(terminalRow_, std::max(terminalSize_.row - 1, 0));
  if (overlay_) {
    resizedInOverlay_ = true;
    overlayCursor_.reset();
    ForgetShown();
    return;
  }
  // The terminal may have moved and wrapped its rows: what it shows where is known no more.
  ForgetShown();
  if (link_.wrapPending || link_.column >= terminalSize_.column) {
    link_.wrapPending = false;
    link_.columnKnown = false;
  }
}

void TerminalFrame::CursorRowReported(int row) {
  terminalRow_ = std::clamp(row, 0, std::max(terminalSize_.row - 1, 0));
}

bool TerminalFrame::InStep() const { return size_ == terminalSize_ && terminalRow_ == link_.row; }

Coord TerminalFrame::Follow(int column) {
  const Coord size = terminalSize_;
  const int shift = terminalRow_ - link_.row;  // buffer row r stands on terminal row r + shift
  const std::size_t count = static_cast<std::size_t>(size.column) * static_cast<std::size_t>(size.row);
  std::vector<Cell> cells(count, Cell{});
  for (int row = 0; row < size.row; ++row) {
    const int from = row - shift;
    if (from < 0 || from >= size_.row) continue;
    for (int c = 0; c < std::min(size.column, size_.column); ++c) {
      cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(size.column) + static_cast<std::size_t>(c)] =
          cells_[Index(c, from)];
    }
  }
  cells_ = std::move(cells);
  size_ = size;
  shown_.assign(count, kUnknown);
  link_ = Link{std::clamp(terminalRow_, 0, size_.row - 1), std::clamp(column, 0, size_.column - 1), true};
  terminalRow_ = link_.row;
  return Coord{static_cast<std::int16_t>(link_.column), static_cast<std::int16_t>(link_.row)};
}

void TerminalFrame::BeginOverlay(std::string& out) {
  if (overlay_) return;
  CompleteScroll(out);
  mainCells_ = cells_;
  mainShown_ = shown_;
  mainLink_ = link_;
  if (mainLink_.wrapPending) {
    // Whether the terminal keeps a pending wrap with the cursor it puts aside is its own
    // matter: a carriage return comes first afterwards.
    mainLink_.wrapPending = false;
    mainLink_.columnKnown = false;
  }
  overlay_ = true;
  resizedInOverlay_ = false;
  out += EncodeAlternateScreen(true);
  out += EncodeAttributes(0x07);
  attributesInForce_ = 0x07;
  out += EncodeEraseScreen();
  std::fill(shown_.begin(), shown_.end(), kBlank);
  overlayCursor_.reset();
  Draw(Rect{0, 0, static_cast<std::int16_t>(size_.column - 1), static_cast<std::int16_t>(size_.row - 1)}, out);
}

void TerminalFrame::EndOverlay(std::string& out) {
  if (!overlay_) return;
  out += EncodeAlternateScreen(false);
  overlay_ = false;
  overlayCursor_.reset();
  // The terminal puts back its cursor and colours as they were: the colours are taken as
  // unknown.
  attributesInForce_ = -1;
  cells_ = std::move(mainCells_);
  mainCells_.clear();
  link_ = mainLink_;
  // The update that puts back what the box covered finds the terminal's screen showing it and
  // draws nothing; afterwards what that screen shows is what it showed before the overlay, or
  // not known after a resize meanwhile.
  if (resizedInOverlay_) {
    std::fill(mainShown_.begin(), mainShown_.end(), kUnknown);
    if (link_.column >= terminalSize_.column) link_.columnKnown = false;
  }
  shown_ = cells_;
  restoring_ = true;
}

}  // namespace quorvel::platform
