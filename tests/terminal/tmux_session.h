#pragma once
// A detached tmux session on a server of its own, for driving a program in a real terminal:
// keys sent with send-keys, the screen read with capture-pane. The server is ended with
// the session object.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace quorvel::testing {

class TmuxSession {
 public:
  // True when tmux can be run here.
  static bool Available();

  // Starts `command` (a shell command line) in a session of the given size.
  TmuxSession(const std::string& command, int columns, int rows);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  bool started() const { return started_; }
  // tmux send-keys with the given arguments (key names, or -H and hex bytes).
  void SendKeys(const std::string& keys);
  // The visible screen, one line per row; with `colours`, tmux's SGR sequences included.
  std::string Capture(bool colours = false);
  // The cursor as "column row".
  std::string Cursor();

 private:
  std::string Tmux(const std::string& arguments);
  std::string socket_;
  bool started_ = false;
};

// Runs a shell command; its standard output.
std::string RunCommand(const std::string& command);

// Single quotes for the shell.
std::string ShellQuote(const std::string& text);

// Polls `condition` until it holds or `limit` has passed; whether it held.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit);

}  // namespace quorvel::testing
