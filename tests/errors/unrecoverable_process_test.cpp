// The unrecoverable end in a real child process: the fault report, the error output and the
// exit status.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "tests/support/scratch_dir.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileBytes;
using testing::ScratchDir;

fs::path ThisProgram() {
#ifdef _WIN32
  std::wstring buffer(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  buffer.resize(n);
  return fs::path(buffer);
#else
  return fs::read_symlink("/proc/self/exe");
#endif
}

// Runs the program with one argument and returns its exit status (-1 when it did not run).
int RunChild(const fs::path& program, const fs::path& argument) {
#ifdef _WIN32
  const std::wstring quotedProgram = L"\"" + program.wstring() + L"\"";
  const std::wstring quotedArgument = L"\"" + argument.wstring() + L"\"";
  const wchar_t* argv[] = {quotedProgram.c_str(), quotedArgument.c_str(), nullptr};
  return static_cast<int>(_wspawnv(_P_WAIT, program.wstring().c_str(), argv));
#else
  const std::string p = program.string();
  const std::string a = argument.string();
  std::vector<char*> argv = {const_cast<char*>(p.c_str()), const_cast<char*>(a.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, p.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
#endif
}

fs::path ChildProgram() { return ThisProgram().parent_path() / QUORVEL_FAULT_CHILD; }

TEST(UnrecoverableProcess, EndsWithStatusOneAfterReportAndErrorOutput) {
  ScratchDir dir;
  ASSERT_EQ(RunChild(ChildProgram(), dir.path()), 1);

  EXPECT_EQ(ReadFileBytes(dir.path() / "error-output.bin"),
            "\r\nUnrecoverable error 9201: Index corrupted\r\n"
            "Called from DBSEEK(0)\nCalled from MAIN(28) in Source\\Quorvel\n");
  EXPECT_TRUE(fs::exists(dir.path() / "console-released"));

  const std::string report = ReadFileBytes(dir.path() / "quorvel-fault.log");
  const std::regex expected(
      "Application Internal Error - [^\r\n]*fault_child[^\r\n]*\r\n"
      "Terminated at: \\d{4}\\.\\d{2}\\.\\d{2} \\d{2}:\\d{2}:\\d{2}\r\n"
      "Unrecoverable error 9201: Index corrupted\r\n"
      "Called from DBSEEK\\(0\\)\r\n"
      "Called from MAIN\\(28\\) in Source\\\\Quorvel\r\n"
      "-{72}\r\n");
  EXPECT_TRUE(std::regex_match(report, expected)) << report;

  // A second fault appends a second report.
  ASSERT_EQ(RunChild(ChildProgram(), dir.path()), 1);
  EXPECT_EQ(ReadFileBytes(dir.path() / "quorvel-fault.log").size(), 2 * report.size());
}

TEST(UnrecoverableProcess, ReportThatCannotBeOpenedDoesNotStopTheEnd) {
  ScratchDir dir;
  fs::create_directory(dir.path() / "quorvel-fault.log");  // a directory cannot be appended to

  ASSERT_EQ(RunChild(ChildProgram(), dir.path()), 1);
  EXPECT_EQ(ReadFileBytes(dir.path() / "error-output.bin"),
            "\r\nUnrecoverable error 9201: Index corrupted\r\n"
            "Called from DBSEEK(0)\nCalled from MAIN(28) in Source\\Quorvel\n");
  EXPECT_TRUE(fs::exists(dir.path() / "console-released"));
}

}  // namespace
}  // namespace quorvel
