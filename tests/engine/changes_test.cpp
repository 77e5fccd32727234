// Record locks, field assignments, write-back and closing, with another process holding locks.

#include <gtest/gtest.h>

#include <fstream>

#include "engine/format/byte_codec.h"
#include "engine/locks/lock_scheme.h"
#include "tests/engine/engine_harness.h"
#include "tests/engine/table_bytes.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;

// Each test starts from a three-record log written to a scratch directory, opened through the
// harness with deleted records hidden.
struct ChangesTest : ::testing::Test {
  void SetUp() override {
    blueprint = LogSpec({{"EA4AW", "0001", "281"}, {"9AB", "0002", "497"}, {"K1ABC", "0003", "291"}});
    table = h.dir.path() / "Log.dbf";
    WriteTable(table, blueprint);
    h.settings.deletedHidden = true;
  }

  // Reads record n straight from the file, past every engine buffer, so a test sees only what was
  // written.
  std::string InFile(std::uint32_t n) const { return h.RecordInFile(table, HeaderLength(blueprint), RecordLength(blueprint), n); }
  void WriteInFile(std::uint32_t n, std::size_t at, const std::string& bytes) const {
    std::fstream f(table, std::ios::in | std::ios::out | std::ios::binary);
    // The offset is the header length plus (n - 1) record lengths plus `at`. At 0 is the deletion
    // mark, at 1 is CALL, and at 9 is CODENT, after the mark and the 8 bytes of CALL.
    f.seekp(static_cast<std::streamoff>(HeaderLength(blueprint) + (n - 1) * RecordLength(blueprint) + at));
    f << bytes;
  }
  // The bytes the engine locks for record n under the offset rule; a LockHolder that takes them
  // stands for another process holding that record.
  engine::ByteRange RecordLock(std::uint32_t n) const {
    return engine::RecordLockRange(engine::PositionRule::Offset, HeaderLength(blueprint), RecordLength(blueprint), n);
  }
  bool Lock() {
    // Names the step in h.calls for as long as the engine call runs.
    TraceScope trace(h.calls, "RLOCK");
    return h.engine.LockCurrentRecord();
  }
  void Unlock() {
    TraceScope trace(h.calls, "DBUNLOCK");
    h.engine.ReleaseRecordLocks();
  }
  void Skip() {
    TraceScope trace(h.calls, "DBSKIP");
    h.engine.SkipForward();
  }

  EngineHarness h;
  TableSpec blueprint;
  fs::path table;
};

TEST_F(ChangesTest, LockAssignReleaseWritesTheRecordOnce) {
  ASSERT_TRUE(h.Open(table, "log1"));
  const std::string header = ReadFileBytes(table).substr(0, HeaderLength(blueprint));
  ASSERT_TRUE(Lock());
  // The lock list holds record numbers; after this lock it holds 1.
  EXPECT_EQ(h.engine.CurrentWorkArea()->lockList, (std::vector<std::uint32_t>{1}));
  h.engine.AssignField("dxcc", Value::Text("1"));
  // The value is cut to the field width: "EA4AWXYZ-LONG" is stored as "EA4AWXYZ".
  h.engine.AssignField("CALL", Value::Text("EA4AWXYZ-LONG"));
  EXPECT_EQ(InFile(1), Record(blueprint, {"EA4AW", "0001", "281"}));  // nothing before the release
  Unlock();
  // Both assignments reach the file together at the release, with DXCC "1" padded to "1  ".
  EXPECT_EQ(InFile(1), Record(blueprint, {"EA4AWXYZ", "0001", "1"}));
  EXPECT_TRUE(h.engine.CurrentWorkArea()->lockList.empty());
  // The buffer holds the record as written.
  EXPECT_EQ(h.engine.ReadField("DXCC"), Value::Text("1  "));
  Skip();
  ASSERT_TRUE(Lock());
  // Assigning the value a field already holds; the close must still leave the header bytes as they
  // were and flush the file only once.
  h.engine.AssignField("DXCC", Value::Text("497"));  // the value it already holds
  Unlock();
  h.engine.CloseAllWorkAreas();
  EXPECT_EQ(ReadFileBytes(table).substr(0, HeaderLength(blueprint)), header);
  EXPECT_EQ(h.files.flushes(PathText(table)), 1);
  EXPECT_TRUE(h.raiser.raised().empty());
}

