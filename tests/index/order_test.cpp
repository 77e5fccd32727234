// Moves and seeks in the controlling tag's order: the independent tables and fixture-maker
// tables with trees of several levels, equal keys, deleted records and other key types.

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "engine/index_side.h"
#include "tests/index/index_rig.h"
#include "tools/fixture/keys_listing.h"
#include "values/date.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;
using fixture::IndexSpec;
using fixture::TableSpec;
using fixture::TagDefinition;

std::vector<fixture::ListedTag> Listing(const std::string& table) {
  // Parses the independent fixtures' key listing for a table from keys/<table>.keys.txt.
  return fixture::ParseListing(ReadFileBytes(IndependentFixtures() / "keys" / (table + ".keys.txt")));
}

// Record numbers of a tag's entries in its own order, deleted records left out.
std::vector<std::uint32_t> VisibleEntries(const fixture::ListedTag& tag, const std::vector<bool>& deleted) {
  std::vector<std::uint32_t> order;
  for (const auto& e : tag.entries) {
    // Record numbers start at 1 and `deleted` starts at 0; each listed record number must lie
    // within the table's count.
    if (!deleted[e.recordNumber - 1]) order.push_back(e.recordNumber);
  }
  return order;
}

// Deletion marks read from the table file, with index 0 for record 1, in the shape VisibleEntries
// expects.
std::vector<bool> DeletedMarks(const fs::path& dbf) {
  const auto table = fixture::LoadedTable::FromFile(dbf);
  std::vector<bool> marks;
  for (std::uint32_t n = 1; n <= table.recordCount(); ++n) marks.push_back(table.deleted(n));
  return marks;
}

struct IndependentOrder : ::testing::Test {
  // Each test opens its own copy of the independent datos directory, not the fixture directory
  // itself.
  void SetUp() override { datos = rig.h.dir.Copy(IndependentFixtures() / "datos", "datos"); }
  IndexRig rig;
  fs::path datos;
};

TEST_F(IndependentOrder, LibrosWalksDosThenTestWithTheDeletedBookHidden) {
  ASSERT_TRUE(rig.Open(datos / "Libros.dbf", "LiBros"));
  EXPECT_TRUE(rig.h.engine.CurrentWorkArea()->hasTags);
  EXPECT_EQ(rig.Recno(), 2u);  // the open stands on the first visible record in order
  EXPECT_EQ(rig.Walk(), (std::vector<std::uint32_t>{2, 1}));
  EXPECT_TRUE(rig.h.raiser.raised().empty());
}

// end is the position one past the last record, where a failed seek leaves the area, and there
// every field reads blank, as the DXCC check shows.
TEST_F(IndependentOrder, EntSeeksAnswerAsListed) {
  ASSERT_TRUE(rig.Open(datos / "ent.dbf", "Ent"));
  const std::uint32_t end = 345;
  // "099" is a prefix of record 342's key, and "0001xx", longer than the stored text, still finds
  // record 1.
  const struct {
    const char* value;
    bool found;
    std::uint32_t record;
  } seeks[] = {{"0001", true, 1},    {"0990", true, 342},  {"099", true, 342}, {"0992", false, end},
               {"0995", true, 343},  {"0001xx", true, 1},  {"ea  ", false, end}};
  for (const auto& s : seeks) {
    SCOPED_TRACE(s.value);
    EXPECT_EQ(rig.Seek(Value::Text(s.value)), std::make_pair(s.found, s.record));
    // AtEnd mirrors the found flag in every case here, because each failed seek lands at the end
    // position.
    EXPECT_EQ(rig.h.engine.AtEnd(), !s.found);
    if (!s.found) {
      EXPECT_EQ(rig.h.engine.ReadField("DXCC"), Value::Text("   "));
    }
  }
  EXPECT_TRUE(rig.h.raiser.raised().empty());
}

