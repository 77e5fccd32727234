// Every write of every contact's write-back made to fail in turn, one failure per run: the
// record's write (a "Write error" box, then the close writes the change again) or a write of
// the index's release (the unrecoverable end). After each run the log's table and every tag
// agree, no record is half written, no page of the index is lost, and a later run completes
// the repair. The same over an index whose DXCC tag is far deeper than a fresh build, so that
// the first release that changes it writes the tag repacked in its own pages.

#include <gtest/gtest.h>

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
      EXPECT_LT(report.tags.at(2).depth + levels, depthBefore) << "the DXCC tag was not repacked";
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
                         ::testing::Values(Fixture{"FreshlyBuilt", 0}, Fixture{"RepackedAtTheFirstChange", 6}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace quorvel::testing
