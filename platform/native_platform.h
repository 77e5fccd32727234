#pragma once
// The file system and system services of the machine the program runs on. Each platform
// directory (posix/, win32/) implements these two factories.

#include <memory>

#include "platform/file_system.h"
#include "platform/system.h"

namespace quorvel::platform {

std::unique_ptr<FileSystem> MakeNativeFileSystem();
std::unique_ptr<System> MakeNativeSystem();

}  // namespace quorvel::platform
