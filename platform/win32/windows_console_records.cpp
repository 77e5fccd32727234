/*
 * Converts between the Windows console API's structures and the program's own console types, one
 * field at a time. Coordinates, rectangles and cells convert both ways. Input records and
 * screen-buffer information convert only from Windows, and both reuse the COORD and SMALL_RECT
 * overloads for their nested positions and window.
 */
#include "platform/win32/windows_console_records.h"

namespace quorvel::platform {

Coord FromWindows(COORD coord) { return Coord{coord.X, coord.Y}; }

COORD ToWindows(Coord coord) {
  // The Windows structures are filled member by member, and every member is assigned, so nothing
  // is left uninitialized.
  COORD result;
  result.X = coord.column;
  result.Y = coord.row;
  return result;
}

Rect FromWindows(const SMALL_RECT& rect) { return Rect{rect.Left, rect.Top, rect.Right, rect.Bottom}; }

SMALL_RECT ToWindows(const Rect& rect) {
  SMALL_RECT result;
  result.Left = rect.left;
  result.Top = rect.top;
  result.Right = rect.right;
  result.Bottom = rect.bottom;
  return result;
}

Cell FromWindows(const CHAR_INFO& cell) {
  return Cell{static_cast<char16_t>(cell.Char.UnicodeChar), cell.Attributes};
}

CHAR_INFO ToWindows(const Cell& cell) {
  CHAR_INFO result;
  // Only the wide UnicodeChar member of the Char union is set, so the cell carries a UTF-16 code
  // unit.
  result.Char.UnicodeChar = static_cast<WCHAR>(cell.character);
  result.Attributes = cell.attributes;
  return result;
}

InputRecord FromWindows(const INPUT_RECORD& record) {
  InputRecord result;
  switch (record.EventType) {
    case KEY_EVENT: {
      const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
      result.type = InputRecord::Type::Key;
      // bKeyDown is a BOOL, so any nonzero value counts as a key press, not only TRUE.
      result.key.keyDown = key.bKeyDown != FALSE;
      result.key.repeatCount = key.wRepeatCount;
      result.key.virtualKeyCode = key.wVirtualKeyCode;
      result.key.virtualScanCode = key.wVirtualScanCode;
      result.key.character = static_cast<char16_t>(key.uChar.UnicodeChar);
      result.key.controlKeyState = key.dwControlKeyState;
      break;
    }
    case MOUSE_EVENT: {
      const MOUSE_EVENT_RECORD& mouse = record.Event.MouseEvent;
      result.type = InputRecord::Type::Mouse;
      // The position is in screen-buffer character cells and goes through the COORD overload, X
      // becoming the column and Y the row.
      result.mouse.position = FromWindows(mouse.dwMousePosition);
      result.mouse.buttonState = mouse.dwButtonState;
      result.mouse.controlKeyState = mouse.dwControlKeyState;
      result.mouse.eventFlags = mouse.dwEventFlags;
      break;
    }
    // For buffer-size and menu events only the kind is recorded; none of the event's own fields
    // are copied.
    case WINDOW_BUFFER_SIZE_EVENT:
      result.type = InputRecord::Type::WindowBufferSize;
      break;
    case MENU_EVENT:
      result.type = InputRecord::Type::Menu;
      break;
    default:  // FOCUS_EVENT, and any kind the console may add: nothing the program uses
      result.type = InputRecord::Type::Focus;
      break;
  }
  return result;
}

ScreenBufferInfo FromWindows(const CONSOLE_SCREEN_BUFFER_INFO& info) {
  ScreenBufferInfo result;
  result.size = FromWindows(info.dwSize);
  result.cursor = FromWindows(info.dwCursorPosition);
  result.attributes = info.wAttributes;
  result.window = FromWindows(info.srWindow);
  result.maximumWindowSize = FromWindows(info.dwMaximumWindowSize);
  return result;
}

}  // namespace quorvel::platform
