/*
 * Update writes a Screen to the device in order. A pending scroll goes first, done natively or
 * else replaced by rewriting the whole screen. Then the changed rectangle goes as one block of
 * cells. Last come the cursor's visibility and position, sent only when they differ from what the
 * updater last recorded for the console. Nothing is done while holds are taken or after
 * Disconnect, and the screen's changes wait to be shown later.
 */
#include "console/screen_updater.h"

#include <vector>

#include "values/code_page_437.h"

namespace quorvel::console {

namespace {
constexpr int kCursorSize = 13;
}

void ScreenUpdater::WriteRect(const Screen& screen, const CellRect& rect) {
  std::vector<platform::Cell> cells;
  cells.reserve(static_cast<std::size_t>(rect.bottom - rect.top + 1) *
                static_cast<std::size_t>(rect.right - rect.left + 1));
  for (int r = rect.top; r <= rect.bottom; ++r) {
    for (int c = rect.left; c <= rect.right; ++c) {
      const ScreenCell& cell = screen.at(r, c);
      // Each character goes as its console picture, with the cell's colour as its attribute.
      cells.push_back({ConsolePicture(cell.character), cell.colour});
    }
  }
  const platform::Rect region{static_cast<std::int16_t>(rect.left),
                              static_cast<std::int16_t>(rect.top),
                              static_cast<std::int16_t>(rect.right),
                              static_cast<std::int16_t>(rect.bottom)};
  device_.WriteCells(region, cells);  // a failed write is ignored
}

void ScreenUpdater::Update(Screen& screen) {
  if (holds_ != 0 || !connected_) return;

  CellRect rect = screen.changed();
  if (screen.pendingScroll() > 0 &&
      !device_.ScrollUp(screen.pendingScroll(), screen.scrollColour())) {
    // Without a native scroll every cell has changed.
    rect = {0, 0, screen.rows() - 1, screen.columns() - 1};
  }
  if (!rect.empty()) WriteRect(screen, rect);
  // Changes are cleared even when the write failed, since WriteRect ignores failures.
  screen.ClearChanges();

  const bool shown = screen.cursorStyle() == CursorStyle::Normal &&
                     screen.contains(screen.cursorRow(), screen.cursorColumn());
  if (shown != consoleCursorShown_) {
    device_.SetCursorInfo(shown, kCursorSize);
    consoleCursorShown_ = shown;
  }
  // The position is sent only for a shown cursor. A hidden one keeps the last recorded position,
  // so on reappearing it is sent only if the cursor moved meanwhile.
  if (shown && (screen.cursorRow() != consoleRow_ || screen.cursorColumn() != consoleColumn_)) {
    device_.SetCursorPosition({static_cast<std::int16_t>(screen.cursorColumn()),
                               static_cast<std::int16_t>(screen.cursorRow())});
    consoleRow_ = screen.cursorRow();
    consoleColumn_ = screen.cursorColumn();
  }
  device_.FinishUpdate();
}

}  // namespace quorvel::console
