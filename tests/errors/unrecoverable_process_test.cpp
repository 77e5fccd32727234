// The unrecoverable end in a real child process: the fault report, the error output and the
// exit status.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileBytes;
using testing::ScratchDir;

// Runs the fault child found beside the test binary, with the directory as its argument, closes
// its input, and returns its exit status.
int RunChild(const fs::path& directory) {
  testing::ChildProcess child(testing::ProgramBesideTest("errors_fault_child"), {directory.string()});
  child.CloseInput();
  return child.Wait();
}

// The report is matched by pattern because the program path and the time vary. The second run must
// exactly double the file; that holds because the time is fixed width and the path unchanged, so
// both reports have the same length.
TEST(UnrecoverableProcess, EndsWithStatusOneAfterReportAndErrorOutput) {
  ScratchDir dir;
  ASSERT_EQ(RunChild(dir.path()), 1);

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
  ASSERT_EQ(RunChild(dir.path()), 1);
  EXPECT_EQ(ReadFileBytes(dir.path() / "quorvel-fault.log").size(), 2 * report.size());
}

TEST(UnrecoverableProcess, ReportThatCannotBeOpenedDoesNotStopTheEnd) {
  ScratchDir dir;
  fs::create_directory(dir.path() / "quorvel-fault.log");  // a directory cannot be appended to

  // The report name is taken by a directory, so the child's append fails, yet the error output and
  // the console release must still happen.
  ASSERT_EQ(RunChild(dir.path()), 1);
  EXPECT_EQ(ReadFileBytes(dir.path() / "error-output.bin"),
            "\r\nUnrecoverable error 9201: Index corrupted\r\n"
            "Called from DBSEEK(0)\nCalled from MAIN(28) in Source\\Quorvel\n");
  EXPECT_TRUE(fs::exists(dir.path() / "console-released"));
}

}  // namespace
}  // namespace quorvel
