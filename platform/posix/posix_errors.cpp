#include "platform/posix/posix_errors.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "platform/os_error.h"

namespace quorvel::platform::posix {

int WindowsErrorOf(int errnoValue) {
  switch (errnoValue) {
    case ENOENT: return kErrorFileNotFound;
    case ENOTDIR: return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return kErrorAccessDenied;
    case EEXIST: return ReportedOsError(kErrorAlreadyExists);
    case EBADF: return kErrorInvalidHandle;
    case ENOMEM: return kErrorNotEnoughMemory;
    case EMFILE:
    case ENFILE: return kErrorTooManyOpenFiles;
    case ENOSPC:
    case EFBIG:
    case EDQUOT: return kErrorDiskFull;
    case ENAMETOOLONG: return kErrorFilenameTooLong;
    case EAGAIN: return kErrorLockViolation;
    case EIO: return kErrorReadFault;
    default: return kErrorInvalidParameter;
  }
}

namespace {

// The directory part of a path in the system's form: up to the last "/", or "." when none.
std::string DirectoryOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool IsDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

int OpenErrorOf(int errnoValue, const char* path) {
  switch (errnoValue) {
    case ENOENT:
      // Windows tells a missing file from a missing directory on the way to it.
      return IsDirectory(DirectoryOf(path)) ? kErrorFileNotFound : kErrorPathNotFound;
    case ENOTDIR:
    case ELOOP: return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
      // The path exists and the open is refused: reported as a sharing violation.
      return kErrorSharingViolation;
    default: return WindowsErrorOf(errnoValue);
  }
}

}  // namespace quorvel::platform::posix
