/*
 * WindowsConsole holds two console handles, opened on demand from CONOUT$ and CONIN$, which reach
 * the console even when the standard handles are redirected. Screen methods use the output handle
 * and input methods use the input handle, and each returns false while its handle is closed. A
 * Ctrl+Break or close event sets the caller's flag through a process-wide pointer. The destructor
 * closes both handles and removes the handler.
 */
#include "platform/win32/windows_console.h"

#include <windows.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/native_console.h"
#include "platform/win32/windows_console_records.h"

namespace quorvel::platform {
namespace {

// Writes in chunks of at most 1 MiB until every byte is out. A failed call, or one that writes
// nothing, returns false, possibly after part of the bytes was written.
bool WriteAllTo(HANDLE handle, const void* bytes, std::size_t size) {
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return false;
  const char* data = static_cast<const char*>(bytes);
  std::size_t done = 0;
  while (done < size) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 20));
    DWORD written = 0;
    if (WriteFile(handle, data + done, chunk, &written, nullptr) == FALSE || written == 0) return false;
    done += written;
  }
  return true;
}

// The control handler is a plain function that Windows calls on a thread of its own, with no
// context argument: the flag it sets can only be reached through this one pointer, set and
// cleared with the handler.
std::atomic<std::atomic<bool>*> controlHandlerFlag{nullptr};

