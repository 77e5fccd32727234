#pragma once
// Operating-system error numbers as Windows numbers them; the POSIX layer maps errno onto these.

namespace quorvel::platform {

inline constexpr int kErrorFileNotFound = 2;
inline constexpr int kErrorPathNotFound = 3;
inline constexpr int kErrorAccessDenied = 5;
inline constexpr int kErrorInvalidHandle = 6;
inline constexpr int kErrorNotEnoughMemory = 8;
inline constexpr int kErrorWriteFault = 29;
inline constexpr int kErrorReadFault = 30;
inline constexpr int kErrorSharingViolation = 32;
inline constexpr int kErrorLockViolation = 33;
inline constexpr int kErrorHandleDiskFull = 39;
inline constexpr int kErrorDiskFull = 112;
inline constexpr int kErrorAlreadyExists = 183;
inline constexpr int kErrorPrivilegeNotHeld = 1314;

// 183 and 1314 are reported as 5.
constexpr int ReportedOsError(int error) {
  return (error == kErrorAlreadyExists || error == kErrorPrivilegeNotHeld) ? kErrorAccessDenied : error;
}

}  // namespace quorvel::platform
