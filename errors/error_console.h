#pragma once
// What the error handling needs of the console: the message box, the error output and the
// release of the console on an unrecoverable end. The console implements it.

#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

class ErrorConsole {
 public:
  virtual ~ErrorConsole() = default;
  // Shows the modal box; returns the chosen button's number from 1, or 0 for Esc.
  // ";" in the message starts a new line of the box.
  virtual int ShowMessageBox(std::string_view message, const std::vector<std::string>& buttons) = 0;
  // Writes the text unchanged, adding no line end.
  virtual void WriteErrorOutput(std::string_view text) = 0;
  virtual void ReleaseConsole() = 0;
  // For an end in which memory may be gone: writes the text as error output and releases the
  // console, at once and allocating nothing.
  virtual void EndAtOnce(std::string_view errorOutput) = 0;
};

}  // namespace quorvel
