#pragma once
// Shows the screen on the console device: the changed rectangle in one write, then the
// cursor's style and position when they differ from what the console has. Updates can be
// held; while the hold count is not zero nothing is written.

#include "console/screen.h"
#include "platform/console_device.h"

namespace quorvel::console {

class ScreenUpdater {
 public:
  explicit ScreenUpdater(platform::ConsoleDevice& device) : device_(device) {}

  // What the console shows of the cursor right now (at preparing, and after the screen is
  // taken again from the console).
  void KnowConsoleCursor(int row, int column) {
    consoleRow_ = row;
    consoleColumn_ = column;
  }
  // The console is no longer written (its buffer information could not be read).
  void Disconnect() { connected_ = false; }

  void Update(Screen& screen);

  void Hold() { ++holds_; }
  // Releases every hold; returns how many there were.
  int ReleaseAll() {
    const int before = holds_;
    holds_ = 0;
    return before;
  }
  void SetHolds(int holds) { holds_ = holds < 0 ? 0 : holds; }
  int holds() const { return holds_; }

 private:
  void WriteRect(const Screen& screen, const CellRect& rect);

  platform::ConsoleDevice& device_;
  int holds_ = 0;
  bool connected_ = true;
  bool consoleCursorShown_ = true;
  int consoleRow_ = 0;
  int consoleColumn_ = 0;
};

}  // namespace quorvel::console
