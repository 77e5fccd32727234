#pragma once
// The escape sequences that show console cells on a terminal. Pure: builds text, writes
// nothing.

#include <cstdint>
#include <span>
#include <string>

#include "platform/console_device.h"

namespace quorvel::platform {

// SGR for a console attribute: reset, then the foreground nibble as 30-37 (90-97 with the
// intensity bit) and the background nibble as 40-47 (100-107). The console's colour bits
// are blue 1, green 2, red 4, intensity 8; ANSI numbers red 1, green 2, blue 4.
std::string EncodeAttributes(std::uint16_t attributes);

// The ANSI colour number (0-7) of a console colour nibble's blue, green and red bits.
int AnsiColour(unsigned nibble);

// CSI row;column H, one-based, for a zero-based screen position.
std::string EncodeCursorPosition(Coord screenPosition);

// CSI ?25h / CSI ?25l.
std::string EncodeCursorVisibility(bool visible);

// UTF-8 of the character as the terminal should show it: control codes as their code
// page 437 pictures (the terminal never sees a control byte from a cell), C1 controls and
// lone surrogates as U+FFFD.
std::string EncodeCellCharacter(char16_t character);

// One run of cells on one screen row: the cursor moved to `start`, then each cell, with an
// SGR wherever the attribute changes. `attributesInForce` is the terminal's current SGR
// (or -1 when unknown) and is updated.
void EncodeRun(Coord start, std::span<const Cell> cells, int& attributesInForce, std::string& out);
// The cells alone, from wherever the terminal's cursor stands.
void EncodeCells(std::span<const Cell> cells, int& attributesInForce, std::string& out);

// Moving the cursor up or right by `count` (CSI n A, CSI n C), within the terminal's screen.
std::string EncodeCursorUp(int count);
std::string EncodeCursorRight(int count);

// The terminal's alternate screen on (its own screen and cursor kept aside) or off (both put
// back): CSI ?1049h / CSI ?1049l.
std::string EncodeAlternateScreen(bool on);

// Erasing the whole screen in the colours in force (CSI 2J); the cursor does not move.
std::string EncodeEraseScreen();

// Putting the terminal back for the shell: mouse reporting off, colours reset, cursor shown.
std::string EncodeRestore();

// Mouse reporting (buttons, SGR coordinates) on or off.
std::string EncodeMouseReporting(bool on);

// Asking the terminal where its cursor stands (CSI 6n); it answers CSI row;column R.
std::string EncodeCursorReportRequest();

}  // namespace quorvel::platform