// A table only read, locked and unlocked, without an assignment, needs no flush at its close, and
// its alias goes away.
TEST_F(ChangesTest, ATableOnlyReadIsClosedWithoutAFlush) {
  ASSERT_TRUE(h.Open(table, "Ent"));
  h.engine.ReadField("DXCC");
  Skip();
  ASSERT_TRUE(Lock());
  Unlock();
  h.engine.CloseAllWorkAreas();
  EXPECT_EQ(h.files.flushes(PathText(table)), 0);
  EXPECT_FALSE(h.engine.FindAliasArea("ENT"));
}

TEST_F(ChangesTest, AnotherProgramsRecordLockRefusesOursAndTheWrite) {
  ASSERT_TRUE(h.Open(table, "log1"));
  // Another process holds the one byte at the start of record 1's lock range.
  LockHolder other(table, RecordLock(1).start, 1);
  ASSERT_TRUE(other.holding());
  EXPECT_FALSE(Lock());
  EXPECT_TRUE(h.engine.CurrentWorkArea()->lockList.empty());
  EXPECT_EQ(h.engine.ReadField("CODENT"), Value::Text("0001"));
  // Without our lock, the assignment raises DBFCDX/1022, which offers neither Retry nor Default,
  // so the answer unwinds the run.
  EXPECT_THROW(h.engine.AssignField("DXCC", Value::Text("1")), QuitUnwind);
  ASSERT_EQ(h.raiser.raised().size(), 1u);
  const ErrorRecord& e = h.raiser.raised()[0].record;
  EXPECT_EQ(e.subsystem, "DBFCDX");
  EXPECT_EQ(e.subCode, 1022);
  EXPECT_EQ(e.description, "Lock required");
  EXPECT_FALSE(e.canRetry || e.canDefault);
  h.engine.CloseAllWorkAreas();
  EXPECT_EQ(InFile(1), Record(blueprint, {"EA4AW", "0001", "281"}));
}

TEST_F(ChangesTest, AnotherProgramsWholeTableLockRefusesEveryRecordLock) {
  ASSERT_TRUE(h.Open(table, "log1"));
  // One range that stands for the whole table: while another process holds it, every record lock
  // is refused, whatever the record.
  const engine::ByteRange whole = engine::WholeTableLockRange(engine::PositionRule::Offset);
  LockHolder other(table, whole.start, whole.length);
  ASSERT_TRUE(other.holding());
  EXPECT_FALSE(Lock());
  Skip();
  EXPECT_FALSE(Lock());
  other.Release();
  EXPECT_TRUE(Lock());
}

TEST_F(ChangesTest, WhatAnotherProgramWroteBeforeOurLockIsKept) {
  ASSERT_TRUE(h.Open(table, "log1"));
  EXPECT_EQ(h.engine.ReadField("CALL"), Value::Text("EA4AW   "));  // read before the lock
  // Between our read and our lock, another program changes CALL and then marks the record deleted.
  WriteInFile(1, 1, "OTHER   ");
  WriteInFile(1, 0, "*");  // and deleted after our move
  ASSERT_TRUE(Lock());
  // Taking the lock reads the record again, so the write-back keeps the other program's CALL and
  // deletion mark beside our DXCC.
  EXPECT_EQ(h.engine.ReadField("CALL"), Value::Text("OTHER   "));
  h.engine.AssignField("DXCC", Value::Text("1"));
  Unlock();
  EXPECT_EQ(InFile(1), Record(blueprint, {"OTHER", "0001", "1"}, true));
}

TEST_F(ChangesTest, TwoWorkAreasOnOneFileSeeEachOthersLocksAndWrites) {
  ASSERT_TRUE(h.Open(table, "log1"));
  ASSERT_TRUE(h.Open(table, "log2"));
  // Both aliases open the same file: the record lock taken through log1 refuses log2's lock, and
  // log2 cannot assign until log1 releases.
  h.engine.SelectAreaByAliasText("log1");
  ASSERT_TRUE(Lock());
  h.engine.AssignField("DXCC", Value::Text("1"));
  h.engine.SelectAreaByAliasText("log2");
  EXPECT_FALSE(Lock());
  // A lock held through the other work area does not count.
  EXPECT_THROW(h.engine.AssignField("DXCC", Value::Text("2")), QuitUnwind);
  h.engine.SelectAreaByAliasText("log1");
  Unlock();
  h.engine.SelectAreaByAliasText("log2");
  ASSERT_TRUE(Lock());
  EXPECT_EQ(h.engine.ReadField("DXCC"), Value::Text("1  "));
  h.engine.AssignField("DXCC", Value::Text("2"));
  Unlock();
  EXPECT_EQ(InFile(1), Record(blueprint, {"EA4AW", "0001", "2"}));
}

