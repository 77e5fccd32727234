// Signals sent to the Linux program in a real terminal, under bash and under dash: SIGTERM,
// SIGINT and SIGQUIT at random moments of a run over a log with an index on a key that moves
// cancel it as a Ctrl+Break does (every change written, the table and every tag agreeing, the
// terminal given back as the shell had it, exit status 0, and a later run completing the
// repair); SIGTSTP gives the terminal back before the process stops, SIGCONT prepares it again
// and draws the screen again, and the run goes on to its end.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "tests/sessions/session_fixture.h"
#include "tests/sessions/session_tables.h"
#include "tests/terminal/tmux_session.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Mouse reporting off (any mode, SGR coordinates) and the cursor shown.
constexpr const char* kModesFormat = "#{mouse_any_flag}#{mouse_sgr_flag}#{cursor_flag}";
constexpr const char* kShellModes = "001";
constexpr const char* kRunModes = "111";

// Contacts whose DXCC moves with the repair (a key of the log's DXCC tag), one in ten of an
// entity that ent lacks (its callsign printed).
std::vector<Contact> MovingContacts(int count) {
  std::vector<Contact> contacts;
  for (int i = 0; i < count; ++i) {
    contacts.push_back({"EA" + std::to_string(100000 + (i * 7919) % 900000), i % 10 == 0 ? "9999" : "0281", "7.4", false});
  }
  return contacts;
}

// A process's state letter from /proc ('T' when stopped), or 0 when it is gone.
char ProcessState(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() ? 0 : text[close + 2];
}

class SignalSessions : public ShellSessionTest {
 protected:
  void SetUp() override {
    ShellSessionTest::SetUp();
    if (IsSkipped()) return;
    tables_ = scratch_.path() / "tables";
    fs::create_directories(tables_);
    WriteBooks(tables_, {"Grande"});
    WriteEntities(tables_, {{"0281", "281"}});
  }

  // A fresh copy of the tables, as datos in a directory of its own.
  fs::path FreshRun(const std::string& name) {
    const fs::path directory = scratch_.path() / name;
    fs::remove_all(directory);
    fs::create_directories(directory);
    fs::copy(tables_, directory / "datos");
    return directory;
  }

  SessionOptions Options() const {
    SessionOptions options;
    options.shell = shell();
    options.before = "stty -g > mode-before";
    options.after = "stty -g > mode-after";
    return options;
  }

  // The program started with the entity index's lock held by another program, so that it waits
  // at its first seek under its banner, and let go once the banner shows. Null (a failure
  // added) when it does not come so far.
  std::unique_ptr<ProgramSession> StartedAtItsFirstSeek(const fs::path& directory) const {
    OtherProgramProcess other(Build::Linux, directory, {"datos\\ent.dbf", "lock-index"});
    if (other.FirstLine() != std::optional<std::string>("ready")) {
      ADD_FAILURE() << "the other program holds no lock";
      return nullptr;
    }
    auto session = std::make_unique<ProgramSession>(Build::Linux, directory, Options());
    if (!session->started() || !session->WaitForText(kRunBanner, seconds(15))) {
      ADD_FAILURE() << "no banner: " << session->ScreenText();
      return nullptr;
    }
    if (other.LetGo() != 0) {
      ADD_FAILURE() << "the other program failed";
      return nullptr;
    }
    return session;
  }

  static void ExpectShellModeBack(const ProgramSession& session, const fs::path& directory) {
    EXPECT_EQ(ReadFileBytes(directory / "mode-after"), ReadFileBytes(directory / "mode-before"))
        << "the terminal is left in another mode";
    // The terminal reads the program's last bytes in its own time.
    WaitUntil([&] { return session.PaneFormat(kModesFormat) == kShellModes; }, seconds(2));
    EXPECT_EQ(session.PaneFormat(kModesFormat), kShellModes) << "mouse reporting left on, or the cursor hidden";
  }

