// The whole process in-process: the in-memory console device, the native file system on a
// copy of the independent tables in a scratch directory, and a system whose end of process
// is an exception.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Source/repair_run.h"
#include "platform/doubles/memory_console.h"
#include "platform/native_platform.h"
#include "process/startup/run_process.h"
#include "tests/support/process_doubles.h"
#include "tests/support/scratch_dir.h"
#include "tools/fixture/dbf_writer.h"

namespace quorvel::startup {
namespace {

using testing::ProcessEnded;
using testing::TestSystem;
using testing::WorkingDirectory;




// The working directory for the span of one test (the run's paths are relative to it).

class WholeProcessTest : public ::testing::Test {
 protected:
  WholeProcessTest() : device(300, 80, 25) {
    // Error output redirected to a file: its bytes are kept apart from the screen.
    device.standardError = platform::HandleKind::Disk;
    scratch.Copy(quorvel::testing::IndependentFixtures() / "datos");
  }

  int Run() {
    WorkingDirectory here(scratch.path());
    const auto files = platform::MakeNativeFileSystem();
    ProcessEnvironment environment{*files, system, device, {"ignored", "arguments"}};
    try {
      return RunProcess(environment);
    } catch (const ProcessEnded& ended) {
      endedAtOnce = true;
      return ended.status;
    }
  }

  std::filesystem::path Datos(const std::string& file) const {
    return scratch.path() / "datos" / file;
  }
  // Log tables without contacts in place of the independent ones.
  void EmptyLogs() {
    fixture::TableSpec log;
    log.fields = {{"CALL", 'C', 12}, {"CODENT", 'C', 4}, {"DXCC", 'C', 3}};
    for (const char* name : {"LogDos.dbf", "LogTest.dbf"}) fixture::WriteTable(log, Datos(name));
    std::filesystem::remove(Datos("LogTest.cdx"));
  }
  std::string ScreenRow(int row) const {
    std::string out;
    for (char16_t c : device.RowText(row)) out += static_cast<char>(c < 0x80 ? c : '?');
    return out.substr(0, out.find_last_not_of(' ') + 1);
  }
  // Every screen row the run wrote to, in order, trailing blanks cut.
  std::vector<std::string> ScreenLines() const {
    std::vector<std::string> lines;
    for (int row = 0; row < device.rows(); ++row) lines.push_back(ScreenRow(row));
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
  }

  quorvel::testing::ScratchDir scratch;
  platform::MemoryConsole device;
  TestSystem system;
  bool endedAtOnce = false;
};

TEST_F(WholeProcessTest, ANormalRunEndsWithZeroAndAKeyTypedAheadEndsTheFinalWait) {
  EmptyLogs();
  device.PushCharacter(u'x');
  EXPECT_EQ(Run(), 0);
  EXPECT_FALSE(endedAtOnce);
  EXPECT_EQ(ScreenLines(), (std::vector<std::string>{"", run::kBanner, "", run::kClosingMessage}));
  EXPECT_EQ(device.sleeps, 0);
  EXPECT_TRUE(device.standardErrorBytes.empty());
}

TEST_F(WholeProcessTest, AltCTypedAheadCancelsBeforeTheBanner) {
  const std::string before = quorvel::testing::ReadFileBytes(Datos("LogDos.dbf"));
  device.PushAltC();
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(device.standardErrorBytes, "\r\nCancelled at: ERRORSYS (0)\r\n");
  EXPECT_TRUE(ScreenLines().empty());
  EXPECT_EQ(quorvel::testing::ReadFileBytes(Datos("LogDos.dbf")), before);
}

TEST_F(WholeProcessTest, AltCInTheFinalWaitCancelsWithStatusZero) {
  EmptyLogs();
  device.onSleep = [&](int count) {
    if (count == 1) device.PushAltC();
  };
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(device.standardErrorBytes,
            "\r\nCancelled at: INKEY (0)\r\nMAIN (40) in Source\\Quorvel\r\n");
  EXPECT_EQ(ScreenLines(), (std::vector<std::string>{"", run::kBanner, "", run::kClosingMessage}));
}

TEST_F(WholeProcessTest, QuitInTheErrorBoxEndsWithStatusOneAfterTheTrace) {
  std::filesystem::remove(Datos("Libros.dbf"));
  device.onSleep = [&](int count) {
    if (count == 1) device.PushCharacter(u'q');
  };
  EXPECT_EQ(Run(), 1);
  EXPECT_FALSE(endedAtOnce);
  EXPECT_EQ(device.standardErrorBytes,
            "\r\nError DBFCDX/1001  Open error: .\\datos\\Libros.dbf (DOS Error 2)"
            "\r\nCalled from DBUSEAREA(0)  \r\nCalled from MAIN(15)  ");
  EXPECT_THAT(ScreenLines(), ::testing::ElementsAre("", run::kBanner));
}

TEST_F(WholeProcessTest, NoConsoleEndsAtOnceWithStatusOne) {
  const std::string before = quorvel::testing::ReadFileBytes(Datos("LogDos.dbf"));
  device.outputOpens = false;
  EXPECT_EQ(Run(), 1);
  EXPECT_TRUE(endedAtOnce);
  EXPECT_TRUE(ScreenLines().empty());
  EXPECT_EQ(quorvel::testing::ReadFileBytes(Datos("LogDos.dbf")), before);
}

}  // namespace
}  // namespace quorvel::startup
