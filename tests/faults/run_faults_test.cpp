// Injected file faults in the whole process: the error each fault gives (its box, the error
// output after "Quit", the exit status) and what the log table holds afterwards. Every case
// finds the operation to fail from a clean run's trace, so the fault lands on the read or
// write it names however many others come before it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/native_platform.h"
#include "tests/faults/fault_run.h"
#include "tests/faults/index_probe.h"
#include "tools/fixture/index_checker.h"

namespace quorvel::testing {
namespace {

using platform::FileOperation;

constexpr const char* kLog = "LogCasa.dbf";
constexpr const char* kLogName = ".\\datos\\LogCasa.dbf";
constexpr int kErrorCrc = 23;       // data error (cyclic redundancy check)
constexpr int kErrorDiskFull = 112;

// The words of a box row, borders left out: "(DOS Error 23)", "Quit Retry Default".
std::string Words(const std::string& row) {
  std::string out;
  std::string word;
  const auto flush = [&] {
    if (word.empty()) return;
    if (!out.empty()) out += ' ';
    out += word;
    word.clear();
  };
  for (const char c : row) {
    if (c == ' ' || c == '?' || c == '|') {
      flush();
    } else {
      word += c;
    }
  }
  flush();
  return out;
}

// Which records of the log hold the run's change after a fault, by the walk's order (the
// controlling tag's, not record order): those the walk handled before `record`, and `record`
// itself when `itself` is set. `record` 0 stands for every record.
struct Handled {
  std::uint32_t record;
  bool itself;
};
constexpr Handled Before(std::uint32_t n) { return {n, false}; }
constexpr Handled Through(std::uint32_t n) { return {n, true}; }
constexpr Handled kEveryRecord{0, true};

// What a clean run over the same fixture leaves in the log table: the record states a faulted
// run is compared with, and the order in which the run wrote the records back.
struct Baseline {
  Baseline() {
    FaultRun clean;
    for (std::uint32_t n = 1; n <= FaultRun::kLogRecords; ++n) before.push_back(clean.LogRecord(n));
    const RunOutcome outcome = clean.Run();
    EXPECT_EQ(outcome.status, 0);
    for (std::uint32_t n = 1; n <= FaultRun::kLogRecords; ++n) after.push_back(clean.LogRecord(n));
    trace = clean.trace().operations();
    for (const TracedOperation& op : trace) {
      if (op.operation == FileOperation::Write && op.path.find(kLog) != std::string::npos &&
          op.offset >= FaultRun::kLogHeader) {
        walk.push_back(static_cast<std::uint32_t>((op.offset - FaultRun::kLogHeader) / FaultRun::kLogRecord + 1));
      }
    }
    EXPECT_EQ(walk.size(), FaultRun::kLogRecords) << "every record is written back once";
    for (std::uint32_t n = 1; n <= FaultRun::kLogRecords; ++n) {
      EXPECT_NE(before[n - 1], after[n - 1]) << "record " << n << " is not changed by the run";
    }
  }
  // The 1-based place, among the operations of that kind on the file, of the first one at
  // `offset` in the clean run.
  int Nth(FileOperation operation, const char* file, std::uint64_t offset) const {
    int count = 0;
    for (const TracedOperation& op : trace) {
      if (op.operation != operation || op.path.find(file) == std::string::npos) continue;
      ++count;
      if (op.offset == offset) return count;
    }
    ADD_FAILURE() << "the clean run made no such operation";
    return 0;
  }

  // The record states expected after a fault that `handled` describes: the run's change or
  // the bytes from before the run, record by record.
  std::vector<std::string> Expected(Handled handled) const {
    std::vector<std::string> records = before;
    for (const std::uint32_t n : walk) {
      if (n == handled.record && !handled.itself) break;
      records[n - 1] = after[n - 1];
      if (n == handled.record) break;
    }
    return records;
  }

