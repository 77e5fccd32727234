/*
 * Opens files with CreateFileW and wraps each handle in a Win32File. A Win32File reads and writes
 * at an explicit offset on every call through OVERLAPPED, so the handle's file pointer carries
 * nothing between calls. Each transfer is cut into pieces of at most kLargestTransfer and looped
 * until it is done, hits the end or fails. Failures come back as error numbers from
 * ReportedOsError.
 */
#include "platform/win32/win32_file_system.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>

#include "platform/native_platform.h"
#include "platform/os_error.h"
#include "platform/win32/win32_path.h"

namespace quorvel::platform::win32 {

namespace {

// ReadFile and WriteFile move at most a DWORD at a time; a gigabyte keeps well inside it.
constexpr std::size_t kLargestTransfer = std::size_t{1} << 30;

// Must run right after the failing call, before any other call can replace GetLastError's value.
int LastError() { return ReportedOsError(static_cast<int>(::GetLastError())); }

OVERLAPPED At(std::uint64_t offset) {
  OVERLAPPED position{};
  // Splits the 64-bit offset into two 32-bit halves; for example, 0x100000010 gives OffsetHigh 1
  // and Offset 0x10.
  position.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  position.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return position;
}

class Win32File : public File {
 public:
  Win32File(HANDLE handle, bool appending) : handle_(handle), appending_(appending) {}
  ~Win32File() override { ::CloseHandle(handle_); }  // drops every lock of this open
  Win32File(const Win32File&) = delete;
  Win32File& operator=(const Win32File&) = delete;

  IoResult Read(std::uint64_t offset, std::span<std::uint8_t> out) override {
    IoResult result;
    while (result.bytes < out.size()) {
      const auto ask = static_cast<DWORD>(std::min(out.size() - result.bytes, kLargestTransfer));
      OVERLAPPED position = At(offset + result.bytes);
      DWORD got = 0;
      if (!::ReadFile(handle_, out.data() + result.bytes, ask, &got, &position)) {
        // ERROR_HANDLE_EOF is not a failure: osError stays 0 and the bytes read so far are the
        // result.
        if (::GetLastError() != ERROR_HANDLE_EOF) result.osError = LastError();
        break;
      }
      // A read that succeeds with zero bytes also means the end was reached, which stops the loop.
      if (got == 0) break;  // end of file
      result.bytes += got;
    }
    return result;
  }

  IoResult Write(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    IoResult result;
    while (result.bytes < bytes.size()) {
      const auto ask = static_cast<DWORD>(std::min(bytes.size() - result.bytes, kLargestTransfer));
      // Offset and OffsetHigh both 0xFFFFFFFF: at the end of the file.
      OVERLAPPED position = appending_ ? At(~std::uint64_t{0}) : At(offset + result.bytes);
      DWORD put = 0;
      if (!::WriteFile(handle_, bytes.data() + result.bytes, ask, &put, &position)) {
        result.osError = LastError();
        break;
      }
      // A write that succeeds but moves nothing would loop forever, so it ends the loop and is
      // reported as disk full.
      if (put == 0) {
        result.osError = kErrorDiskFull;
        break;
      }
      result.bytes += put;
    }
    return result;
  }

  SizeResult Size() override {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(handle_, &size)) return {0, LastError()};
    return {static_cast<std::uint64_t>(size.QuadPart), 0};
  }

  int Flush() override { return ::FlushFileBuffers(handle_) ? 0 : LastError(); }

  // Reads and writes name their offsets, so moving the file pointer to the new end moves
  // nothing else.
  int Truncate(std::uint64_t size) override {
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(size);
    // SetEndOfFile cuts or extends the file at the file pointer, so the pointer must be set to
    // size first. If either step fails, the error is returned.
    if (!::SetFilePointerEx(handle_, end, nullptr, FILE_BEGIN) || !::SetEndOfFile(handle_)) return LastError();
    return 0;
  }

  bool Lock(std::uint64_t start, std::uint64_t length, LockKind kind, LockWait wait) override {
    DWORD flags = 0;
    if (kind == LockKind::Exclusive) flags |= LOCKFILE_EXCLUSIVE_LOCK;
    // Without LOCKFILE_FAIL_IMMEDIATELY, LockFileEx waits until the range is free; with it, a
    // range that is already held fails at once.
    if (wait == LockWait::Once) flags |= LOCKFILE_FAIL_IMMEDIATELY;
    OVERLAPPED position = At(start);
    // The start travels in the OVERLAPPED offset and the length as two DWORD halves. Failure is
    // only false, with no error number.
    return ::LockFileEx(handle_, flags, 0, Low(length), High(length), &position) != 0;
  }

  bool Unlock(std::uint64_t start, std::uint64_t length) override {
    OVERLAPPED position = At(start);
    return ::UnlockFileEx(handle_, 0, Low(length), High(length), &position) != 0;
  }

 private:
  static DWORD Low(std::uint64_t value) { return static_cast<DWORD>(value & 0xFFFFFFFFu); }
  static DWORD High(std::uint64_t value) { return static_cast<DWORD>(value >> 32); }

  HANDLE handle_;
  bool appending_;
};

}  // namespace

OpenResult Win32FileSystem::OpenExisting(std::string_view path, ShareMode share, Access access) {
  const std::wstring name = WidePathOf(path);
  const DWORD desired = access == Access::ReadWrite ? (GENERIC_READ | GENERIC_WRITE) : GENERIC_READ;
  const DWORD sharing = share == ShareMode::Shared ? (FILE_SHARE_READ | FILE_SHARE_WRITE) : 0;
  const HANDLE handle = ::CreateFileW(name.c_str(), desired, sharing, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    // Access denied on a path that exists (a read-only file, a directory): a sharing violation.
    if (error == ERROR_ACCESS_DENIED && ::GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES) {
      return {nullptr, kErrorSharingViolation};
    }
    return {nullptr, ReportedOsError(static_cast<int>(error))};
  }
  // Files opened here are not appending, so each write lands at the offset the caller names.
  return {std::make_unique<Win32File>(handle, false), 0};
}

bool Win32FileSystem::IsRegularFile(std::string_view path) {
  const DWORD attributes = ::GetFileAttributesW(WidePathOf(path).c_str());
  // False for a missing path, a failed query or a directory; any other existing entry counts as a
  // regular file.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

OpenResult Win32FileSystem::OpenForAppend(std::string_view path) {
  // OPEN_ALWAYS creates the file when it is missing. The sharing flags let other opens read and
  // write it meanwhile.
  const HANDLE handle = ::CreateFileW(WidePathOf(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {nullptr, LastError()};
  // appending is true, so every Write goes to the current end of the file whatever offset it is
  // given.
  return {std::make_unique<Win32File>(handle, true), 0};
}

}  // namespace quorvel::platform::win32

namespace quorvel::platform {

std::unique_ptr<FileSystem> MakeNativeFileSystem() {
  return std::make_unique<win32::Win32FileSystem>();
}

}  // namespace quorvel::platform