// The walk must equal the CALL tag's listed entries with deleted records dropped; 2001 is the end
// position, so the lowercase seek matches no key in this tag.
TEST_F(IndependentOrder, LogTestWalksInCallOrderAndSeeksByPrefix) {
  ASSERT_TRUE(rig.Open(datos / "LogTest.dbf", "log1"));
  const auto listing = Listing("LogTest");
  ASSERT_EQ(listing.front().name, "CALL");
  EXPECT_EQ(rig.Walk(), VisibleEntries(listing.front(), DeletedMarks(datos / "LogTest.dbf")));
  EXPECT_EQ(rig.Seek(Value::Text("EA4AW")), std::make_pair(true, 1721u));
  EXPECT_EQ(rig.Seek(Value::Text("9AB")), std::make_pair(true, 1295u));
  EXPECT_EQ(rig.Seek(Value::Text("ea4aw")), std::make_pair(false, 2001u));
}

// A table of one character field CALL C(8) (and DXCC C(3)) with its production index.
struct FixtureOrder : ::testing::Test {
  // Writes under the rig's directory; the name parameter lets one test keep two tables side by
  // side.
  fs::path Write(const TableSpec& table, const IndexSpec* index, const std::string& name = "Log.dbf") {
    const fs::path dbf = rig.h.dir.path() / name;
    WriteIndexedTable(dbf, table, index);
    return dbf;
  }
  // Record i + 1 gets DXCC equal to its own number as text, so a DXCC tag orders records by that
  // text; `deleted` holds record numbers counted from 1.
  static TableSpec CallTable(const std::vector<std::string>& calls, const std::vector<std::uint32_t>& deleted = {}) {
    TableSpec t;
    t.fields = {{"CALL", 'C', 8}, {"DXCC", 'C', 3}};
    for (std::size_t i = 0; i < calls.size(); ++i) {
      const bool del = std::find(deleted.begin(), deleted.end(), i + 1) != deleted.end();
      t.records.push_back(TextRecord({calls[i], std::to_string(i + 1)}, del));
    }
    return t;
  }
  // When no shape is given, an empty tree shape goes to the fixture maker.
  static IndexSpec OneTag(TagDefinition tag, fixture::TreeShape shape = {}) {
    IndexSpec blueprint;
    blueprint.tags = {{std::move(tag)}};
    blueprint.treeShape = shape;
    return blueprint;
  }
  // Ascending (key, record number) order of the visible records.
  static std::vector<std::uint32_t> Sorted(const std::vector<std::string>& keys, const std::vector<std::uint32_t>& deleted,
                                           bool descending = false) {
    std::vector<std::uint32_t> order;
    for (std::uint32_t n = 1; n <= keys.size(); ++n) {
      if (std::find(deleted.begin(), deleted.end(), n) == deleted.end()) order.push_back(n);
    }
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
      // Equal keys are ordered by record number in the comparison itself; reversing for a
      // descending tag then puts the highest record first among equal keys, e.g. BB, AA, CC, BB,
      // AA with 6 deleted gives 2, 5, 1, 4, 3 and then 3, 4, 1, 5, 2.
      return keys[a - 1] != keys[b - 1] ? keys[a - 1] < keys[b - 1] : a < b;
    });
    if (descending) std::reverse(order.begin(), order.end());
    return order;
  }
  IndexRig rig;
};

// 60 calls, many equal, in leaves of 3 entries under interior pages of 3: a tree of 5 levels.
std::vector<std::string> ManyCalls() {
  std::vector<std::string> calls;
  // (i * 7) % 13 cycles through 0..12, so K0 falls on records 1, 14, 27, 40 and 53, and the 13
  // calls repeat 4 or 5 times each over 60 records.
  for (int i = 0; i < 60; ++i) calls.push_back("K" + std::to_string((i * 7) % 13));
  return calls;
}

// Pads with blanks to the field width, as a character key stores them; text must not be longer
// than width.
std::string Padded(const std::string& text, std::size_t width) { return text + std::string(width - text.size(), ' '); }

