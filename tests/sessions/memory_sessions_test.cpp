// Memory running out in a real terminal: the Linux program started by the shell under an
// address-space limit (ulimit -v) that lets it start but not finish. The unrecoverable error's
// lines on the error output and in the fault report, exit status 1, the terminal given back in
// the mode the shell had (stty) with mouse reporting off, and the tables on disk as sound as
// the last finished write left them.

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "tests/sessions/session_fixture.h"
#include "tests/sessions/session_tables.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

constexpr const char* kClosing = "Proceso concluido. <Pulse una tecla para salir>";
constexpr const char* kErrorLine = "Unrecoverable error 9006: Out of memory: no memory to be had for an allocation";

struct LimitedRun {
  std::optional<int> status;
  bool finished = false;  // reached the final wait
  std::string errorOutput;
  std::string modeBefore;
  std::string modeAfter;
  std::string mouseAfter;
  std::string screen;
};

// One run of the program in a fresh copy of the tables under a limit of `kib` KiB.
LimitedRun RunLimited(const fs::path& directory, const fs::path& tables, long kib) {
  fs::remove_all(directory);
  fs::create_directories(directory);
  fs::copy(tables, directory / "datos");
  SessionOptions options;
  options.before = "stty -g > mode-before; ulimit -v " + std::to_string(kib);
  options.after = "stty -g > mode-after";
  ProgramSession session(Build::Linux, directory, options);
  LimitedRun run;
  if (!session.started()) return run;
  // Until it shows the final wait or ends (a loaded machine may take a while for either).
  for (int i = 0; i < 600 && !session.ended(); ++i) {
    if (session.ScreenText().find(kClosing) != std::string::npos) {
      run.finished = true;
      session.Type("x");
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  run.status = session.WaitForExit(seconds(15));
  run.errorOutput = session.ErrorOutput();
  run.modeBefore = ReadFileBytes(directory / "mode-before");
  run.modeAfter = ReadFileBytes(directory / "mode-after");
  run.mouseAfter = session.PaneFormat("#{mouse_any_flag}#{mouse_sgr_flag}");
  run.screen = session.ScreenText();
  return run;
}

class MemorySessions : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string missing = MissingForBuild(Build::Linux);
    if (!missing.empty()) GTEST_SKIP() << missing;
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's shadow memory needs more address space than any limit allows";
#endif
  }
  ScratchDir scratch_;
};

TEST_F(MemorySessions, AnAddressSpaceLimitEndsTheRunAsAnUnrecoverableErrorAndGivesTheTerminalBack) {
  // Many books, each with an indexed log: every log the run opens stays open to the end, so the
  // run needs more memory with each one, and a limit can fall anywhere among them.
  const fs::path tables = scratch_.path() / "tables";
  fs::create_directories(tables);
  std::vector<std::string> books;
  for (int i = 0; i < 120; ++i) books.push_back("L" + std::to_string(100 + i));
  WriteBooks(tables, books);
  WriteEntities(tables, {{"0281", "281"}, {"0230", "230"}});
  for (const std::string& book : books) {
    WriteLog(tables, book, {{"EA4AW", "0281", "1", false}, {"DL1AB", "0230", "", false}, {"XX9XX", "9999", "7.6", false}},
             true);
  }
  const fs::path runs = scratch_.path() / "run";

  // About the smallest limit under which the whole run finishes, to 64 KiB.
  long fails = 1024;
  long finishes = 1024 * 1024;
  ASSERT_TRUE(RunLimited(runs, tables, finishes).finished) << "the program does not finish under 1 GiB";
  while (finishes - fails > 64) {
    const long middle = (fails + finishes) / 2;
    (RunLimited(runs, tables, middle).finished ? finishes : fails) = middle;
  }

  // Below it, memory runs out at some place of the run: every run that started ends the same
  // way, whatever it was doing.
  int reported = 0;
  int duringTheRun = 0;
  for (long kib = finishes - 16; kib > finishes - 1024; kib -= 16) {
    const LimitedRun run = RunLimited(runs, tables, kib);
    SCOPED_TRACE("limit " + std::to_string(kib) + " KiB");
    if (run.finished) continue;
    ASSERT_TRUE(run.status.has_value()) << run.screen;
    EXPECT_EQ(*run.status, 1) << run.errorOutput;
    EXPECT_EQ(run.errorOutput.rfind("\r\n" + std::string(kErrorLine) + "\r\n", 0), 0u) << run.errorOutput;
    const std::regex levels("(Called from [A-Z_]+\\([0-9]+\\)( in Source\\\\Quorvel)?\n)*");
    EXPECT_TRUE(std::regex_match(run.errorOutput.substr(std::string(kErrorLine).size() + 4), levels)) << run.errorOutput;
    EXPECT_EQ(run.modeAfter, run.modeBefore) << "the terminal is left in another mode";
    EXPECT_EQ(run.mouseAfter, "00") << "mouse reporting left on";
    const std::string report = ReadFileBytes(runs / "quorvel-fault.log");
    EXPECT_NE(report.find(std::string(kErrorLine) + "\r\n"), std::string::npos) << report;
    EXPECT_NE(report.find(std::string(72, '-') + "\r\n"), std::string::npos) << report;
    // Where it ran out: the innermost level, or the start (no level) before the console.
    const std::size_t level = run.errorOutput.find("Called from ");
    if (run.errorOutput.find("Called from DBUNLOCK(") == level && level != std::string::npos) {
      // Out of memory in the upkeep, after the record reached the table: the process ends at
      // once, so that record's new key is missing, but every index is still sound.
      std::istringstream violations(IndexViolations(runs / "datos"));
      for (std::string line; std::getline(violations, line);) {
        if (line.empty()) continue;
        EXPECT_TRUE(line.find(" lacks record ") != std::string::npos || line.find(" holds extra record ") != std::string::npos)
            << line;
      }
    } else {
      EXPECT_EQ(IndexViolations(runs / "datos"), "");
    }
    ++reported;
    if (level != std::string::npos) {
      ++duringTheRun;
      std::cout << "  limit " << kib << " KiB: " << run.errorOutput.substr(level, run.errorOutput.find('\n', level) - level) << "\n";
    }
    if (duringTheRun >= 4) break;
  }
  EXPECT_GT(reported, 0) << "no limit below " << finishes << " KiB ended the run early";
  // Some of them ran out with the console prepared (the terminal raw, mouse reporting on).
  EXPECT_GT(duringTheRun, 0);
}

}  // namespace
}  // namespace quorvel::testing
