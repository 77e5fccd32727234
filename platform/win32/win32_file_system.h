#pragma once
// Files on Windows: CreateFileW on existing files (shared: FILE_SHARE_READ | FILE_SHARE_WRITE;
// exclusive: no sharing), reads and writes at 64-bit offsets through OVERLAPPED, byte-range
// locks with LockFileEx / UnlockFileEx on the open's handle. Error numbers are GetLastError's,
// with 183 and 1314 reported as 5 and access denied on an existing file as 32.
// A file opened for appending takes every write at its end, whatever the offset.

#include "platform/file_system.h"

namespace quorvel::platform::win32 {

class Win32FileSystem : public FileSystem {
 public:
  OpenResult OpenExisting(std::string_view path, ShareMode share, Access access) override;
  bool IsRegularFile(std::string_view path) override;
  OpenResult OpenForAppend(std::string_view path) override;
};

}  // namespace quorvel::platform::win32
