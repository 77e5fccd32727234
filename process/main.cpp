// The program's entry: the native platform objects, then the process.

#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "errors/memory_exhaustion.h"
#include "platform/native_console.h"
#include "platform/native_platform.h"
#include "process/startup/run_process.h"

namespace {

int RunWithNativePlatform(int argc, char** argv) {
  const std::unique_ptr<quorvel::platform::FileSystem> files =
      quorvel::platform::MakeNativeFileSystem();
  const std::unique_ptr<quorvel::platform::System> system = quorvel::platform::MakeNativeSystem();
  const std::unique_ptr<quorvel::platform::ConsoleDevice> console =
      quorvel::platform::MakeNativeConsole();
  quorvel::startup::ProcessEnvironment environment{*files, *system, *console,
                                                   std::vector<std::string>(argv + 1, argv + argc)};
  return quorvel::startup::RunProcess(environment);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return RunWithNativePlatform(argc, argv);
  } catch (const std::bad_alloc&) {
    // Memory ran out before the process could take the error system up (making the platform
    // objects): no console is prepared yet, and the fault report needs the file system.
    std::fprintf(stderr, "\r\nUnrecoverable error %d: %s\r\n", quorvel::unrecoverable::kNoMemory,
                 quorvel::unrecoverable::kNoMemoryText);
    return 1;
  }
}
