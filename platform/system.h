#pragma once
// What the process needs of the operating system beyond files and the console.

#include <string>

namespace quorvel::platform {

struct LocalTime {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};

class System {
 public:
  virtual ~System() = default;
  virtual LocalTime Now() = 0;
  virtual void Sleep(int milliseconds) = 0;
  // The running program file's path, as the fault report names it.
  virtual std::string ProgramPath() = 0;
  // Ends the process at once with the status: no destructors, no exit procedures.
  [[noreturn]] virtual void EndProcess(int status) = 0;
};

}  // namespace quorvel::platform
