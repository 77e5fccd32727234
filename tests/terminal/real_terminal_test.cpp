// The native console devices in a real terminal: the probe program runs in a detached tmux
// session, natively on the POSIX terminal device and under Wine on the Windows console
// device; keys are typed with send-keys, the screen is read with capture-pane, and the
// keys the probe decoded are read from its log.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"
#include "tests/terminal/tmux_session.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> LogLines(const fs::path& log) {
  return fs::exists(log) ? Lines(ReadFileBytes(log)) : std::vector<std::string>{};
}

bool LogHas(const fs::path& log, const std::string& wanted) {
  for (const std::string& line : LogLines(log)) {
    if (line == wanted) return true;
  }
  return false;
}

struct KeyStep {
  const char* keys;      // send-keys arguments
  const char* expected;  // the probe's log line
  // The line under Wine's terminal console, or nullptr where the key cannot be had there:
  // Wine leaves the terminal's signal keys on, so Ctrl+C and Ctrl+\ reach Wine as SIGINT
  // and SIGQUIT and end the process instead of coming as input.
  const char* underWine;
};

// Letters, Enter, arrows, Esc, Alt+C as ESC c, Ctrl+C as an ordinary key, Ctrl+\ as
// Ctrl+Break, a function key and a modified arrow.
const KeyStep kKeySteps[] = {
    {"a", "key vk=41 ch=0061 mods=", "key vk=41 ch=0061 mods="},
    {"B", "key vk=42 ch=0042 mods=S", "key vk=42 ch=0042 mods=S"},
    {"Enter", "key vk=0D ch=000D mods=", "key vk=0D ch=000D mods="},
    {"Up", "key vk=26 ch=0000 mods=", "key vk=26 ch=0000 mods="},
    {"Down", "key vk=28 ch=0000 mods=", "key vk=28 ch=0000 mods="},
    {"Left", "key vk=25 ch=0000 mods=", "key vk=25 ch=0000 mods="},
    {"Right", "key vk=27 ch=0000 mods=", "key vk=27 ch=0000 mods="},
    {"Escape", "key vk=1B ch=001B mods=", "key vk=1B ch=0000 mods="},  // Wine gives no character
    {"M-c", "key vk=43 ch=0063 mods=A", "key vk=43 ch=0063 mods=A"},
    {"C-c", "key vk=43 ch=0003 mods=C", nullptr},
    {"-H 1c", "break", nullptr},
    {"F5", "key vk=74 ch=0000 mods=", "key vk=74 ch=0000 mods="},
    {"C-Right", "key vk=27 ch=0000 mods=C", "key vk=27 ch=0000 mods=C"},
};

// Scrolls the probe's screen up one row: the line of cells moves from row 2 to row 1 on the
// terminal and in the device's cells.
void ScrollAndCheck(TmuxSession& session, const fs::path& log) {
  session.SendKeys("s");
  ASSERT_TRUE(WaitUntil([&] { return LogHas(log, "scrolled [PROBE READY ?]"); }, seconds(5))) << ReadFileBytes(log);
  std::vector<std::string> rows;
  EXPECT_TRUE(WaitUntil(
      [&] {
        rows = Lines(session.Capture());
        return rows.size() > 2 && rows[1].find("PROBE READY") == 5 && rows[2].find("PROBE READY") == std::string::npos;
      },
      seconds(5)))
      << session.Capture();
}

// Types each key and checks the line it adds to the log; then ends the probe with "q".
void TypeKeysAndCheck(TmuxSession& session, const fs::path& log, bool underWine) {
  for (const KeyStep& step : kKeySteps) {
    const char* expected = underWine ? step.underWine : step.expected;
    if (expected == nullptr) continue;
    SCOPED_TRACE(step.keys);
    const std::size_t before = LogLines(log).size();
    session.SendKeys(step.keys);
    ASSERT_TRUE(WaitUntil([&] { return LogLines(log).size() > before; }, seconds(5)))
        << "nothing decoded; log:\n" << ReadFileBytes(log);
    const std::vector<std::string> lines = LogLines(log);
    EXPECT_EQ(lines[before], expected);
    EXPECT_EQ(lines.size(), before + 1) << "more than one line for one key";
  }
  session.SendKeys("q");
  EXPECT_TRUE(WaitUntil([&] { return LogHas(log, "done"); }, seconds(5)));
}

// The probe's cells and cursor on the terminal's screen.
void CheckScreen(TmuxSession& session) {
  std::vector<std::string> rows;
  const bool drawn = WaitUntil(
      [&] {
        rows = Lines(session.Capture());
        return rows.size() > 2 && rows[2].find("PROBE READY") != std::string::npos;
      },
      seconds(5));
  ASSERT_TRUE(drawn) << session.Capture();
  EXPECT_EQ(rows[2].substr(0, 20), "     PROBE READY \xc3\x91");
  // Attribute 0x1E: bright yellow on blue.
  const std::vector<std::string> coloured = Lines(session.Capture(true));
  ASSERT_GT(coloured.size(), 2u);
  EXPECT_NE(coloured[2].find("\x1b[93m\x1b[44mPROBE READY"), std::string::npos) << coloured[2];
  EXPECT_TRUE(WaitUntil([&] { return session.Cursor() == "10 4"; }, seconds(5))) << session.Cursor();
}

