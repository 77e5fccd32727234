#pragma once
// errno values turned into the operating-system error numbers of Windows (os_error.h).

namespace quorvel::platform::posix {

inline constexpr int kErrorTooManyOpenFiles = 4;
inline constexpr int kErrorInvalidParameter = 87;
inline constexpr int kErrorFilenameTooLong = 206;

// The Windows number of an errno from a read, write, size, flush or lock call.
int WindowsErrorOf(int errnoValue);

// The Windows number of an errno from opening `path` (already in the system's form): a missing
// file is 2 and a missing directory on the way 3; a path that exists but is refused (permission,
// read-only file system, a directory) is 32.
int OpenErrorOf(int errnoValue, const char* path);

}  // namespace quorvel::platform::posix
