#include "platform/posix/posix_file_system.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <string>

#include "platform/native_platform.h"
#include "platform/os_error.h"
#include "platform/posix/name_lookup.h"
#include "platform/posix/posix_errors.h"
#include "platform/posix/posix_path.h"

namespace quorvel::platform::posix {

namespace {

constexpr std::uint64_t kLargestOffset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());

// Whether [offset, offset + length) lies within what off_t can address.
bool Addressable(std::uint64_t offset, std::uint64_t length) {
  return offset <= kLargestOffset && length <= kLargestOffset - offset;
}

class PosixFile : public File {
 public:
  explicit PosixFile(int descriptor) : fd_(descriptor) {}
  ~PosixFile() override { ::close(fd_); }  // drops the flock and every lock of this open
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;

  IoResult Read(std::uint64_t offset, std::span<std::uint8_t> out) override {
    IoResult result;
    if (!Addressable(offset, out.size())) return {0, kErrorInvalidParameter};
    while (result.bytes < out.size()) {
      const ssize_t got = ::pread(fd_, out.data() + result.bytes, out.size() - result.bytes,
                                  static_cast<off_t>(offset + result.bytes));
      if (got < 0) {
        if (errno == EINTR) continue;
        result.osError = WindowsErrorOf(errno);
        break;
      }
      if (got == 0) break;  // end of file
      result.bytes += static_cast<std::size_t>(got);
    }
    return result;
  }

  IoResult Write(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    IoResult result;
    if (!Addressable(offset, bytes.size())) return {0, kErrorInvalidParameter};
    while (result.bytes < bytes.size()) {
      const ssize_t put = ::pwrite(fd_, bytes.data() + result.bytes, bytes.size() - result.bytes,
                                   static_cast<off_t>(offset + result.bytes));
      if (put < 0) {
        if (errno == EINTR) continue;
        // A write through a read-only open is refused as Windows refuses it: access denied.
        result.osError = errno == EIO    ? kErrorWriteFault
                         : errno == EBADF ? kErrorAccessDenied
                                          : WindowsErrorOf(errno);
        break;
      }
      if (put == 0) {
        result.osError = kErrorDiskFull;
        break;
      }
      result.bytes += static_cast<std::size_t>(put);
    }
    return result;
  }

  SizeResult Size() override {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) return {0, WindowsErrorOf(errno)};
    return {static_cast<std::uint64_t>(info.st_size), 0};
  }

  int Flush() override {
    if (::fsync(fd_) == 0) return 0;
    return errno == EIO ? kErrorWriteFault : WindowsErrorOf(errno);
  }

  int Truncate(std::uint64_t size) override {
    if (!Addressable(size, 0)) return kErrorInvalidParameter;
    while (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
      if (errno != EINTR) return errno == EIO ? kErrorWriteFault : WindowsErrorOf(errno);
    }
    return 0;
  }

  bool Lock(std::uint64_t start, std::uint64_t length, LockKind kind, LockWait wait) override {
    return SetLock(start, length, kind == LockKind::Exclusive ? F_WRLCK : F_RDLCK,
                   wait == LockWait::Wait ? F_OFD_SETLKW : F_OFD_SETLK);
  }

  bool Unlock(std::uint64_t start, std::uint64_t length) override {
    return SetLock(start, length, F_UNLCK, F_OFD_SETLK);
  }

 private:
  bool SetLock(std::uint64_t start, std::uint64_t length, short type, int command) {
    // A length of 0 would mean "to the end of the file and beyond" to fcntl.
    if (length == 0 || !Addressable(start, length)) return false;
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = static_cast<off_t>(start);
    range.l_len = static_cast<off_t>(length);
    range.l_pid = 0;  // required for open-file-description locks
    while (::fcntl(fd_, command, &range) != 0) {
      if (errno != EINTR) return false;
    }
    return true;
  }

  int fd_;
};

// open() of a name, repeated when a signal interrupts it; a file it makes gets mode 0666 less
// the process's mask.
int OpenNamed(const std::string& name, int flags) {
  int fd = -1;
  do {
    fd = ::open(name.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

OpenResult PosixFileSystem::OpenExisting(std::string_view path, ShareMode share, Access access) {
  std::string name = SystemPathOf(path);
  // Not blocking, so that a FIFO of that name cannot hold the open up; cleared again below.
  const int flags = (access == Access::ReadWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  int fd = OpenNamed(name, flags);
  if (fd < 0 && errno == ENOENT) {
    name = FoundRegardlessOfCase(name);
    fd = OpenNamed(name, flags);
  }
  if (fd < 0) return {nullptr, OpenErrorOf(errno, name.c_str())};

  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    // A directory (or a device) by that name: Windows refuses it as access denied.
    ::close(fd);
    return {nullptr, kErrorSharingViolation};
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  const int mode = (share == ShareMode::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
  int locked = -1;
  do {
    locked = ::flock(fd, mode);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    const int error = errno;
    ::close(fd);
    return {nullptr, error == EWOULDBLOCK ? kErrorSharingViolation : WindowsErrorOf(error)};
  }
  return {std::make_unique<PosixFile>(fd), 0};
}

bool PosixFileSystem::IsRegularFile(std::string_view path) {
  const std::string name = SystemPathOf(path);
  struct stat info {};
  if (::stat(name.c_str(), &info) != 0) {
    if (errno != ENOENT || ::stat(FoundRegardlessOfCase(name).c_str(), &info) != 0) return false;
  }
  return S_ISREG(info.st_mode);
}

OpenResult PosixFileSystem::OpenForAppend(std::string_view path) {
  std::string name = SystemPathOf(path);
  const int flags = O_RDWR | O_APPEND | O_CLOEXEC | O_NOCTTY;
  int fd = OpenNamed(name, flags);
  if (fd < 0 && errno == ENOENT) {
    // A file whose name differs only in case is appended to; else it is made under the name
    // given, in the directory found for it.
    name = FoundRegardlessOfCase(name);
    fd = OpenNamed(name, flags | O_CREAT);
  }
  if (fd < 0) {
    // The file is made when missing, so only a directory on the way can be; a refusal stays
    // access denied, as Windows reports it for a file it may create.
    return {nullptr, errno == ENOENT ? kErrorPathNotFound : WindowsErrorOf(errno)};
  }
  return {std::make_unique<PosixFile>(fd), 0};
}

}  // namespace quorvel::platform::posix

namespace quorvel::platform {

std::unique_ptr<FileSystem> MakeNativeFileSystem() {
  return std::make_unique<posix::PosixFileSystem>();
}

}  // namespace quorvel::platform
