#pragma once
// The program's console: the screen held by the program and shown on the console device,
// console lines, error output, the keyboard check, the key buffer and the key wait, and the
// screen operations the message box draws with.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console_events.h"
#include "console/key.h"
#include "console/key_buffer.h"
#include "console/key_reader.h"
#include "console/screen.h"
#include "console/screen_updater.h"
#include "errors/error_console.h"
#include "platform/console_device.h"
#include "runtime/process_state.h"
#include "runtime/settings.h"
#include "runtime/step_counter.h"
#include "values/value.h"

namespace quorvel::console {

// Cells of a rectangle kept as code page 437 bytes with their colours.
struct SavedCells {
  CellRect rect;
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint8_t> colours;
};

class Console : public ErrorConsole, public KeyboardCheck {
 public:
  static constexpr std::uint32_t kInputMode = 0x0010;  // mouse input only
  static constexpr int kBellFrequency = 700;
  static constexpr int kBellMilliseconds = 164;
  static constexpr int kWaitSleepMilliseconds = 20;

  Console(platform::ConsoleDevice& device, const Settings& settings, const ProcessState& state,
          ConsoleEvents& events);

  void PrepareConsole();
  void ReleaseConsole() override;
  void EndAtOnce(std::string_view errorOutput) override;
  void PrintConsoleLine(const Value& value);
  void WriteErrorOutput(std::string_view text) override;
  void CheckKeyboard() override;
  std::optional<Key> WaitForKey(unsigned mask);
  // The key wait of a box, which also ends, with no key, when the console's window no longer
  // has the screen's size or place (a terminal resized): the box is then laid out again.
  struct BoxWait {
    std::optional<Key> key;
    bool windowChanged = false;
  };
  BoxWait WaitForKeyOrWindowChange(unsigned mask);
  void WriteAtCursor(std::string_view bytes);
  int ShowMessageBox(std::string_view message, const std::vector<std::string>& buttons) override;

  // Screen operations.
  int rows() const { return screen_.rows(); }
  int columns() const { return screen_.columns(); }
  const Screen& screen() const { return screen_; }
  // Puts characters in one colour from a row and column; cells past the right edge (and
  // outside the screen) are not written.
  void PutCharacters(int row, int column, std::u16string_view characters, std::uint8_t colour);
  void FillRect(const CellRect& rect, char16_t character, std::uint8_t colour);
  void DrawFrame(const CellRect& rect, std::uint8_t colour);
  SavedCells SaveRect(const CellRect& rect) const;
  void RestoreRect(const SavedCells& saved);
  int cursorRow() const { return screen_.cursorRow(); }
  int cursorColumn() const { return screen_.cursorColumn(); }
  void SetCursorPosition(int row, int column) { screen_.SetCursor(row, column); }
  CursorStyle cursorStyle() const { return screen_.cursorStyle(); }
  void SetCursorStyle(CursorStyle style) { screen_.SetCursorStyle(style); }
  void HoldUpdates() { updater_.Hold(); }
  int ReleaseHolds() { return updater_.ReleaseAll(); }
  void SetHolds(int holds) { updater_.SetHolds(holds); }
  int holds() const { return updater_.holds(); }
  void Update() { updater_.Update(screen_); }
  // Where the console's screen buffer is its window (a terminal) and that window was resized:
  // the screen takes the window's size, its cells and its cursor as the window now shows them.
  // True when it did. A held screen is not followed.
  bool FollowWindow();
  // A box goes up over the screen and comes down again (before its cells are put back).
  void BeginOverlay() { device_.BeginOverlay(); }
  void EndOverlay() { device_.EndOverlay(); }
  // Where the mouse was at the last mouse event read.
  MousePosition mousePosition() const { return reader_.mousePosition(); }
  std::uint8_t standardColour() const { return standardColour_; }
  const ProcessState& processState() const { return state_; }

 private:
  // Reads one key with every kind accepted; cancels on Ctrl+Break or Alt+C, stores any other.
  void CheckOnce();
  BoxWait Wait(unsigned mask, bool endOnWindowChange);
  // The screen takes the buffer's size and the cells of the visible window from the console.
  bool BuildScreen();
  void TakeScreenFromConsole();
  void ReadWindowCells(const platform::ScreenBufferInfo& info);

  platform::ConsoleDevice& device_;
  const Settings& settings_;
  const ProcessState& state_;
  ConsoleEvents& events_;
  std::atomic<bool> breakFlag_{false};

  Screen screen_;
  ScreenUpdater updater_;
  KeyReader reader_;
  KeyBuffer buffer_;

  platform::ScreenBufferInfo saved_{};
  std::uint32_t savedInputMode_ = 0;
  std::uint32_t savedOutputMode_ = 0;
  bool errorOnScreen_ = false;
  std::uint8_t standardColour_ = kBlankColour;
  bool prepared_ = false;
  bool handlerInstalled_ = false;
  bool outputOpen_ = false;
};

}  // namespace quorvel::console
