#pragma once
// Doubles for running the whole process (or its error handling) inside a test: a System whose
// end of process throws, and the working directory for the span of a test.

#include <filesystem>
#include <functional>
#include <string>

#include "platform/system.h"

namespace quorvel::testing {

// What TestSystem::EndProcess throws in place of ending the test.
struct ProcessEnded {
  int status;
};

class TestSystem : public platform::System {
 public:
  platform::LocalTime now{2024, 5, 6, 7, 8, 9, 0};
  std::string programPath = "quorvel";
  // Runs first at the end of the process (a test can seal its files here: nothing runs after a
  // real end, while the test's unwinding does).
  std::function<void()> beforeEnd;

  platform::LocalTime Now() override { return now; }
  void Sleep(int) override {}
  std::string ProgramPath() override { return programPath; }
  [[noreturn]] void EndProcess(int status) override {
    if (beforeEnd) beforeEnd();
    throw ProcessEnded{status};
  }
};

// The run's paths are relative to the working directory: the test's own for its span.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::filesystem::path& to) : before_(std::filesystem::current_path()) {
    std::filesystem::current_path(to);
  }
  ~WorkingDirectory() { std::filesystem::current_path(before_); }
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

 private:
  std::filesystem::path before_;
};

}  // namespace quorvel::testing
