#pragma once
// The key a Windows console would report for one byte a terminal sends, and for the named
// keys of escape sequences.

#include <cstdint>

#include "platform/console_device.h"

namespace quorvel::platform {

// A key-down event for a byte from 0x00 to 0x7F as a US keyboard gives it: letters and
// digits with their own virtual-key codes (Shift for capitals), control bytes as Ctrl with
// the letter or sign they belong to, CR, TAB, ESC and DEL/BS as Enter, Tab, Esc, Backspace.
KeyEvent KeyForByte(std::uint8_t byte);

// A key-down event for a character above 0x7F (no virtual-key code).
KeyEvent KeyForCharacter(char16_t character);

// A key-down event for a named key (arrows, Home, F5 ...): no character, except Tab; the
// dedicated editing keys carry the enhanced-key flag as on Windows.
KeyEvent NamedKey(std::uint16_t virtualKeyCode, std::uint32_t controlKeyState);

// The control-key state of an xterm modifier parameter (2 Shift, 3 Alt, 5 Ctrl, ...; 1 or
// anything unusable is none).
std::uint32_t ModifierState(int parameter);

}  // namespace quorvel::platform
