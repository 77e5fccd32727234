#pragma once
// Clock, pause, program path and the immediate end of the process on Windows.

#include "platform/system.h"

namespace quorvel::platform::win32 {

class Win32System : public System {
 public:
  LocalTime Now() override;      // GetLocalTime
  void Sleep(int milliseconds) override;
  // GetModuleFileNameW as code page 437 bytes ("?" for a character code page 437 lacks).
  std::string ProgramPath() override;
  [[noreturn]] void EndProcess(int status) override;  // ExitProcess
};

}  // namespace quorvel::platform::win32