TEST_F(FixtureOrder, DeepTreeWithEqualKeysWalksByKeyThenRecordNumber) {
  const auto calls = ManyCalls();
  const std::vector<std::uint32_t> deleted = {1, 14, 27, 40, 60};
  // {3, 3} is the tree shape that ManyCalls' comment describes: leaves of 3 entries under interior
  // pages of 3.
  const IndexSpec index = OneTag({"CALL", "CALL"}, {3, 3});
  ASSERT_TRUE(rig.Open(Write(CallTable(calls, deleted), &index), "log1"));
  std::vector<std::string> padded;
  for (const auto& c : calls) padded.push_back(Padded(c, 8));
  // Keys are compared padded to 8, so K1 sorts before K10, since the blank after "K1" is below
  // '0'.
  EXPECT_EQ(rig.Walk(), Sorted(padded, deleted));
  // K0 stands in records 1, 14, 27, 40 and 53; the first four are deleted.
  EXPECT_EQ(rig.Seek(Value::Text("K0")), std::make_pair(true, 53u));
  // K1 (records 3, 16, ...) comes before K10, which the prefix also matches.
  EXPECT_EQ(rig.Seek(Value::Text("K1")), std::make_pair(true, 3u));
  EXPECT_EQ(rig.Seek(Value::Text("K10")), std::make_pair(true, 8u));  // records 8, 21, 34, 47, 60
}

// A seek skips deleted matches and reports found, in both its result and the area's own mark, only
// when a visible record's key begins with the sought text; otherwise it goes to the end position,
// one past the count.
TEST_F(FixtureOrder, SeekOverDeletedMatchesCountsOnlyAVisibleMatch) {
  const IndexSpec index = OneTag({"CALL", "CALL"});
  const struct {
    std::vector<std::string> calls;
    std::vector<std::uint32_t> deleted;
    const char* value;
    bool found;
    std::uint32_t record;
  } cases[] = {
      {{"AA", "BB", "BB", "CC"}, {2, 3}, "BB", false, 5},  // every BB deleted, CC does not match
      {{"AA", "BB", "BBX", "CC"}, {2}, "BB", true, 3},     // the next visible key begins with BB
      {{"AA", "BB", "BB", "CC"}, {2}, "BB", true, 3},      // equal keys: the other one
      {{"AA", "BB", "BB", "CC"}, {2, 3, 4}, "BB", false, 5},
      {{"AA", "BB", "CC"}, {}, "BA", false, 4},
      {{"AA", "BB", "CC"}, {}, "CCC", false, 4},
  };
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value + std::string(" case ") + std::to_string(i));
    // Each case writes its own table, so it uses a local rig with its own directory rather than
    // the fixture's rig.
    IndexRig local;
    const fs::path dbf = local.h.dir.path() / "Log.dbf";
    WriteIndexedTable(dbf, CallTable(c.calls, c.deleted), &index);
    ASSERT_TRUE(local.Open(dbf, "log1"));
    EXPECT_EQ(local.Seek(Value::Text(c.value)), std::make_pair(c.found, c.record));
    EXPECT_EQ(local.h.engine.CurrentWorkArea()->found, c.found);
    ++i;
  }
}

// The tag has an entry for record 99, which the two-record table lacks, so seeking its key fails
// and ends at position 3 instead of stopping on it.
TEST_F(FixtureOrder, KeyOfARecordBeyondTheFileIsNotFound) {
  IndexSpec index;
  fixture::IndexTagSpec tag{TagDefinition{"CALL", "CALL"}};
  tag.entries = std::vector<fixture::TagEntry>{{Padded("AA", 8), 1}, {Padded("BB", 8), 99}, {Padded("CC", 8), 2}};
  tag.shape = fixture::KeyShape{fixture::KeyType::Character, 8};
  index.tags = {tag};
  ASSERT_TRUE(rig.Open(Write(CallTable({"AA", "CC"}), &index), "log1"));
  EXPECT_EQ(rig.Seek(Value::Text("BB")), std::make_pair(false, 3u));
  EXPECT_EQ(rig.Seek(Value::Text("CC")), std::make_pair(true, 2u));
  // The walk steps over the stray entry and goes on with the next key.
  EXPECT_EQ(rig.Walk(), (std::vector<std::uint32_t>{1, 2}));
}

