// Index upkeep that evaluates a tag only when what its key and FOR condition read has changed:
// a change that leaves every tag's inputs alone takes no index write lock and leaves the index
// file as it was; a change of a key field, a FOR field or the deletion flag updates exactly the
// tags concerned; and a key that fails to evaluate is raised at the same moments and as many
// times as when every tag is evaluated at the change's start and at its write-back.

#include <gtest/gtest.h>

#include "engine/index_hooks.h"
#include "engine/index_side.h"
#include "errors/error_record.h"
#include "tests/index/index_rig.h"
#include "tools/fixture/index_checker.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;
using fixture::IndexSpec;
using fixture::TableSpec;
using fixture::TagDefinition;

TableSpec ThreeContacts() {
  TableSpec t;
  t.fields = {{"CALL", 'C', 8}, {"DXCC", 'C', 3}, {"NOTE", 'C', 10}};
  t.records = {TextRecord({"ea1", "100", "n1"}), TextRecord({"EA2", "200", "n2"}), TextRecord({"EA3", "999", "n3"})};
  return t;
}

// Two keys that cannot fail, a FOR condition that may (a comparison) and a FOR condition on
// the deletion flag.
IndexSpec FourTags() {
  IndexSpec index;
  index.tags = {{TagDefinition{"CALL", "UPPER(CALL)"}},
                {TagDefinition{"DXCC", "DXCC"}},
                {TagDefinition{"KNOWN", "CALL", "DXCC <> \"999\""}},
                {TagDefinition{"GONE", "CALL+DXCC", "DELETED()"}}};
  return index;
}

// Marks the current record deleted as a change of its own, the way another program does.
void DeleteCurrent(IndexRig& rig) {
  ASSERT_TRUE(rig.h.engine.LockCurrentRecord());
  engine::WorkArea& area = *rig.h.engine.CurrentWorkArea();
  ASSERT_TRUE(rig.h.engine.EnsureRecordRead(area));
  engine::TakeHotKeys(rig.h.engine, area);
  area.changePending = true;
  area.record[0] = '*';
  area.deleted = true;
  rig.h.engine.ReleaseRecordLocks();
}

struct ChangeCase {
  const char* what;
  std::uint32_t record;
  const char* field;  // null: the record is deleted
  const char* value;
  bool indexWritten;
};

TEST(DeferredUpkeep, OnlyChangedInputsTouchTheIndex) {
  const std::vector<ChangeCase> cases = {
      {"a field no tag reads", 1, "NOTE", "other", false},
      {"a key field its own value", 1, "CALL", "ea1", false},
      {"a FOR field its own value", 3, "DXCC", "999", false},
      {"a key field", 1, "CALL", "EA9", true},
      {"a key field to another case only: CALL's key stays, KNOWN's changes", 1, "CALL", "EA1", true},
      {"a FOR field: the record leaves KNOWN", 1, "DXCC", "999", true},
      {"a FOR field: the record enters KNOWN", 3, "DXCC", "300", true},
      {"the deletion flag: the record enters GONE", 2, nullptr, nullptr, true},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.what);
    IndexRig rig;
    const fs::path dbf = rig.h.dir.path() / "Log.dbf";
    const IndexSpec blueprint = FourTags();
    WriteIndexedTable(dbf, ThreeContacts(), &blueprint);
    const std::string before = ReadFileBytes(IndexPathOf(dbf));
    ASSERT_TRUE(rig.Open(dbf, "log1"));
    ASSERT_TRUE(rig.h.engine.GoToRecord(*rig.h.engine.CurrentWorkArea(), c.record));
    if (c.field != nullptr) {
      rig.Change(c.field, Value::Text(c.value));
    } else {
      DeleteCurrent(rig);
    }
    const engine::cdx::IndexFile& cdx = *rig.h.engine.CurrentWorkArea()->index->indexes[0];
    EXPECT_EQ(cdx.writtenSinceCommit(), c.indexWritten);
    EXPECT_EQ(cdx.rememberedMarks()->counter, c.indexWritten ? 1u : 0u);  // one write lock per change
    EXPECT_EQ(cdx.writeLockCount(), 0);
    rig.h.engine.CloseAllWorkAreas();
    EXPECT_TRUE(rig.h.raiser.raised().empty());
    if (!c.indexWritten) {
      EXPECT_EQ(ReadFileBytes(IndexPathOf(dbf)), before);
    }
    const fixture::IndexReport report = fixture::CheckProductionIndex(dbf);
    EXPECT_TRUE(report.sound()) << fixture::Describe(report);
  }
}

struct FailureCase {
  const char* what;
  std::uint32_t record;
  const char* field;
  const char* value;
  std::size_t raisedByTheAssignment;
  std::size_t raisedByTheRelease;
};

TEST(DeferredUpkeep, KeyErrorsAreRaisedWhenAndAsOftenAsBefore) {
  // Record 1's DXCC reads as 0: its DIV key divides by zero. Record 2's does not.
  const std::vector<FailureCase> cases = {
      {"failing hot key, other field: raised again at the write-back", 1, "NOTE", "x", 1, 1},
      {"failing hot key, the divisor becomes 5", 1, "DXCC", "005", 1, 0},
      {"sound hot key, the divisor becomes 0", 2, "DXCC", "000", 0, 1},
      {"sound hot key, other field", 2, "NOTE", "x", 0, 0},
      {"sound hot key, another call", 2, "CALL", "9AC", 0, 0},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    IndexRig rig;
    const fs::path dbf = rig.h.dir.path() / "Log.dbf";
    TableSpec table;
    table.fields = {{"CALL", 'C', 8}, {"DXCC", 'C', 3}, {"NOTE", 'C', 10}};
    table.records = {TextRecord({"EA4AW", "000", "n1"}), TextRecord({"9AB", "005", "n2"})};
    IndexSpec blueprint;
    fixture::IndexTagSpec divided{TagDefinition{"DIV", "CALL+STR(1/VAL(DXCC),3)"}};
    divided.entries = std::vector<fixture::TagEntry>{{"EA4AW      ", 1}, {"9AB       0", 2}};
    divided.shape = fixture::KeyShape{fixture::KeyType::Character, 11};
    blueprint.tags = {{TagDefinition{"DXCC", "DXCC"}}, divided};
    WriteIndexedTable(dbf, table, &blueprint);
    // The default handler's answer to a zero divisor, at the open and at every key.
    rig.h.raiser.SubstituteWhenUnscripted(Value::Integer(0));
    ASSERT_TRUE(rig.Open(dbf, "log1"));
    ASSERT_TRUE(rig.h.engine.GoToRecord(*rig.h.engine.CurrentWorkArea(), c.record));
    rig.h.raiser.Clear();
    ASSERT_TRUE(rig.h.engine.LockCurrentRecord());
    rig.h.engine.AssignField(c.field, Value::Text(c.value));
    EXPECT_EQ(rig.h.raiser.raised().size(), c.raisedByTheAssignment);
    rig.h.engine.ReleaseRecordLocks();
    EXPECT_EQ(rig.h.raiser.raised().size(), c.raisedByTheAssignment + c.raisedByTheRelease);
    for (const auto& raised : rig.h.raiser.raised()) {
      EXPECT_EQ(raised.raiser, "substitute");
      EXPECT_EQ(raised.record.genCode, gencode::kZeroDivisor);
      EXPECT_EQ(raised.record.operation, "/");
    }
  }
}

}  // namespace
}  // namespace quorvel::testing
