/*
 * Copies the shell's termios and changes only the copy; the caller's value and the terminal stay
 * as they were.
 */
#include "platform/posix/terminal_mode.h"

namespace quorvel::platform {

termios RawModeOf(const termios& shellMode) {
  termios mode = shellMode;
  mode.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  mode.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  mode.c_cflag |= CS8;
  // A read waits until at least one byte has arrived and then returns, with no timer between
  // bytes.
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  return mode;
}

}  // namespace quorvel::platform
