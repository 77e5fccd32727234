// The native file system: open errors numbered as Windows numbers them, share modes between
// opens, path forms, reads and writes at 64-bit offsets.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/native_platform.h"
#include "platform/os_error.h"
#include "tests/platform/platform_test_files.h"
#include "tests/support/scratch_dir.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quorvel::platform {
namespace {

namespace fs = std::filesystem;
using testing::MakeFile;
using testing::PathText;
using testing::ScratchDir;

class FileSystemTest : public ::testing::Test {
 protected:
  // Every test starts with table.dbf holding "0123456789" and an empty directory named datos.
  FileSystemTest() : files_(MakeNativeFileSystem()) {
    MakeFile(scratch_.path() / "table.dbf", "0123456789");
    fs::create_directories(scratch_.path() / "datos");
  }
  std::string Path(const std::string& name) { return PathText(scratch_.path() / name); }

  ScratchDir scratch_;
  std::unique_ptr<FileSystem> files_;
};

struct OpenErrorCase {
  const char* name;
  int expected;
};

// Both access modes must give the same number. A missing directory anywhere in the path gives
// PathNotFound, not FileNotFound, and a directory named like the file gives a sharing violation.
TEST_F(FileSystemTest, OpenErrorsAreNumberedAsWindowsNumbersThem) {
  const OpenErrorCase cases[] = {
      {"missing.dbf", kErrorFileNotFound},
      {"nodir/missing.dbf", kErrorPathNotFound},
      {"nodir/deeper/missing.dbf", kErrorPathNotFound},
      {"datos", kErrorSharingViolation},  // a directory of that name
  };
  for (const auto& c : cases) {
    for (const Access access : {Access::ReadWrite, Access::ReadOnly}) {
      const OpenResult result = files_->OpenExisting(Path(c.name), ShareMode::Shared, access);
      EXPECT_EQ(result.file, nullptr) << c.name;
      EXPECT_EQ(result.osError, c.expected) << c.name;
    }
  }
}

#ifndef _WIN32
TEST_F(FileSystemTest, AFifoOfThatNameIsRefusedWithoutWaitingForAWriter) {
  // A read-only open of a FIFO could block until a writer appears. The test expects a prompt
  // refusal with a sharing violation instead, and IsRegularFile false.
  ASSERT_EQ(::mkfifo((scratch_.path() / "pipe.dbf").c_str(), 0666), 0);
  const OpenResult result = files_->OpenExisting(Path("pipe.dbf"), ShareMode::Shared, Access::ReadOnly);
  EXPECT_EQ(result.file, nullptr);
  EXPECT_EQ(result.osError, kErrorSharingViolation);
  EXPECT_FALSE(files_->IsRegularFile(Path("pipe.dbf")));
}
#endif

TEST_F(FileSystemTest, OpenNeverCreatesAFile) {
  EXPECT_EQ(files_->OpenExisting(Path("new.dbf"), ShareMode::Shared, Access::ReadWrite).file,
            nullptr);
  EXPECT_FALSE(fs::exists(scratch_.path() / "new.dbf"));
}

TEST_F(FileSystemTest, ReadOnlyFileRefusesReadWriteOpenAsSharingViolation) {
  // Root opens a file for writing whatever its permissions say: nothing to observe. Wine keeps
  // the read-only attribute as Unix permissions, so under Wine the same holds when Wine runs as
  // root; the test is then left to Windows itself.
#ifdef _WIN32
  if (::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr) {
    GTEST_SKIP() << "under Wine, which maps the read-only attribute onto Unix permissions";
  }
#else
  if (::geteuid() == 0) GTEST_SKIP() << "running as root, which ignores file permissions";
#endif
  const fs::path file = MakeFile(scratch_.path() / "readonly.dbf", "x");
  // Removes every write bit, so a read-write open must be refused.
  fs::permissions(file, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  const OpenResult result =
      files_->OpenExisting(Path("readonly.dbf"), ShareMode::Shared, Access::ReadWrite);
  // Owner write is restored right after the open and before any check, so the file is writable
  // again whatever the result.
  fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(result.file, nullptr);
  EXPECT_EQ(result.osError, kErrorSharingViolation);
  // Read-only access to the same file still opens.
  EXPECT_NE(files_->OpenExisting(Path("readonly.dbf"), ShareMode::Shared, Access::ReadOnly).file,
            nullptr);
}

struct ShareCase {
  ShareMode first, second;
  bool secondOpens;
};

TEST_F(FileSystemTest, ShareModesOfOpensRefuseEachOther) {
  const ShareCase cases[] = {
      {ShareMode::Shared, ShareMode::Shared, true},
      {ShareMode::Shared, ShareMode::Exclusive, false},
      {ShareMode::Exclusive, ShareMode::Shared, false},
      {ShareMode::Exclusive, ShareMode::Exclusive, false},
  };
  // Both results are destroyed at the end of each iteration, so every case starts with the file
  // unopened.
  for (const auto& c : cases) {
    const OpenResult first = files_->OpenExisting(Path("table.dbf"), c.first, Access::ReadWrite);
    ASSERT_NE(first.file, nullptr);
    const OpenResult second = files_->OpenExisting(Path("table.dbf"), c.second, Access::ReadWrite);
    EXPECT_EQ(second.file != nullptr, c.secondOpens);
    // A successful open reports osError 0.
    EXPECT_EQ(second.osError, c.secondOpens ? 0 : kErrorSharingViolation);
  }
  // Once the exclusive open is closed the file opens again.
  {
    const OpenResult only =
        files_->OpenExisting(Path("table.dbf"), ShareMode::Exclusive, Access::ReadWrite);
    ASSERT_NE(only.file, nullptr);
  }
  EXPECT_NE(files_->OpenExisting(Path("table.dbf"), ShareMode::Shared, Access::ReadWrite).file,
            nullptr);
}

TEST_F(FileSystemTest, BackslashesSeparateAndNamesAreCodePage437) {
  // "ñ" is 0xA4 in code page 437.
  MakeFile(scratch_.path() / "datos" / fs::path(u8"Log Espa\u00f1a.dbf"), "abc");
  // The file was made with a UTF-8 name. This open succeeds only if 0xA4 is read as ñ and a
  // backslash as a separator. The literal is split because "\xA4a" would be read as one longer hex
  // escape.
  std::string name = Path("datos") + "\\Log Espa\xA4" "a.dbf";
  // Turns the scratch path's forward slashes into backslashes as well.
  std::replace(name.begin(), name.end(), '/', '\\');
  EXPECT_TRUE(files_->IsRegularFile(name));
  const OpenResult result = files_->OpenExisting(name, ShareMode::Shared, Access::ReadOnly);
  ASSERT_NE(result.file, nullptr) << result.osError;
  std::array<std::uint8_t, 3> bytes{};
  EXPECT_EQ(result.file->Read(0, bytes).bytes, 3u);
  EXPECT_EQ(bytes[2], 'c');
}

TEST_F(FileSystemTest, IsRegularFileCountsNoDirectory) {
  EXPECT_TRUE(files_->IsRegularFile(Path("table.dbf")));
  EXPECT_FALSE(files_->IsRegularFile(Path("datos")));
  EXPECT_FALSE(files_->IsRegularFile(Path("missing.cdx")));
  EXPECT_FALSE(files_->IsRegularFile(Path("nodir/missing.cdx")));
}

TEST_F(FileSystemTest, ReadsStopAtTheEndOfTheFile) {
  const OpenResult result = files_->OpenExisting(Path("table.dbf"), ShareMode::Shared, Access::ReadOnly);
  ASSERT_NE(result.file, nullptr);
  std::array<std::uint8_t, 8> bytes{};
  const IoResult tail = result.file->Read(6, bytes);
  // An 8-byte read at offset 6 of a 10-byte file returns 4 bytes. Reading past the end returns 0
  // bytes, and neither case is an error.
  EXPECT_EQ(tail.bytes, 4u);
  EXPECT_EQ(tail.osError, 0);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "6789");
  const IoResult past = result.file->Read(100, bytes);
  EXPECT_EQ(past.bytes, 0u);
  EXPECT_EQ(past.osError, 0);
}

TEST_F(FileSystemTest, WritesAndReadsAtOffsetsBeyondFourGigabytes) {
  const OpenResult result = files_->OpenExisting(Path("table.dbf"), ShareMode::Shared, Access::ReadWrite);
  ASSERT_NE(result.file, nullptr);
  // 0x140000000 is 5 GiB, and writing past the end leaves a sparse gap.
  const std::uint64_t beyond = 0x140000000ull + 3;  // 5 GB and a bit: a sparse file
  const std::array<std::uint8_t, 2> written{0xAB, 0xCD};
  const IoResult put = result.file->Write(beyond, written);
  ASSERT_EQ(put.osError, 0);
  EXPECT_EQ(put.bytes, 2u);
  // The size grows to the written end, beyond + 2.
  EXPECT_EQ(result.file->Size().size, beyond + 2);
  std::array<std::uint8_t, 2> read{};
  EXPECT_EQ(result.file->Read(beyond, read).bytes, 2u);
  EXPECT_EQ(read, written);
  // The low 32 bits of the offset alone name byte 3, which still holds "3".
  EXPECT_EQ(result.file->Read(3, read).bytes, 2u);
  EXPECT_EQ(read[0], '3');
  EXPECT_EQ(result.file->Flush(), 0);
}

TEST_F(FileSystemTest, WriteThroughAReadOnlyOpenIsRefused) {
  const OpenResult result = files_->OpenExisting(Path("table.dbf"), ShareMode::Shared, Access::ReadOnly);
  ASSERT_NE(result.file, nullptr);
  const std::array<std::uint8_t, 1> byte{'x'};
  const IoResult put = result.file->Write(0, byte);
  EXPECT_EQ(put.bytes, 0u);
  // A write through a read-only open transfers nothing and reports AccessDenied.
  EXPECT_EQ(put.osError, kErrorAccessDenied);
}

TEST_F(FileSystemTest, OpenForAppendCreatesAndAppends) {
  // Each pass opens the file anew. The first open creates it, and writing at Size() adds after the
  // existing bytes. The second pass writes at offset 6, after "first\n".
  for (const std::string text : {"first\n", "second\n"}) {
    const OpenResult result = files_->OpenForAppend(Path("fault.log"));
    ASSERT_NE(result.file, nullptr) << result.osError;
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    EXPECT_EQ(result.file->Write(result.file->Size().size, bytes).bytes, bytes.size());
  }
  EXPECT_EQ(testing::ReadFileBytes(scratch_.path() / "fault.log"), "first\nsecond\n");
  // OpenForAppend creates no directory, so a missing directory gives PathNotFound.
  EXPECT_EQ(files_->OpenForAppend(Path("nodir/fault.log")).osError, kErrorPathNotFound);
}

}  // namespace
}  // namespace quorvel::platform
