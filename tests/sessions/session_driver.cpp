/*
 * Starts one build of the program inside a detached tmux server on a socket of its own, then reads
 * back its screen, exit status and redirected output. Free functions find the native or Windows
 * build, build the Wine command and prefix, and say why a build cannot be driven. The
 * ProgramSession constructor builds one shell command line: cd into the directory, the optional
 * before command, the program with its redirections, then a finish that records the exit status.
 * Every later method goes through Tmux on the same socket, and the destructor kills that server.
 * Waits re-capture the screen through WaitUntil until a time limit.
 */
#include "tests/sessions/session_driver.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <thread>

#include "tests/support/scratch_dir.h"
#include "tests/terminal/tmux_session.h"

namespace quorvel::testing {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

namespace {

// tmux -V prints a version line that begins with "tmux", and rfind with position 0 is a prefix
// test. Any other output, including the empty output of a missing binary, counts as not available.
bool TmuxAvailable() { return RunCommand("tmux -V 2>/dev/null").rfind("tmux", 0) == 0; }

fs::path WindowsBuildTree() {
  // A set QUORVEL_WINDOWS_BUILD names the tree as given. Otherwise the tree is the sibling
  // "windows" of the native build's directory.
  if (const char* named = std::getenv("QUORVEL_WINDOWS_BUILD")) return named;
  return BinaryDir().parent_path() / "windows";
}

// The environment words that start a Windows program under Wine without a display.
std::string WineCommand() {
  // Both display variables are removed so Wine opens no window. WINEDEBUG=-all silences Wine's
  // debug channels, and the empty overrides disable the mscoree and mshtml built-ins. The prefix
  // and program paths are shell-quoted.
  return "env -u DISPLAY -u WAYLAND_DISPLAY WINEPREFIX=" + ShellQuote(WinePrefix().string()) +
         " WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' " + ShellQuote(WineProgram().string());
}

// Column of a byte offset in a UTF-8 row: every character is one cell.
int CellColumn(const std::string& row, std::size_t offset) {
  // Counts the bytes before the offset that are not UTF-8 continuation bytes (10xxxxxx), that is,
  // the characters that start there. For bytes c3 a9 20 78 ("é x"), offset 3 counts c3 and 20,
  // giving column 2. An offset past the row's end stops at the end.
  int column = 0;
  for (std::size_t i = 0; i < offset && i < row.size(); ++i) {
    if ((static_cast<unsigned char>(row[i]) & 0xC0) != 0x80) ++column;
  }
  return column;
}

std::string Hex(const std::string& bytes) {
  std::string out;
  char buffer[4];
  // Each byte becomes a space and two hex digits, so the result can follow "-H" directly: "\x1b["
  // gives " 1b 5b". The buffer holds the three characters and the terminating NUL.
  for (unsigned char c : bytes) {
    std::snprintf(buffer, sizeof buffer, " %02x", c);
    out += buffer;
  }
  return out;
}

}  // namespace

const char* BuildName(Build build) { return build == Build::Linux ? "Linux" : "Windows"; }

fs::path ProgramPath(Build build) {
  if (build == Build::Linux) return BinaryDir() / "process" / "quorvel";
  return WindowsBuildTree() / "process" / "quorvel.exe";
}

std::string ProgramCommand(Build build) {
  if (build == Build::Linux) return ShellQuote(ProgramPath(build).string());
  return WineCommand() + " " + ShellQuote(ProgramPath(build).string());
}

fs::path OtherProgramPath(Build build) {
  if (build == Build::Linux) return BinaryDir() / "tools" / "other-program" / "quorvel-other";
  return WindowsBuildTree() / "tools" / "other-program" / "quorvel-other.exe";
}

fs::path CursorReportRelayPath() { return BinaryDir() / "tests" / "sessions" / "cursor_report_relay"; }

fs::path WineProgram() { return "/usr/lib/wine/wine64"; }

fs::path WinePrefix() {
  // Only a non-empty WINEPREFIX is used. Otherwise the prefix lives under the build tree's
  // tests/sessions.
  if (const char* given = std::getenv("WINEPREFIX"); given != nullptr && *given != '\0') return given;
  return BinaryDir() / "tests" / "sessions" / "wineprefix";
}

bool PrepareWinePrefix() {
  const fs::path prefix = WinePrefix();
  // The Wine server saves the registry files of a new prefix only when it ends: once they are
  // there the prefix is complete (made here, or beforehand as scripts/test does).
  const fs::path ready = prefix.string() + ".ready";
  // The ready marker, or both registry files, means the prefix is done without taking the lock.
  if (fs::exists(ready) || (fs::exists(prefix / "system.reg") && fs::exists(prefix / "user.reg"))) return true;
  // Several session tests may start at once; one of them makes the prefix, the others wait.
  const fs::path lock = prefix.string() + ".lock";
  const std::string make = WineCommand() + " wineboot --init >/dev/null 2>&1; WINEPREFIX=" +
                           ShellQuote(prefix.string()) + " /usr/lib/wine/wineserver -w; test -f " +
                           ShellQuote((prefix / "system.reg").string()) + " && touch " + ShellQuote(ready.string());
  // flock serialises the makers on the lock file. Inside, the ready file is tested again, so a
  // test that waited behind the maker skips making. wineserver -w waits for the server to end and
  // write the registry, and ready is touched only if system.reg then exists. The result depends
  // only on the ready file, so a failed make returns false.
  RunCommand("flock " + ShellQuote(lock.string()) + " sh -c " +
           ShellQuote("test -f " + ShellQuote(ready.string()) + " || { " + make + "; }") + " 2>/dev/null");
  return fs::exists(ready);
}

// Checks run in order: tmux, Wine (Windows only), both program files, then the prefix. The first
// failure's reason is returned, so the prefix is only made once everything else is present. An
// empty string means the build can be driven.
std::string MissingForBuild(Build build) {
  if (!TmuxAvailable()) return "tmux is not installed";
  if (build == Build::Windows && !fs::exists(WineProgram())) return "Wine is not installed (" + WineProgram().string() + ")";
  for (const fs::path& program : {ProgramPath(build), OtherProgramPath(build)}) {
    if (!fs::exists(program)) return "no " + std::string(BuildName(build)) + " build of " + program.string();
  }
  if (build == Build::Windows && !PrepareWinePrefix()) return "the Wine prefix could not be made at " + WinePrefix().string();
  return {};
}

ProgramSession::ProgramSession(Build build, const fs::path& directory, SessionOptions options)
    : build_(build),
      directory_(directory),
      status_(directory / "session-status"),
      errorFile_(directory / "session-stderr"),
      outputFile_(directory / "session-stdout") {
  // A session before this one in the same directory left its files.
  std::error_code ignored;
  fs::remove(status_, ignored);
  fs::remove(errorFile_, ignored);
  fs::remove(outputFile_, ignored);
  // The name combines the pid and steady-clock ticks, so sessions in one process or in parallel
  // processes get separate tmux servers. The destructor's kill-server then reaches only this one.
  socket_ = "quorvel-session-" + std::to_string(getpid()) + "-" +
            std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  standardOutputToFile_ = options.standardOutputToFile;
  // Under Wine one of the two has to stay on the terminal for the console to exist.
  standardErrorToFile_ = !(build == Build::Windows && options.standardOutputToFile) && !options.standardErrorOnTerminal;

  std::string program = ProgramCommand(build);
  if (options.cursorReportDelay) {
    const int delay = *options.cursorReportDelay;
    // The relay wraps the program as: relay path, delay in milliseconds or "never", "--", program
    // command. A programPrefix added next therefore goes in front of the relay.
    program = ShellQuote(CursorReportRelayPath().string()) + " " +
              (delay == kNeverAnswered ? std::string("never") : std::to_string(delay)) + " -- " + program;
  }
  if (!options.programPrefix.empty()) program = options.programPrefix + " " + program;
  // The redirections are appended last, so they apply to the whole command, including the relay
  // and the prefix.
  if (standardOutputToFile_) program += " > " + ShellQuote(outputFile_.string());
  if (standardErrorToFile_) program += " 2> " + ShellQuote(errorFile_.string());
  const fs::path pending = directory / "session-status.part";
  std::string command = "cd " + ShellQuote(directory.string()) + " || exit; ";
  if (!options.before.empty()) command += options.before + "; ";
  std::string ended;
  if (!options.after.empty()) ended += options.after + "; ";
  // The status is written to a .part file and then renamed. status_ therefore appears only with
  // its full content, and ended() and WaitForExit never read a half-written number.
  ended += "echo $status > " + ShellQuote(pending.string()) + "; mv " + ShellQuote(pending.string()) + " " +
           ShellQuote(status_.string());
  // Under an interactive shell a job that stops returns to it too: the status is kept only once
  // no job is left.
  finish_ = options.shell.empty() ? "status=$?; " + ended
                                  : "status=$?; jobs > session-jobs; if [ ! -s session-jobs ]; then " + ended + "; fi";
  // finish_ is kept so that ForegroundAgain can type it again after fg.
  command += program + "; " + finish_;

  // The pane stays after the program ends, so its last screen can still be read.
  const fs::path config = directory / "session-tmux.conf";
  // remain-on-exit keeps the last screen. The large history keeps long runs readable by
  // ScrollBackAndScreen.
  RunCommand("printf 'set -g remain-on-exit on\\nset -g history-limit 200000\\n' > " + ShellQuote(config.string()));
  // An interactive shell reads no start-up file and prompts with "$ ".
  const std::string paneCommand =
      options.shell.empty() ? command
                            : "env -u ENV -u BASH_ENV PS1='$ ' " + options.shell +
                                  (fs::path(options.shell).filename() == "bash" ? " --norc --noprofile" : "") + " -i";
  // paneCommand is quoted as one argument; tmux's output from this call is discarded.
  RunCommand("tmux -L " + socket_ + " -f " + ShellQuote(config.string()) + " new-session -d -x " +
           std::to_string(options.columns) + " -y " + std::to_string(options.rows) + " " + ShellQuote(paneCommand) +
           " 2>&1");
  // echo runs only when has-session succeeds, so started_ is true only for a live server.
  started_ = Tmux("has-session && echo yes").rfind("yes", 0) == 0;
  if (started_ && !options.shell.empty()) {
    // The command must not be typed before the "$ " prompt. started_ turns false if no prompt
    // appears within 10 seconds, but the keys are still sent. -l types the line literally, and
    // Enter runs it.
    started_ = WaitForText("$", std::chrono::seconds(10));
    Tmux("send-keys -l " + ShellQuote(command));
    Tmux("send-keys Enter");
  }
}

// Ends the pane and the program in it, on this session's socket only.
ProgramSession::~ProgramSession() { Tmux("kill-server"); }

std::string ProgramSession::PaneFormat(const std::string& format) const {
  std::string value = Tmux("display -p " + ShellQuote(format));
  while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
  return value;
}

std::optional<int> ProgramSession::ProgramPid() const {
  const std::string shell = PaneFormat("#{pane_pid}");
  if (shell.empty()) return std::nullopt;
  // The children file lists the child pids of the pane's first thread, and the first one listed is
  // taken. The result is nullopt when the pane is gone or has no child.
  std::istringstream children(ReadFileBytes("/proc/" + shell + "/task/" + shell + "/children"));
  int pid = 0;
  if (!(children >> pid)) return std::nullopt;
  return pid;
}

std::string ProgramSession::Tmux(const std::string& arguments) const {
  // tmux's errors are discarded, so a failed call yields only its standard output, often empty.
  return RunCommand("tmux -L " + socket_ + " " + arguments + " 2>/dev/null");
}

// keys are not quoted, so tmux receives them as separate words.
void ProgramSession::Type(const std::string& keys) { Tmux("send-keys " + keys); }

void ProgramSession::ForegroundAgain() {
  // When the job stopped, finish_ found it in jobs and kept no status. Typing finish_ again after
  // fg records the status once the job ends.
  Tmux("send-keys -l " + ShellQuote("fg; " + finish_));
  Tmux("send-keys Enter");
}

void ProgramSession::Click(int row, int column) {
  // SGR reports are 1-based as column;row, so row 0, column 0 gives "1;1". Button 0 is the left
  // button; M presses and m releases. They are sent as hex so tmux passes the bytes unchanged.
  const std::string at = std::to_string(column + 1) + ";" + std::to_string(row + 1);
  Tmux("send-keys -H" + Hex("\x1b[<0;" + at + "M"));
  Tmux("send-keys -H" + Hex("\x1b[<0;" + at + "m"));
}

namespace {

std::vector<std::string> Rows(const std::string& captured) {
  std::vector<std::string> rows;
  std::istringstream in(captured);
  for (std::string row; std::getline(in, row);) {
    while (!row.empty() && (row.back() == ' ' || row.back() == '\r')) row.pop_back();
    rows.push_back(row);
  }
  return rows;
}

}  // namespace

std::vector<std::string> ProgramSession::Screen() { return Rows(Tmux("capture-pane -p")); }

std::vector<std::string> ProgramSession::ScrollBackAndScreen() {
  std::vector<std::string> rows;
  // -J joins wrapped rows, and -S - starts at the oldest line of history.
  for (std::string& row : Rows(Tmux("capture-pane -p -J -S -"))) {
    // tmux's note on the pane's end follows the last output; joined with its row, it is split
    // off again.
    const std::size_t note = row.find("Pane is dead (");
    // A note already at the start of a row is kept as it is; only a note joined after text is
    // split into its own row.
    if (note != std::string::npos && note > 0) {
      std::string text = row.substr(0, note);
      while (!text.empty() && text.back() == ' ') text.pop_back();
      rows.push_back(text);
      rows.push_back(row.substr(note));
    } else {
      rows.push_back(std::move(row));
    }
  }
  return rows;
}

void ProgramSession::Resize(int columns, int rows) {
  Tmux("resize-window -x " + std::to_string(columns) + " -y " + std::to_string(rows));
}

std::string ProgramSession::ScreenText() {
  std::string text;
  for (const std::string& row : Screen()) text += row + "\n";
  return text;
}

bool ProgramSession::WaitForText(const std::string& text, milliseconds limit) {
  return WaitUntil([&] { return ScreenText().find(text) != std::string::npos; }, limit);
}

bool ProgramSession::WaitForTextGone(const std::string& text, milliseconds limit) {
  return WaitUntil([&] { return ScreenText().find(text) == std::string::npos; }, limit);
}

std::optional<std::pair<int, int>> ProgramSession::Find(const std::string& text) {
  const std::vector<std::string> rows = Screen();
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const std::size_t at = rows[r].find(text);
    // The first match top-down and leftmost in its row wins. The column is in cells, from
    // CellColumn.
    if (at != std::string::npos) return std::pair<int, int>(static_cast<int>(r), CellColumn(rows[r], at));
  }
  return std::nullopt;
}

bool ProgramSession::ended() const { return fs::exists(status_); }

std::optional<int> ProgramSession::WaitForExit(milliseconds limit) {
  if (!WaitUntil([&] { return ended(); }, limit)) return std::nullopt;
  // atoi reads the leading number of the status text, so "0\n" gives 0.
  return std::atoi(ReadFileBytes(status_).c_str());
}

std::string ProgramSession::ErrorOutput() const {
  // A missing file, as when standard error stayed on the terminal, gives an empty string.
  return fs::exists(errorFile_) ? ReadFileBytes(errorFile_) : std::string();
}

std::string ProgramSession::StandardOutput() const {
  return fs::exists(outputFile_) ? ReadFileBytes(outputFile_) : std::string();
}

}  // namespace quorvel::testing