BOOL WINAPI ControlHandler(DWORD event) {
  // Only Ctrl+Break and the close event are taken. FALSE hands every other event, Ctrl+C among
  // them, to the next handler.
  if (event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  std::atomic<bool>* flag = controlHandlerFlag.load();
  if (flag != nullptr) flag->store(true);
  // TRUE even when no flag is set, so the event still counts as handled.
  return TRUE;
}

HANDLE OpenConsoleDevice(const wchar_t* name) {
  HANDLE handle = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  // Failure becomes null, so that null alone marks a closed handle in output_ and input_.
  return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

HandleKind KindOf(DWORD standardHandle) {
  HANDLE handle = GetStdHandle(standardHandle);
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return HandleKind::Invalid;
  switch (GetFileType(handle)) {
    case FILE_TYPE_CHAR: return HandleKind::Character;
    case FILE_TYPE_DISK: return HandleKind::Disk;
    case FILE_TYPE_PIPE: return HandleKind::Pipe;
    // FILE_TYPE_UNKNOWN is also what a failed call returns; GetLastError tells a truly unknown
    // type from an error.
    default: return GetLastError() == NO_ERROR ? HandleKind::Unknown : HandleKind::Invalid;
  }
}

// The most cells one write hands the console when a single call for the whole region is
// refused (older consoles take no more than about 64 KiB per call).
constexpr int kCellsPerBand = 8000;

}  // namespace

WindowsConsole::~WindowsConsole() {
  // SetControlHandler(nullptr) clears the shared pointer only when this console installed the
  // handler.
  CloseOutput();
  if (input_ != nullptr) CloseHandle(input_);
  SetControlHandler(nullptr);
}

bool WindowsConsole::AllocateConsole() { return AllocConsole() != FALSE; }

bool WindowsConsole::StandardInputValid() { return GetStdHandle(STD_INPUT_HANDLE) != INVALID_HANDLE_VALUE; }

void WindowsConsole::SetControlHandler(std::atomic<bool>* breakFlag) {
  if (breakFlag != nullptr) {
    // The pointer is replaced on every call, even when the handler is already installed, so the
    // latest flag takes over.
    controlHandlerFlag.store(breakFlag);
    // If installation fails, handlerInstalled_ stays false and the next call tries again.
    if (!handlerInstalled_) handlerInstalled_ = SetConsoleCtrlHandler(ControlHandler, TRUE) != FALSE;
  } else if (handlerInstalled_) {
    SetConsoleCtrlHandler(ControlHandler, FALSE);
    handlerInstalled_ = false;
    controlHandlerFlag.store(nullptr);
  }
}

bool WindowsConsole::OpenOutput() {
  // Calling again keeps the handle that is already open.
  if (output_ == nullptr) output_ = OpenConsoleDevice(L"CONOUT$");
  return output_ != nullptr;
}

bool WindowsConsole::OpenInput() {
  if (input_ == nullptr) input_ = OpenConsoleDevice(L"CONIN$");
  return input_ != nullptr;
}

void WindowsConsole::CloseOutput() {
  if (output_ == nullptr) return;
  CloseHandle(output_);
  output_ = nullptr;
}

bool WindowsConsole::GetScreenBufferInfo(ScreenBufferInfo& info) {
  CONSOLE_SCREEN_BUFFER_INFO native{};
  if (output_ == nullptr || GetConsoleScreenBufferInfo(output_, &native) == FALSE) return false;
  info = FromWindows(native);
  return true;
}

bool WindowsConsole::SetWindow(const Rect& window) {
  const SMALL_RECT native = ToWindows(window);
  // TRUE makes the rectangle absolute buffer coordinates rather than a change to the current
  // window.
  return output_ != nullptr && SetConsoleWindowInfo(output_, TRUE, &native) != FALSE;
}

bool WindowsConsole::SetScreenBufferSize(Coord size) {
  return output_ != nullptr && SetConsoleScreenBufferSize(output_, ToWindows(size)) != FALSE;
}

bool WindowsConsole::ReadCells(const Rect& region, std::vector<Cell>& cells) {
  // Rect edges are inclusive: left equal to right is one column, while an inverted rectangle is
  // refused.
  if (output_ == nullptr || region.left > region.right || region.top > region.bottom) return false;
  const int width = region.right - region.left + 1;
  const int height = region.bottom - region.top + 1;
  // Cells the console leaves out (outside its buffer) read as blanks.
  std::vector<CHAR_INFO> native(static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                                ToWindows(Cell{}));
  SMALL_RECT area = ToWindows(region);
  const COORD size = ToWindows(Coord{static_cast<std::int16_t>(width), static_cast<std::int16_t>(height)});
  // ReadConsoleOutputW may clip area to the buffer; cells outside it keep the blank fill.
  if (ReadConsoleOutputW(output_, native.data(), size, COORD{0, 0}, &area) == FALSE) return false;
  // cells comes back with width*height entries, row by row from the region's top-left.
  cells.resize(native.size());
  std::transform(native.begin(), native.end(), cells.begin(), [](const CHAR_INFO& c) { return FromWindows(c); });
  return true;
}

bool WindowsConsole::WriteCells(const Rect& region, std::span<const Cell> cells) {
  if (output_ == nullptr || region.left > region.right || region.top > region.bottom) return false;
  const int width = region.right - region.left + 1;
  const int height = region.bottom - region.top + 1;
  // With too few cells nothing is written; cells beyond width*height are ignored.
  if (cells.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) return false;
  std::vector<CHAR_INFO> native(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  std::transform(cells.begin(), cells.begin() + static_cast<std::ptrdiff_t>(native.size()), native.begin(),
                 [](const Cell& c) { return ToWindows(c); });
  const COORD size = ToWindows(Coord{static_cast<std::int16_t>(width), static_cast<std::int16_t>(height)});
  SMALL_RECT area = ToWindows(region);
  if (WriteConsoleOutputW(output_, native.data(), size, COORD{0, 0}, &area) != FALSE) return true;
  // Only a refusal for lack of memory is retried in bands; any other failure returns false.
  if (GetLastError() != ERROR_NOT_ENOUGH_MEMORY) return false;
  // The console refused so many cells at once: the same rectangle in bands of rows.
  const int bandRows = std::max(1, kCellsPerBand / width);
  bool written = true;
  for (int top = 0; top < height; top += bandRows) {
    SMALL_RECT band = ToWindows(Rect{region.left, static_cast<std::int16_t>(region.top + top), region.right,
                                     static_cast<std::int16_t>(region.top + std::min(height, top + bandRows) - 1)});
    // The source buffer stays whole, and from points at the band's first row within it, so no band
    // is copied.
    const COORD from{0, static_cast<SHORT>(top)};
    // The write comes first in the && so it runs for every band even after one has failed; the
    // result is false if any band failed.
    written = WriteConsoleOutputW(output_, native.data(), size, from, &band) != FALSE && written;
  }
  return written;
}

bool WindowsConsole::SetCursorInfo(bool visible, int size) {
  CONSOLE_CURSOR_INFO info;
  info.dwSize = static_cast<DWORD>(size);
  info.bVisible = visible ? TRUE : FALSE;
  return output_ != nullptr && SetConsoleCursorInfo(output_, &info) != FALSE;
}

bool WindowsConsole::SetCursorPosition(Coord position) {
  return output_ != nullptr && SetConsoleCursorPosition(output_, ToWindows(position)) != FALSE;
}

bool WindowsConsole::ScrollUp(int rows, std::uint16_t attributes) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  // The buffer size is read because the scroll covers the whole buffer, not just the window.
  if (output_ == nullptr || rows <= 0 || GetConsoleScreenBufferInfo(output_, &info) == FALSE) return false;
  const SHORT width = info.dwSize.X;
  const SHORT height = info.dwSize.Y;
  const SMALL_RECT whole{0, 0, static_cast<SHORT>(width - 1), static_cast<SHORT>(height - 1)};
  // The rows below the top `rows` move to the top; the rows they leave take the fill. When
  // every row goes, the whole buffer moves out of the clip and all of it takes the fill.
  SMALL_RECT moved = whole;
  // Example: with height 25 and rows 3, rows 3–24 move to 0–21 and rows 22–24 take the fill. With
  // rows 25 or more, destination row 25 lies outside the clip.
  COORD destination{0, height};
  if (rows < height) {
    moved.Top = static_cast<SHORT>(rows);
    destination.Y = 0;
  }
  const CHAR_INFO fill = ToWindows(Cell{u' ', attributes});
  return ScrollConsoleScreenBufferW(output_, &moved, &whole, destination, &fill) != FALSE;
}

bool WindowsConsole::GetInputMode(std::uint32_t& mode) {
  DWORD native = 0;
  if (input_ == nullptr || GetConsoleMode(input_, &native) == FALSE) return false;
  mode = native;
  return true;
}

bool WindowsConsole::GetOutputMode(std::uint32_t& mode) {
  DWORD native = 0;
  if (output_ == nullptr || GetConsoleMode(output_, &native) == FALSE) return false;
  mode = native;
  return true;
}

bool WindowsConsole::SetInputMode(std::uint32_t mode) {
  return input_ != nullptr && SetConsoleMode(input_, mode) != FALSE;
}

bool WindowsConsole::CountInputRecords(std::uint32_t& count) {
  if (input_ == nullptr) return false;
  // Wine's terminal console hands keys to a program that polls only while a wait is pending
  // on the input handle; a wait that returns at once changes nothing on Windows.
  WaitForSingleObject(input_, 0);
  DWORD native = 0;
  if (GetNumberOfConsoleInputEvents(input_, &native) == FALSE) return false;
  count = native;
  return true;
}

bool WindowsConsole::ReadInputRecords(std::span<InputRecord> out, std::uint32_t& read) {
  read = 0;
  if (input_ == nullptr) return false;
  if (out.empty()) return true;
  // At most 0xFFFF records are read per call, so a larger span is only partly filled.
  std::vector<INPUT_RECORD> native(std::min<std::size_t>(out.size(), 0xFFFF));
  DWORD got = 0;
  if (ReadConsoleInputW(input_, native.data(), static_cast<DWORD>(native.size()), &got) == FALSE) return false;
  // got is capped at the buffer size, so the transform never reads past it.
  got = std::min<DWORD>(got, static_cast<DWORD>(native.size()));
  std::transform(native.begin(), native.begin() + got, out.begin(),
                 [](const INPUT_RECORD& r) { return FromWindows(r); });
  // read tells how much of out is valid; the rest of out is left as it was.
  read = got;
  return true;
}

HandleKind WindowsConsole::StandardOutputKind() { return KindOf(STD_OUTPUT_HANDLE); }

HandleKind WindowsConsole::StandardErrorKind() { return KindOf(STD_ERROR_HANDLE); }

bool WindowsConsole::WriteStandardError(std::span<const std::uint8_t> bytes) {
  // Goes to whatever standard error is at the time: the console, a file or a pipe.
  return WriteAllTo(GetStdHandle(STD_ERROR_HANDLE), bytes.data(), bytes.size());
}

void WindowsConsole::EndAtOnce(std::string_view text, bool onScreen) {
  // Written at the console's cursor, where ours stands (processed output takes the line ends).
  WriteAllTo(onScreen && output_ != nullptr ? output_ : GetStdHandle(STD_ERROR_HANDLE), text.data(), text.size());
  // After the text, the output handle is closed and the handler removed; the input handle stays
  // open until the destructor.
  CloseOutput();
  SetControlHandler(nullptr);
}

void WindowsConsole::Beep(int frequency, int milliseconds) {
  ::Beep(static_cast<DWORD>(frequency), static_cast<DWORD>(milliseconds));
}

// A negative pause becomes Sleep(0) rather than wrapping to a huge unsigned wait.
void WindowsConsole::Sleep(int milliseconds) { ::Sleep(static_cast<DWORD>(std::max(milliseconds, 0))); }

// The native ConsoleDevice here is a WindowsConsole with no handles open and no handler installed.
std::unique_ptr<ConsoleDevice> MakeNativeConsole() { return std::make_unique<WindowsConsole>(); }

}  // namespace quorvel::platform
