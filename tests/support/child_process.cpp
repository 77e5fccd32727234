/*
 * Starts another program with its standard input and output on pipes (CreateProcessW on Windows,
 * posix_spawn elsewhere) and lets a test write to it, read its output line by line and collect its
 * exit status. Each platform defines Handles and its own members, while ReadLine is shared and
 * pulls bytes through ReadMore into pending_ until a newline appears. Wait and Kill store the
 * status in exitStatus_, so either may be called again and the destructor's Kill does nothing
 * after a Wait. CloseInput ends the child's input, which lets a child that reads until end of
 * input finish.
 */
#include "tests/support/child_process.h"

#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;
#endif

namespace quorvel::testing {

namespace fs = std::filesystem;

namespace {

// Clamped at zero, so a deadline that has passed gives a poll that returns at once; a negative
// poll timeout would wait forever.
std::chrono::milliseconds Left(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? left : std::chrono::milliseconds(0);
}

}  // namespace

#ifdef _WIN32

struct ChildProcess::Handles {
  HANDLE process = nullptr;
  HANDLE input = nullptr;   // our end of its standard input
  HANDLE output = nullptr;  // our end of its standard output
};

namespace {

// The first call only measures the converted length, and the second fills the string sized from
// it; an empty input returns early.
std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
  return wide;
}

// One argument as the C runtime's command-line parser reads it back.
void AppendQuoted(std::wstring& line, const std::wstring& argument) {
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count as escapes only before a quote, so there they are doubled and one more
    // escapes the quote: the argument a\"b becomes "a\\\"b".
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

void CloseIfOpen(HANDLE& handle) {
  if (handle != nullptr) ::CloseHandle(handle);
  handle = nullptr;
}

}  // namespace

ChildProcess::ChildProcess(const fs::path& program, const std::vector<std::string>& arguments,
                           const fs::path& directory)
    : handles_(std::make_unique<Handles>()) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE childInput = nullptr, childOutput = nullptr;
  // All four pipe ends start inheritable; ours are then made non-inheritable, so the child holds
  // no copy of the write end of its own input, and closing ours in CloseInput really ends that
  // input.
  if (!::CreatePipe(&childInput, &handles_->input, &inheritable, 0) ||
      !::CreatePipe(&handles_->output, &childOutput, &inheritable, 0)) {
    throw std::runtime_error("cannot make pipes for a child process");
  }
  ::SetHandleInformation(handles_->input, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(handles_->output, HANDLE_FLAG_INHERIT, 0);

  std::wstring line;
  AppendQuoted(line, program.wstring());
  for (const auto& argument : arguments) {
    line += L' ';
    AppendQuoted(line, Wide(argument));
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = childInput;
  startup.hStdOutput = childOutput;
  // The child shares the test's standard error, so its messages show in the test output.
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION started{};
  const std::wstring where = directory.wstring();
  // Wine now and then refuses to start a process with ERROR_INTERNAL_ERROR (1359) while its
  // server is busy starting others; that refusal says nothing about the program, so the start
  // is asked again a few times before it counts as failed.
  BOOL ok = FALSE;
  DWORD startError = 0;
  for (int attempt = 0; attempt < 5; ++attempt) {
    // Inheritance is switched on so the child gets its pipe ends; an empty directory passes null,
    // which starts it in the test's current directory.
    ok = ::CreateProcessW(program.wstring().c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                          where.empty() ? nullptr : where.c_str(), &startup, &started);
    startError = ok ? 0 : ::GetLastError();
    if (ok || startError != ERROR_INTERNAL_ERROR) break;
    ::Sleep(100);
  }
  ::CloseHandle(childInput);
  ::CloseHandle(childOutput);
  // The child's ends are closed above in every case, so once the child exits no writer of its
  // output is left and ReadMore sees the pipe as ended.
  if (!ok) {
    CloseIfOpen(handles_->input);
    CloseIfOpen(handles_->output);
    throw std::runtime_error("cannot start " + program.string() + " (error " + std::to_string(startError) + ")");
  }
  ::CloseHandle(started.hThread);
  handles_->process = started.hProcess;
}

// Kill runs before the handles close, because it waits on the process handle.
ChildProcess::~ChildProcess() {
  Kill();
  CloseIfOpen(handles_->input);
  CloseIfOpen(handles_->output);
  CloseIfOpen(handles_->process);
}

// True when bytes were added to pending_, false on timeout or end; only the end sets outputEnded_.
// Only the bytes PeekNamedPipe reports are read, so ReadFile never blocks past the deadline.
bool ChildProcess::ReadMore(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    DWORD available = 0;
    if (!::PeekNamedPipe(handles_->output, nullptr, 0, nullptr, &available, nullptr)) {
      outputEnded_ = true;  // the program closed its end
      return false;
    }
    if (available > 0) {
      std::string chunk(available, '\0');
      DWORD got = 0;
      if (!::ReadFile(handles_->output, chunk.data(), available, &got, nullptr)) {
        outputEnded_ = true;
        return false;
      }
      pending_.append(chunk.data(), got);
      return true;
    }
    if (Left(deadline).count() == 0) return false;
    ::Sleep(1);  // anonymous pipes cannot be waited on: look again shortly
  }
}

// One WriteFile call, which counts as success only if every byte went out; after CloseInput the
// handle is null and this returns false.
bool ChildProcess::Write(std::string_view text) {
  DWORD put = 0;
  return handles_->input != nullptr &&
         ::WriteFile(handles_->input, text.data(), static_cast<DWORD>(text.size()), &put, nullptr) &&
         put == text.size();
}

void ChildProcess::CloseInput() { CloseIfOpen(handles_->input); }

int ChildProcess::Wait() {
  if (!exitStatus_) {
    ::WaitForSingleObject(handles_->process, INFINITE);
    DWORD status = 0;
    ::GetExitCodeProcess(handles_->process, &status);
    exitStatus_ = static_cast<int>(status);
  }
  return *exitStatus_;
}

// A program ended here reports exit status 1.
void ChildProcess::Kill() {
  if (exitStatus_) return;
  if (::WaitForSingleObject(handles_->process, 0) == WAIT_TIMEOUT) {
    ::TerminateProcess(handles_->process, 1);
  }
  Wait();
}

// GetModuleFileNameW returns the buffer size when the path was cut short, so the buffer is doubled
// until the length fits below it.
fs::path ProgramBesideTest(const std::string& name) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length < buffer.size()) {
      buffer.resize(length);
      break;
    }
    buffer.resize(buffer.size() * 2);
  }
  return fs::path(buffer).parent_path() / (name + ".exe");
}

