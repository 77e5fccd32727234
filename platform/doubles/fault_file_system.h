#pragma once
// A file system for tests of error paths: it passes everything to a real file system, except
// the faults a test plants.
//
//   platform::FaultFileSystem files(platform::MakeNativeFileSystem());
//   files.Fail(FileOperation::Open, "ent.cdx", kErrorSharingViolation);  // the next open of ent.cdx
//   files.Fail(FileOperation::Write, "Log", kErrorDiskFull, 3);          // the 3rd write to a Log file
//   files.Shorten(FileOperation::Read, ".dbf", 10);                      // the next .dbf read: 10 bytes fewer
//   files.Before(FileOperation::Lock, "ent.cdx", [] { ... });             // run just before the next lock
//
// - A fault is for the n-th matching operation (1 = the next one), counted from when it is
//   planted; it fires once and is then gone.
// - A file matches when its path, as passed to the open, contains `pathPart` (code page 437
//   bytes compared as they are; an empty part matches every file).
// - Open faults apply to OpenExisting and OpenForAppend: no file, and the error number.
//   A failed read or write transfers nothing and returns the error number; a failed flush
//   returns it, as does a failed truncation (the file keeps its size); a failed lock or
//   unlock returns false (the error number is not used there) and leaves the real lock as it
//   was.
// - Shorten applies to reads and writes: the real file is asked for that many bytes fewer (none
//   when it is more than asked), and no error is reported, as a real short transfer.
// - IsRegularFile is passed through unchanged.
// Files opened through it may outlive it; faults planted later still reach them.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace quorvel::platform {

enum class FileOperation { Open, Read, Write, Flush, Lock, Unlock, Truncate };

class FaultPlan;  // the planted faults, shared with the files opened through the file system

class FaultFileSystem : public FileSystem {
 public:
  explicit FaultFileSystem(std::unique_ptr<FileSystem> real);
  ~FaultFileSystem() override;

  void Fail(FileOperation operation, std::string pathPart, int osError, int nth = 1);
  void Shorten(FileOperation operation, std::string pathPart, std::size_t fewerBytes, int nth = 1);
  // Runs the action just before the n-th matching operation, which then goes on unchanged.
  void Before(FileOperation operation, std::string pathPart, std::function<void()> action, int nth = 1);
  // Removes every fault that has not fired.
  void Clear();
  // The process has ended: from now on every operation through the files fails (error 6, the
  // handle no longer valid) without reaching the real file, and every open fails, as nothing
  // of an ended process runs. What a test's unwinding runs afterwards cannot change the files.
  void Seal();
  // How many planted faults have not fired yet.
  std::size_t Pending() const;

  OpenResult OpenExisting(std::string_view path, ShareMode share, Access access) override;
  bool IsRegularFile(std::string_view path) override;
  OpenResult OpenForAppend(std::string_view path) override;

 private:
  OpenResult Wrap(OpenResult opened, std::string_view path);

  std::unique_ptr<FileSystem> real_;
  std::shared_ptr<FaultPlan> plan_;
};

}  // namespace quorvel::platform
