#pragma once
// The console device on a POSIX terminal: the controlling terminal (/dev/tty) in raw mode,
// a screen buffer of cells kept here and drawn with escape sequences, and the terminal's
// bytes decoded into the input records a Windows console gives.
//
// Nothing is written at start: the buffer takes the terminal's size, its cells stand for what
// the terminal already shows (unknown to us, so never blanked), and the cursor is where the
// terminal reports it (CSI 6n; the bottom row when it does not answer). Output goes relative
// to the terminal's cursor (see TerminalFrame), so a resize of the terminal (SIGWINCH, held
// back and taken when output is made or input read) sends nothing and loses nothing; the
// buffer takes the terminal's new size when the console follows it (FollowWindow, before a
// box), anchored by a fresh cursor report. A box goes on the terminal's alternate screen.
// Cursor reports are told from keys by when they come: keys typed ahead are read before the
// request goes out, and an answer is recognised whenever it arrives, also after the wait for
// it. What one screen update changes goes to the terminal in one write; an update that changes
// no cell (a console line's line end) goes with the next one, so a console line costs one write.
//
// The signals that would end or stop the process are held back while the control handler is
// set (HeldSignals) and taken with the resize: the hang-up and every request to end set the
// break flag, a cancel at the next key reading; a stop gives the terminal back as the shell
// left it, and once the process is continued where the terminal is its own (a process
// continued in the background stops again, as one that used the terminal from there would),
// the terminal is prepared again and the buffer counts as resized.

#include <termios.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/console_device.h"
#include "platform/posix/held_signals.h"
#include "platform/posix/terminal_cursor_report.h"
#include "platform/posix/terminal_frame.h"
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
  void FinishUpdate() override;
  bool BufferOutOfStep() override;
  bool FollowWindow() override;
  void BeginOverlay() override;
  void EndOverlay() override;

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
  void EndAtOnce(std::string_view text, bool onScreen) override;

 private:
  int Columns() const { return frame_.size().column; }
  int Rows() const { return frame_.size().row; }
  Rect WholeBuffer() const;
  // Takes a resize or a hang-up held back for the process; at the first call of an update.
  void BeginOutput();
  void TakeSignals();
  void Act(TakenSignals taken);
  // Stops the process until it is continued as the terminal's foreground; what came meanwhile.
  TakenSignals StopUntilForeground();
  bool InForeground() const;
  // The terminal as the shell left it: its own screen, mouse reporting off, colours reset,
  // cursor shown, its mode.
  void GiveTerminalBack();
  void PrepareAgain();
  // The terminal's size, or `fallback` when it cannot be read.
  Coord TerminalSize(Coord fallback) const;
  // Asks the terminal where its cursor stands and waits briefly for the answer; keys typed
  // before are read first, and keys that come with the answer are kept as input. The row the
  // cursor stands on now (a late answer can tell it too), or nothing.
  std::optional<Coord> AskCursor(int fd);
  // Reads and decodes what the terminal sends within `bound`, until an awaited cursor report
  // has come.
  void AwaitCursorReport(int fd, std::chrono::milliseconds bound);
  // Reads once what `fd` has within the timeout and decodes it; false when nothing came.
  bool ReadAvailable(int fd, int timeoutMilliseconds);
  // A fresh report of where the terminal's cursor stands, when the terminal gives one.
  std::optional<Coord> FreshCursorReport();
  void CursorReported(Coord position);
  // Notes a resize of the terminal: nothing is sent, the buffer is out of step.
  void Resynchronise();
  // Writes what is pending in one write.
  bool Flush();
  bool WriteTerminal(const std::string& text);
  // Reads what the terminal has sent without waiting, and decodes it.
  void TakeInput();
  void Decode(std::span<const std::uint8_t> bytes);
  void ResolveStaleEscape();
  void Hangup();
  void SignalBreak();
  void ApplyTerminalMode();
  void KeepShellMode(int fd);
  bool EnterRawMode();
  void RestoreTerminalMode();
  int TerminalFd() const { return outputFd_ >= 0 ? outputFd_ : inputFd_; }

  int outputFd_ = -1;
  int inputFd_ = -1;

  TerminalFrame frame_;
  std::string pending_;  // output of the update under way
  bool updateOpen_ = false;
  bool cellsInUpdate_ = false;
  Coord cursor_{};
  bool cursorVisible_ = true;
  int cursorSize_ = 25;
  CursorReportRequest cursorRequest_;
  std::optional<Coord> answeredCursor_;  // the last fresh answer, taken by AskCursor
  std::uint64_t resizes_ = 0;
  bool outOfStep_ = false;

  std::uint32_t inputMode_;
  std::optional<termios> savedTerminalMode_;  // as the shell left it, before any change
  bool rawMode_ = false;
  bool mouseReporting_ = false;
  // The bytes that give the terminal back, made while memory is there.
  std::string restoreAtOnce_;
  std::string leaveOverlayAtOnce_;

  std::atomic<bool>* breakFlag_ = nullptr;
  HeldSignals signals_;

  TerminalInputDecoder decoder_;
  std::deque<InputRecord> queue_;
  std::chrono::steady_clock::time_point lastInput_{};
  bool inputClosed_ = false;
};

}  // namespace quorvel::platform