  // A run to its end on the tables of `directory`: every record repaired, the indexes sound.
  void ExpectLaterRunCompletes(const fs::path& directory, const fs::path& before) {
    ProgramSession session(Build::Linux, directory, Options());
    ASSERT_TRUE(session.started());
    ASSERT_TRUE(session.WaitForText(kRunClosing, seconds(60))) << session.ScreenText();
    session.Type("x");
    EXPECT_EQ(session.WaitForExit(seconds(15)), 0);
    const auto expected = ExpectedRepair(before / "LogGrande.dbf", EntityNumbers(directory / "datos"));
    const RunComparison run = CompareRun(before / "LogGrande.dbf", directory / "datos" / "LogGrande.dbf", expected);
    EXPECT_EQ(run.problems, "");
    EXPECT_EQ(run.repaired, expected.size());
    EXPECT_EQ(IndexViolations(directory / "datos"), "");
  }

  fs::path tables_;
};

struct EndSignal {
  int number;
  const char* name;
};

// Runs per signal and shell; each one is followed by a later run on the tables it left.
constexpr int kRunsPerSignal = 10;
constexpr int kContacts = 12000;

class EndSignalCancels : public SignalSessions {};

TEST_P(EndSignalCancels, AtAnyMomentOfTheRunAsACancel) {
  WriteLog(tables_, "Grande", MovingContacts(kContacts), true);
  const auto expected = ExpectedRepair(tables_ / "LogGrande.dbf", EntityNumbers(tables_));

  // How long a whole run takes here, from its banner to the closing message.
  milliseconds runTime{0};
  {
    const std::unique_ptr<ProgramSession> session = StartedAtItsFirstSeek(FreshRun("whole"));
    ASSERT_TRUE(session);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(session->WaitForText(kRunClosing, seconds(60))) << session->ScreenText();
    runTime = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
    session->Type("x");
    ASSERT_EQ(session->WaitForExit(), 0);
  }

  std::mt19937 random(static_cast<unsigned>(std::hash<std::string>{}(GetParam().name)));
  int midRun = 0;
  for (const EndSignal signal : {EndSignal{SIGTERM, "SIGTERM"}, EndSignal{SIGINT, "SIGINT"}, EndSignal{SIGQUIT, "SIGQUIT"}}) {
    for (int i = 0; i < kRunsPerSignal; ++i) {
      const milliseconds delay(std::uniform_int_distribution<long>(0, runTime.count() * 11 / 10)(random));
      SCOPED_TRACE(std::string(signal.name) + " " + std::to_string(delay.count()) + " ms after the banner");
      const fs::path directory = FreshRun(std::string(signal.name) + "-" + std::to_string(i));
      {
        const std::unique_ptr<ProgramSession> session = StartedAtItsFirstSeek(directory);
        ASSERT_TRUE(session);
        std::this_thread::sleep_for(delay);
        const std::optional<int> pid = session->ProgramPid();
        ASSERT_TRUE(pid.has_value());
        ASSERT_EQ(kill(*pid, signal.number), 0);
        ASSERT_EQ(session->WaitForExit(seconds(30)), 0) << session->ScreenText();
        EXPECT_EQ(session->ErrorOutput().rfind("\r\nCancelled at: ", 0), 0u) << session->ErrorOutput();
        ExpectShellModeBack(*session, directory);
      }
      const RunComparison run = CompareRun(tables_ / "LogGrande.dbf", directory / "datos" / "LogGrande.dbf", expected);
      EXPECT_EQ(run.problems, "");
      EXPECT_EQ(IndexViolations(directory / "datos"), "");
      if (run.repaired > 0 && run.repaired < expected.size()) ++midRun;
      ExpectLaterRunCompletes(directory, tables_);
      if (HasFatalFailure()) return;
    }
  }
  std::cout << "  " << midRun << " of " << 3 * kRunsPerSignal << " signals came while the run worked\n";
  EXPECT_GT(midRun, 0) << "no signal came while the run worked";
}

