// The fault-injecting file system: planted faults reach the n-th matching operation once.

#include <gtest/gtest.h>

#include <array>

#include "platform/doubles/fault_file_system.h"
#include "platform/native_platform.h"
#include "platform/os_error.h"
#include "tests/platform/platform_test_files.h"
#include "tests/support/scratch_dir.h"

namespace quorvel::platform {
namespace {

class FaultFileSystemTest : public ::testing::Test {
 protected:
  // Files opened through files_ carry the faults planted on it, and other operations reach the
  // real files.
  FaultFileSystemTest() : files_(MakeNativeFileSystem()) {
    // The table holds "0123456789" so that read results can be checked by character.
    table_ = testing::PathText(testing::MakeFile(scratch_.path() / "log.dbf", "0123456789"));
    index_ = testing::PathText(testing::MakeFile(scratch_.path() / "log.cdx", "index"));
  }
  std::unique_ptr<File> Open(const std::string& path) {
    OpenResult opened = files_.OpenExisting(path, ShareMode::Shared, Access::ReadWrite);
    EXPECT_NE(opened.file, nullptr) << opened.osError;
    return std::move(opened.file);
  }

  testing::ScratchDir scratch_;
  FaultFileSystem files_;
  std::string table_, index_;
};

TEST_F(FaultFileSystemTest, AnOpenFaultHitsTheMatchingPathOnly) {
  // The ".cdx" pattern matches only the index path, so the table still opens. Pending() of 0
  // afterwards and the second index open show that the fault fired once and was used up.
  files_.Fail(FileOperation::Open, ".cdx", kErrorSharingViolation);
  EXPECT_NE(files_.OpenExisting(table_, ShareMode::Shared, Access::ReadWrite).file, nullptr);
  const OpenResult refused = files_.OpenExisting(index_, ShareMode::Shared, Access::ReadWrite);
  EXPECT_EQ(refused.file, nullptr);
  EXPECT_EQ(refused.osError, kErrorSharingViolation);
  EXPECT_EQ(files_.Pending(), 0u);
  EXPECT_NE(files_.OpenExisting(index_, ShareMode::Shared, Access::ReadWrite).file, nullptr);
}

TEST_F(FaultFileSystemTest, TheNthMatchingOperationFailsOnceAndOthersPassThrough) {
  const auto file = Open(table_);
  // The count 2 makes the second matching read fail, so the first passes.
  files_.Fail(FileOperation::Read, "log.dbf", kErrorReadFault, 2);
  std::array<std::uint8_t, 4> bytes{};
  EXPECT_EQ(file->Read(0, bytes).bytes, 4u);  // first read: passes
  const IoResult failed = file->Read(0, bytes);
  EXPECT_EQ(failed.bytes, 0u);
  EXPECT_EQ(failed.osError, kErrorReadFault);
  // A read of 4 bytes at offset 6 returns '6'..'9', showing real reads resumed after the fault.
  EXPECT_EQ(file->Read(6, bytes).bytes, 4u);  // the fault has fired
  EXPECT_EQ(bytes[0], '6');
}

TEST_F(FaultFileSystemTest, ShortReadsAndWritesTransferFewerBytesWithoutError) {
  const auto file = Open(table_);
  // An empty pattern matches every path. Shortening by 3 turns a 10-byte read into 7 bytes with no
  // error. Shortening a 2-byte write by 100 writes nothing, so the file stays unchanged.
  files_.Shorten(FileOperation::Read, "", 3);
  files_.Shorten(FileOperation::Write, "", 100);
  std::array<std::uint8_t, 10> bytes{};
  const IoResult read = file->Read(0, bytes);
  EXPECT_EQ(read.bytes, 7u);
  EXPECT_EQ(read.osError, 0);
  const std::array<std::uint8_t, 2> two{'x', 'y'};
  const IoResult written = file->Write(0, two);
  EXPECT_EQ(written.bytes, 0u);
  EXPECT_EQ(written.osError, 0);
  EXPECT_EQ(testing::ReadFileBytes(scratch_.path() / "log.dbf"), "0123456789");
}

TEST_F(FaultFileSystemTest, WriteFlushLockAndUnlockFaults) {
  const auto file = Open(table_);
  // "log" matches log.dbf. Lock and Unlock return only a bool, so an error of 0 still shows as
  // false.
  files_.Fail(FileOperation::Write, "log", kErrorDiskFull);
  files_.Fail(FileOperation::Flush, "log", kErrorWriteFault);
  files_.Fail(FileOperation::Lock, "log", 0);
  files_.Fail(FileOperation::Unlock, "log", 0);
  const std::array<std::uint8_t, 1> byte{'x'};
  EXPECT_EQ(file->Write(0, byte).osError, kErrorDiskFull);
  EXPECT_EQ(file->Flush(), kErrorWriteFault);
  EXPECT_FALSE(file->Lock(0x7FFFFFFD, 1, LockKind::Exclusive, LockWait::Once));
  // The lock fault fired once already, so this lock reaches the real file.
  ASSERT_TRUE(file->Lock(0x7FFFFFFD, 1, LockKind::Exclusive, LockWait::Once));
  EXPECT_FALSE(file->Unlock(0x7FFFFFFD, 1));
  // The failed unlock left the real lock in place: another open is still refused.
  const auto other = Open(table_);
  EXPECT_FALSE(other->Lock(0x7FFFFFFD, 1, LockKind::Exclusive, LockWait::Once));
  // The real release happens here. After it, the other open can lock the byte.
  EXPECT_TRUE(file->Unlock(0x7FFFFFFD, 1));
  EXPECT_TRUE(other->Lock(0x7FFFFFFD, 1, LockKind::Exclusive, LockWait::Once));
  // The write fault was used up by the first write.
  EXPECT_EQ(file->Write(0, byte).osError, 0);
}

TEST_F(FaultFileSystemTest, FaultsDueTogetherFireOneAfterTheOtherAndClearRemovesThem) {
  const auto file = Open(table_);
  // Two faults for the same operation fire in the order they were planted, then flushes pass
  // again.
  files_.Fail(FileOperation::Flush, "", kErrorWriteFault);
  files_.Fail(FileOperation::Flush, "", kErrorDiskFull);
  EXPECT_EQ(file->Flush(), kErrorWriteFault);
  EXPECT_EQ(file->Flush(), kErrorDiskFull);
  EXPECT_EQ(file->Flush(), 0);
  files_.Fail(FileOperation::Flush, "", kErrorWriteFault, 5);
  // Clear drops the fault, planted for the fifth flush, before any flush runs, so all five pass.
  files_.Clear();
  EXPECT_EQ(files_.Pending(), 0u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(file->Flush(), 0);
}

}  // namespace
}  // namespace quorvel::platform
