// Locks and share modes met between real programs: a second process (lock_holder) holds a file
// open or a range locked, and this process's requests are refused or wait as the lock scheme
// says. Also two opens of one file in this process, which meet as two programs would.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "engine/locks/lock_scheme.h"
#include "engine/locks/open_file.h"
#include "platform/native_platform.h"
#include "platform/os_error.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"

namespace quorvel::engine {
namespace {

using platform::LockKind;
using testing::ChildProcess;

// Formats the value in hex with a 0x prefix. lock_holder parses with std::stoull base 0, which
// accepts that prefix.
std::string Hex(std::uint64_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

class OtherProgramLockTest : public ::testing::Test {
 protected:
  OtherProgramLockTest()
      : files_(platform::MakeNativeFileSystem()), system_(platform::MakeNativeSystem()) {
    // Each test gets a fresh scratch directory with a small file the holder and this process both
    // open.
    path_ = (scratch_.path() / "log.dbf").string();
    std::ofstream(path_, std::ios::binary) << "a table";
  }

  // The holder with the file open in `share` mode and the ranges locked; it has them once it
  // has said "ready".
  std::unique_ptr<ChildProcess> Holder(const std::string& share,
                                       const std::vector<std::pair<ByteRange, std::string>>& locks = {}) {
    // Follows lock_holder's hold form: the path, the share mode, then one start/length/kind triple
    // for each lock.
    std::vector<std::string> arguments{"hold", path_, share};
    for (const auto& [range, kind] : locks) {
      arguments.insert(arguments.end(), {Hex(range.start), Hex(range.length), kind});
    }
    auto holder = std::make_unique<ChildProcess>(testing::ProgramBesideTest("lock_holder"), arguments);
    // lock_holder prints "ready" only after every lock is granted, waiting for each. Reading that
    // line first ensures the other process holds them before the test goes on. A refusal prints
    // something else, and this expectation fails.
    EXPECT_EQ(holder->ReadLine(), "ready");
    return holder;
  }

  OpenFile OpenShared() {
    platform::OpenResult opened =
        files_->OpenExisting(path_, platform::ShareMode::Shared, platform::Access::ReadWrite);
    EXPECT_NE(opened.file, nullptr) << opened.osError;
    // shared=true, so lock requests go through to the operating system.
    return OpenFile(std::move(opened.file), path_, true, *system_);
  }

  // Starts a waiting lock on another thread; `granted` turns true once it is granted.
  std::thread LockInBackground(OpenFile& file, ByteRange range, LockKind kind, std::atomic<bool>& granted) {
    // Captures the file and the flag by reference. The caller must keep both alive and join the
    // thread before they go out of scope.
    return std::thread([&file, range, kind, &granted] {
      granted = file.Lock(range, kind, LockRetry::UntilGranted);
    });
  }

  testing::ScratchDir scratch_;
  std::string path_;
  std::unique_ptr<platform::FileSystem> files_;
  std::unique_ptr<platform::System> system_;
};

TEST_F(OtherProgramLockTest, ARecordLockHeldElsewhereRefusesOursAtOnceUntilLetGo) {
  // Record 1 under Descending is byte 0x7FFFFFFD, as lock_scheme_test shows.
  const ByteRange record = RecordLockRange(PositionRule::Descending, 130, 50, 1);
  auto holder = Holder("shared", {{record, "exclusive"}});
  OpenFile file = OpenShared();
  EXPECT_FALSE(file.Lock(record, LockKind::Exclusive, LockRetry::Once));
  EXPECT_TRUE(file.held().empty());
  // Record 2 is a different byte, so the holder's lock does not block it.
  EXPECT_TRUE(file.Lock(RecordLockRange(PositionRule::Descending, 130, 50, 2), LockKind::Exclusive,
                        LockRetry::Once));
  // Ending the holder's input ends its read loop. Hold then returns and the file closes, which
  // lets its locks go. Wait returning 0 confirms the holder ended normally before the lock is
  // tried again.
  holder->CloseInput();
  EXPECT_EQ(holder->Wait(), 0);
  EXPECT_TRUE(file.Lock(record, LockKind::Exclusive, LockRetry::Once));
}

TEST_F(OtherProgramLockTest, AWholeTableLockHeldElsewhereRefusesEveryRecordLock) {
  for (const PositionRule rule : {PositionRule::Descending, PositionRule::Offset}) {
    auto holder = Holder("shared", {{WholeTableLockRange(rule), "exclusive"}});
    OpenFile file = OpenShared();
    for (const std::uint32_t record : {1u, 3u, 1000u, 100000u}) {
      // Every record checked here, from 1 up to 100000 with header 130 and length 50, falls inside
      // the whole-table range under both rules.
      EXPECT_FALSE(file.Lock(RecordLockRange(rule, 130, 50, record), LockKind::Exclusive, LockRetry::Once))
          << "record " << record;
    }
    EXPECT_FALSE(file.Lock(WholeTableLockRange(rule), LockKind::Exclusive, LockRetry::Once));
    // The header byte lies outside the whole-table range.
    EXPECT_TRUE(file.Lock(TableHeaderLockRange(rule), LockKind::Exclusive, LockRetry::Once));
  }
}

TEST_F(OtherProgramLockTest, IndexReadLocksGoTogetherAndAWriteLockWaitsForTheReader) {
  auto holder = Holder("shared", {{IndexLockRange(), "shared"}});
  OpenFile file = OpenShared();
  // Shared meets shared, so this is granted at once. It is released again so that the exclusive
  // request below is not refused as an overlap with our own held entry.
  ASSERT_TRUE(file.Lock(IndexLockRange(), LockKind::Shared, LockRetry::UntilGranted));
  ASSERT_TRUE(file.Unlock(IndexLockRange()));
  EXPECT_FALSE(file.Lock(IndexLockRange(), LockKind::Exclusive, LockRetry::Once));

  std::atomic<bool> granted{false};
  std::thread writer = LockInBackground(file, IndexLockRange(), LockKind::Exclusive, granted);
  // The false check below is only as strong as this delay. A slower start would still leave
  // granted false.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // time to start waiting
  EXPECT_FALSE(granted);  // the reader still holds the index
  holder->CloseInput();
  // join returns only after the waiting lock is granted, which needs the holder to have let its
  // shared lock go.
  writer.join();
  EXPECT_TRUE(granted);
  EXPECT_EQ(holder->Wait(), 0);
}

TEST_F(OtherProgramLockTest, AnIndexReadLockWaitsForAWriterElsewhere) {
  auto holder = Holder("shared", {{IndexLockRange(), "exclusive"}});
  OpenFile file = OpenShared();
  // Once gives up at the first refusal. The background thread below waits instead.
  EXPECT_FALSE(file.Lock(IndexLockRange(), LockKind::Shared, LockRetry::Once));
  std::atomic<bool> granted{false};
  std::thread reader = LockInBackground(file, IndexLockRange(), LockKind::Shared, granted);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(granted);
  holder->CloseInput();
  reader.join();
  EXPECT_TRUE(granted);
}

TEST_F(OtherProgramLockTest, ShareModesOfAnotherProgramRefuseOurOpenWith32) {
  struct Case {
    const char* theirs;
    platform::ShareMode ours;
  };
  for (const Case c : {Case{"exclusive", platform::ShareMode::Shared},
                       Case{"shared", platform::ShareMode::Exclusive}}) {
    auto holder = Holder(c.theirs);
    const platform::OpenResult opened = files_->OpenExisting(path_, c.ours, platform::Access::ReadWrite);
    EXPECT_EQ(opened.file, nullptr) << c.theirs;
    // kErrorSharingViolation is the 32 named in the test title. The refused holder below prints
    // the same number.
    EXPECT_EQ(opened.osError, platform::kErrorSharingViolation) << c.theirs;
  }
  // And the holder is refused in turn while we hold the file exclusively.
  platform::OpenResult ours =
      files_->OpenExisting(path_, platform::ShareMode::Exclusive, platform::Access::ReadWrite);
  ASSERT_NE(ours.file, nullptr);
  // Our exclusive open stays alive, so the child's shared open fails. lock_holder then prints
  // "refused" with the error and returns 2.
  ChildProcess refused(testing::ProgramBesideTest("lock_holder"), {"hold", path_, "shared"});
  EXPECT_EQ(refused.ReadLine(), "refused 32");
  EXPECT_EQ(refused.Wait(), 2);
}

TEST_F(OtherProgramLockTest, TwoOpensInOneProcessMeetAsTwoPrograms) {
  OpenFile first = OpenShared();
  // Two separate opens in one process. As byte_range_lock_test shows, locks belong to one open, so
  // the second is refused like another program.
  OpenFile second = OpenShared();
  const ByteRange record = RecordLockRange(PositionRule::Descending, 130, 50, 7);
  ASSERT_TRUE(first.Lock(record, LockKind::Exclusive, LockRetry::Once));
  EXPECT_FALSE(second.Lock(record, LockKind::Exclusive, LockRetry::Once));
  EXPECT_TRUE(second.held().empty());
  ASSERT_TRUE(first.Unlock(record));
  EXPECT_TRUE(second.Lock(record, LockKind::Exclusive, LockRetry::Once));
}

TEST_F(OtherProgramLockTest, EndProcessEndsAtOnceWithTheStatusAndRunsNoDestructor) {
  // lock_holder end 7 makes a static SaysWhenDestroyed, prints "ending", then ends through
  // EndProcess(7).
  ChildProcess ending(testing::ProgramBesideTest("lock_holder"), {"end", "7"});
  EXPECT_EQ(ending.ReadLine(), "ending");
  // nullopt means the output ended with no further line, so "destructor ran" never printed.
  EXPECT_EQ(ending.ReadLine(), std::nullopt);
  EXPECT_EQ(ending.Wait(), 7);
}

}  // namespace
}  // namespace quorvel::engine
