// A child process for the unrecoverable-end test, on the real file system and process end:
// in the directory given as its argument it meets an unrecoverable error under two call levels. Its error output goes to the file
// "error-output.bin" there; releasing the console creates "console-released".

#include <cstdio>
#include <filesystem>
#include <string>

#include "errors/error_system.h"

#ifdef _WIN32
#include "platform/win32/win32_file_system.h"
#include "platform/win32/win32_system.h"
using PlatformFileSystem = quorvel::platform::win32::Win32FileSystem;
using PlatformSystem = quorvel::platform::win32::Win32System;
#else
#include "platform/posix/posix_file_system.h"
#include "platform/posix/posix_system.h"
using PlatformFileSystem = quorvel::platform::posix::PosixFileSystem;
using PlatformSystem = quorvel::platform::posix::PosixSystem;
#endif

namespace {

using namespace quorvel;

class FileConsole : public ErrorConsole {
 public:
  int ShowMessageBox(std::string_view, const std::vector<std::string>&) override { return 1; }
  void WriteErrorOutput(std::string_view text) override {
    std::FILE* file = std::fopen("error-output.bin", "ab");
    if (file == nullptr) return;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
  }
  void ReleaseConsole() override {
    std::FILE* file = std::fopen("console-released", "wb");
    if (file != nullptr) std::fclose(file);
  }
  void EndAtOnce(std::string_view text) override {
    WriteErrorOutput(text);
    ReleaseConsole();
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::filesystem::current_path(argv[1]);
  ProcessState state;
  CallStack calls;
  calls.Push("MAIN", 28, true);
  calls.Push("DBSEEK", 0, false);
  PlatformFileSystem files;
  PlatformSystem system;
  FileConsole console;
  ErrorSystem errors(state, calls, files, system);
  errors.SetConsole(&console);
  errors.InstallDefaultHandler();
  errors.Unrecoverable(9201, "Index corrupted");
}
