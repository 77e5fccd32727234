// The program's entry: the native platform objects, then the process.

#include <memory>
#include <string>
#include <vector>

#include "platform/native_console.h"
#include "platform/native_platform.h"
#include "process/startup/run_process.h"

int main(int argc, char** argv) {
  const std::unique_ptr<quorvel::platform::FileSystem> files =
      quorvel::platform::MakeNativeFileSystem();
  const std::unique_ptr<quorvel::platform::System> system = quorvel::platform::MakeNativeSystem();
  const std::unique_ptr<quorvel::platform::ConsoleDevice> console =
      quorvel::platform::MakeNativeConsole();
  quorvel::startup::ProcessEnvironment environment{*files, *system, *console,
                                                   std::vector<std::string>(argv + 1, argv + argc)};
  return quorvel::startup::RunProcess(environment);
}
