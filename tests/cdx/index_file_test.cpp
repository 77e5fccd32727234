// The index file: nested read and write locks on the lock byte, change marks seen from
// another open, the page cache, and the unrecoverable ends on damaged or failing files.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/cdx/index_faults.h"
#include "engine/cdx/index_file.h"
#include "engine/cdx/tag_search.h"
#include "engine/cdx/tag_update.h"
#include "engine/locks/lock_scheme.h"
#include "platform/doubles/fault_file_system.h"
#include "platform/native_platform.h"
#include "tests/cdx/fixture_pages.h"
#include "tests/cdx/test_index.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/scripted_raiser.h"

namespace quorvel::engine::cdx {
namespace {

using testing::TestIndex;
using testing::UnrecoverableEnd;

class IndexFileTest : public ::testing::Test {
 protected:
  std::filesystem::path Copy(const char* file) {
    return scratch_.Copy(testing::IndependentFixtures() / "datos" / file);
  }
  static std::uint32_t Counter(const std::filesystem::path& path) {
    return testing::FixtureIndexBytes(testing::ReadFileBytes(path)).Header(0).changeCounter;
  }
  static bool HoldsLockByte(IndexFile& index) {
    const auto& held = index.file().held();
    return std::find(held.begin(), held.end(), IndexLockRange()) != held.end();
  }
  testing::ScratchDir scratch_;
  testing::ScriptedRaiser raiser_;
};

TEST_F(IndexFileTest, ReadLocksNestAndOnlyTheOutermostHoldsTheLockByte) {
  TestIndex index(Copy("ent.cdx"), raiser_);
  index->LockIndexShared();
  EXPECT_TRUE(HoldsLockByte(index.index()));
  index->LockIndexShared();
  EXPECT_EQ(index->readLockCount(), 2);
  index->UnlockIndexShared();
  EXPECT_TRUE(HoldsLockByte(index.index()));
  index->UnlockIndexShared();
  EXPECT_FALSE(HoldsLockByte(index.index()));
  // A read under the write lock takes no lock of its own.
  index->LockIndexWrite();
  index->LockIndexShared();
  index->UnlockIndexShared();
  EXPECT_TRUE(HoldsLockByte(index.index()));
  index->ReleaseIndexWrite();
  EXPECT_FALSE(HoldsLockByte(index.index()));
}

TEST_F(IndexFileTest, ATableNotOpenedSharedTakesNoLockByte) {
  TestIndex index(Copy("ent.cdx"), raiser_, /*tableShared=*/false);
  index->LockIndexShared();
  EXPECT_TRUE(index->file().held().empty());
  index->UnlockIndexShared();
  index->LockIndexWrite();
  EXPECT_TRUE(index->file().held().empty());
  EXPECT_TRUE(InsertKey(index.tag("CODENT"), "0002", 345));
  index->ReleaseIndexWrite();
  EXPECT_TRUE(index->writtenSinceCommit());
  EXPECT_EQ(Counter(index->file().name()), 344u);  // no counter for an index no one shares
}

TEST_F(IndexFileTest, CounterRisesOncePerWriteLockThatWrote) {
  const auto path = Copy("ent.cdx");
  TestIndex index(path, raiser_);
  Tag& tag = index.tag("CODENT");
  index->LockIndexWrite();
  index->ReleaseIndexWrite();
  EXPECT_EQ(Counter(path), 344u);  // nothing written, nothing counted
  EXPECT_FALSE(index->writtenSinceCommit());

  index->LockIndexWrite();
  index->LockIndexWrite();
  EXPECT_TRUE(InsertKey(tag, "0002", 345));
  index->ReleaseIndexWrite();
  EXPECT_EQ(Counter(path), 344u);  // the inner release writes nothing
  EXPECT_TRUE(InsertKey(tag, "0003", 346));
  EXPECT_TRUE(DeleteKey(tag, "0004", 2));
  index->ReleaseIndexWrite();
  EXPECT_EQ(Counter(path), 345u);
  EXPECT_EQ(index->rememberedMarks()->counter, 345u);
  EXPECT_TRUE(index->writtenSinceCommit());
}

// Another open of the same file stands for another program.
TEST_F(IndexFileTest, AnotherProgramsChangeDropsTheCacheAtTheNextOutermostLock) {
  const auto path = Copy("LogTest.cdx");
  TestIndex reader(path, raiser_);
  TestIndex writer(path, raiser_);
  Tag& tag = reader.tag("CALL");
  const auto before = testing::WalkTag(tag);
  EXPECT_GT(tag.cache().size(), 0u);
  EXPECT_LE(tag.cache().size(), 8u + 2u);  // trimmed after the read

  // Unchanged marks: the cache stays.
  const std::size_t cached = tag.cache().size();
  reader->LockIndexShared();
  EXPECT_EQ(tag.cache().size(), cached);
  EXPECT_EQ(FindKey(tag, SearchKey{"EA4AW", CompareMode::Prefix, kAnyRecord}), 1721u);
  reader->UnlockIndexShared();

  writer->LockIndexWrite();
  ASSERT_TRUE(InsertKey(writer.tag("CALL"), "AAAAA", 5000));
  writer->ReleaseIndexWrite();

  reader->LockIndexShared();
  EXPECT_EQ(tag.cache().size(), 0u);
  EXPECT_TRUE(tag.needsRefind());
  EXPECT_EQ(tag.recordNumber(), 0u);
  EXPECT_EQ(reader->rememberedMarks()->counter, 2001u);
  EXPECT_EQ(FindKey(tag, SearchKey{"AAAAA", CompareMode::Prefix, kAnyRecord}), 5000u);
  EXPECT_FALSE(tag.needsRefind());
  reader->UnlockIndexShared();
  EXPECT_EQ(testing::WalkTag(tag).size(), before.size() + 1);
}

TEST_F(IndexFileTest, AReadWaitsWhileAnotherProgramHoldsTheLockByte) {
  const auto path = Copy("ent.cdx");
  TestIndex index(path, raiser_);
  // The lock tests' second program, built beside them.
  const auto program = testing::BinaryDir() / "tests" / "locks" / testing::ProgramBesideTest("lock_holder").filename();
  testing::ChildProcess holder(program,
                               {"hold", path.string(), "shared", "0x7FFFFFFE", "1", "exclusive"});
  ASSERT_EQ(holder.ReadLine(), "ready");
  std::atomic<bool> locked{false};
  std::thread reader([&] {
    index->LockIndexShared();
    locked = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_FALSE(locked);
  holder.CloseInput();
  reader.join();
  EXPECT_TRUE(locked);
  EXPECT_EQ(holder.Wait(), 0);
  index->UnlockIndexShared();
}

// Bytes of a copy of ent.cdx changed before it is opened; the CODENT tag's root is the
// interior page 0xE00 over leaves from 0xA00.
struct Damage {
  const char* name;
  std::uint32_t at;
  std::string bytes;
  const char* seek;
};

TEST_F(IndexFileTest, DamagedTreesEndWithTheStructureFault) {
  const std::vector<Damage> cases = {
      {"root pointer 0", 0x400, std::string("\x00\x00\x00\x00", 4), "0500"},
      {"root pointer none", 0x400, std::string("\xFF\xFF\xFF\xFF", 4), "0500"},
      {"leaf key count beyond its page", 0xA00 + 2, std::string("\xFF\x00", 2), "0100"},
      {"leaf counts above the key length", 0xA00 + 24 + 3 * 5 + 2, std::string("\xFF", 1), "0100"},
      {"interior entry differs from its child", 0xE00 + 12 + 3, std::string("7", 1), "0100"},
      {"leaf where an interior page is expected", 0xE00, std::string("\x03\x00", 2), "0100"},
      {"interior page where a leaf is expected", 0xA00, std::string("\x00\x00", 2), "0100"},
      {"child page pointing back to the root", 0xE00 + 12 + 8, std::string("\x00\x00\x0E\x00", 4), "0100"},
      {"child offset off a page boundary", 0xE00 + 12 + 8, std::string("\x00\x00\x0A\x10", 4), "0100"},
  };
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.name);
    const auto path = scratch_.Copy(testing::IndependentFixtures() / "datos" / "ent.cdx", std::string(d.name) + ".cdx");
    {
      std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(d.at);
      f.write(d.bytes.data(), static_cast<std::streamsize>(d.bytes.size()));
    }
    TestIndex index(path, raiser_);
    Tag& tag = index.tag("CODENT");
    index->LockIndexShared();
    try {
      FindKey(tag, SearchKey{d.seek, CompareMode::Prefix, kAnyRecord});
      ADD_FAILURE() << "no fault";
    } catch (const UnrecoverableEnd& end) {
      EXPECT_EQ(end.code, kFaultIndexDamaged) << end.text;
      EXPECT_NE(end.text.find("FindKey"), std::string::npos) << end.text;
    }
  }
}

TEST_F(IndexFileTest, ShortReadsEndWithTheirFaults) {
  const auto path = Copy("ent.cdx");
  TestIndex index(path, raiser_);
  Tag& tag = index.tag("CODENT");
  std::filesystem::resize_file(path, 0x1600 + 100);  // the last leaf is cut
  index->LockIndexShared();
  try {
    FindKey(tag, SearchKey{"1018", CompareMode::Prefix, kAnyRecord});
    ADD_FAILURE() << "no fault";
  } catch (const UnrecoverableEnd& end) {
    EXPECT_EQ(end.code, kFaultPageRead);
  }
  TestIndex other(Copy("Libros.cdx"), raiser_);
  std::filesystem::resize_file(other->file().name(), 6);
  try {
    other->LockIndexShared();
    ADD_FAILURE() << "no fault";
  } catch (const UnrecoverableEnd& end) {
    EXPECT_EQ(end.code, kFaultMarksRead);
  }
}

TEST_F(IndexFileTest, FailingWritesAndUnlocksEndWithTheirFaults) {
  struct Case {
    platform::FileOperation operation;
    int nth;
    int code;
    std::string text;
  };
  const std::vector<Case> cases = {
      // The raised counter first, then the page, then the counter with the final free-page head.
      {platform::FileOperation::Write, 1, kFaultPageWrite, "Write in index page failed (ver)"},
      {platform::FileOperation::Write, 2, kFaultPageWrite, "Write in index page failed."},
      {platform::FileOperation::Write, 3, kFaultPageWrite, "Write in index page failed (ver)"},
      {platform::FileOperation::Unlock, 1, kFaultUnlockRefused, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nth);
    platform::FaultFileSystem files(platform::MakeNativeFileSystem());
    TestIndex index(scratch_.Copy(testing::IndependentFixtures() / "datos" / "ent.cdx", "w.cdx"), raiser_, true, &files);
    index->LockIndexWrite();
    ASSERT_TRUE(InsertKey(index.tag("CODENT"), "0002", 345));  // changes one leaf only
    if (c.operation == platform::FileOperation::Write) {
      files.Shorten(c.operation, "w.cdx", 1, c.nth);
    } else {
      files.Fail(c.operation, "w.cdx", 33, c.nth);
    }
    try {
      index->ReleaseIndexWrite();
      ADD_FAILURE() << "no fault";
    } catch (const UnrecoverableEnd& end) {
      EXPECT_EQ(end.code, c.code);
      if (!c.text.empty()) {
        EXPECT_EQ(end.text, c.text);
      }
    }
  }
}

// Another program's release that ended part-way (its process stopped after the first half)
// leaves the directory without a root: a reader that has the file open finds that at its next
// lock and reads no page of the trees.
TEST_F(IndexFileTest, AReleaseThatDidNotEndIsDamageAtTheNextLock) {
  const auto path = Copy("LogTest.cdx");
  TestIndex reader(path, raiser_);
  Tag& tag = reader.tag("CALL");
  testing::WalkTag(tag);
  {
    TestIndex writer(path, raiser_);
    writer->LockIndexWrite();
    for (int i = 0; i < 60; ++i) ASSERT_TRUE(InsertKey(writer.tag("CALL"), "AA" + std::to_string(100 + i), 5000 + i));
    ASSERT_EQ(writer->PrepareRelease(), nullptr);
    // The writer's process ends here: its open is closed, its lock dropped.
  }
  try {
    reader->LockIndexShared();
    ADD_FAILURE() << "no fault";
  } catch (const UnrecoverableEnd& end) {
    EXPECT_EQ(end.code, kFaultIndexDamaged);
    EXPECT_NE(end.text.find("a release did not end"), std::string::npos) << end.text;
  }
}

}  // namespace
}  // namespace quorvel::engine::cdx
