/*
 * Serves the System interface with POSIX calls: local time with milliseconds, a sleep that
 * survives signals, the executable's path in code page 437, and an immediate exit.
 */
#include "platform/posix/posix_system.h"

#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <vector>

#include "platform/native_platform.h"
#include "platform/posix/posix_path.h"

namespace quorvel::platform::posix {

LocalTime PosixSystem::Now() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  struct tm parts {};
  ::localtime_r(&now.tv_sec, &parts);
  LocalTime time;
  time.year = parts.tm_year + 1900;
  time.month = parts.tm_mon + 1;
  time.day = parts.tm_mday;
  time.hour = parts.tm_hour;
  time.minute = parts.tm_min;
  time.second = parts.tm_sec;
  // Truncates nanoseconds: 999999999 ns gives 999 ms.
  time.millisecond = static_cast<int>(now.tv_nsec / 1000000);
  return time;
}

void PosixSystem::Sleep(int milliseconds) {
  if (milliseconds <= 0) return;
  struct timespec left {};
  left.tv_sec = milliseconds / 1000;
  left.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  // nanosleep writes the unslept time back into left, so an interrupted sleep resumes with only
  // the remainder.
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

std::string PosixSystem::ProgramPath() {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return {};
    // readlink truncates silently and adds no terminator, so a result that fills the buffer may be
    // cut; the buffer doubles (256, 512, ...) and reads again.
    if (static_cast<std::size_t>(length) < buffer.size()) {
      return Cp437PathOf(std::string_view(buffer.data(), static_cast<std::size_t>(length)));
    }
    buffer.resize(buffer.size() * 2);
  }
}

// _exit skips atexit handlers and stdio flushing.
void PosixSystem::EndProcess(int status) { ::_exit(status); }

}  // namespace quorvel::platform::posix

namespace quorvel::platform {

std::unique_ptr<System> MakeNativeSystem() { return std::make_unique<posix::PosixSystem>(); }

}  // namespace quorvel::platform
