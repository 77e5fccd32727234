// Injected file faults in the whole process: the error each fault gives (its box and the error
// output after "Quit", or the unrecoverable end with its fault report; the exit status) and
// what the log table and its index hold afterwards. Every case finds the operation to fail
// from a clean run's trace, so the fault lands on the read, write or unlock it names however
// many others come before it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/native_platform.h"
#include "tests/faults/fault_run.h"
#include "tools/fixture/index_checker.h"

namespace quorvel::testing {
namespace {

using platform::FileOperation;

constexpr const char* kLog = "LogCasa.dbf";
constexpr const char* kLogName = ".\\datos\\LogCasa.dbf";
constexpr const char* kLogIndex = "LogCasa.cdx";
constexpr const char* kLogIndexName = ".\\datos\\LogCasa.cdx";
constexpr const char* kEntityIndex = "ent.cdx";
constexpr const char* kEntityIndexName = ".\\datos\\ent.cdx";
constexpr int kErrorCrc = 23;  // data error (cyclic redundancy check)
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
// itself when `itself` is set. `record` 0 stands for every record, or for none. A fault aimed
// at the n-th write-back names no record: `walked` counts the records handled, in walk order.
struct Handled {
  std::uint32_t record;
  bool itself;
  std::size_t walked = 0;
};
constexpr Handled Before(std::uint32_t n) { return {n, false}; }
constexpr Handled Through(std::uint32_t n) { return {n, true}; }
constexpr Handled FirstWalked(std::size_t count) { return {0, true, count}; }
constexpr Handled kEveryRecord{0, true};
constexpr Handled kNoRecord{0, false};

// What the log's production index is afterwards.
enum class IndexAfter {
  Consistent,  // sound, and every tag holds exactly what the records give
  Unchanged,   // byte for byte as before the run: nothing of it was written
  NotChecked,  // a page was cut short by the fault itself
};

// What a clean run over the same fixture leaves in the log table: the record states a faulted
// run is compared with, the order in which the run wrote the records back, and its trace, by
// which a case names the operation its fault lands on.
struct Baseline {
  Baseline() {
    FaultRun clean;
    for (std::uint32_t n = 1; n <= FaultRun::kLogRecords; ++n) before.push_back(clean.LogRecord(n));
    for (const fixture::CheckedTag& tag : fixture::CheckProductionIndex(clean.Datos(kLog)).tags) {
      tagHeaders[tag.name] = tag.headerOffset;
      roots[tag.name] = tag.header.root;
    }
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

  // Where in the clean trace the first operation of that kind on the file at `offset` comes,
  // looking from `from` on.
  std::size_t Find(FileOperation operation, const char* file, std::uint64_t offset, std::size_t from = 0) const {
    for (std::size_t i = from; i < trace.size(); ++i) {
      const TracedOperation& op = trace[i];
      if (op.operation == operation && op.path.find(file) != std::string::npos && op.offset == offset) return i;
    }
    ADD_FAILURE() << "the clean run made no such operation";
    return trace.size();
  }
  // The 1-based place of trace entry `at` among the operations of its kind on its file: what
  // the fault double counts.
  int Nth(std::size_t at, const char* file) const {
    if (at >= trace.size()) return 0;
    int count = 0;
    for (std::size_t i = 0; i <= at; ++i) {
      if (trace[i].operation == trace[at].operation && trace[i].path.find(file) != std::string::npos) ++count;
    }
    return count;
  }
  int Nth(FileOperation operation, const char* file, std::uint64_t offset) const {
    return Nth(Find(operation, file, offset), file);
  }

  // The record states expected after a fault that `handled` describes: the run's change or
  // the bytes from before the run, record by record.
  std::vector<std::string> Expected(Handled handled) const {
    std::vector<std::string> records = before;
    if (handled.walked > 0) {
      for (std::size_t i = 0; i < handled.walked && i < walk.size(); ++i) records[walk[i] - 1] = after[walk[i] - 1];
      return records;
    }
    if (handled.record == 0) return handled.itself ? after : before;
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
  // The log index's tags before the run: header offsets and root pages (with six records,
  // each tag's root is its only leaf).
  std::map<std::string, std::uint32_t> tagHeaders, roots;
};

const Baseline& Clean() {
  static const Baseline baseline;
  return baseline;
}

struct RunErrorCase {
  const char* name = "";
  std::function<void(platform::FaultFileSystem&)> plant = {};
  std::string keys = "";      // answers to the boxes
  std::string message = "";   // every box's first row
  std::string dosError = "";  // its second row, or "" when the system reported no error
  std::string buttons = "";   // the choices offered
  std::size_t boxes = 0;      // how many boxes come
  int status = 1;
  std::string errorOutput = "";    // its beginning, or "" for none
  bool endsAtOnce = false;         // an unrecoverable error: no box, no closing, a fault report
  Handled handled = kEveryRecord;  // the records that hold the run's change; the rest keep their bytes
  IndexAfter index = IndexAfter::Consistent;

  friend void PrintTo(const RunErrorCase& c, std::ostream* os) { *os << c.name; }
};

std::string ErrorLine(const std::string& message, const std::string& dosError) {
  return "\r\n" + message + (dosError.empty() ? "" : " " + dosError);
}

std::string UnrecoverableLine(int code, const std::string& text) {
  return "\r\nUnrecoverable error " + std::to_string(code) + ": " + text + "\r\n";
}

// The fault report of one unrecoverable error, from what it wrote to the error output (its
// line and call levels): the same lines, each ended with carriage return and line feed.
std::string ReportOf(const std::string& errorOutput) {
  std::string report = "Application Internal Error - quorvel\r\nTerminated at: 2024.05.06 07:08:09\r\n";
  const std::string_view lines = std::string_view(errorOutput).substr(2);  // the leading line end
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == '\n' && (i == 0 || lines[i - 1] != '\r')) report += '\r';
    report += lines[i];
  }
  return report + std::string(72, '-') + "\r\n";
}

class RunErrorTest : public ::testing::TestWithParam<RunErrorCase> {};

TEST_P(RunErrorTest, GivesItsErrorAndLeavesNoRecordHalfWritten) {
  const RunErrorCase& c = GetParam();
  const Baseline& clean = Clean();
  FaultRun run;
  const std::string indexBefore = ReadFileBytes(run.Datos(kLogIndex));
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
  EXPECT_EQ(outcome.endedAtOnce, c.endsAtOnce);
  if (c.errorOutput.empty()) {
    EXPECT_EQ(outcome.errorOutput, "");
  } else {
    EXPECT_THAT(outcome.errorOutput, ::testing::StartsWith(c.errorOutput));
  }
  if (c.endsAtOnce) {
    EXPECT_THAT(outcome.errorOutput, ::testing::HasSubstr("\nCalled from MAIN("));
    EXPECT_EQ(outcome.faultReport, ReportOf(outcome.errorOutput));
    // Nothing is closed: no file is committed to disk.
    for (const TracedOperation& op : run.trace().operations()) {
      EXPECT_NE(op.operation, FileOperation::Flush) << op.path;
    }
  } else {
    EXPECT_EQ(outcome.faultReport, "");
  }

  const std::vector<std::string> expected = clean.Expected(c.handled);
  for (std::uint32_t n = 1; n <= FaultRun::kLogRecords; ++n) {
    EXPECT_EQ(run.LogRecord(n), expected[n - 1]) << "record " << n;
  }
  switch (c.index) {
    case IndexAfter::Consistent: {
      const fixture::IndexReport report = fixture::CheckProductionIndex(run.Datos(kLog));
      EXPECT_TRUE(report.sound()) << fixture::Describe(report);
      break;
    }
    case IndexAfter::Unchanged:
      EXPECT_TRUE(ReadFileBytes(run.Datos(kLogIndex)) == indexBefore) << "the index was written";
      break;
    case IndexAfter::NotChecked:
      break;
  }
}

std::vector<RunErrorCase> RunErrorCases() {
  using enum FileOperation;
  const std::string readError = std::string("Error DBFCDX/1010  Read error: ") + kLogName;
  const std::string writeError = std::string("Error DBFCDX/1011  Write error: ") + kLogName;
  const std::string inLogIndex = std::string(" in ") + kLogIndexName;
  const auto at = [](FileOperation op, std::uint64_t offset) { return Clean().Nth(op, kLog, offset); };
  // The place, among the operations of that kind on an index file, of the clean trace's first
  // one at `offset`; with `afterMarksWrite`, the first after the end of the log index's first
  // write-back (its release writes bytes 0-11 twice: the root pointer cleared with the raised
  // counter before the pages, the root pointer back with the final free-page head after them).
  const auto inIndex = [](const char* file, FileOperation op, std::uint64_t offset, bool afterMarksWrite = false) {
    const Baseline& clean = Clean();
    const std::size_t from =
        afterMarksWrite ? clean.Find(Write, kLogIndex, 0, clean.Find(Write, kLogIndex, 0) + 1) : 0;
    return clean.Nth(clean.Find(op, file, offset, from), file);
  };
  return {
      {.name = "RecordReadFails",
       .plant =
           [at](platform::FaultFileSystem& f) { f.Fail(Read, kLog, kErrorCrc, at(Read, FaultRun::RecordOffset(3))); },
       .keys = "Q",
       .message = readError,
       .dosError = "(DOS Error 23)",
       .buttons = "Quit",
       .boxes = 1,
       .errorOutput = ErrorLine(readError, "(DOS Error 23)"),
       .handled = Before(3)},
      {.name = "RecordReadShort",
       .plant = [at](platform::FaultFileSystem& f) { f.Shorten(Read, kLog, 1, at(Read, FaultRun::RecordOffset(4))); },
       .keys = "Q",
       .message = readError,
       .buttons = "Quit",
       .boxes = 1,
       .errorOutput = ErrorLine(readError, ""),
       .handled = Before(4)},
      {.name = "HeaderReadShortThenRetried",
       .plant = [at](platform::FaultFileSystem& f) { f.Shorten(Read, kLog, 1, at(Read, 0)); },
       .keys = "R",
       .message = readError,
       .buttons = "Quit Retry Default",
       .boxes = 1,
       .status = 0,
       .handled = kEveryRecord},
      {.name = "DescriptorReadFailsThenRetried",
       .plant = [at](platform::FaultFileSystem& f) { f.Fail(Read, kLog, kErrorCrc, at(Read, 32)); },
       .keys = "R",
       .message = readError,
       .dosError = "(DOS Error 23)",
       .buttons = "Quit Retry Default",
       .boxes = 1,
       .status = 0,
       .handled = kEveryRecord},
      // The write-back at the unlock fails, and again at the close: nothing of record 2 reaches
      // the file, and the table stays open until the process ends.
      {.name = "RecordWriteFails",
       .plant =
           [at](platform::FaultFileSystem& f) {
             const int nth = at(Write, FaultRun::RecordOffset(2));
             f.Fail(Write, kLog, kErrorDiskFull, nth);
             f.Fail(Write, kLog, kErrorDiskFull, nth + 1);
           },
       .keys = "QQ",
       .message = writeError,
       .dosError = "(DOS Error 112)",
       .buttons = "Quit",
       .boxes = 2,
       .errorOutput = ErrorLine(writeError, "(DOS Error 112)"),
       .handled = Before(2)},
      // A short write at the unlock leaves part of the record; the close writes it again whole.
      {.name = "RecordWriteShortIsWrittenWholeAtTheClose",
       .plant = [at](platform::FaultFileSystem& f) { f.Shorten(Write, kLog, 5, at(Write, FaultRun::RecordOffset(2))); },
       .keys = "Q",
       .message = writeError,
       .buttons = "Quit",
       .boxes = 1,
       .errorOutput = ErrorLine(writeError, ""),
       .handled = Through(2)},
      // The records reached the table file, but the system could not put them on disk.
      {.name = "FlushAtTheCloseFails",
       .plant = [](platform::FaultFileSystem& f) { f.Fail(Flush, kLog, kErrorDiskFull); },
       .keys = "Q",
       .message = writeError,
       .dosError = "(DOS Error 112)",
       .buttons = "Quit",
       .boxes = 1,
       .errorOutput = ErrorLine(writeError, "(DOS Error 112)"),
       .handled = kEveryRecord},

      // Faults of the log's index end the process at once, without closing a table.
      // A tag header read short while the open reads the tag list.
      {.name = "TagHeaderReadShortAtTheOpen",
       .plant =
           [inIndex](platform::FaultFileSystem& f) {
             f.Shorten(Read, kLogIndex, 1, inIndex(kLogIndex, Read, Clean().tagHeaders.at("CALL")));
           },
       .errorOutput = UnrecoverableLine(1010, "Read of index tag header failed" + inLogIndex),
       .endsAtOnce = true,
       .handled = kNoRecord,
       .index = IndexAfter::Unchanged},
      // The controlling tag's leaf, read for the first record of the walk.
      {.name = "IndexPageReadFailsAtTheFirstMove",
       .plant =
           [inIndex](platform::FaultFileSystem& f) {
             f.Fail(Read, kLogIndex, kErrorCrc, inIndex(kLogIndex, Read, Clean().roots.at("CALL")));
           },
       .errorOutput = UnrecoverableLine(1010, "Read of index page failed" + inLogIndex),
       .endsAtOnce = true,
       .handled = kNoRecord,
       .index = IndexAfter::Unchanged},
      // The DXCC tag's leaf, read at the first write-back's upkeep, before its record is
      // written: neither the record nor the index is changed.
      {.name = "IndexPageReadShortAtTheWriteBack",
       .plant =
           [inIndex](platform::FaultFileSystem& f) {
             f.Shorten(Read, kLogIndex, 1, inIndex(kLogIndex, Read, Clean().roots.at("DXCC")));
           },
       .errorOutput = UnrecoverableLine(1010, "Read of index page failed" + inLogIndex),
       .endsAtOnce = true,
       .handled = kNoRecord,
       .index = IndexAfter::Unchanged},
      // The marks read at the move after the first write-back.
      {.name = "ChangeMarksReadFailsAfterTheFirstWriteBack",
       .plant =
           [inIndex](platform::FaultFileSystem& f) {
             f.Fail(Read, kLogIndex, kErrorCrc, inIndex(kLogIndex, Read, 4, true));
           },
       .errorOutput = UnrecoverableLine(2155, "Read of index heading page failed" + inLogIndex),
       .endsAtOnce = true,
       .handled = FirstWalked(1)},
      // The entity index's marks, read at the seek of the second contact: that record is
      // locked, not yet changed.
      {.name = "EntityIndexMarksReadFailsAtASeek",
       .plant =
           [inIndex](platform::FaultFileSystem& f) {
             f.Fail(Read, kEntityIndex, kErrorCrc, inIndex(kEntityIndex, Read, 4, true));
           },
       .errorOutput = UnrecoverableLine(2155, std::string("Read of index heading page failed in ") + kEntityIndexName),
       .endsAtOnce = true,
       .handled = FirstWalked(1)},
      // A page of the second write-back written short at the write lock's release, after its
      // record: the page is written again, so both contacts stand written with their keys.
      {.name = "IndexPageWriteShortAtTheRelease",
       .plant =
           [inIndex](platform::FaultFileSystem& f) {
             f.Shorten(Write, kLogIndex, 5, inIndex(kLogIndex, Write, Clean().roots.at("DXCC"), true));
           },
       .errorOutput = UnrecoverableLine(1011, "Write in index page failed."),
       .endsAtOnce = true,
       .handled = FirstWalked(2)},
      // Bytes 0-11 written short after the pages (their second write at the first release):
      // written again, the pages are whole, the keys agree.
      {.name = "ChangeMarksWriteShortAtTheRelease",
       .plant =
           [](platform::FaultFileSystem& f) {
             const Baseline& clean = Clean();
             const std::size_t raised = clean.Find(Write, kLogIndex, 0);
             f.Shorten(Write, kLogIndex, 4, clean.Nth(clean.Find(Write, kLogIndex, 0, raised + 1), kLogIndex));
           },
       .errorOutput = UnrecoverableLine(1011, "Write in index page failed (ver)"),
       .endsAtOnce = true,
       .handled = FirstWalked(1)},
      // Bytes 0-11 with the raised counter, written before any page and before the record,
      // written short: put back, and neither the record nor a page is written.
      {.name = "RaisedCounterWriteShortBeforeThePages",
       .plant =
           [inIndex](platform::FaultFileSystem& f) { f.Shorten(Write, kLogIndex, 4, inIndex(kLogIndex, Write, 0)); },
       .errorOutput = UnrecoverableLine(1011, "Write in index page failed (ver)"),
       .endsAtOnce = true,
       .handled = kNoRecord},
      // The system refuses to release the write lock of the first write-back, after the index
      // was written.
      {.name = "IndexUnlockRefusedAtTheRelease",
       .plant =
           [inIndex](platform::FaultFileSystem& f) {
             f.Fail(Unlock, kLogIndex, 0, inIndex(kLogIndex, Unlock, 0x7FFFFFFE, true));
           },
       .errorOutput = UnrecoverableLine(9108, "Unlock of index failed" + inLogIndex),
       .endsAtOnce = true,
       .handled = FirstWalked(1)},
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