  std::vector<std::string> before, after;
  std::vector<TracedOperation> trace;
  std::vector<std::uint32_t> walk;  // record numbers in the order of their write-backs
};

const Baseline& Clean() {
  static const Baseline baseline;
  return baseline;
}

struct RunErrorCase {
  const char* name;
  std::function<void(platform::FaultFileSystem&)> plant;
  std::string keys;             // answers to the boxes
  std::string message;          // every box's first row
  std::string dosError;         // its second row, or "" when the system reported no error
  std::string buttons;          // the choices offered
  std::size_t boxes;            // how many boxes come
  int status;
  std::string errorOutput;      // its first line after the line end, or "" for none
  Handled handled;              // the records that hold the run's change; the rest keep their bytes

  friend void PrintTo(const RunErrorCase& c, std::ostream* os) { *os << c.name; }
};

std::string ErrorLine(const std::string& message, const std::string& dosError) {
  return "\r\n" + message + (dosError.empty() ? "" : " " + dosError);
}

class RunErrorTest : public ::testing::TestWithParam<RunErrorCase> {};

TEST_P(RunErrorTest, GivesItsErrorAndLeavesNoRecordHalfWritten) {
  const RunErrorCase& c = GetParam();
  const Baseline& clean = Clean();
  FaultRun run;
  c.plant(run.faults());
  run.AnswerBoxes(c.keys);
  const RunOutcome outcome = run.Run();

  EXPECT_EQ(run.faults().Pending(), 0u) << "a planted fault did not fire";
  ASSERT_EQ(outcome.boxes.size(), c.boxes);
  for (const BoxSeen& box : outcome.boxes) {
    EXPECT_EQ(box.message, c.message);
    EXPECT_EQ(Words(box.detail), c.dosError);
    EXPECT_EQ(Words(box.buttons), c.buttons);
  }
  EXPECT_EQ(outcome.status, c.status);
  EXPECT_FALSE(outcome.endedAtOnce);
  if (c.errorOutput.empty()) {
    EXPECT_EQ(outcome.errorOutput, "");
  } else {
    EXPECT_THAT(outcome.errorOutput, ::testing::StartsWith(c.errorOutput));
  }
  const std::vector<std::string> expected = clean.Expected(c.handled);
  for (std::uint32_t n = 1; n <= FaultRun::kLogRecords; ++n) {
    EXPECT_EQ(run.LogRecord(n), expected[n - 1]) << "record " << n;
  }
  // The keys of a record that was not written are not changed either.
  if (EngineOpensProductionIndex(run.Datos(kLog))) {
    const fixture::IndexReport report = fixture::CheckProductionIndex(run.Datos(kLog));
    EXPECT_TRUE(report.sound()) << fixture::Describe(report);
  }
}

std::vector<RunErrorCase> RunErrorCases() {
  const std::string readError = std::string("Error DBFCDX/1010  Read error: ") + kLogName;
  const std::string writeError = std::string("Error DBFCDX/1011  Write error: ") + kLogName;
  const auto at = [](FileOperation op, std::uint64_t offset) { return Clean().Nth(op, kLog, offset); };
  return {
      {"RecordReadFails",
       [at](platform::FaultFileSystem& f) { f.Fail(FileOperation::Read, kLog, kErrorCrc, at(FileOperation::Read, FaultRun::RecordOffset(3))); },
       "Q", readError, "(DOS Error 23)", "Quit", 1, 1, ErrorLine(readError, "(DOS Error 23)"), Before(3)},
      {"RecordReadShort",
       [at](platform::FaultFileSystem& f) { f.Shorten(FileOperation::Read, kLog, 1, at(FileOperation::Read, FaultRun::RecordOffset(4))); },
       "Q", readError, "", "Quit", 1, 1, ErrorLine(readError, ""), Before(4)},
      {"HeaderReadShortThenRetried",
       [at](platform::FaultFileSystem& f) { f.Shorten(FileOperation::Read, kLog, 1, at(FileOperation::Read, 0)); },
       "R", readError, "", "Quit Retry Default", 1, 0, "", kEveryRecord},
      {"DescriptorReadFailsThenRetried",
       [at](platform::FaultFileSystem& f) { f.Fail(FileOperation::Read, kLog, kErrorCrc, at(FileOperation::Read, 32)); },
       "R", readError, "(DOS Error 23)", "Quit Retry Default", 1, 0, "", kEveryRecord},
      // The write-back at the unlock fails, and again at the close: nothing of record 2 reaches
      // the file, and the table stays open until the process ends.
      {"RecordWriteFails",
       [at](platform::FaultFileSystem& f) {
         const int nth = at(FileOperation::Write, FaultRun::RecordOffset(2));
         f.Fail(FileOperation::Write, kLog, kErrorDiskFull, nth);
         f.Fail(FileOperation::Write, kLog, kErrorDiskFull, nth + 1);
       },
       "QQ", writeError, "(DOS Error 112)", "Quit", 2, 1, ErrorLine(writeError, "(DOS Error 112)"), Before(2)},
      // A short write at the unlock leaves part of the record; the close writes it again whole.
      {"RecordWriteShortIsWrittenWholeAtTheClose",
       [at](platform::FaultFileSystem& f) { f.Shorten(FileOperation::Write, kLog, 5, at(FileOperation::Write, FaultRun::RecordOffset(2))); },
       "Q", writeError, "", "Quit", 1, 1, ErrorLine(writeError, ""), Through(2)},
      // The records reached the table file, but the system could not put them on disk.
      {"FlushAtTheCloseFails",
       [](platform::FaultFileSystem& f) { f.Fail(FileOperation::Flush, kLog, kErrorDiskFull); },
       "Q", writeError, "(DOS Error 112)", "Quit", 1, 1, ErrorLine(writeError, "(DOS Error 112)"), kEveryRecord},
  };
}

INSTANTIATE_TEST_SUITE_P(Faults, RunErrorTest, ::testing::ValuesIn(RunErrorCases()),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// Whether another open may lock record n of the log table now. The record's lock byte lies by
// the index rule or by the record-offset rule, as the open chose; both are tried.
bool RecordLockFree(const std::filesystem::path& table, std::uint32_t n) {
  const auto files = platform::MakeNativeFileSystem();
  const auto opened = files->OpenExisting(table.string(), platform::ShareMode::Shared, platform::Access::ReadWrite);
  if (!opened.file) throw std::runtime_error("cannot open the table");
  for (const std::uint64_t at : {std::uint64_t{0x7FFFFFFE} - n, 0x40000000 + FaultRun::RecordOffset(n)}) {
    if (!opened.file->Lock(at, 1, platform::LockKind::Exclusive, platform::LockWait::Once)) return false;
    opened.file->Unlock(at, 1);
  }
  return true;
}

TEST(RecordWriteFault, TheRecordLockIsHeldWhileTheBoxWaitsAndGivenUpAfterQuit) {
  FaultRun run;
  const int nth = Clean().Nth(FileOperation::Write, kLog, FaultRun::RecordOffset(2));
  run.faults().Fail(FileOperation::Write, kLog, kErrorDiskFull, nth);
  run.faults().Fail(FileOperation::Write, kLog, kErrorDiskFull, nth + 1);
  std::vector<bool> free;
  run.whileBoxWaits = [&](std::size_t) { free.push_back(RecordLockFree(run.Datos(kLog), 2)); };
  run.AnswerBoxes("QQ");
  EXPECT_EQ(run.Run().status, 1);
  // At the unlock the record is still locked. "Quit" has the locks given up; the close takes
  // the record's lock again before it writes the record back, so it is held again while the
  // second box waits, and free once the process has ended.
  EXPECT_EQ(free, (std::vector<bool>{false, false}));
  EXPECT_TRUE(RecordLockFree(run.Datos(kLog), 2));
}

}  // namespace
}  // namespace quorvel::testing