TEST_P(SignalSessions, StopGivesTheTerminalBackAndContinuingPreparesItAgain) {
  WriteLog(tables_, "Grande", {{"EA4ZZZ", "0281", "1", true}}, false);
  const fs::path directory = FreshRun("stopped");
  ProgramSession session(Build::Linux, directory, Options());
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.WaitForText(kRunClosing, seconds(15))) << session.ScreenText();
  const std::string tty = session.PaneFormat("#{pane_tty}");
  const std::optional<int> pid = session.ProgramPid();
  ASSERT_TRUE(pid.has_value());
  EXPECT_EQ(session.PaneFormat(kModesFormat), kRunModes);

  ASSERT_EQ(kill(*pid, SIGTSTP), 0);
  ASSERT_TRUE(WaitUntil([&] { return ProcessState(*pid) == 'T'; }, seconds(5))) << "not stopped";
  EXPECT_TRUE(WaitUntil([&] { return session.PaneFormat(kModesFormat) == kShellModes; }, seconds(2)));
  // bash's line editor takes the terminal into a mode of its own while it prompts; dash
  // leaves it as the program gave it back.
  if (std::string(GetParam().name) == "dash") {
    EXPECT_EQ(RunCommand("stty -g -F " + tty), ReadFileBytes(directory / "mode-before"));
  }

  // Continued by another program while the shell has the terminal: it stops again, as a
  // program that uses the terminal from the background does, and leaves the terminal alone.
  ASSERT_EQ(kill(*pid, SIGCONT), 0);
  std::this_thread::sleep_for(milliseconds(300));
  EXPECT_TRUE(WaitUntil([&] { return ProcessState(*pid) == 'T'; }, seconds(5))) << "runs in the background";
  EXPECT_EQ(session.PaneFormat(kModesFormat), kShellModes);

  // Brought back by the shell: the terminal prepared again, the screen drawn again.
  session.ForegroundAgain();
  EXPECT_TRUE(WaitUntil([&] { return session.PaneFormat(kModesFormat) == kRunModes; }, seconds(5)));
  EXPECT_TRUE(session.WaitForText(kRunClosing, seconds(5))) << session.ScreenText();
  const std::string mode = RunCommand("stty -a -F " + tty);
  for (const char* off : {"-icanon", "-echo ", "-isig"}) EXPECT_NE(mode.find(off), std::string::npos) << mode;

  session.Type("x");
  EXPECT_EQ(session.WaitForExit(), 0);
  EXPECT_EQ(session.ErrorOutput(), "");
  ExpectShellModeBack(session, directory);
}

TEST_P(SignalSessions, StoppedAndContinuedWhileItWorksTheRunGoesOn) {
  WriteLog(tables_, "Grande", MovingContacts(kContacts), true);
  const auto expected = ExpectedRepair(tables_ / "LogGrande.dbf", EntityNumbers(tables_));
  std::mt19937 random(7);
  for (int i = 0; i < 3; ++i) {
    const milliseconds delay(std::uniform_int_distribution<long>(0, 300)(random));
    SCOPED_TRACE("stopped " + std::to_string(delay.count()) + " ms after the banner");
    const fs::path directory = FreshRun("stopped-" + std::to_string(i));
    const std::unique_ptr<ProgramSession> started = StartedAtItsFirstSeek(directory);
    ASSERT_TRUE(started);
    ProgramSession& session = *started;
    std::this_thread::sleep_for(delay);
    const std::optional<int> pid = session.ProgramPid();
    ASSERT_TRUE(pid.has_value());
    ASSERT_EQ(kill(*pid, SIGTSTP), 0);
    ASSERT_TRUE(WaitUntil([&] { return ProcessState(*pid) == 'T'; }, seconds(5))) << "not stopped";
    EXPECT_TRUE(WaitUntil([&] { return session.PaneFormat(kModesFormat) == kShellModes; }, seconds(2)));
    session.ForegroundAgain();
    ASSERT_TRUE(session.WaitForText(kRunClosing, seconds(60))) << session.ScreenText();
    session.Type("x");
    EXPECT_EQ(session.WaitForExit(), 0);
    EXPECT_EQ(session.ErrorOutput(), "");
    ExpectShellModeBack(session, directory);
    const RunComparison run = CompareRun(tables_ / "LogGrande.dbf", directory / "datos" / "LogGrande.dbf", expected);
    EXPECT_EQ(run.problems, "");
    EXPECT_EQ(run.repaired, expected.size());
    EXPECT_EQ(IndexViolations(directory / "datos"), "");
  }
}

QUORVEL_SESSIONS_UNDER_BOTH_SHELLS(SignalSessions);
QUORVEL_SESSIONS_UNDER_BOTH_SHELLS(EndSignalCancels);

}  // namespace
}  // namespace quorvel::testing
