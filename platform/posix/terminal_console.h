#pragma once
// The console device on a POSIX terminal: the controlling terminal (/dev/tty) in raw mode,
// a screen buffer of cells kept here and drawn with escape sequences, and the terminal's
// bytes decoded into the input records a Windows console gives.

#include <termios.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/console_device.h"
#include "platform/posix/terminal_input_decoder.h"

namespace quorvel::platform {

class TerminalConsole final : public ConsoleDevice {
 public:
  TerminalConsole();
  ~TerminalConsole() override;
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  bool AllocateConsole() override;
  bool StandardInputValid() override;
  void SetControlHandler(std::atomic<bool>* breakFlag) override;
  bool OpenOutput() override;
  bool OpenInput() override;
  void CloseOutput() override;

  bool GetScreenBufferInfo(ScreenBufferInfo& info) override;
  bool SetWindow(const Rect& window) override;
  bool SetScreenBufferSize(Coord size) override;
  bool ReadCells(const Rect& region, std::vector<Cell>& cells) override;
  bool WriteCells(const Rect& region, std::span<const Cell> cells) override;
  bool SetCursorInfo(bool visible, int size) override;
  bool SetCursorPosition(Coord position) override;
  bool ScrollUp(int rows, std::uint16_t attributes) override;

  bool GetInputMode(std::uint32_t& mode) override;
  bool GetOutputMode(std::uint32_t& mode) override;
  bool SetInputMode(std::uint32_t mode) override;
  bool CountInputRecords(std::uint32_t& count) override;
  bool ReadInputRecords(std::span<InputRecord> out, std::uint32_t& read) override;

  HandleKind StandardOutputKind() override;
  HandleKind StandardErrorKind() override;
  bool WriteStandardError(std::span<const std::uint8_t> bytes) override;

  void Beep(int frequency, int milliseconds) override;
  void Sleep(int milliseconds) override;

 private:
  int Columns() const { return bufferSize_.column; }
  int Rows() const { return bufferSize_.row; }
  Cell& CellAt(int column, int row);
  bool WindowCoversBuffer() const;
  // Draws the buffer cells of `region` that lie in the window, then puts the terminal's
  // cursor back where the device's cursor stands.
  bool Draw(const Rect& region);
  std::string CursorSequence() const;
  bool WriteTerminal(const std::string& text);
  // Reads what the terminal has sent without waiting, and decodes it.
  void TakeInput();
  void ResolveStaleEscape();
  void Hangup();
  void SignalBreak();
  void ApplyTerminalMode();
  void RestoreTerminalMode();

  int outputFd_ = -1;
  int inputFd_ = -1;

  Coord bufferSize_{80, 25};
  Rect window_{0, 0, 79, 24};
  Coord terminalSize_{80, 25};
  std::vector<Cell> cells_;
  Coord cursor_{};
  bool cursorVisible_ = true;
  int cursorSize_ = 25;
  int attributesInForce_ = -1;  // the terminal's current SGR, -1 when unknown

  std::uint32_t inputMode_;
  std::optional<termios> savedTerminalMode_;
  bool rawMode_ = false;
  bool mouseReporting_ = false;

  std::atomic<bool>* breakFlag_ = nullptr;
  bool hangupBlocked_ = false;
  bool hangupWasBlocked_ = false;

  TerminalInputDecoder decoder_;
  std::deque<InputRecord> queue_;
  std::chrono::steady_clock::time_point lastInput_{};
  bool inputClosed_ = false;
};

}  // namespace quorvel::platform