TEST_F(ChangesTest, LockingTheLockedRecordAgainWritesAndAsksAgain) {
  ASSERT_TRUE(h.Open(table, "log1"));
  ASSERT_TRUE(Lock());
  h.engine.AssignField("DXCC", Value::Text("7"));
  // Locking the held record again writes the pending change first; the list and the held ranges
  // still count the record once.
  ASSERT_TRUE(Lock());
  EXPECT_EQ(InFile(1), Record(blueprint, {"EA4AW", "0001", "7"}));
  EXPECT_EQ(h.engine.CurrentWorkArea()->lockList, (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(h.engine.CurrentWorkArea()->table->held().size(), 1u);
}

TEST_F(ChangesTest, ExclusiveOpenLocksNothingAndWritesAtTheNextMove) {
  // An exclusive open takes no record locks; Lock succeeds with an empty list, and the change
  // stays pending until the next move writes it.
  ASSERT_TRUE(h.Open(table, "log1", /*shared=*/false));
  const engine::WorkArea& area = *h.engine.CurrentWorkArea();
  ASSERT_TRUE(Lock());
  EXPECT_TRUE(area.lockList.empty());
  h.engine.AssignField("DXCC", Value::Text("1"));
  Unlock();
  // The file is the engine's alone now; its state tells what was written.
  EXPECT_TRUE(area.changePending);
  EXPECT_FALSE(area.dataWritten);
  Skip();
  EXPECT_FALSE(area.changePending);
  EXPECT_TRUE(area.dataWritten);
  h.engine.CloseAllWorkAreas();
  EXPECT_EQ(InFile(1), Record(blueprint, {"EA4AW", "0001", "1"}));
  EXPECT_EQ(h.files.flushes(PathText(table)), 1);
}

TEST_F(ChangesTest, RefusedValuesAndMissingFields) {
  // PUNTOS is N(4,1), so 12.34 is stored as "12.3", and 12345 does not fit in four characters.
  blueprint.fields.push_back({"PUNTOS", 'N', 4, 1});
  blueprint.records = {Record(blueprint, {"EA4AW", "0001", "281", " 1.5"})};
  WriteTable(table, blueprint);
  ASSERT_TRUE(h.Open(table, "log1"));
  ASSERT_TRUE(Lock());

  // The answer Default keeps the field as it was, so neither this error nor the width error below
  // changes the record.
  h.engine.AssignField("DXCC", Value::Integer(5));  // "Data type error", answered "Default"
  h.engine.AssignField("puntos", Value::Double(12.34));
  h.engine.AssignField("PUNTOS", Value::Integer(12345));  // "Data width error", "Default"
  ASSERT_EQ(h.raiser.raised().size(), 2u);
  const ErrorRecord& type = h.raiser.raised()[0].record;
  EXPECT_EQ(type.subCode, 1020);
  EXPECT_EQ(type.description, "Data type error");
  EXPECT_EQ(type.operation, "DXCC");
  EXPECT_TRUE(type.canDefault);
  EXPECT_FALSE(type.canRetry);
  EXPECT_EQ(h.raiser.raised()[1].record.subCode, 1021);
  EXPECT_EQ(h.raiser.raised()[1].record.description, "Data width error");

  h.raiser.Clear();
  // With Retry answered, reading the missing NOMBRE raises BASE/1003 twice, the second time with
  // tries 2, before the call unwinds.
  h.raiser.Answer(ErrorAnswer::Retry);
  EXPECT_THROW(h.engine.ReadField("NOMBRE"), QuitUnwind);
  ASSERT_EQ(h.raiser.raised().size(), 2u);
  EXPECT_EQ(h.raiser.raised()[1].record.subsystem, "BASE");
  EXPECT_EQ(h.raiser.raised()[1].record.subCode, 1003);
  EXPECT_EQ(h.raiser.raised()[1].record.description, "Variable does not exist");
  EXPECT_EQ(h.raiser.raised()[1].record.operation, "NOMBRE");
  EXPECT_EQ(h.raiser.raised()[1].record.tries, 2);

  Unlock();
  EXPECT_EQ(InFile(1), Record(blueprint, {"EA4AW", "0001", "281", "12.3"}));
}

TEST_F(ChangesTest, ReadOnlyTableRefusesAssignments) {
  // A table opened read-only refuses an assignment with DBFCDX/1025.
  ASSERT_TRUE(h.Open(table, "log1", true, /*readOnly=*/true));
  EXPECT_THROW(h.engine.AssignField("DXCC", Value::Text("1")), QuitUnwind);
  EXPECT_EQ(h.raiser.raised()[0].record.subCode, 1025);
  EXPECT_EQ(h.raiser.raised()[0].record.description, "Write not allowed");
}

TEST_F(ChangesTest, WriteErrorAtTheReleaseGivesUpTheLockAndCloseLeavesTheTableOpen) {
  WriteTable(h.dir.path() / "ent.dbf", blueprint);
  ASSERT_TRUE(h.Open(table, "log1"));
  ASSERT_TRUE(h.Open(h.dir.path() / "ent.dbf", "Ent"));
  h.engine.SelectAreaByAliasText("log1");
  ASSERT_TRUE(Lock());
  h.engine.AssignField("DXCC", Value::Text("1"));
  // OS error 112 on the first write of Log.dbf (the release) and on the second (the close).
  h.faults.Fail(platform::FileOperation::Write, "Log.dbf", 112, 1);  // at the release
  h.faults.Fail(platform::FileOperation::Write, "Log.dbf", 112, 2);  // and at the close
  EXPECT_THROW(Unlock(), QuitUnwind);
  ASSERT_EQ(h.raiser.raised().size(), 1u);
  const ErrorRecord& e = h.raiser.raised()[0].record;
  EXPECT_EQ(e.subCode, 1011);
  EXPECT_EQ(e.description, "Write error");
  EXPECT_EQ(e.fileName, PathText(table));
  EXPECT_EQ(e.osCode, 112);
  EXPECT_FALSE(e.canRetry || e.canDefault);
  // The failed release still gives up both our list and the locks the table holds.
  EXPECT_TRUE(h.engine.CurrentWorkArea()->lockList.empty());
  EXPECT_TRUE(h.engine.CurrentWorkArea()->table->held().empty());

  // The close fails for this table only: it stays open, the next one is closed.
  h.engine.CloseAllWorkAreas();
  // The close fails for log1 alone: it stays open in area 1, ENT is closed, nothing is flushed,
  // and the record keeps its old bytes.
  EXPECT_EQ(h.engine.FindAliasArea("LOG1"), 1);
  EXPECT_FALSE(h.engine.FindAliasArea("ENT"));
  EXPECT_EQ(h.files.flushes(PathText(table)), 0);
  EXPECT_EQ(InFile(1), Record(blueprint, {"EA4AW", "0001", "281"}));
}

TEST_F(ChangesTest, ChangeLeftByAFailedReleaseIsWrittenAtTheCloseOnlyUnderItsLock) {
  ASSERT_TRUE(h.Open(table, "log1"));
  ASSERT_TRUE(Lock());
  h.engine.AssignField("DXCC", Value::Text("1"));
  h.faults.Fail(platform::FileOperation::Write, "Log.dbf", 112, 1);  // at the release
  EXPECT_THROW(Unlock(), QuitUnwind);
  ASSERT_TRUE(h.engine.CurrentWorkArea()->lockList.empty());

  // Meanwhile another program takes the record's lock and changes the record.
  LockHolder other(table, RecordLock(1).start, 1);
  ASSERT_TRUE(other.holding());
  // Changes CODENT (offset 9) under the other program's lock.
  WriteInFile(1, 9, "0009");

  // The close may not write over it: the change is given up, the table closed.
  h.engine.CloseAllWorkAreas();
  EXPECT_FALSE(h.engine.FindAliasArea("LOG1"));
  EXPECT_EQ(InFile(1), Record(blueprint, {"EA4AW", "0009", "281"}));
}

TEST_F(ChangesTest, ChangeLeftByAFailedReleaseIsWrittenAtTheCloseWhenItsLockIsFree) {
  ASSERT_TRUE(h.Open(table, "log1"));
  ASSERT_TRUE(Lock());
  h.engine.AssignField("DXCC", Value::Text("1"));
  h.faults.Fail(platform::FileOperation::Write, "Log.dbf", 112, 1);  // at the release
  EXPECT_THROW(Unlock(), QuitUnwind);
  h.engine.CloseAllWorkAreas();
  EXPECT_EQ(InFile(1), Record(blueprint, {"EA4AW", "0001", "1"}));
  // The lock taken for the close's write is released with the close, so another process can take
  // it.
  LockHolder other(table, RecordLock(1).start, 1);
  EXPECT_TRUE(other.holding());  // the lock taken again for the write went with the close
}

TEST_F(ChangesTest, PendingChangeIsWrittenAtTheClose) {
  ASSERT_TRUE(h.Open(table, "log1"));
  ASSERT_TRUE(Lock());
  h.engine.AssignField("DXCC", Value::Text("9"));
  // A change still under its lock at the close is written, with one flush, and the record lock is
  // released.
  h.engine.CloseAllWorkAreas();
  EXPECT_EQ(InFile(1), Record(blueprint, {"EA4AW", "0001", "9"}));
  EXPECT_EQ(h.files.flushes(PathText(table)), 1);
  // The record lock went with the close: another program can take it.
  LockHolder other(table, RecordLock(1).start, 1);
  EXPECT_TRUE(other.holding());
}

TEST_F(ChangesTest, RowVersionAndModificationStampAreFilledAtTheWriteBack) {
  blueprint.fields.push_back({"VERSION", '^', 8});
  blueprint.fields.push_back({"STAMP", '=', 8});
  blueprint.version = 0x30;
  blueprint.records = {Record(blueprint, {"EA4AW", "0001", "281", std::string(8, '\0'), std::string(8, '\0')})};
  std::string bytes = TableBytes(blueprint);
  // 32 bytes of file header, then 32 bytes per field descriptor: the fourth descriptor is
  // VERSION's, and its byte 24 holds the counter, set here to 41.
  bytes[32 + 3 * 32 + 24] = 41;  // the row-version counter of the "^" descriptor
  WriteBytes(table, bytes);
  ASSERT_TRUE(h.Open(table, "log1"));
  ASSERT_TRUE(Lock());
  h.engine.AssignField("DXCC", Value::Text("1"));
  Unlock();
  const std::string after = ReadFileBytes(table);
  // The write-back raises the counter from 41 to 42 in the descriptor, gives the record the same
  // 42, and stamps STAMP with the current date and time.
  EXPECT_EQ(static_cast<std::uint8_t>(after[32 + 3 * 32 + 24]), 42);
  EXPECT_EQ(h.engine.ReadField("VERSION"), Value::Integer(42));
  const Value stamp = h.engine.ReadField("STAMP");
  EXPECT_TRUE(stamp.isDateTime());
  EXPECT_GT(stamp.julianDay(), 2460000);
  // The header lock taken for the counter is given up once the write-back is done.
  EXPECT_EQ(h.engine.CurrentWorkArea()->table->held().size(), 0u);  // header lock given up
}

TEST_F(ChangesTest, RowVersionDescriptorThatCannotBeReadIsAReadErrorAndNothingIsWritten) {
  blueprint.fields.push_back({"VERSION", '^', 8});
  blueprint.version = 0x30;
  blueprint.records = {Record(blueprint, {"EA4AW", "0001", "281", std::string(8, '\0')})};
  std::string bytes = TableBytes(blueprint);
  bytes[32 + 3 * 32 + 24] = 41;
  WriteBytes(table, bytes);
  ASSERT_TRUE(h.Open(table, "log1"));
  ASSERT_TRUE(Lock());
  h.engine.AssignField("DXCC", Value::Text("1"));
  // The next read of Log.dbf comes up short; at the write-back that read is the descriptor's
  // counter.
  h.faults.Shorten(platform::FileOperation::Read, "Log.dbf", 1);  // the descriptor, read at the write-back
  EXPECT_THROW(Unlock(), QuitUnwind);
  // No fault left pending shows the short read was the one consumed at the release.
  EXPECT_EQ(h.faults.Pending(), 0u);
  ASSERT_EQ(h.raiser.raised().size(), 1u);
  const ErrorRecord& e = h.raiser.raised()[0].record;
  EXPECT_EQ(e.subCode, 1010);
  EXPECT_EQ(e.description, "Read error");
  EXPECT_EQ(e.fileName, h.Path("Log.dbf"));
  EXPECT_FALSE(e.canRetry || e.canDefault);
  // The counter read fails before anything is written, so the file keeps every byte it had.
  EXPECT_EQ(ReadFileBytes(table), bytes);  // neither the counter nor the record
  EXPECT_EQ(h.engine.CurrentWorkArea()->table->held().size(), 0u);  // header and record locks given up
}

}  // namespace
}  // namespace quorvel::testing
