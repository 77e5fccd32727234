/*
 * Implements System on Windows: the local clock from GetLocalTime, pauses with Sleep, the program
 * path from GetModuleFileNameW as code page 437, and ExitProcess.
 */
#include "platform/win32/win32_system.h"

#include <windows.h>

#include <vector>

#include "platform/native_platform.h"
#include "platform/win32/win32_path.h"

namespace quorvel::platform::win32 {

LocalTime Win32System::Now() {
  SYSTEMTIME now{};
  ::GetLocalTime(&now);
  LocalTime time;
  time.year = now.wYear;
  time.month = now.wMonth;
  time.day = now.wDay;
  time.hour = now.wHour;
  time.minute = now.wMinute;
  time.second = now.wSecond;
  time.millisecond = now.wMilliseconds;
  return time;
}

void Win32System::Sleep(int milliseconds) {
  // A pause of zero or less returns at once without calling Sleep.
  if (milliseconds > 0) ::Sleep(static_cast<DWORD>(milliseconds));
}

std::string Win32System::ProgramPath() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    // A length of 0 means the call failed, and the path is then empty.
    if (length == 0) return {};
    // A length equal to the buffer size means the name was cut short. The buffer grows 260, 520,
    // 1040 and so on until the whole name fits.
    if (length < buffer.size()) return Cp437PathOf(std::wstring_view(buffer.data(), length));
    buffer.resize(buffer.size() * 2);  // cut short: try a larger buffer
  }
}

void Win32System::EndProcess(int status) { ::ExitProcess(static_cast<UINT>(status)); }

}  // namespace quorvel::platform::win32

namespace quorvel::platform {

std::unique_ptr<System> MakeNativeSystem() { return std::make_unique<win32::Win32System>(); }

}  // namespace quorvel::platform