fs::path NativeProbe() { return fs::path(QUORVEL_BINARY_DIR) / "tests" / "terminal" / "console_probe"; }

TEST(RealTerminal, PosixTerminalDrawsAndDecodesKeys) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  ScratchDir scratch;
  const fs::path log = scratch.path() / "probe.log";
  const fs::path out = scratch.path() / "stdout.txt";
  const fs::path before = scratch.path() / "stty-before";
  const fs::path after = scratch.path() / "stty-after";
  // Standard input, output and error redirected: the device still uses the terminal.
  const std::string command = "stty -g > " + ShellQuote(before.string()) + "; " + ShellQuote(NativeProbe().string()) +
                              " " + ShellQuote(log.string()) + " < /dev/null > " + ShellQuote(out.string()) +
                              " 2> /dev/null; stty -g > " + ShellQuote(after.string());
  TmuxSession session(command, 100, 30);
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(WaitUntil([&] { return LogHas(log, "ready"); }, seconds(10))) << ReadFileBytes(log);

  EXPECT_TRUE(LogHas(log, "window 100x30"));
  EXPECT_TRUE(LogHas(log, "stdout Disk"));
  EXPECT_TRUE(LogHas(log, "stderr Character")) << "/dev/null is a character device";
  EXPECT_TRUE(LogHas(log, "buffer 100x30"));
  CheckScreen(session);
  ScrollAndCheck(session, log);
  TypeKeysAndCheck(session, log, false);

  ASSERT_TRUE(WaitUntil([&] { return fs::exists(after) && fs::file_size(after) > 0; }, seconds(5)));
  EXPECT_EQ(ReadFileBytes(after), ReadFileBytes(before)) << "terminal mode not restored";
  EXPECT_EQ(fs::file_size(out), 0u) << "the device wrote to standard output";
}

TEST(RealTerminal, PosixTerminalDecodesMouseReports) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  ScratchDir scratch;
  const fs::path log = scratch.path() / "probe.log";
  TmuxSession session(ShellQuote(NativeProbe().string()) + " " + ShellQuote(log.string()), 100, 30);
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(WaitUntil([&] { return LogHas(log, "ready"); }, seconds(10)));
  // An SGR mouse report typed as bytes: left press at column 12, row 7 (one-based).
  session.SendKeys("-H 1b 5b 3c 30 3b 31 32 3b 37 4d");
  EXPECT_TRUE(WaitUntil([&] { return LogHas(log, "mouse 11,6 buttons=1 flags=0"); }, seconds(5)))
      << ReadFileBytes(log);
  session.SendKeys("q");
  EXPECT_TRUE(WaitUntil([&] { return LogHas(log, "done"); }, seconds(5)));
}

TEST(RealTerminal, PosixTerminalClosingIsABreak) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  ScratchDir scratch;
  const fs::path log = scratch.path() / "probe.log";
  {
    TmuxSession session(ShellQuote(NativeProbe().string()) + " " + ShellQuote(log.string()) + " end-on-break", 100, 30);
    ASSERT_TRUE(session.started());
    ASSERT_TRUE(WaitUntil([&] { return LogHas(log, "ready"); }, seconds(10)));
  }  // the server ends: the terminal is gone
  EXPECT_TRUE(WaitUntil([&] { return LogHas(log, "done"); }, seconds(5))) << ReadFileBytes(log);
  EXPECT_TRUE(LogHas(log, "break"));
}

// The Windows build's probe, built beside this build (build/windows), or named by
// QUORVEL_WINDOWS_PROBE.
fs::path WindowsProbe() {
  if (const char* named = std::getenv("QUORVEL_WINDOWS_PROBE")) return named;
  return fs::path(QUORVEL_BINARY_DIR).parent_path() / "windows" / "tests" / "terminal" / "console_probe.exe";
}

std::string WinePath(const fs::path& path) {
  std::string text = "Z:" + fs::absolute(path).string();
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  return text;
}

TEST(RealTerminal, WindowsConsoleUnderWineDrawsAndDecodesKeys) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  const fs::path wine = "/usr/lib/wine/wine64";
  if (!fs::exists(wine)) GTEST_SKIP() << "Wine is not installed";
  const fs::path probe = WindowsProbe();
  if (!fs::exists(probe)) GTEST_SKIP() << "no Windows build of the probe at " << probe;
  const char* prefix = std::getenv("WINEPREFIX");
  const fs::path winePrefix = prefix != nullptr ? fs::path(prefix) : fs::path(QUORVEL_BINARY_DIR).parent_path() / "wineprefix";

  ScratchDir scratch;
  const fs::path log = scratch.path() / "probe.log";
  const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY WINEPREFIX=" + ShellQuote(winePrefix.string()) +
                              " WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' " + ShellQuote(wine.string()) + " " +
                              ShellQuote(probe.string()) + " " + ShellQuote(WinePath(log));
  TmuxSession session(command, 100, 30);
  ASSERT_TRUE(session.started());
  // The first start of a Wine prefix takes a while.
  ASSERT_TRUE(WaitUntil([&] { return LogHas(log, "ready"); }, seconds(120))) << session.Capture();
  CheckScreen(session);
  ScrollAndCheck(session, log);
  TypeKeysAndCheck(session, log, true);
}

}  // namespace
}  // namespace quorvel::testing
