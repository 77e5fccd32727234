#pragma once
// The console as the program sees it, modelled on the Windows console: a screen buffer of
// character cells with a window into it, a cursor, input records, console modes, a control
// handler. Three devices: the Windows console, a POSIX terminal, and an in-memory device for
// tests.

#include <atomic>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace quorvel::platform {

struct Coord {
  std::int16_t column = 0;  // X
  std::int16_t row = 0;     // Y
  bool operator==(const Coord&) const = default;
};

// Inclusive rectangle, as the Windows console gives it.
struct Rect {
  std::int16_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const Rect&) const = default;
};

struct ScreenBufferInfo {
  Coord size;              // columns and rows of the whole buffer
  Coord cursor;            // cursor position in the buffer
  std::uint16_t attributes = 0x07;
  Rect window;             // the visible window, in buffer coordinates
  Coord maximumWindowSize;
};

struct Cell {
  char16_t character = u' ';
  std::uint16_t attributes = 0x07;
  bool operator==(const Cell&) const = default;
};

// Control-key state bits (as the Windows console reports them).
namespace control_key {
inline constexpr std::uint32_t kRightAlt = 0x0001;
inline constexpr std::uint32_t kLeftAlt = 0x0002;
inline constexpr std::uint32_t kRightCtrl = 0x0004;
inline constexpr std::uint32_t kLeftCtrl = 0x0008;
inline constexpr std::uint32_t kShift = 0x0010;
inline constexpr std::uint32_t kNumLock = 0x0020;
inline constexpr std::uint32_t kScrollLock = 0x0040;
inline constexpr std::uint32_t kCapsLock = 0x0080;
inline constexpr std::uint32_t kEnhancedKey = 0x0100;
}  // namespace control_key

// Mouse button and event bits.
namespace mouse {
inline constexpr std::uint32_t kLeftButton = 0x0001;
inline constexpr std::uint32_t kRightButton = 0x0002;
inline constexpr std::uint32_t kMiddleButton = 0x0004;
inline constexpr std::uint32_t kMoved = 0x0001;
inline constexpr std::uint32_t kDoubleClick = 0x0002;
inline constexpr std::uint32_t kWheeled = 0x0004;
inline constexpr std::uint32_t kHorizontalWheeled = 0x0008;
}  // namespace mouse

struct KeyEvent {
  bool keyDown = true;
  std::uint16_t repeatCount = 1;
  std::uint16_t virtualKeyCode = 0;
  std::uint16_t virtualScanCode = 0;
  char16_t character = 0;
  std::uint32_t controlKeyState = 0;
};

struct MouseEvent {
  Coord position;
  std::uint32_t buttonState = 0;  // low bits: buttons; high word: signed wheel delta
  std::uint32_t controlKeyState = 0;
  std::uint32_t eventFlags = 0;
};

struct InputRecord {
  enum class Type { Key, Mouse, WindowBufferSize, Menu, Focus };
  Type type = Type::Key;
  KeyEvent key;
  MouseEvent mouse;
};

// The kind of a standard handle (GetFileType).
enum class HandleKind { Character, Disk, Pipe, Unknown, Invalid };

class ConsoleDevice {
 public:
  virtual ~ConsoleDevice() = default;

  // AllocConsole: false when the process already had a console (the failure is ignored).
  virtual bool AllocateConsole() = 0;
  // GetStdHandle(STD_INPUT_HANDLE) is a valid handle.
  virtual bool StandardInputValid() = 0;
  // SetConsoleCtrlHandler: the device sets the flag on Ctrl+Break and on the closing of the
  // console (from whatever thread the system uses); nullptr removes the handler.
  virtual void SetControlHandler(std::atomic<bool>* breakFlag) = 0;
  // CreateFileW "CONOUT$" and "CONIN$".
  virtual bool OpenOutput() = 0;
  virtual bool OpenInput() = 0;
  virtual void CloseOutput() = 0;

  virtual bool GetScreenBufferInfo(ScreenBufferInfo& info) = 0;
  // SetConsoleWindowInfo with absolute coordinates.
  virtual bool SetWindow(const Rect& window) = 0;
  virtual bool SetScreenBufferSize(Coord size) = 0;
  // ReadConsoleOutputW / WriteConsoleOutputW of a rectangle; cells row by row, region.right -
  // region.left + 1 per row.
  virtual bool ReadCells(const Rect& region, std::vector<Cell>& cells) = 0;
  virtual bool WriteCells(const Rect& region, std::span<const Cell> cells) = 0;
  virtual bool SetCursorInfo(bool visible, int size) = 0;
  virtual bool SetCursorPosition(Coord position) = 0;
  // Scrolls the whole buffer up by `rows` rows natively where the device can (blank rows in
  // the attribute appear at the bottom); false when it cannot, and the caller writes cells.
  virtual bool ScrollUp(int rows, std::uint16_t attributes) = 0;
  // The end of one screen update: what the calls since the last one changed is shown now. A
  // device that shows each call at once has nothing to do.
  virtual void FinishUpdate() {}

  // A device whose screen buffer is its window, a terminal, is resized from outside. True when
  // its buffer has another size than the window now, or stands elsewhere in it; other devices
  // keep their buffer: false.
  virtual bool BufferOutOfStep() { return false; }
  // Brings such a buffer into step: it takes the window's size, its cells move with what the
  // window shows and the cursor goes where the window has it. True when anything changed; the
  // caller then takes the screen again.
  virtual bool FollowWindow() { return false; }
  // A modal box goes up over the screen, and comes down again before the cells it covered are
  // put back. A terminal shows it on its alternate screen, so that its own screen and
  // scroll-back stay as they were through any resize; other devices show it like any cells.
  virtual void BeginOverlay() {}
  virtual void EndOverlay() {}

  virtual bool GetInputMode(std::uint32_t& mode) = 0;
  virtual bool GetOutputMode(std::uint32_t& mode) = 0;
  virtual bool SetInputMode(std::uint32_t mode) = 0;
  virtual bool CountInputRecords(std::uint32_t& count) = 0;
  virtual bool ReadInputRecords(std::span<InputRecord> out, std::uint32_t& read) = 0;

  virtual HandleKind StandardOutputKind() = 0;
  virtual HandleKind StandardErrorKind() = 0;
  // WriteFile to the standard error handle, bytes unchanged.
  virtual bool WriteStandardError(std::span<const std::uint8_t> bytes) = 0;

  virtual void Beep(int frequency, int milliseconds) = 0;
  virtual void Sleep(int milliseconds) = 0;

  // For an end of the process in which nothing else may run and memory may be gone: writes
  // `text` to the console where its cursor stands (`onScreen`) or unchanged to the standard
  // error handle, then gives the console back as the process found it, allocating nothing.
  virtual void EndAtOnce(std::string_view text, bool onScreen) = 0;
};

}  // namespace quorvel::platform
