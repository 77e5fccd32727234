// quorvel-other: another program on a shared table, for sessions and soak tests.

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "platform/native_platform.h"
#include "tools/other-program/actions.h"
#include "tools/other-program/other_program.h"

namespace {

// Printed to standard output and flushed at once, so a driver reading the pipe sees the reason
// before the exit status.
int Fail(const std::string& what) {
  std::printf("failed: %s\n", what.c_str());
  std::fflush(stdout);
  return 1;
}

// Until standard input ends or a line "go" arrives.
void WaitForGo() {
  for (std::string line; std::getline(std::cin, line);) {
    // Drops a trailing carriage return, so a "go" sent with CRLF still matches.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == "go") return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const auto command = quorvel::other::ParseCommand(arguments);
  // Bad arguments exit with status 2, kept apart from the 1 used for a failed open or action.
  if (!command) {
    std::fputs(quorvel::other::kUsage, stderr);
    return 2;
  }
  const auto files = quorvel::platform::MakeNativeFileSystem();
  const auto system = quorvel::platform::MakeNativeSystem();
  quorvel::other::OtherProgram program(*files, *system);
  if (auto failed = program.Open(*command)) return Fail(*failed);
  for (const quorvel::other::Action& action : command->actions) {
    // Actions run in order, and the first failure releases what the earlier ones hold before
    // reporting.
    if (auto failed = program.Do(action)) {
      program.LetGo();
      return Fail(*failed);
    }
  }
  // Flushed so the driver, reading a pipe, knows every action is done before it goes on.
  std::printf("ready\n");
  std::fflush(stdout);
  WaitForGo();
  program.LetGo();
  return 0;
}
