#pragma once
// Files as the table engine sees them: existing files opened by path, read and written at
// 64-bit offsets, byte-range locks owned by one open. Every failure carries the operating
// system's error number as Windows numbers it (see os_error.h).

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace quorvel::platform {

// Share mode of an open: Shared denies nothing to other opens, Exclusive denies them all.
enum class ShareMode { Shared, Exclusive };
enum class Access { ReadWrite, ReadOnly };
enum class LockKind { Shared, Exclusive };
// Once: refused at once when another holder conflicts. Wait: blocks in the operating system
// until granted (the caller still retries a refusal, see engine/locks).
enum class LockWait { Once, Wait };

struct IoResult {
  std::size_t bytes = 0;  // how many bytes were read or written
  int osError = 0;        // 0, or the operating system's error number (Windows numbering)
};

struct SizeResult {
  std::uint64_t size = 0;
  int osError = 0;
};

// One open of a file. Closing is destruction; it drops every lock still held through it.
class File {
 public:
  virtual ~File() = default;
  virtual IoResult Read(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
  virtual IoResult Write(std::uint64_t offset, std::span<const std::uint8_t> bytes) = 0;
  virtual SizeResult Size() = 0;
  // Asks the operating system to write the file's buffers to disk; 0 or an error number.
  virtual int Flush() = 0;
  // Cuts the file back to `size` bytes (never called with more than the file holds); 0 or an
  // error number.
  virtual int Truncate(std::uint64_t size) = 0;
  // One request to the operating system for a byte-range lock owned by this open.
  virtual bool Lock(std::uint64_t start, std::uint64_t length, LockKind kind, LockWait wait) = 0;
  virtual bool Unlock(std::uint64_t start, std::uint64_t length) = 0;
};

struct OpenResult {
  std::unique_ptr<File> file;  // null on failure
  int osError = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Opens an existing file. Path bytes are code page 437 characters; "\" and "/" both separate.
  // The native file systems find a name regardless of letter case, as Windows does.
  virtual OpenResult OpenExisting(std::string_view path, ShareMode share, Access access) = 0;
  // True when a regular file of that name exists (a directory does not count).
  virtual bool IsRegularFile(std::string_view path) = 0;
  // Opens a file for appending, creating it when missing (the fault report).
  virtual OpenResult OpenForAppend(std::string_view path) = 0;
};

}  // namespace quorvel::platform
