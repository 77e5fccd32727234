// Memory running out in a real terminal: the Linux program started by the shell under an
// address-space limit (ulimit -v) that lets it start but not finish, and with an allocator that
// refuses every allocation from some point on, so that the reserve given back does not help.
// The unrecoverable error's lines on the error output (and in the fault report where memory
// was there for it), exit status 1, the terminal given back in the mode the shell had (stty)
// with mouse reporting off and the cursor shown, and the tables on disk as sound as the last
// finished write left them.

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
#include "tests/terminal/tmux_session.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

constexpr const char* kErrorLine = "Unrecoverable error 9006: Out of memory: no memory to be had for an allocation";

struct LimitedRun {
  std::optional<int> status;
  bool finished = false;  // reached the final wait
  std::string errorOutput;
  std::string modeBefore;
  std::string modeAfter;
  std::string mouseAfter;  // mouse reporting (any mode, SGR coordinates) and the cursor shown
  std::string screen;
};

// One run of the program in a fresh copy of the tables, typed into an interactive shell between
// two commands that keep the terminal's modes.
LimitedRun RunInCopy(const fs::path& directory, const fs::path& tables, const std::string& shell,
                     SessionOptions options) {
  fs::remove_all(directory);
  fs::create_directories(directory);
  fs::copy(tables, directory / "datos");
  options.shell = shell;
  options.before = "stty -g > mode-before";
  options.after = "stty -g > mode-after";
  ProgramSession session(Build::Linux, directory, options);
  LimitedRun run;
  if (!session.started()) return run;
  // Until it shows the final wait or ends (a loaded machine may take a while for either).
  for (int i = 0; i < 600 && !session.ended(); ++i) {
    if (session.ScreenText().find(kRunClosing) != std::string::npos) {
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
  // The terminal reads the program's last bytes in its own time.
  const std::string modes = "#{mouse_any_flag}#{mouse_sgr_flag}#{cursor_flag}";
  WaitUntil([&] { return session.PaneFormat(modes) == "001"; }, std::chrono::seconds(2));
  run.mouseAfter = session.PaneFormat(modes);
  run.screen = session.ScreenText();
  return run;
}

// Under an address-space limit of `kib` KiB.
LimitedRun RunLimited(const fs::path& directory, const fs::path& tables, const std::string& shell, long kib) {
  SessionOptions options;
  options.programPrefix = "sh -c 'ulimit -v " + std::to_string(kib) + " && exec \"$0\"'";
  return RunInCopy(directory, tables, shell, options);
}

// Many books, each with an indexed log: every log the run opens stays open to the end, so the
// run needs more memory with each one.
void WriteManyBooks(const fs::path& tables, int count) {
  fs::create_directories(tables);
  std::vector<std::string> books;
  for (int i = 0; i < count; ++i) books.push_back("L" + std::to_string(100 + i));
  WriteBooks(tables, books);
  WriteEntities(tables, {{"0281", "281"}, {"0230", "230"}});
  for (const std::string& book : books) {
    WriteLog(tables, book, {{"EA4AW", "0281", "1", false}, {"DL1AB", "0230", "", false}, {"XX9XX", "9999", "7.6", false}},
             true);
  }
}

// An unrecoverable end for want of memory, seen from the shell: the error's line and levels,
// status 1, the terminal as it was, every index sound (but for the one record whose key change
// was lost when memory ran out in the upkeep, after the record reached the table).
void ExpectEndedForWantOfMemory(const LimitedRun& run, const fs::path& datos) {
  ASSERT_TRUE(run.status.has_value()) << run.screen;
  EXPECT_EQ(*run.status, 1) << run.errorOutput;
  EXPECT_EQ(run.errorOutput.rfind("\r\n" + std::string(kErrorLine) + "\r\n", 0), 0u) << run.errorOutput;
  const std::regex levels("(Called from [A-Z_]+\\([0-9]+\\)( in Source\\\\Quorvel)?\n)*");
  if (run.errorOutput.size() >= std::string(kErrorLine).size() + 4) {
    EXPECT_TRUE(std::regex_match(run.errorOutput.substr(std::string(kErrorLine).size() + 4), levels)) << run.errorOutput;
  }
  EXPECT_EQ(run.modeAfter, run.modeBefore) << "the terminal is left in another mode";
  EXPECT_EQ(run.mouseAfter, "001") << "mouse reporting left on, or the cursor hidden";
  const std::size_t level = run.errorOutput.find("Called from ");
  if (run.errorOutput.find("Called from DBUNLOCK(") == level && level != std::string::npos) {
    std::istringstream violations(IndexViolations(datos));
    for (std::string line; std::getline(violations, line);) {
      if (line.empty()) continue;
      EXPECT_TRUE(line.find(" lacks record ") != std::string::npos || line.find(" holds extra record ") != std::string::npos)
          << line;
    }
  } else {
    EXPECT_EQ(IndexViolations(datos), "");
  }
}

class MemorySessions : public ShellSessionTest {
 protected:
  void SetUp() override {
    ShellSessionTest::SetUp();
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's shadow memory needs more address space than any limit allows";
#endif
  }
};

TEST_P(MemorySessions, AnAddressSpaceLimitEndsTheRunAsAnUnrecoverableErrorAndGivesTheTerminalBack) {
  // Many books, each with an indexed log: every log the run opens stays open to the end, so the
  // run needs more memory with each one, and a limit can fall anywhere among them.
  const fs::path tables = scratch_.path() / "tables";
  WriteManyBooks(tables, 120);
  const fs::path runs = scratch_.path() / "run";

  // About the smallest limit under which the whole run finishes, to 64 KiB.
  long fails = 1024;
  long finishes = 1024 * 1024;
  ASSERT_TRUE(RunLimited(runs, tables, shell(), finishes).finished) << "the program does not finish under 1 GiB";
  while (finishes - fails > 64) {
    const long middle = (fails + finishes) / 2;
    (RunLimited(runs, tables, shell(), middle).finished ? finishes : fails) = middle;
  }

  // Below it, memory runs out at some place of the run: every run that started ends the same
  // way, whatever it was doing.
  int reported = 0;
  int duringTheRun = 0;
  for (long kib = finishes - 16; kib > finishes - 1024; kib -= 16) {
    const LimitedRun run = RunLimited(runs, tables, shell(), kib);
    SCOPED_TRACE("limit " + std::to_string(kib) + " KiB");
    if (run.finished) continue;
    ExpectEndedForWantOfMemory(run, runs / "datos");
    // The reserve given back was enough for the report.
    const std::string report = ReadFileBytes(runs / "quorvel-fault.log");
    EXPECT_NE(report.find(std::string(kErrorLine) + "\r\n"), std::string::npos) << report;
    EXPECT_NE(report.find(std::string(72, '-') + "\r\n"), std::string::npos) << report;
    // Where it ran out: the innermost level, or the start (no level) before the console.
    const std::size_t level = run.errorOutput.find("Called from ");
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

TEST_P(MemorySessions, AnAllocatorThatKeepsRefusingEndsTheRunAsAnUnrecoverableErrorAndGivesTheTerminalBack) {
  const fs::path allocator = BinaryDir() / "tests" / "sessions" / "libquorvel_refusing_allocator.so";
  ASSERT_TRUE(fs::exists(allocator)) << allocator;
  const fs::path tables = scratch_.path() / "tables";
  WriteManyBooks(tables, 12);
  const fs::path runs = scratch_.path() / "run";
  const std::string preload = "LD_PRELOAD=" + allocator.string();

  // How many allocations a whole run makes.
  SessionOptions counted;
  counted.programPrefix = "env " + preload + " QUORVEL_ALLOCATION_COUNT=" + (scratch_.path() / "count").string();
  ASSERT_TRUE(RunInCopy(runs, tables, shell(), counted).finished);
  const long allocations = std::atol(ReadFileBytes(scratch_.path() / "count").c_str());
  ASSERT_GT(allocations, 1000);

  // Refused from a point of the run on, memory is gone for good: the end at once writes the
  // error's lines (to the error-output file, or on the screen) and gives the terminal back.
  for (const double at : {0.3, 0.5, 0.7, 0.9, 0.99}) {
    for (const bool onScreen : {false, true}) {
      const long from = static_cast<long>(static_cast<double>(allocations) * at);
      SCOPED_TRACE("refused from allocation " + std::to_string(from) + " of " + std::to_string(allocations) +
                   (onScreen ? ", error output on the screen" : ""));
      SessionOptions options;
      options.programPrefix = "env " + preload + " QUORVEL_REFUSE_FROM=" + std::to_string(from);
      options.standardErrorOnTerminal = onScreen;
      LimitedRun run = RunInCopy(runs, tables, shell(), options);
      if (onScreen) {
        // The lines stand on the screen: the error's line, then a row per level.
        const std::size_t line = run.screen.find(kErrorLine);
        ASSERT_NE(line, std::string::npos) << run.screen;
        run.errorOutput = "\r\n" + std::string(kErrorLine) + "\r\n";
        std::istringstream rows(run.screen.substr(line + std::string(kErrorLine).size() + 1));
        for (std::string row; std::getline(rows, row) && row.rfind("Called from ", 0) == 0;) run.errorOutput += row + "\n";
      }
      ExpectEndedForWantOfMemory(run, runs / "datos");
    }
  }
}

QUORVEL_SESSIONS_UNDER_BOTH_SHELLS(MemorySessions);

}  // namespace
}  // namespace quorvel::testing
