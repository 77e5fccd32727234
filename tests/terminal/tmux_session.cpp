/*
 * Drives a program inside a detached tmux server private to each session object, named from the
 * process id and a clock reading so parallel tests never share a socket. Every operation shells
 * out through RunCommand with that socket name. The constructor starts the session and records
 * whether it exists, and the destructor kills the whole server.
 */
#include "tests/terminal/tmux_session.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <thread>

namespace quorvel::testing {

// Collects everything the command writes to standard output until EOF. It returns empty when popen
// fails, and includes standard error only if the command redirects it.
std::string RunCommand(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  std::array<char, 4096> buffer;
  std::size_t got = 0;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output.append(buffer.data(), got);
  pclose(pipe);
  return output;
}

std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      // Closes the quote, adds an escaped quote and reopens, so it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // The condition is tried before the deadline check, so it runs at least once even with a zero
    // limit; after that it is polled every 20 ms.
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool TmuxSession::Available() { return RunCommand("tmux -V 2>/dev/null").rfind("tmux", 0) == 0; }

TmuxSession::TmuxSession(const std::string& command, int columns, int rows)
    : socket_("quorvel-terminal-" + std::to_string(getpid()) + "-" +
              std::to_string(std::chrono::steady_clock::now().time_since_epoch().count())) {
  // No configuration file: the server's defaults only.
  RunCommand("tmux -L " + socket_ + " -f /dev/null new-session -d -x " + std::to_string(columns) + " -y " +
             std::to_string(rows) + " " + ShellQuote(command) + " 2>&1");
  // The output of new-session is not inspected; has-session alone decides started_.
  started_ = RunCommand("tmux -L " + socket_ + " has-session 2>/dev/null && echo yes").rfind("yes", 0) == 0;
}

TmuxSession::~TmuxSession() { RunCommand("tmux -L " + socket_ + " kill-server 2>/dev/null"); }

std::string TmuxSession::Tmux(const std::string& arguments) {
  return RunCommand("tmux -L " + socket_ + " " + arguments + " 2>/dev/null");
}

void TmuxSession::SendKeys(const std::string& keys) { Tmux("send-keys " + keys); }

std::string TmuxSession::Capture(bool colours) { return Tmux(colours ? "capture-pane -p -e" : "capture-pane -p"); }

std::string TmuxSession::Cursor() {
  std::string position = Tmux("display-message -p '#{cursor_x} #{cursor_y}'");
  while (!position.empty() && (position.back() == '\n' || position.back() == '\r')) position.pop_back();
  return position;
}

}  // namespace quorvel::testing
