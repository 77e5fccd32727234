#pragma once
// Field-by-field conversions between the Windows console's structures and the device's.

#include <windows.h>

#include "platform/console_device.h"

namespace quorvel::platform {

Coord FromWindows(COORD coord);
COORD ToWindows(Coord coord);
Rect FromWindows(const SMALL_RECT& rect);
SMALL_RECT ToWindows(const Rect& rect);
Cell FromWindows(const CHAR_INFO& cell);
CHAR_INFO ToWindows(const Cell& cell);
InputRecord FromWindows(const INPUT_RECORD& record);
ScreenBufferInfo FromWindows(const CONSOLE_SCREEN_BUFFER_INFO& info);

}  // namespace quorvel::platform
