// Moves in record-number order: hidden deleted records, the end position, appended records,
// the seek without a controlling tag and moves in an empty work area.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "tests/engine/engine_harness.h"
#include "tests/engine/table_bytes.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;

// Six-record log table in which records 1, 3, 5 and 6 are deleted and deleted records are hidden,
// so only records 2 and 4 are visible until a test turns hiding off.
struct RecordsTest : ::testing::Test {
  // Records 1 and 3 deleted, 5 and 6 deleted at the end.
  void SetUp() override {
    table = h.dir.path() / "Log.dbf";
    WriteTable(table, LogSpec({{"DEL1", "1", "1"},
                               {"EA4AW", "0001", "281"},
                               {"DEL3", "3", "3"},
                               {"9AB", "0002", "497"},
                               {"DEL5", "5", "5"},
                               {"DEL6", "6", "6"}},
                              {true, false, true, false, true, true}));
    h.settings.deletedHidden = true;
  }

  // The CALL of every record a walk from GoFirst visits.
  std::vector<std::string> Walk() {
    // Starts with GoFirst under the DBGOTOP trace and skips forward until AtEnd, collecting each
    // CALL as read, blank-padded to 8.
    std::vector<std::string> calls;
    TraceScope top(h.calls, "DBGOTOP");
    h.engine.GoFirst();
    while (!h.engine.AtEnd()) {
      calls.push_back(h.engine.ReadField("call").text());
      h.engine.SkipForward();
    }
    return calls;
  }

  EngineHarness h;
  fs::path table;
};

TEST_F(RecordsTest, DeletedRecordsAreHiddenOnlyWhenSet) {
  ASSERT_TRUE(h.Open(table, "log1"));
  // Because deleted records are hidden, the open lands on record 2 rather than record 1.
  EXPECT_EQ(h.engine.CurrentWorkArea()->recordNumber, 2u);  // the open's first visible record
  EXPECT_EQ(Walk(), (std::vector<std::string>{"EA4AW   ", "9AB     "}));
  h.settings.deletedHidden = false;
  // With hiding off, all six records are walked, deleted ones included.
  EXPECT_EQ(Walk().size(), 6u);
}

TEST_F(RecordsTest, EndPositionHoldsTheBlankRecord) {
  ASSERT_TRUE(h.Open(table, "log1"));
  Walk();
  const engine::WorkArea* area = h.engine.CurrentWorkArea();
  EXPECT_TRUE(h.engine.AtEnd());
  // The end position is one past the record count, 7 for six records, and the area is not
  // positioned there. Fields read as blanks of their own widths.
  EXPECT_EQ(area->recordNumber, 7u);
  EXPECT_FALSE(area->positioned);
  EXPECT_EQ(h.engine.ReadField("DXCC"), Value::Text("   "));
  EXPECT_EQ(h.engine.ReadField("Call"), Value::Text("        "));
  // Assigning there changes nothing and raises nothing.
  const std::string before = ReadFileBytes(table);
  h.engine.AssignField("DXCC", Value::Text("999"));
  h.engine.SkipForward();
  EXPECT_EQ(ReadFileBytes(table), before);
  EXPECT_TRUE(h.raiser.raised().empty());
}

TEST_F(RecordsTest, AllDeletedOrEmptyTableStartsAtTheEnd) {
  // Every record is deleted, so the walk is empty. The second table has no records at all.
  WriteTable(h.dir.path() / "gone.dbf", LogSpec({{"A", "1", "1"}, {"B", "2", "2"}}, {true, true}));
  WriteTable(h.dir.path() / "empty.dbf", LogSpec({}));
  ASSERT_TRUE(h.Open(h.dir.path() / "gone.dbf", "gone"));
  EXPECT_TRUE(Walk().empty());
  EXPECT_TRUE(h.engine.AtEnd());
  ASSERT_TRUE(h.Open(h.dir.path() / "empty.dbf", "empty"));
  EXPECT_TRUE(h.engine.AtEnd());
  EXPECT_TRUE(Walk().empty());
}

TEST_F(RecordsTest, AppendedRecordsAreReachedThroughTheRecount) {
  ASSERT_TRUE(h.Open(table, "log1"));
  // From record 2, the skip passes deleted record 3 and lands on record 4.
  h.engine.SkipForward();  // record 4
  EXPECT_EQ(h.engine.CurrentWorkArea()->recordCount, 6u);
  {
    // Another program appends a record over the end-of-file byte.
    const TableSpec blueprint = LogSpec({});
    std::fstream f(table, std::ios::in | std::ios::out | std::ios::binary);
    // The offset of a seventh record is the header plus six 16-byte records. Writing there
    // overwrites the end-of-file byte, and a new one follows the record.
    f.seekp(HeaderLength(blueprint) + 6 * RecordLength(blueprint));
    f << Record(blueprint, {"NEW7", "7", "7"}) << '\x1a';
  }
  // From record 4, the skip passes deleted records 5 and 6 and reaches NEW7 only after the record
  // count is taken again from the file, raising it from 6 to 7.
  h.engine.SkipForward();
  EXPECT_FALSE(h.engine.AtEnd());
  EXPECT_EQ(h.engine.ReadField("CALL"), Value::Text("NEW7    "));
  EXPECT_EQ(h.engine.CurrentWorkArea()->recordCount, 7u);
}

