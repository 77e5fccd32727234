// Both builds started where no console can be had: a new session without a controlling
// terminal, standard input from /dev/null, no display for Wine. The unrecoverable error's text reaches
// the standard error file byte for byte as the program wrote it (each line end CR LF, once),
// and the program ends with status 1.

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/sessions/session_fixture.h"
#include "tests/terminal/tmux_session.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;

using NoConsole = SessionTest;

TEST_P(NoConsole, UnrecoverableErrorOutputIsWrittenUnchanged) {
  const fs::path error = directory() / "stderr.bin";
  const fs::path status = directory() / "status";
  const std::string inner = "cd " + ShellQuote(directory().string()) + " && " + ProgramCommand(build()) +
                            " < /dev/null > /dev/null 2> " + ShellQuote(error.string()) + "; echo $? > " +
                            ShellQuote(status.string());
  RunCommand("setsid -w sh -c " + ShellQuote(inner) + " < /dev/null > /dev/null 2>&1");
  ASSERT_TRUE(fs::exists(status));
  EXPECT_EQ(std::atoi(ReadFileBytes(status).c_str()), 1);
  EXPECT_EQ(ReadFileBytes(error), "\r\nUnrecoverable error 10001: Can't allocate console (output)\r\n");
  EXPECT_TRUE(fs::exists(directory() / "quorvel-fault.log"));
}

QUORVEL_SESSIONS_FOR_BOTH_BUILDS(NoConsole);

}  // namespace
}  // namespace quorvel::testing
