#pragma once
// What the repair run needs of the console: console lines and the final key wait.

#include "values/value.h"

namespace quorvel::run {

class RunConsole {
 public:
  virtual ~RunConsole() = default;
  // A line end, then the value as text.
  virtual void PrintConsoleLine(const Value& value) = 0;
  // Waits without limit for a key of the kinds in the event mask; the key is not used.
  virtual void WaitForKey(unsigned eventMask) = 0;
};

}  // namespace quorvel::run
