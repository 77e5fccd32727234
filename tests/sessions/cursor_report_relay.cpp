// A slow link between a terminal and a program: runs the program on a pseudo-terminal of its
// own (its controlling terminal, of the outer terminal's size, resized with it) and copies the
// bytes both ways. The outer terminal's answers to the program's cursor-position requests
// (CSI row;column R after a CSI 6n) are held back for the given delay, and everything the
// terminal sends after one waits behind it, in order, as over a slow connection; with "never"
// the answers are dropped, as by a terminal that does not answer.
//
//   cursor_report_relay 400 -- program arguments...
//   cursor_report_relay never -- program arguments...
//
// Ends with the program's exit status once its output has been copied.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int resizePipe[2] = {-1, -1};

void OnResize(int) {
  const char byte = 'w';
  [[maybe_unused]] const ssize_t ignored = write(resizePipe[1], &byte, 1);
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

void CopySize(int from, int to) {
  winsize size{};
  if (ioctl(from, TIOCGWINSZ, &size) == 0) ioctl(to, TIOCSWINSZ, &size);
}

// Where a complete answer CSI digits ; digits R ends in `bytes` from `start` (one past it), or 0.
std::size_t AnswerEnd(const std::string& bytes, std::size_t start) {
  if (start + 1 >= bytes.size() || bytes[start] != '\x1b' || bytes[start + 1] != '[') return 0;
  std::size_t at = start + 2;
  auto digits = [&] {
    const std::size_t first = at;
    while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9') ++at;
    return at > first;
  };
  if (!digits() || at >= bytes.size() || bytes[at] != ';') return 0;
  ++at;
  if (!digits() || at >= bytes.size() || bytes[at] != 'R') return 0;
  return at + 1;
}

struct Held {
  Clock::time_point release;
  std::string bytes;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || std::strcmp(argv[2], "--") != 0) {
    std::fprintf(stderr, "usage: cursor_report_relay MILLISECONDS|never -- program arguments...\n");
    return 2;
  }
  const bool never = std::strcmp(argv[1], "never") == 0;
  const auto delay = std::chrono::milliseconds(never ? 0 : std::atoi(argv[1]));

  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return 2;
  const char* slaveName = ptsname(master);
  if (slaveName == nullptr) return 2;
  CopySize(STDIN_FILENO, master);

  const pid_t child = fork();
  if (child < 0) return 2;
  if (child == 0) {
    setsid();
    const int slave = open(slaveName, O_RDWR);  // the new session's controlling terminal
    if (slave < 0) _exit(127);
    for (int fd = 0; fd <= 2; ++fd) {
      if (isatty(fd)) dup2(slave, fd);
    }
    if (slave > 2) close(slave);
    close(master);
    execvp(argv[3], argv + 3);
    _exit(127);
  }

  termios saved{};
  const bool outerIsTerminal = tcgetattr(STDIN_FILENO, &saved) == 0;
  if (outerIsTerminal) {
    termios raw = saved;
    cfmakeraw(&raw);
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  if (pipe(resizePipe) != 0) return 2;
  struct sigaction action {};
  action.sa_handler = OnResize;
  sigaction(SIGWINCH, &action, nullptr);

  int requests = 0;          // cursor requests the program sent, not yet answered
  std::string outputTail;    // the end of the program's output, for a request split between reads
  std::string inputCarry;    // the start of an answer split between reads
  std::deque<Held> held;     // what the terminal sent from a held answer on
  bool programOpen = true;
  bool inputOpen = true;
  int status = 0;
  bool ended = false;

  while (programOpen) {
    int timeout = -1;
    if (!held.empty()) {
      timeout = static_cast<int>(
          std::max<long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(held.front().release - Clock::now()).count()) + 1);
    }
    pollfd fds[3] = {{master, POLLIN, 0}, {inputOpen ? STDIN_FILENO : -1, POLLIN, 0}, {resizePipe[0], POLLIN, 0}};
    const int polled = poll(fds, 3, timeout);
    if (polled < 0 && errno != EINTR) break;

    while (!held.empty() && held.front().release <= Clock::now()) {
      WriteAll(master, held.front().bytes.data(), held.front().bytes.size());
      held.pop_front();
    }
    if (polled <= 0) continue;

    if (fds[2].revents & POLLIN) {
      char drained[64];
      [[maybe_unused]] const ssize_t ignored = read(resizePipe[0], drained, sizeof drained);
      CopySize(STDIN_FILENO, master);
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buffer[4096];
      const ssize_t got = read(master, buffer, sizeof buffer);
      if (got <= 0) {
        programOpen = false;  // the program closed its terminal (EIO once it has ended)
      } else {
        WriteAll(STDOUT_FILENO, buffer, static_cast<std::size_t>(got));
        std::string scan = outputTail + std::string(buffer, static_cast<std::size_t>(got));
        for (std::size_t at = scan.find("\x1b[6n"); at != std::string::npos; at = scan.find("\x1b[6n", at + 4)) {
          if (at + 4 > outputTail.size()) ++requests;  // not counted with the last read
        }
        outputTail = scan.size() > 3 ? scan.substr(scan.size() - 3) : scan;
      }
    }
    if (inputOpen && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      char buffer[4096];
      const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
      if (got <= 0) {
        inputOpen = false;
      } else {
        std::string bytes = inputCarry + std::string(buffer, static_cast<std::size_t>(got));
        inputCarry.clear();
        std::string now;  // what goes on at once
        for (std::size_t at = 0; at < bytes.size();) {
          const std::size_t end = requests > 0 ? AnswerEnd(bytes, at) : 0;
          if (end != 0) {
            --requests;
            if (!never) held.push_back({Clock::now() + delay, bytes.substr(at, end - at)});
            at = end;
            continue;
          }
          if (requests > 0 && bytes[at] == '\x1b' && bytes.size() - at < 16 &&
              bytes.find_first_not_of("0123456789;[", at + 1) == std::string::npos) {
            inputCarry = bytes.substr(at);  // perhaps an answer cut short: kept for the next read
            break;
          }
          if (held.empty()) {
            now += bytes[at];
          } else {
            held.push_back({held.back().release, std::string(1, bytes[at])});
          }
          ++at;
        }
        WriteAll(master, now.data(), now.size());
      }
    }
  }
  for (;;) {
    const pid_t done = waitpid(child, &status, 0);
    if (done == child) {
      ended = true;
      break;
    }
    if (done < 0 && errno != EINTR) break;
  }
  if (outerIsTerminal) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  if (!ended) return 2;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
