#pragma once
// The terminal mode the console works in, made from the mode the shell left: raw input (no
// line editing, no echo; the terminal's signal keys Ctrl+C, Ctrl+\ and Ctrl+Z, flow control
// and literal-next plain keys; carriage returns kept; bytes of 8 bits) and output written
// unchanged. Pure: changes nothing on the terminal.

#include <termios.h>

namespace quorvel::platform {

termios RawModeOf(const termios& shellMode);

}  // namespace quorvel::platform
