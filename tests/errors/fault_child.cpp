// A child process for the unrecoverable-end test: in the directory given as its argument it
// meets an unrecoverable error under two call levels. Its error output goes to the file
// "error-output.bin" there; releasing the console creates "console-released".

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "errors/error_system.h"

namespace {

using namespace quorvel;

class AppendedFile : public platform::File {
 public:
  explicit AppendedFile(std::FILE* file) : file_(file) {}
  ~AppendedFile() override { std::fclose(file_); }
  platform::IoResult Read(std::uint64_t, std::span<std::uint8_t>) override { return {0, 30}; }
  platform::IoResult Write(std::uint64_t, std::span<const std::uint8_t> bytes) override {
    const std::size_t n = std::fwrite(bytes.data(), 1, bytes.size(), file_);
    std::fflush(file_);
    return {n, n == bytes.size() ? 0 : 29};
  }
  platform::SizeResult Size() override {
    std::fseek(file_, 0, SEEK_END);
    const long at = std::ftell(file_);
    return {at < 0 ? 0u : static_cast<std::uint64_t>(at), 0};
  }
  int Flush() override { return std::fflush(file_) == 0 ? 0 : 29; }
  bool Lock(std::uint64_t, std::uint64_t, platform::LockKind, platform::LockWait) override { return false; }
  bool Unlock(std::uint64_t, std::uint64_t) override { return false; }

 private:
  std::FILE* file_;
};

class StdioFileSystem : public platform::FileSystem {
 public:
  platform::OpenResult OpenExisting(std::string_view, platform::ShareMode, platform::Access) override {
    return {nullptr, 2};
  }
  bool IsRegularFile(std::string_view path) override {
    return std::filesystem::is_regular_file(std::filesystem::path(std::string(path)));
  }
  platform::OpenResult OpenForAppend(std::string_view path) override {
    std::FILE* file = std::fopen(std::string(path).c_str(), "ab");
    if (file == nullptr) return {nullptr, 5};
    return {std::make_unique<AppendedFile>(file), 0};
  }
};

class ChildSystem : public platform::System {
 public:
  explicit ChildSystem(std::string path) : path_(std::move(path)) {}
  platform::LocalTime Now() override {
    const std::time_t now = std::time(nullptr);
    const std::tm* t = std::localtime(&now);
    return {t->tm_year + 1900, t->tm_mon + 1, t->tm_mday, t->tm_hour, t->tm_min, t->tm_sec, 0};
  }
  void Sleep(int) override {}
  std::string ProgramPath() override { return path_; }
  [[noreturn]] void EndProcess(int status) override { std::_Exit(status); }

 private:
  std::string path_;
};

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
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::filesystem::current_path(argv[1]);
  ProcessState state;
  CallStack calls;
  calls.Push("MAIN", 28, true);
  calls.Push("DBSEEK", 0, false);
  StdioFileSystem files;
  ChildSystem system(argv[0]);
  FileConsole console;
  ErrorSystem errors(state, calls, files, system);
  errors.SetConsole(&console);
  errors.InstallDefaultHandler();
  errors.Unrecoverable(9201, "Index corrupted");
}
