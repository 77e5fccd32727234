// quorvel-bench-terminal DIR PROGRAM [ROWS]: the program as a user runs it, from process start
// to exit: PROGRAM is started in DIR (which holds datos) on a new pseudo-terminal of 80 columns
// and ROWS rows (default 25) as its controlling terminal and its standard input, output and
// error, with the final key typed ahead. This side plays the terminal: it reads everything the
// program writes and answers its cursor-position requests (the cursor on the bottom row, as
// after a shell prompt). Reports the exit status, the wall time from the start of the process
// to its end, the program's peak resident memory and the bytes it wrote to the terminal.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/process_figures.h"

namespace {

// A run that has not ended by then hangs (a box waiting for a key, for example).
constexpr int kLimitSeconds = 900;
constexpr const char* kCursorRequest = "\x1b[6n";

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

[[noreturn]] void RunChild(const char* slaveName, const char* directory, const char* program) {
  setsid();
  const int slave = open(slaveName, O_RDWR);  // the session's controlling terminal
  if (slave < 0 || chdir(directory) != 0) _exit(126);
  dup2(slave, 0);
  dup2(slave, 1);
  dup2(slave, 2);
  if (slave > 2) close(slave);
  execl(program, program, static_cast<char*>(nullptr));
  _exit(127);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quorvel;
  if (argc < 3 || argc > 4) {
    std::fputs("usage: quorvel-bench-terminal DIR PROGRAM [ROWS]\n", stderr);
    return 2;
  }
  const int rows = argc == 4 ? std::atoi(argv[3]) : 25;
  if (rows < 2 || rows > 1000) {
    std::fputs("quorvel-bench-terminal: ROWS from 2 to 1000\n", stderr);
    return 2;
  }
  // The program's path as given from here: the child starts it in DIR.
  char* resolved = realpath(argv[2], nullptr);
  if (resolved == nullptr) {
    std::perror("quorvel-bench-terminal: program");
    return 2;
  }
  const std::string program = resolved;
  std::free(resolved);
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    std::perror("quorvel-bench-terminal: pseudo-terminal");
    return 2;
  }
  const std::string slaveName = ptsname(master);
  const int held = open(slaveName.c_str(), O_RDWR | O_NOCTTY);  // keeps the terminal while the key is typed
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = 80;
  if (held < 0 || ioctl(held, TIOCSWINSZ, &size) != 0) {
    std::perror("quorvel-bench-terminal: terminal size");
    return 2;
  }
  WriteAll(master, "x");  // the final key, typed before the program starts

  const bench::Stopwatch clock;
  const pid_t child = fork();
  if (child < 0) {
    std::perror("quorvel-bench-terminal: fork");
    return 2;
  }
  if (child == 0) RunChild(slaveName.c_str(), argv[1], program.c_str());
  close(held);

  const std::string answer = "\x1b[" + std::to_string(rows) + ";1R";
  std::uint64_t bytes = 0;
  std::uint64_t answered = 0;
  std::string tail;  // the end of the last read, where a request may have begun
  for (;;) {
    if (clock.Seconds() > kLimitSeconds) {
      kill(child, SIGKILL);
      std::fputs("quorvel-bench-terminal: the program did not end in time\n", stderr);
      break;
    }
    pollfd ready{master, POLLIN, 0};
    const int polled = poll(&ready, 1, 1000);
    if (polled < 0 && errno == EINTR) continue;
    if (polled == 0) continue;
    char buffer[65536];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // EIO: every holder of the terminal has closed it, the program ended
    bytes += static_cast<std::uint64_t>(n);
    std::string seen = tail + std::string(buffer, static_cast<std::size_t>(n));
    for (std::size_t at = seen.find(kCursorRequest); at != std::string::npos;
         at = seen.find(kCursorRequest, at + 1)) {
      WriteAll(master, answer);
      ++answered;
    }
    const std::size_t keep = std::min<std::size_t>(seen.size(), std::strlen(kCursorRequest) - 1);
    tail = seen.substr(seen.size() - keep);
  }
  int status = 0;
  rusage usage{};
  while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  const double seconds = clock.Seconds();
  const int exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  bench::PrintFigures({{"status", std::to_string(exitStatus)},
                       {"seconds", std::to_string(seconds)},
                       {"peak_rss_kib", std::to_string(usage.ru_maxrss)},
                       {"terminal_bytes", std::to_string(bytes)},
                       {"cursor_reports", std::to_string(answered)}});
  return exitStatus;
}