TEST_F(RecordsTest, AtEndStaysTrueAfterLaterAppends) {
  ASSERT_TRUE(h.Open(table, "log1"));
  Walk();
  {
    const TableSpec blueprint = LogSpec({});
    std::fstream f(table, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(HeaderLength(blueprint) + 6 * RecordLength(blueprint));
    // This time no end-of-file byte follows the appended record.
    f << Record(blueprint, {"NEW7", "7", "7"});
  }
  // Once the walk has reached the end, a record appended later does not move the area away from
  // the end.
  EXPECT_TRUE(h.engine.AtEnd());
}

TEST_F(RecordsTest, ADeletionAheadOfTheWalkIsSteppedOver) {
  ASSERT_TRUE(h.Open(table, "log1"));
  {
    // Another program deletes record 4 ahead of the walk.
    const TableSpec blueprint = LogSpec({});
    std::fstream f(table, std::ios::in | std::ios::out | std::ios::binary);
    // The header plus three records is the offset of record 4's deletion byte.
    f.seekp(HeaderLength(blueprint) + 3 * RecordLength(blueprint));
    f << '*';
  }
  // From record 2, the skip finds record 4 now deleted, as are 5 and 6, so it reaches the end.
  h.engine.SkipForward();
  EXPECT_TRUE(h.engine.AtEnd());
}

TEST_F(RecordsTest, ShortRecordReadIsAReadError) {
  TableSpec blueprint = LogSpec({{"A", "1", "1"}, {"B", "2", "2"}});
  // Without an end-of-file byte the file ends exactly at record 2's last byte, so cutting 3 bytes
  // shortens record 2 itself.
  blueprint.endOfFileByte = false;
  std::string bytes = TableBytes(blueprint);
  WriteBytes(h.dir.path() / "cut.dbf", bytes);
  ASSERT_TRUE(h.Open(h.dir.path() / "cut.dbf", "cut"));
  // The cut comes after the open, so the open still sees two whole records.
  fs::resize_file(h.dir.path() / "cut.dbf", bytes.size() - 3);  // record 2 loses its tail
  TraceScope skip(h.calls, "DBSKIP");
  // The skip from record 1 to record 2 meets the short record. This raises 1010 "Read error",
  // allowing neither Retry nor Default, and the run quits.
  EXPECT_THROW(h.engine.SkipForward(), QuitUnwind);
  ASSERT_EQ(h.raiser.raised().size(), 1u);
  const ErrorRecord& e = h.raiser.raised()[0].record;
  EXPECT_EQ(e.subsystem, "DBFCDX");
  EXPECT_EQ(e.subCode, 1010);
  EXPECT_EQ(e.description, "Read error");
  EXPECT_EQ(e.fileName, PathText(h.dir.path() / "cut.dbf"));
  EXPECT_FALSE(e.canRetry || e.canDefault);
}

TEST_F(RecordsTest, SeekWithoutControllingTag) {
  ASSERT_TRUE(h.Open(table, "Ent"));
  // From record 2 the skip lands on record 4, where the seek must leave the area.
  h.engine.SkipForward();
  TraceScope seek(h.calls, "DBSEEK");
  // With no controlling tag the seek returns false and raises 1201 with an empty operation and
  // file name. Default is allowed but Retry is not.
  EXPECT_FALSE(h.engine.SeekKey(Value::Text("0001")));
  ASSERT_EQ(h.raiser.raised().size(), 1u);
  const ErrorRecord& e = h.raiser.raised()[0].record;
  EXPECT_EQ(e.subsystem, "DBFCDX");
  EXPECT_EQ(e.subCode, 1201);
  EXPECT_EQ(e.description, "Workarea not indexed");
  EXPECT_TRUE(e.operation.empty() && e.fileName.empty());
  EXPECT_TRUE(e.canDefault);
  EXPECT_FALSE(e.canRetry);
  EXPECT_EQ(h.engine.CurrentWorkArea()->recordNumber, 4u);  // not moved
  EXPECT_FALSE(h.engine.AtEnd());
}

TEST_F(RecordsTest, MovesInAnEmptyWorkArea) {
  struct Case {
    const char* trace;
    std::function<void()> move;
  };
  // The fixture opens no table, so the current area is empty. Each move must raise DBCMD 2001,
  // take its operation from the active trace name, and quit.
  const Case cases[] = {{"DBGOTOP", [&] { h.engine.GoFirst(); }},
                        {"DBSKIP", [&] { h.engine.SkipForward(); }},
                        {"DBSEEK", [&] { h.engine.SeekKey(Value::Text("1")); }}};
  for (const Case& c : cases) {
    const char* trace = c.trace;
    h.raiser.Clear();
    TraceScope scope(h.calls, trace);
    EXPECT_THROW(c.move(), QuitUnwind);
    ASSERT_EQ(h.raiser.raised().size(), 1u);
    const ErrorRecord& e = h.raiser.raised()[0].record;
    EXPECT_EQ(e.subsystem, "DBCMD");
    EXPECT_EQ(e.subCode, 2001);
    EXPECT_EQ(e.description, "Workarea not in use");
    EXPECT_EQ(e.operation, trace);
  }
  // After all three failed moves, the empty area still reports AtEnd.
  EXPECT_TRUE(h.engine.AtEnd());
}

TEST_F(RecordsTest, IndependentLogWalksInRecordOrder) {
  const fs::path datos = h.dir.Copy(IndependentFixtures() / "datos", "datos");
  ASSERT_TRUE(h.Open(datos / "LogDos.dbf", "log1"));
  std::size_t visible = 0;
  TraceScope top(h.calls, "DBGOTOP");
  for (h.engine.GoFirst(); !h.engine.AtEnd(); h.engine.SkipForward()) ++visible;
  EXPECT_EQ(visible, 49u);  // record 50 is deleted
  // The end position is 51, one past the last of the file's 50 records.
  EXPECT_EQ(h.engine.CurrentWorkArea()->recordNumber, 51u);
}

}  // namespace
}  // namespace quorvel::testing