TEST_F(FixtureOrder, DescendingTagWalksFromTheGreatestKeyAndSeeksTheFirstInItsOrder) {
  const std::vector<std::string> calls = {"BB", "AA", "CC", "BB", "AA", "BB"};
  const std::vector<std::uint32_t> deleted = {6};
  // The fourth TagDefinition value marks the tag descending with an empty FOR condition; tree
  // shape {2, 2}.
  const IndexSpec index = OneTag({"CALL", "CALL", "", true}, {2, 2});
  ASSERT_TRUE(rig.Open(Write(CallTable(calls, deleted), &index), "log1"));
  std::vector<std::string> padded;
  for (const auto& c : calls) padded.push_back(Padded(c, 8));
  EXPECT_EQ(rig.Walk(), Sorted(padded, deleted, true));  // 3, 4, 1, 5, 2
  // Equal keys in a descending tag: the highest record number comes first; 6 is deleted.
  EXPECT_EQ(rig.Seek(Value::Text("BB")), std::make_pair(true, 4u));
  // "A" is a prefix of AA, and in descending order the first AA reached is record 5, the higher of
  // 2 and 5.
  EXPECT_EQ(rig.Seek(Value::Text("A")), std::make_pair(true, 5u));
  // AB lies between BB and AA and no key begins with it, so the seek ends at 7, one past the six
  // records.
  EXPECT_EQ(rig.Seek(Value::Text("AB")), std::make_pair(false, 7u));
}

TEST_F(FixtureOrder, CaseInsensitiveMarkUpperCasesTheSoughtValue) {
  // Only the sixth TagDefinition value is set, the mark the test's name says upper-cases the
  // sought value.
  const IndexSpec marked = OneTag({"CALL", "CALL", "", false, false, true});
  ASSERT_TRUE(rig.Open(Write(CallTable({"ea4aw", "DL1AB"}), &marked), "log1"));
  EXPECT_EQ(rig.Seek(Value::Text("Ea4")), std::make_pair(true, 1u));
  EXPECT_EQ(rig.Walk(), (std::vector<std::uint32_t>{2, 1}));
  const IndexSpec plain = OneTag({"CALL", "UPPER(CALL)"});
  ASSERT_TRUE(rig.Open(Write(CallTable({"ea4aw", "DL1AB"}), &plain, "Other.dbf"), "log2"));
  // With UPPER(CALL) in the key but no mark, the sought value is used as written, so lowercase
  // finds nothing and ends at 3 while uppercase finds record 1.
  EXPECT_EQ(rig.Seek(Value::Text("ea4")), std::make_pair(false, 3u));
  EXPECT_EQ(rig.Seek(Value::Text("EA4")), std::make_pair(true, 1u));
}

TEST_F(FixtureOrder, NumericAndDateKeys) {
  TableSpec t;
  t.fields = {{"QSO", 'N', 6, 0}, {"FECHA", 'D', 8}};
  const std::int64_t numbers[] = {30, -5, 1200, 0, 30};
  const std::int32_t days[] = {JulianDayFromDate(2024, 5, 1), JulianDayFromDate(1999, 12, 31),
                               JulianDayFromDate(2024, 1, 9), JulianDayFromDate(2010, 7, 4),
                               JulianDayFromDate(2001, 2, 3)};
  for (int i = 0; i < 5; ++i) t.records.push_back(fixture::ValuesRecord({Value::Integer(numbers[i]), Value::Date(days[i])}));
  IndexSpec index;
  index.tags = {{TagDefinition{"QSO", "QSO"}}, {TagDefinition{"FECHA", "FECHA"}}};
  const fs::path dbf = Write(t, &index);
  ASSERT_TRUE(rig.Open(dbf, "log1"));
  // Numbers ascend -5, 0, 30, 30, 1200, which gives 2, 4, 1, 5, 3 with the equal 30s in record
  // order.
  EXPECT_EQ(rig.Walk(), (std::vector<std::uint32_t>{2, 4, 1, 5, 3}));
  EXPECT_EQ(rig.Seek(Value::Integer(30)), std::make_pair(true, 1u));
  EXPECT_EQ(rig.Seek(Value::Integer(-5)), std::make_pair(true, 2u));
  // 31 falls between 30 and 1200 and equals no key, so the seek fails at the end position 6.
  EXPECT_EQ(rig.Seek(Value::Integer(31)), std::make_pair(false, 6u));
  // The second tag, chosen by the automatic order.
  rig.h.engine.CloseAllWorkAreas();
  rig.h.settings.autoOrder = 2;
  ASSERT_TRUE(rig.Open(dbf, "log1"));
  EXPECT_EQ(rig.Walk(), (std::vector<std::uint32_t>{2, 5, 4, 3, 1}));
  EXPECT_EQ(rig.Seek(Value::Date(JulianDayFromDate(2010, 7, 4))), std::make_pair(true, 4u));
  EXPECT_EQ(rig.Seek(Value::Text("20100704")), std::make_pair(false, 6u));  // no prefix match in a date tag
}

