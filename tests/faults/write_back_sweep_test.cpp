// Every write of every contact's write-back made to fail in turn, one failure per run: the
// record's write (a "Write error" box, then the close writes the change again) or a write of
// the index's release (the unrecoverable end). After each run the log's table and every tag
// agree, no record is half written, no page of the index is lost, and a later run completes
// the repair. The same over an index whose DXCC tag is far deeper than a fresh build, so that
// the first release that changes it writes the levels near the tag's top built afresh in its
// own pages.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/faults/fault_run.h"
#include "tools/fixture/index_checker.h"

namespace quorvel::testing {
namespace {

using platform::FileOperation;

constexpr const char* kLog = "LogCasa.dbf";
constexpr const char* kLogIndex = "LogCasa.cdx";
constexpr int kErrorDiskFull = 112;
const std::string kWriteError = "Error DBFCDX/1011  Write error: .\\datos\\LogCasa.dbf";
const std::string kPageWriteFailed = "\r\nUnrecoverable error 1011: Write in index page failed";

// One write of a clean run: which file, and its place among that file's writes.
struct WriteOfTheRun {
  const char* file;
  int nth;
  std::uint64_t offset;
};

struct Fixture {
  const char* name;
  std::size_t dxccLevelsAboveRoot;
  friend void PrintTo(const Fixture& f, std::ostream* os) { *os << f.name; }
};

class WriteBackSweep : public ::testing::TestWithParam<Fixture> {};

std::vector<std::string> Records(const FaultRun& run) {
  std::vector<std::string> records;
  for (std::uint32_t n = 1; n <= FaultRun::kLogRecords; ++n) records.push_back(run.LogRecord(n));
  return records;
}

TEST_P(WriteBackSweep, EachWriteFailingInTurnLeavesTableAndTagsAgreeing) {
  const std::size_t levels = GetParam().dxccLevelsAboveRoot;
  std::vector<std::string> before, after;
  std::vector<WriteOfTheRun> writes;
  {
    FaultRun clean(levels);
    before = Records(clean);
    const std::size_t depthBefore = fixture::CheckProductionIndex(clean.Datos(kLog)).tags.at(2).depth;
    ASSERT_EQ(clean.Run().status, 0);
    after = Records(clean);
    const fixture::IndexReport report = fixture::CheckProductionIndex(clean.Datos(kLog));
    ASSERT_TRUE(report.sound()) << fixture::Describe(report);
    if (levels > 0) {
      EXPECT_LT(report.tags.at(2).depth + levels, depthBefore) << "the DXCC tag was not brought within its bound";
    }
    int recordWrites = 0, indexWrites = 0;
    for (const TracedOperation& op : clean.trace().operations()) {
      if (op.operation != FileOperation::Write) continue;
      if (op.path.find(kLogIndex) != std::string::npos) writes.push_back({kLogIndex, ++indexWrites, op.offset});
      if (op.path.find(kLog) != std::string::npos) writes.push_back({kLog, ++recordWrites, op.offset});
    }
    ASSERT_EQ(recordWrites, static_cast<int>(FaultRun::kLogRecords));
  }
  std::size_t kept = 0, undone = 0;
  for (const WriteOfTheRun& write : writes) {
    for (const bool shortWrite : {false, true}) {
      SCOPED_TRACE(std::string(write.file) + " write " + std::to_string(write.nth) + " at " +
                   std::to_string(write.offset) + (shortWrite ? ", cut short" : ", disk full"));
      FaultRun run(levels);
      if (shortWrite) {
        run.faults().Shorten(FileOperation::Write, write.file, 5, write.nth);
      } else {
        run.faults().Fail(FileOperation::Write, write.file, kErrorDiskFull, write.nth);
      }
      run.AnswerBoxes("Q");
      const RunOutcome outcome = run.Run();
      EXPECT_EQ(run.faults().Pending(), 0u);
      EXPECT_EQ(outcome.status, 1);
      if (outcome.endedAtOnce) {
        EXPECT_EQ(outcome.errorOutput.rfind(kPageWriteFailed, 0), 0u) << outcome.errorOutput;
        EXPECT_TRUE(outcome.boxes.empty());
      } else {
        // The record's write: the close writes the change again.
        ASSERT_EQ(outcome.boxes.size(), 1u);
        EXPECT_EQ(outcome.boxes[0].message, kWriteError);
      }
      const std::vector<std::string> records = Records(run);
      for (std::uint32_t n = 1; n <= FaultRun::kLogRecords; ++n) {
        EXPECT_TRUE(records[n - 1] == before[n - 1] || records[n - 1] == after[n - 1]) << "record " << n;
        if (records[n - 1] == after[n - 1]) ++kept;
      }
      if (records != after) ++undone;
      const fixture::IndexReport report = fixture::CheckProductionIndex(run.Datos(kLog));
      EXPECT_TRUE(report.sound()) << fixture::Describe(report);

      FaultRun later(levels);
      later.TakeDatosOf(run);
      const RunOutcome again = later.Run();
      EXPECT_EQ(again.status, 0) << again.errorOutput;
      EXPECT_EQ(Records(later), after);
      const fixture::IndexReport repaired = fixture::CheckProductionIndex(later.Datos(kLog));
      EXPECT_TRUE(repaired.sound()) << fixture::Describe(repaired);
    }
  }
  EXPECT_GT(kept, 0u);
  EXPECT_GT(undone, 0u);
}

INSTANTIATE_TEST_SUITE_P(Indexes, WriteBackSweep,
                         ::testing::Values(Fixture{"FreshlyBuilt", 0}, Fixture{"TopRebuiltAtTheFirstChange", 6}),
                         [](const auto& row) { return std::string(row.param.name); });


// Where writes go on failing, nothing can be put back or completed: the index is left so that
// the next run finds it damaged (the directory's root pointer cleared) and uses none of it. (A
// reader that has the file open finds it at its next lock: cdx/index_file_test.)
TEST(WritesThatGoOnFailing, LeaveTheIndexDamagedForTheNextReader) {
  // The first write of the log's index after the first release's first write of bytes 0-11
  // that is not at offset 0: a page in a tree.
  int pageWrite = 0;
  {
    FaultRun clean;
    ASSERT_EQ(clean.Run().status, 0);
    int nth = 0;
    bool headingWritten = false;
    for (const TracedOperation& op : clean.trace().operations()) {
      if (op.operation != FileOperation::Write || op.path.find(kLogIndex) == std::string::npos) continue;
      ++nth;
      if (op.offset == 0) headingWritten = true;
      if (headingWritten && op.offset != 0) {
        pageWrite = nth;
        break;
      }
    }
    ASSERT_GT(pageWrite, 0);
  }
  struct Case {
    const char* name;
    std::function<void(platform::FaultFileSystem&)> plant;
    std::size_t boxes;
  };
  const std::vector<Case> cases = {
      // The second record's write cut short, the write of its old bytes over it refused, and
      // the close's write of the record refused again.
      {"a record written in part",
       [](platform::FaultFileSystem& f) {
         f.Shorten(FileOperation::Write, kLog, 5, 2);
         f.Fail(FileOperation::Write, kLog, kErrorDiskFull, 3);
         f.Fail(FileOperation::Write, kLog, kErrorDiskFull, 4);
       },
       2},
      // A page of the first release refused, and refused again when it is made once more.
      {"a page write refused twice",
       [pageWrite](platform::FaultFileSystem& f) {
         f.Fail(FileOperation::Write, kLogIndex, kErrorDiskFull, pageWrite);
         f.Fail(FileOperation::Write, kLogIndex, kErrorDiskFull, pageWrite + 1);
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FaultRun run;
    c.plant(run.faults());
    run.AnswerBoxes("QQ");
    const RunOutcome outcome = run.Run();
    EXPECT_EQ(run.faults().Pending(), 0u);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.boxes.size(), c.boxes);
    EXPECT_FALSE(fixture::CheckProductionIndex(run.Datos(kLog)).sound());
    // The next run's open of the log finds its tag directory damaged and fails: nothing of
    // the log is read or written.
    FaultRun later;
    later.TakeDatosOf(run);
    const std::vector<std::string> left = Records(later);
    later.AnswerBoxes("Q");
    const RunOutcome again = later.Run();
    EXPECT_EQ(again.status, 1);
    ASSERT_EQ(again.boxes.size(), 1u);
    EXPECT_EQ(again.boxes[0].message, "Error DBFCDX/1012  Corruption detected: .\\datos\\LogCasa.cdx");
    EXPECT_EQ(Records(later), left);
  }
}

}  // namespace
}  // namespace quorvel::testing
