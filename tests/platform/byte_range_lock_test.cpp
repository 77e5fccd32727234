// Byte-range locks belong to one open of a file: a second open in the same process is refused
// as another program would be.

#include <gtest/gtest.h>

#include "platform/native_platform.h"
#include "tests/platform/platform_test_files.h"
#include "tests/support/scratch_dir.h"

namespace quorvel::platform {
namespace {

// kRecordByte is the Descending lock byte of record 1, and kIndexByte is the start of
// IndexLockRange, as lock_scheme_test shows.
constexpr std::uint64_t kRecordByte = 0x7FFFFFFD;
constexpr std::uint64_t kIndexByte = 0x7FFFFFFE;

class ByteRangeLockTest : public ::testing::Test {
 protected:
  // Both opens are shared and in this one process. Every test treats them as two programs.
  ByteRangeLockTest() : files_(MakeNativeFileSystem()) {
    const auto path = testing::MakeFile(scratch_.path() / "log.dbf", "table");
    first_ = Open(path);
    second_ = Open(path);
  }
  std::unique_ptr<File> Open(const std::filesystem::path& path) {
    OpenResult result = files_->OpenExisting(testing::PathText(path), ShareMode::Shared, Access::ReadWrite);
    EXPECT_NE(result.file, nullptr);
    return std::move(result.file);
  }

  testing::ScratchDir scratch_;
  std::unique_ptr<FileSystem> files_;
  std::unique_ptr<File> first_, second_;
};

TEST_F(ByteRangeLockTest, ExclusiveLockOfOneOpenRefusesTheOtherUntilReleased) {
  ASSERT_TRUE(first_->Lock(kRecordByte, 1, LockKind::Exclusive, LockWait::Once));
  EXPECT_FALSE(second_->Lock(kRecordByte, 1, LockKind::Exclusive, LockWait::Once));
  EXPECT_FALSE(second_->Lock(kRecordByte, 1, LockKind::Shared, LockWait::Once));
  // {kRecordByte - 5, 10} covers 0x7FFFFFF8..0x7FFFFFFF, which includes the held byte. Overlapping
  // it anywhere is refused.
  EXPECT_FALSE(second_->Lock(kRecordByte - 5, 10, LockKind::Exclusive, LockWait::Once));
  // The neighbouring byte is free.
  EXPECT_TRUE(second_->Lock(kRecordByte - 1, 1, LockKind::Exclusive, LockWait::Once));
  ASSERT_TRUE(first_->Unlock(kRecordByte, 1));
  EXPECT_TRUE(second_->Lock(kRecordByte, 1, LockKind::Exclusive, LockWait::Once));
}

TEST_F(ByteRangeLockTest, SharedLocksOfTwoOpensGoTogetherAndRefuseAnExclusiveOne) {
  // Shared locks coexist, so LockWait::Wait returns at once for both opens.
  ASSERT_TRUE(first_->Lock(kIndexByte, 1, LockKind::Shared, LockWait::Wait));
  EXPECT_TRUE(second_->Lock(kIndexByte, 1, LockKind::Shared, LockWait::Wait));
  ASSERT_TRUE(second_->Unlock(kIndexByte, 1));
  // The second open dropped only its own lock. The first open's shared lock still refuses an
  // exclusive one.
  EXPECT_FALSE(second_->Lock(kIndexByte, 1, LockKind::Exclusive, LockWait::Once));
}

TEST_F(ByteRangeLockTest, ClosingAnOpenDropsItsLocks) {
  // The whole-table range under Descending, which contains kRecordByte.
  ASSERT_TRUE(first_->Lock(0x77FFFFFF, 0x07FFFFFF, LockKind::Exclusive, LockWait::Once));
  EXPECT_FALSE(second_->Lock(kRecordByte, 1, LockKind::Exclusive, LockWait::Once));
  // Destroying the open is expected to drop its locks with no explicit Unlock.
  first_.reset();
  EXPECT_TRUE(second_->Lock(kRecordByte, 1, LockKind::Exclusive, LockWait::Once));
}

TEST_F(ByteRangeLockTest, LocksLieBeyondFourGigabytes) {
  // Lies above 32 bits. Its low 32 bits alone would name byte 0x10.
  const std::uint64_t beyond = 0x1'0000'0010ull;
  ASSERT_TRUE(first_->Lock(beyond, 1, LockKind::Exclusive, LockWait::Once));
  EXPECT_FALSE(second_->Lock(beyond, 1, LockKind::Exclusive, LockWait::Once));
  // Only the low 32 bits of `beyond`: another byte.
  EXPECT_TRUE(second_->Lock(0x10, 1, LockKind::Exclusive, LockWait::Once));
}

}  // namespace
}  // namespace quorvel::platform
