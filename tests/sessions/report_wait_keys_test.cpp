// The terminal's signal keys typed while the Linux program waits for the terminal's answer to
// its cursor request at the start (a terminal that never answers is given 300 ms): Ctrl+C and
// Ctrl+Z are keys, as for the rest of the run, and end the final wait at once; Ctrl+\ is
// Ctrl+Break and cancels the run at a key reading. None ends or stops the program, and the
// terminal is in its mode from before once the program ends. The program runs in a
// pseudo-terminal of the test's own, which never answers the request (tmux answers at once).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "tests/sessions/session_fixture.h"
#include "tests/sessions/session_tables.h"
#include "tests/support/scratch_dir.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;

struct KeyCase {
  const char* name;
  char byte;
  bool cancels;
};

struct Ended {
  int waitStatus = -1;  // as waitpid gives it; -1 when it did not end in time
  std::string output;
  termios modeBefore{};
  termios modeAfter{};
};

bool SameMode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc));
}

// The program in `directory` on a new pseudo-terminal; `key` typed as soon as the cursor
// request comes; standard error to the file "stderr" there.
Ended RunTypingDuringTheRequest(const fs::path& directory, char key) {
  Ended ended;
  int master = -1;
  winsize size{25, 80, 0, 0};
  const fs::path program = ProgramPath(Build::Linux);
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) return ended;
  if (pid == 0) {
    if (chdir(directory.c_str()) != 0) _exit(126);
    const int error = open("stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (error >= 0) dup2(error, STDERR_FILENO);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  tcgetattr(master, &ended.modeBefore);
  bool typed = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd ready{master, POLLIN, 0};
    if (poll(&ready, 1, 20) > 0 && (ready.revents & POLLIN) != 0) {
      char buffer[4096];
      const ssize_t got = read(master, buffer, sizeof buffer);
      if (got > 0) ended.output.append(buffer, static_cast<std::size_t>(got));
    }
    if (!typed && ended.output.find("\x1b[6n") != std::string::npos) {
      typed = write(master, &key, 1) == 1;
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      ended.waitStatus = status;
      break;
    }
  }
  if (ended.waitStatus == -1) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  tcgetattr(master, &ended.modeAfter);
  close(master);
  return ended;
}

class ReportWaitKeys : public ::testing::TestWithParam<KeyCase> {
 protected:
  void SetUp() override {
    if (!fs::exists(ProgramPath(Build::Linux))) GTEST_SKIP() << "no Linux build of the program";
  }
  ScratchDir scratch_;
};

TEST_P(ReportWaitKeys, AreKeysOfTheRunAndNeverEndTheProgram) {
  const KeyCase& c = GetParam();
  const fs::path datos = scratch_.path() / "datos";
  fs::create_directories(datos);
  WriteBooks(datos, {"Vacio"});
  WriteEntities(datos, {{"0281", "281"}});
  WriteLog(datos, "Vacio", {{"EA4ZZZ", "0281", "1", true}}, false);

  const Ended ended = RunTypingDuringTheRequest(scratch_.path(), c.byte);
  ASSERT_NE(ended.waitStatus, -1) << "still running: " << ended.output;
  ASSERT_TRUE(WIFEXITED(ended.waitStatus)) << "ended by signal " << WTERMSIG(ended.waitStatus);
  EXPECT_EQ(WEXITSTATUS(ended.waitStatus), 0);
  const std::string errors = ReadFileBytes(scratch_.path() / "stderr");
  if (c.cancels) {
    // At the first key reading that finds it.
    EXPECT_EQ(errors.rfind("\r\nCancelled at: ", 0), 0u) << errors;
  } else {
    // The key, typed before the final wait, ends it at once.
    EXPECT_EQ(errors, "");
    EXPECT_NE(ended.output.find(kRunClosing), std::string::npos) << ended.output;
  }
  EXPECT_TRUE(SameMode(ended.modeAfter, ended.modeBefore)) << "the terminal is left in another mode";
}

INSTANTIATE_TEST_SUITE_P(Keys, ReportWaitKeys,
                         ::testing::Values(KeyCase{"CtrlC", '\x03', false}, KeyCase{"CtrlZ", '\x1a', false},
                                           KeyCase{"CtrlBackslash", '\x1c', true}),
                         [](const ::testing::TestParamInfo<KeyCase>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace quorvel::testing
