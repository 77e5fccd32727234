#pragma once
// Doubles for the error handling's surroundings: a console that records boxes and error
// output and answers from a script, a system whose process end is an exception, and a file
// system that keeps appended files in memory.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "errors/error_console.h"
#include "platform/file_system.h"
#include "platform/system.h"
#include "tests/support/process_doubles.h"

namespace quorvel::testing {

class FakeErrorConsole : public ErrorConsole {
 public:
  struct Box {
    std::string message;
    std::vector<std::string> buttons;
  };

  // Answers given in order; when none is left the box answers 1 ("Quit").
  std::deque<int> answers;
  // Runs while a box waits (a cancel key read by the box's key wait, for instance).
  std::function<void()> whileWaiting;

  std::vector<Box> boxes;
  std::string errorOutput;
  bool released = false;

  int ShowMessageBox(std::string_view message, const std::vector<std::string>& buttons) override {
    boxes.push_back({std::string(message), buttons});
    if (whileWaiting) whileWaiting();
    if (answers.empty()) return 1;
    const int answer = answers.front();
    answers.pop_front();
    return answer;
  }
  void WriteErrorOutput(std::string_view text) override {
    if (beforeErrorOutput) beforeErrorOutput();
    errorOutput += text;
  }
  // Runs before each piece of error output is written (a fault while the output is written).
  std::function<void()> beforeErrorOutput;
  void ReleaseConsole() override { released = true; }
  void EndAtOnce(std::string_view text) override {
    errorOutput += text;
    released = true;
    endedAtOnce = true;
  }
  bool endedAtOnce = false;
};

// A System whose end of process throws ProcessEnded, with a Windows program path.
class FakeSystem : public TestSystem {
 public:
  FakeSystem() {
    now = {2024, 3, 5, 7, 8, 9, 10};
    programPath = "C:\\Quorvel\\quorvel.exe";
  }
};

class MemoryFileSystem : public platform::FileSystem {
 public:
  std::map<std::string, std::string> files;
  bool refuseAppend = false;

  platform::OpenResult OpenExisting(std::string_view, platform::ShareMode, platform::Access) override {
    return {nullptr, 2};
  }
  bool IsRegularFile(std::string_view path) override { return files.count(std::string(path)) != 0; }
  platform::OpenResult OpenForAppend(std::string_view path) override {
    if (refuseAppend) return {nullptr, 5};
    return {std::make_unique<MemoryFile>(files[std::string(path)]), 0};
  }

 private:
  class MemoryFile : public platform::File {
   public:
    explicit MemoryFile(std::string& bytes) : bytes_(bytes) {}
    platform::IoResult Read(std::uint64_t, std::span<std::uint8_t>) override { return {0, 30}; }
    platform::IoResult Write(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
      const std::size_t at = static_cast<std::size_t>(offset);
      if (bytes_.size() < at + bytes.size()) bytes_.resize(at + bytes.size());
      for (std::size_t i = 0; i < bytes.size(); ++i) bytes_[at + i] = static_cast<char>(bytes[i]);
      return {bytes.size(), 0};
    }
    platform::SizeResult Size() override { return {bytes_.size(), 0}; }
    int Flush() override { return 0; }
    int Truncate(std::uint64_t size) override {
      bytes_.resize(static_cast<std::size_t>(size));
      return 0;
    }
    bool Lock(std::uint64_t, std::uint64_t, platform::LockKind, platform::LockWait) override { return true; }
    bool Unlock(std::uint64_t, std::uint64_t) override { return true; }

   private:
    std::string& bytes_;
  };
};

}  // namespace quorvel::testing
