#pragma once
// Drives one build of the program in a real terminal: a detached tmux session of 120 columns
// and 40 rows (or the size the session asks for), with a scroll-back that keeps 200,000 lines,
// started in a directory that holds a `datos` directory. The pane's shell command redirects
// standard error to a file (and standard output, where the session asks for it) and writes the
// program's exit status to a file when it ends. Keys are typed with send-keys and the screen
// is read with capture-pane; every wait is bounded.
//
//   ProgramSession session(Build::Linux, scratch.path());
//   ASSERT_TRUE(session.WaitForText("Proceso concluido"));
//   session.Type("x");
//   ASSERT_EQ(session.WaitForExit(), 0);

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::testing {

enum class Build { Linux, Windows };

const char* BuildName(Build build);

// Why the build cannot be driven here (tmux, Wine or the program missing), or empty.
std::string MissingForBuild(Build build);

// The native program beside this build, and the Windows one in build/windows beside it (or
// named by QUORVEL_WINDOWS_BUILD, the Windows build tree).
std::filesystem::path ProgramPath(Build build);
// The shell words that start the build's program (under Wine for the Windows one).
std::string ProgramCommand(Build build);
// quorvel-other of the build.
std::filesystem::path OtherProgramPath(Build build);
// The relay that holds back the terminal's answers to cursor requests (native).
std::filesystem::path CursorReportRelayPath();

// Wine for the Windows build: the program, and the command-line words that run a Windows
// program under it in the sessions' own prefix (made on first use, once per machine state).
std::filesystem::path WineProgram();
std::filesystem::path WinePrefix();
// Makes the prefix when it is not there yet (one maker at a time); false when it failed.
bool PrepareWinePrefix();

struct SessionOptions {
  // Standard output redirected to a file as well. Under Wine the terminal console exists only
  // while standard output or standard error is the terminal, so there it leaves standard
  // error on the terminal instead.
  bool standardOutputToFile = false;
  // A shell command run in the pane before the program starts (the keys typed meanwhile wait
  // in the terminal's input).
  std::string before;
  // A shell command run in the pane after the program ends, before its exit status is kept.
  std::string after;
  // Standard error left on the terminal (the Linux build: it then shows on the screen).
  bool standardErrorOnTerminal = false;
  // The terminal's size at the start.
  int columns = 120;
  int rows = 40;
  // The program runs behind cursor_report_relay, which holds the terminal's answers to its
  // cursor requests back for this many milliseconds, or drops them (kNeverAnswered).
  std::optional<int> cursorReportDelay;
  // An interactive shell (such as "/bin/dash") that the command line is typed into, as a user
  // would, so that the program runs as a job of its own; without one tmux runs the command line.
  std::string shell;
  // Shell words before the program's own on its command line, such as "env NAME=value" (the
  // Linux build).
  std::string programPrefix;
};

inline constexpr int kNeverAnswered = -1;

class ProgramSession {
 public:
  static constexpr int kColumns = 120;
  static constexpr int kRows = 40;

  ProgramSession(Build build, const std::filesystem::path& directory, SessionOptions options = {});
  ~ProgramSession();
  ProgramSession(const ProgramSession&) = delete;
  ProgramSession& operator=(const ProgramSession&) = delete;

  bool started() const { return started_; }
  Build build() const { return build_; }

  // tmux send-keys arguments: key names ("q", "Enter", "Escape", "M-c", "Right") or "-H" and
  // hex bytes.
  void Type(const std::string& keys);
  // Types `fg` into the interactive shell: the stopped program goes on as its foreground job.
  void ForegroundAgain();
  // A left click at a screen cell (row and column from 0), as an SGR mouse report.
  void Click(int row, int column);

  // The screen, one string per row, trailing blanks cut.
  std::vector<std::string> Screen();
  // The terminal's scroll-back followed by the screen, the same way, each row the terminal
  // wrapped joined with the next.
  std::vector<std::string> ScrollBackAndScreen();
  // Resizes the terminal (the program gets SIGWINCH).
  void Resize(int columns, int rows);
  std::string ScreenText();
  // Waits until the screen shows the text (or no longer shows it); whether it did in time.
  bool WaitForText(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(10));
  bool WaitForTextGone(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Row and column of the first place the screen shows the text.
  std::optional<std::pair<int, int>> Find(const std::string& text);

  // The exit status once the program has ended within the limit.
  std::optional<int> WaitForExit(std::chrono::milliseconds limit = std::chrono::seconds(10));
  // A tmux format over the pane, as `display -p` gives it (such as "#{mouse_any_flag}").
  std::string PaneFormat(const std::string& format) const;
  // The program's process id while it runs (the pane's shell runs it as its child).
  std::optional<int> ProgramPid() const;
  bool ended() const;

  std::string ErrorOutput() const;
  std::string StandardOutput() const;
  bool standardErrorToFile() const { return standardErrorToFile_; }
  bool standardOutputToFile() const { return standardOutputToFile_; }

 private:
  std::string Tmux(const std::string& arguments) const;

  Build build_;
  std::filesystem::path directory_;
  std::filesystem::path status_;
  std::filesystem::path errorFile_;
  std::filesystem::path outputFile_;
  bool standardErrorToFile_ = true;
  bool standardOutputToFile_ = false;
  std::string socket_;
  std::string finish_;  // the command line's end, after the program
  bool started_ = false;
};

}  // namespace quorvel::testing
