#pragma once
// Clock, pause, program path and the immediate end of the process on a POSIX system.

#include "platform/system.h"

namespace quorvel::platform::posix {

class PosixSystem : public System {
 public:
  LocalTime Now() override;
  void Sleep(int milliseconds) override;
  // /proc/self/exe as code page 437 bytes ("?" for a character code page 437 lacks).
  std::string ProgramPath() override;
  [[noreturn]] void EndProcess(int status) override;
};

}  // namespace quorvel::platform::posix
