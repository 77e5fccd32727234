#pragma once
// Another program started by a test, its standard input and output on pipes: for "another
// program holds this file or lock" cases, and for checking how a program ends.
//
//   ChildProcess holder(ProgramBesideTest("lock_holder"), {"hold", path, "shared"});
//   ASSERT_EQ(holder.ReadLine(), "ready");
//   ...
//   holder.CloseInput();          // the holder lets go when its input ends
//   EXPECT_EQ(holder.Wait(), 0);
//
// The destructor kills a program that still runs. Its standard error is the test's.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::testing {

class ChildProcess {
 public:
  // Starts `program` with `arguments` (UTF-8) in `directory` (the test's own when empty).
  // Throws std::runtime_error when it cannot be started.
  ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
               const std::filesystem::path& directory = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The next line of its standard output, without the line end; nullopt when no whole line came
  // within `timeout` (a last line without a line end counts once the output has ended), or the
  // output ended.
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Writes to its standard input; false when the program no longer reads it.
  bool Write(std::string_view text);
  // Ends its standard input.
  void CloseInput();
  // Waits for the program to end; its exit status.
  int Wait();
  // Ends the program at once (when it still runs) and waits for it.
  void Kill();

 private:
  struct Handles;
  bool ReadMore(std::chrono::steady_clock::time_point deadline);

  std::unique_ptr<Handles> handles_;
  std::string pending_;  // output read but not yet returned as a line
  bool outputEnded_ = false;
  std::optional<int> exitStatus_;
};

// A program built beside the running test binary (".exe" added on Windows).
std::filesystem::path ProgramBesideTest(const std::string& name);

}  // namespace quorvel::testing