TEST_F(FixtureOrder, TagWithoutKeysEndsAtOnce) {
  // No record has DXCC "999", so the FOR condition admits none and the tag is empty: the open
  // already stands at the end, and every seek fails at position 3.
  const IndexSpec index = OneTag({"CALL", "CALL", "DXCC = \"999\""});
  ASSERT_TRUE(rig.Open(Write(CallTable({"AA", "BB"}), &index), "log1"));
  EXPECT_TRUE(rig.h.engine.AtEnd());
  EXPECT_TRUE(rig.Walk().empty());
  EXPECT_EQ(rig.Seek(Value::Text("AA")), std::make_pair(false, 3u));
}

// ZETA is written first and has the lower header offset, so it controls under autoOrder 1 even
// though ALPHA sorts first by name.
TEST_F(FixtureOrder, TagWithTheLowestHeaderOffsetControlsWhateverItsName) {
  IndexSpec index;
  index.tags = {{TagDefinition{"ZETA", "DXCC"}}, {TagDefinition{"ALPHA", "CALL"}}};
  ASSERT_TRUE(rig.Open(Write(CallTable({"BB", "AA", "CC"}), &index), "log1"));
  const engine::WorkArea& area = *rig.h.engine.CurrentWorkArea();
  ASSERT_EQ(area.index->tags.size(), 2u);
  EXPECT_EQ(area.index->ControllingTag()->tag->name(), "ZETA");
  EXPECT_EQ(area.index->tags[1].tag->name(), "ALPHA");
  // DXCC holds the record number: record order by key text "1", "2", "3".
  EXPECT_EQ(rig.Walk(), (std::vector<std::uint32_t>{1, 2, 3}));
  EXPECT_EQ(rig.Seek(Value::Text("2")), std::make_pair(true, 2u));
}

// An index file with no tags still sets hasTags, yet the walk keeps record order without deleted
// record 2, and a seek raises one error and leaves the area where it was.
TEST_F(FixtureOrder, IndexWithoutTagsLeavesRecordOrder) {
  const IndexSpec empty;
  ASSERT_TRUE(rig.Open(Write(CallTable({"BB", "AA", "CC"}, {2}), &empty), "log1"));
  EXPECT_TRUE(rig.h.engine.CurrentWorkArea()->hasTags);
  EXPECT_EQ(rig.Walk(), (std::vector<std::uint32_t>{1, 3}));
  rig.GoFirst();
  EXPECT_EQ(rig.Seek(Value::Text("AA")), std::make_pair(false, 1u));  // the work area did not move
  ASSERT_EQ(rig.h.raiser.raised().size(), 1u);
  EXPECT_EQ(rig.h.raiser.raised()[0].record.subCode, 1201);
}

// A table whose header sets the production-index flag but has no index beside it opens with the
// Offset position rule and in record order; a table with a real index opens with the Descending
// rule and in CALL order.
TEST_F(FixtureOrder, HasTagsMarkFollowsTheIndexFileNotTheHeaderFlag) {
  TableSpec flagged = CallTable({"BB", "AA"});
  flagged.productionIndexFlag = true;
  ASSERT_TRUE(rig.Open(Write(flagged, nullptr, "Flagged.dbf"), "log1"));
  EXPECT_EQ(rig.h.engine.CurrentWorkArea()->positionRule(), engine::PositionRule::Offset);
  EXPECT_EQ(rig.Walk(), (std::vector<std::uint32_t>{1, 2}));
  const IndexSpec index = OneTag({"CALL", "CALL"});
  ASSERT_TRUE(rig.Open(Write(CallTable({"BB", "AA"}), &index, "Plain.dbf"), "log2"));
  EXPECT_EQ(rig.h.engine.CurrentWorkArea()->positionRule(), engine::PositionRule::Descending);
  EXPECT_EQ(rig.Walk(), (std::vector<std::uint32_t>{2, 1}));
  EXPECT_TRUE(rig.h.raiser.raised().empty());
}

}  // namespace
}  // namespace quorvel::testing
