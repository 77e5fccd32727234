#pragma once
// The whole process over the platform objects it is given: start-up, MAIN, the closing
// sequence. The program's entry makes the native objects; tests give in-memory ones.

#include <string>
#include <vector>

#include "platform/console_device.h"
#include "platform/file_system.h"
#include "platform/system.h"

namespace quorvel::startup {

struct ProcessEnvironment {
  platform::FileSystem& files;
  platform::System& system;
  platform::ConsoleDevice& consoleDevice;
  std::vector<std::string> arguments;  // passed to MAIN, which ignores them
};

// Runs the process and returns its exit status. An unrecoverable error ends the process
// through System::EndProcess instead.
int RunProcess(ProcessEnvironment& environment);

}  // namespace quorvel::startup
