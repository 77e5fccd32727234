#pragma once
// What the console calls when a key reading or the preparing of the console needs the error
// handling: the cancel by key and the unrecoverable end. Start-up wires it to the error
// system.

#include <string_view>

namespace quorvel::console {

class ConsoleEvents {
 public:
  virtual ~ConsoleEvents() = default;
  // A key reading found Ctrl+Break or Alt+C while the cancel-keys setting is on.
  virtual void Cancel() = 0;
  // No console to be had (10001 "Can't allocate console", "... (output)", "... (input)").
  [[noreturn]] virtual void Unrecoverable(int code, std::string_view text) = 0;
};

}  // namespace quorvel::console