#else  // POSIX

struct ChildProcess::Handles {
  pid_t pid = -1;
  int input = -1;   // our end of its standard input
  int output = -1;  // our end of its standard output
};

namespace {

void CloseIfOpen(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

ChildProcess::ChildProcess(const fs::path& program, const std::vector<std::string>& arguments,
                           const fs::path& directory)
    : handles_(std::make_unique<Handles>()) {
  int toChild[2] = {-1, -1}, fromChild[2] = {-1, -1};
  // Close-on-exec keeps these descriptors out of this and later children; the dup2 actions give
  // the child stdin and stdout as copies without that flag.
  if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) {
    for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) {
      if (fd >= 0) ::close(fd);
    }
    throw std::runtime_error("cannot make pipes for a child process");
  }
  // A write to a program that has ended must fail, not end the test with SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);

  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
  ::posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
  if (!directory.empty()) ::posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  // Ignoring SIGPIPE would be inherited across exec, so the child gets the default action back.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  ::posix_spawnattr_setsigdefault(&attributes, &defaults);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

  const std::string path = program.string();
  // The path doubles as the child's argv[0].
  std::vector<std::string> words{path};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int failed = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attributes);
  ::close(toChild[0]);
  ::close(fromChild[1]);
  // Stored before the failure check so the failure path closes them through CloseIfOpen.
  handles_->input = toChild[1];
  handles_->output = fromChild[0];
  if (failed != 0) {
    CloseIfOpen(handles_->input);
    CloseIfOpen(handles_->output);
    throw std::runtime_error("cannot start " + path);
  }
  handles_->pid = pid;
}

ChildProcess::~ChildProcess() {
  Kill();
  CloseIfOpen(handles_->input);
  CloseIfOpen(handles_->output);
}

bool ChildProcess::ReadMore(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    pollfd ready{handles_->output, POLLIN, 0};
    // Waits at most the time left; a timeout returns false without marking the output ended, so a
    // later ReadLine can still read.
    const int count = ::poll(&ready, 1, static_cast<int>(Left(deadline).count()));
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    char chunk[4096];
    const ssize_t got = ::read(handles_->output, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    // A read of zero bytes means every writer, the child and any copies it passed on, has closed
    // the pipe.
    if (got <= 0) {
      outputEnded_ = true;
      return false;
    }
    pending_.append(chunk, static_cast<std::size_t>(got));
    return true;
  }
}

bool ChildProcess::Write(std::string_view text) {
  std::size_t done = 0;
  // Loops because a pipe write may take only part of the text; it stops at once if the input was
  // closed.
  while (handles_->input >= 0 && done < text.size()) {
    const ssize_t put = ::write(handles_->input, text.data() + done, text.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<std::size_t>(put);
  }
  return handles_->input >= 0;
}

void ChildProcess::CloseInput() { CloseIfOpen(handles_->input); }

int ChildProcess::Wait() {
  if (!exitStatus_) {
    int status = 0;
    while (::waitpid(handles_->pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A program ended by a signal reports 128 plus the signal number, as shells do: SIGKILL gives
    // 137.
    exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  return *exitStatus_;
}

void ChildProcess::Kill() {
  if (exitStatus_) return;
  int status = 0;
  // A child that has already ended is reaped here and keeps its own status, so the pid is never
  // sent a signal after it has been reaped.
  if (::waitpid(handles_->pid, &status, WNOHANG) == handles_->pid) {
    exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return;
  }
  ::kill(handles_->pid, SIGKILL);
  Wait();
}

fs::path ProgramBesideTest(const std::string& name) {
  return fs::read_symlink("/proc/self/exe").parent_path() / name;
}

#endif

// The carriage return is dropped so Windows line ends compare equal: pending "ready\r\nrest"
// yields "ready", and "rest" is returned once the output ends, then nullopt.
std::optional<std::string> ChildProcess::ReadLine(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto end = pending_.find('\n');
    if (end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    if (outputEnded_ || !ReadMore(deadline)) {
      if (outputEnded_ && !pending_.empty()) {
        std::string line;
        line.swap(pending_);
        return line;
      }
      return std::nullopt;
    }
  }
}

}  // namespace quorvel::testing
