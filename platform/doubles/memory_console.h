#pragma once
// An in-memory console device for tests: a screen buffer of any size with a window inside it,
// a cursor, a scripted queue of input records, a chosen kind for standard output and standard
// error (the bytes written to standard error are kept), and a record of the calls made.
// Sleep does not sleep; it counts, and can run a hook (to let input arrive during a wait).

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/console_device.h"

namespace quorvel::platform {

class MemoryConsole : public ConsoleDevice {
 public:
  enum class Call {
    WriteCells, ReadCells, SetCursorInfo, SetCursorPosition, ScrollUp, SetWindow,
    SetScreenBufferSize, Beep, Sleep, WriteStandardError, CloseOutput, FollowWindow, BeginOverlay,
    EndOverlay,
  };

  // A buffer of rows x columns, every cell blank, the window at the top showing
  // windowRows x windowColumns (the whole width when windowColumns is 0).
  MemoryConsole(int rows, int columns, int windowRows, int windowColumns = 0);

  // --- the screen buffer as the console shows it
  const Cell& cell(int row, int column) const;
  void SetCell(int row, int column, Cell cell);
  // Characters of one row from a column, as UTF-16.
  std::u16string RowText(int row, int column = 0, int count = -1) const;
  int rows() const { return size_.row; }
  int columns() const { return size_.column; }
  Coord cursor() const { return cursor_; }
  void SetCursor(Coord cursor) { cursor_ = cursor; }
  bool cursorVisible() const { return cursorVisible_; }
  Rect window() const { return window_; }
  // Places the window (e.g. scrolled down); the largest window the console can show.
  void PlaceWindow(Rect window) { window_ = window; }
  void SetMaximumWindow(Coord size) { maximumWindow_ = size; }
  // A new buffer size as another program (or the user) might set it.
  void ResizeBuffer(int rows, int columns);
  // The buffer is the window, as on a terminal, and the window was resized: the buffer is out
  // of step until the console follows it, when it takes the size (cells kept at their rows and
  // columns, the cursor kept within) and the window covers it.
  void ResizeFollowedWindow(int rows, int columns);
  bool overlay() const { return overlay_; }

  // --- failures and kinds
  bool hadConsole = true;
  bool standardInputValid = true;
  bool outputOpens = true;
  bool inputOpens = true;
  bool bufferInfoWorks = true;
  bool nativeScroll = true;
  HandleKind standardOutput = HandleKind::Character;
  HandleKind standardError = HandleKind::Character;
  // Room is kept for what an end at once writes, which allocates nothing: beyond it, cut.
  std::string standardErrorBytes;
  // EndAtOnce was called: the handler is then removed.
  bool endedAtOnce = false;

  // --- input script
  void PushRecord(const InputRecord& record) { input_.push_back(record); }
  void PushKeyDown(std::uint16_t virtualKey, char16_t character, std::uint32_t controlState = 0,
                   std::uint16_t repeat = 1);
  void PushKeyUp(std::uint16_t virtualKey, char16_t character, std::uint32_t controlState = 0);
  // A press and a release.
  void PushKey(std::uint16_t virtualKey, char16_t character, std::uint32_t controlState = 0);
  // A printable ASCII character typed (Shift for capitals), with its virtual key.
  void PushCharacter(char16_t character);
  void PushAltC();
  // Sets the break flag as the control handler does on Ctrl+Break (when one is installed).
  void PressCtrlBreak();
  void PushMouse(int row, int column, std::uint32_t buttons, std::uint32_t flags);
  // A press and a release of a button (mouse::kLeftButton or kRightButton).
  void PushClick(int row, int column, std::uint32_t button = mouse::kLeftButton);
  std::size_t pendingInput() const { return input_.size(); }

  // --- calls made
  std::vector<Call> calls;
  std::vector<Rect> writes;
  std::vector<Coord> cursorMoves;
  std::vector<bool> cursorInfo;  // visible flags, one per SetCursorInfo
  std::vector<int> scrolls;
  std::vector<std::pair<int, int>> beeps;
  int sleeps = 0;
  std::function<void(int sleepCount)> onSleep;
  std::uint32_t inputMode = 0x01F7;
  std::uint32_t outputMode = 0x0003;
  bool handlerInstalled() const { return breakFlag_ != nullptr; }
  int calledCount(Call call) const;
  void ClearCalls();

  // ConsoleDevice
  bool AllocateConsole() override { return !hadConsole; }
  bool StandardInputValid() override { return standardInputValid; }
  void SetControlHandler(std::atomic<bool>* breakFlag) override { breakFlag_ = breakFlag; }
  bool OpenOutput() override { return outputOpens; }
  bool OpenInput() override { return inputOpens; }
  void CloseOutput() override { calls.push_back(Call::CloseOutput); }
  bool GetScreenBufferInfo(ScreenBufferInfo& info) override;
  bool SetWindow(const Rect& window) override;
  bool SetScreenBufferSize(Coord size) override;
  bool ReadCells(const Rect& region, std::vector<Cell>& cells) override;
  bool WriteCells(const Rect& region, std::span<const Cell> cells) override;
  bool SetCursorInfo(bool visible, int size) override;
  bool SetCursorPosition(Coord position) override;
  bool ScrollUp(int rows, std::uint16_t attributes) override;
  bool BufferOutOfStep() override { return followedSize_.has_value(); }
  bool FollowWindow() override;
  void BeginOverlay() override;
  void EndOverlay() override;
  bool GetInputMode(std::uint32_t& mode) override;
  bool GetOutputMode(std::uint32_t& mode) override;
  bool SetInputMode(std::uint32_t mode) override;
  bool CountInputRecords(std::uint32_t& count) override;
  bool ReadInputRecords(std::span<InputRecord> out, std::uint32_t& read) override;
  HandleKind StandardOutputKind() override { return standardOutput; }
  HandleKind StandardErrorKind() override { return standardError; }
  bool WriteStandardError(std::span<const std::uint8_t> bytes) override;
  void Beep(int frequency, int milliseconds) override;
  void Sleep(int milliseconds) override;
  // On screen: the bytes as cells from the cursor (CR and LF move it); otherwise standard error.
  void EndAtOnce(std::string_view text, bool onScreen) override;

 private:
  std::size_t Index(int row, int column) const;
  bool Inside(int row, int column) const {
    return row >= 0 && row < size_.row && column >= 0 && column < size_.column;
  }

  Coord size_;
  int firstRow_ = 0;  // rows kept as a ring, so a native scroll moves no cells
  std::vector<Cell> cells_;
  Rect window_;
  Coord maximumWindow_;
  Coord cursor_;
  bool cursorVisible_ = true;
  std::optional<Coord> followedSize_;
  bool overlay_ = false;
  std::deque<InputRecord> input_;
  std::atomic<bool>* breakFlag_ = nullptr;
};

}  // namespace quorvel::platform
