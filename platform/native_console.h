#pragma once
// The console device of the platform the program is built for: the Windows console, or the
// process's controlling terminal on POSIX systems.

#include <memory>

#include "platform/console_device.h"

namespace quorvel::platform {

std::unique_ptr<ConsoleDevice> MakeNativeConsole();

}  // namespace quorvel::platform
