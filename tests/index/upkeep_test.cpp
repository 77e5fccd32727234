// Index upkeep at write-back: entries deleted and inserted as keys and FOR membership change,
// the walk going on from a record's new place, nothing written when nothing changed, random
// changes over several kinds of tag, and a run-like pass over the independent log table.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "Source/leading_number.h"
#include "Source/zero_filled.h"
#include "engine/index_side.h"
#include "tests/index/index_rig.h"
#include "tools/fixture/index_checker.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;
using fixture::IndexSpec;
using fixture::TableSpec;
using fixture::TagDefinition;

// Builds a two-field table (CALL 8, DXCC 3) with one record per pair, in the given order, so
// record numbers follow the list from 1.
TableSpec LogOf(const std::vector<std::pair<std::string, std::string>>& callAndDxcc) {
  TableSpec t;
  t.fields = {{"CALL", 'C', 8}, {"DXCC", 'C', 3}};
  for (const auto& [call, dxcc] : callAndDxcc) t.records.push_back(TextRecord({call, dxcc}));
  return t;
}

// Records a non-fatal failure, with the checker's description, when the production index does not
// match the records; the test goes on after it.
void ExpectIndexMatchesRecords(const fs::path& dbf) {
  const fixture::IndexReport report = fixture::CheckProductionIndex(dbf);
  EXPECT_TRUE(report.sound()) << fixture::Describe(report);
}

TEST(IndexUpkeep, WalkGoesOnFromTheRecordsNewPlace) {
  IndexRig rig;
  const fs::path dbf = rig.h.dir.path() / "Log.dbf";
  IndexSpec index;
  index.tags = {{TagDefinition{"DXCC", "DXCC"}}, {TagDefinition{"CALL", "UPPER(CALL)"}}};
  index.treeShape = {2, 2};
  WriteIndexedTable(dbf, LogOf({{"A1", "100"}, {"A2", "200"}, {"A3", "300"}, {"A4", "400"}, {"A5", "500"}}), &index);
  ASSERT_TRUE(rig.Open(dbf, "log1"));
  std::vector<std::uint32_t> visits;
  // Each record is changed only the first time the walk meets it, because insert's second member
  // is true only then. So a record met again at its new place keeps its key and the walk can end.
  const std::map<std::uint32_t, std::string> firstChange = {{1, "350"}, {4, "150"}};
  std::set<std::uint32_t> changed;
  rig.GoFirst();
  // The cap of 20 visits ends a walk that would otherwise loop, so the test fails instead of
  // hanging.
  while (!rig.h.engine.AtEnd() && visits.size() < 20) {
    const std::uint32_t n = rig.Recno();
    visits.push_back(n);
    const auto it = firstChange.find(n);
    if (it != firstChange.end() && changed.insert(n).second) rig.Change("DXCC", Value::Text(it->second));
    rig.Skip();
  }
  // Record 1 moved forward past 2 and 3, which it skipped; record 4 moved back, so 2 and 3 (and
  // then 1 at its new place) came again.
  EXPECT_EQ(visits, (std::vector<std::uint32_t>{1, 4, 2, 3, 1, 5}));
  EXPECT_TRUE(rig.h.raiser.raised().empty());
  ExpectIndexMatchesRecords(dbf);
}

// The greatest key of a descending tag leaves it: the record's key now lies after every entry in
// storage order, so every entry still follows it in the tag's order and the walk goes on with
// the first of them instead of ending.
TEST(IndexUpkeep, DescendingWalkGoesOnWhenTheFirstRecordLeavesTheTag) {
  IndexRig rig;
  const fs::path dbf = rig.h.dir.path() / "Log.dbf";
  IndexSpec index;
  index.tags = {{TagDefinition{"KNOWN", "CALL", "DXCC <> \"999\"", true}}};
  WriteIndexedTable(dbf, LogOf({{"CC", "100"}, {"BB", "200"}, {"AA", "300"}}), &index);
  ASSERT_TRUE(rig.Open(dbf, "log1"));
  std::vector<std::uint32_t> visits;
  rig.GoFirst();
  while (!rig.h.engine.AtEnd() && visits.size() < 10) {
    visits.push_back(rig.Recno());
    // Only the first record visited is changed: CC, the greatest CALL in this descending tag.
    // Taking the excluded code 999 moves it out of KNOWN.
    if (visits.size() == 1) rig.Change("DXCC", Value::Text("999"));
    rig.Skip();
  }
  EXPECT_EQ(visits, (std::vector<std::uint32_t>{1, 2, 3}));
  ExpectIndexMatchesRecords(dbf);
}

TEST(IndexUpkeep, ForConditionOnDxccLetsRecordsLeaveAndEnter) {
  IndexRig rig;
  const fs::path dbf = rig.h.dir.path() / "Log.dbf";
  IndexSpec index;
  index.tags = {{TagDefinition{"CALL", "CALL"}}, {TagDefinition{"KNOWN", "CALL", "DXCC <> \"999\""}}};
  WriteIndexedTable(dbf, LogOf({{"A1", "100"}, {"A2", "999"}, {"A3", "300"}}), &index);
  ASSERT_TRUE(rig.Open(dbf, "log1"));
  rig.GoFirst();
  // Starting state: A1 and A3 are in KNOWN and A2 is not, because A2's code is 999.
  rig.Change("DXCC", Value::Text("999"));  // record 1 leaves KNOWN
  rig.Skip();
  rig.Change("DXCC", Value::Text("002"));  // record 2 enters it
  rig.Skip();
  rig.Change("DXCC", Value::Text("301"));  // record 3 stays, same key: untouched
  const fixture::IndexReport report = fixture::CheckProductionIndex(dbf);
  EXPECT_TRUE(report.sound()) << fixture::Describe(report);
  // KNOWN is keyed on CALL, so the entries run A2 then A3: record 2 newly entered, record 3 kept,
  // record 1 gone.
  for (const auto& tag : report.tags) {
    if (tag.name != "KNOWN") continue;
    ASSERT_EQ(tag.entries.size(), 2u);
    EXPECT_EQ(tag.entries[0].recordNumber, 2u);
    EXPECT_EQ(tag.entries[1].recordNumber, 3u);
  }
}

TEST(IndexUpkeep, AssigningTheValueAFieldHoldsLeavesTheIndexFileAlone) {
  IndexRig rig;
  const fs::path dbf = rig.h.dir.path() / "Log.dbf";
  IndexSpec index;
  index.tags = {{TagDefinition{"DXCC", "DXCC"}}, {TagDefinition{"LOW", "CALL", "DXCC < \"500\""}}};
  WriteIndexedTable(dbf, LogOf({{"A1", "100"}, {"A2", "200"}}), &index);
  const std::string before = ReadFileBytes(IndexPathOf(dbf));
  ASSERT_TRUE(rig.Open(dbf, "log1"));
  rig.GoFirst();
  // Both changes assign the value the record already holds, so no key and no FOR membership
  // changes.
  rig.Change("DXCC", Value::Text("100"));
  rig.Skip();
  rig.Change("DXCC", Value::Text("200"));
  const engine::cdx::IndexFile& cdx = *rig.h.engine.CurrentWorkArea()->index->indexes[0];
  EXPECT_FALSE(cdx.writtenSinceCommit());
  // No index write happened, so the counter read from the file stays at 0.
  EXPECT_EQ(cdx.rememberedMarks()->counter, 0u);
  rig.h.engine.CloseAllWorkAreas();
  // After the close, the index file's bytes are unchanged and it was never flushed.
  EXPECT_EQ(ReadFileBytes(IndexPathOf(dbf)), before);
  EXPECT_EQ(rig.h.files.flushes(PathText(IndexPathOf(dbf))), 0);
  EXPECT_EQ(rig.h.files.flushes(PathText(dbf)), 1);  // the records were written all the same
}

TEST(IndexUpkeep, OneChangeRaisesTheCounterOnceAndCommitsAtTheClose) {
  IndexRig rig;
  const fs::path dbf = rig.h.dir.path() / "Log.dbf";
  IndexSpec index;
  index.tags = {{TagDefinition{"DXCC", "DXCC"}}, {TagDefinition{"CALL", "CALL"}}};
  WriteIndexedTable(dbf, LogOf({{"A1", "100"}, {"A2", "200"}}), &index);
  ASSERT_TRUE(rig.Open(dbf, "log1"));
  rig.GoFirst();
  {
    TraceScope trace(rig.h.calls, "RLOCK");
    // The lock is taken inside an RLOCK trace scope. Both fields then change before a single
    // release.
    rig.h.engine.LockCurrentRecord();
  }
  rig.h.engine.AssignField("DXCC", Value::Text("300"));
  rig.h.engine.AssignField("CALL", Value::Text("B1"));
  // The release writes both tags' changed keys. The test expects one counter step for the whole
  // write-back, not one per tag, and no write lock left held.
  rig.h.engine.ReleaseRecordLocks();
  const engine::cdx::IndexFile& cdx = *rig.h.engine.CurrentWorkArea()->index->indexes[0];
  EXPECT_EQ(cdx.rememberedMarks()->counter, 1u);
  EXPECT_EQ(cdx.writeLockCount(), 0);
  EXPECT_TRUE(cdx.writtenSinceCommit());
  // The close commits what the release wrote, which shows as exactly one flush of the index file.
  rig.h.engine.CloseAllWorkAreas();
  EXPECT_EQ(rig.h.files.flushes(PathText(IndexPathOf(dbf))), 1);
  ExpectIndexMatchesRecords(dbf);
}

// The entries a unique tag holds under this engine's upkeep: a changed record's old entry goes,
// its new key gets an entry only when no other record holds that key.
struct UniqueModel {
  std::map<std::string, std::uint32_t> entries;
  // An unchanged key changes nothing. The old key's entry is removed only when it belongs to
  // record n, and emplace adds the new key only if no record holds it yet. Example: records 3 and
  // 9 both hold EA5 and the entry is 3's. Changing 9 away leaves that entry in place, while
  // changing 3 away removes it, and EA5 then has no entry.
  void Change(const std::string& oldKey, const std::string& newKey, std::uint32_t n) {
    if (oldKey == newKey) return;
    const auto it = entries.find(oldKey);
    if (it != entries.end() && it->second == n) entries.erase(it);
    entries.emplace(newKey, n);
  }
};

// Forms the key the UCALL tag holds for a call: ASCII letters upper-cased, then the text padded
// with blanks (or cut) to the field width. So "ea5/p" at width 10 becomes "EA5/P" followed by five
// blanks.
std::string UpperPadded(std::string text, std::size_t width) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  text.resize(width, ' ');
  return text;
}

TEST(IndexUpkeep, RandomChangesKeepEveryKindOfTagEqualToTheRecords) {
  IndexRig rig;
  const fs::path dbf = rig.h.dir.path() / "Log.dbf";
  std::mt19937 random(20240511);
  auto pick = [&random](int below) { return static_cast<int>(random() % static_cast<unsigned>(below)); };
  auto randomCall = [&]() {
    // Calls mix upper and lower case, so the UPPER(CALL) tags hold keys that differ from the field
    // text.
    std::string call = std::string(pick(2) ? "ea" : "EA") + std::to_string(pick(120));
    if (pick(3) == 0) call += "/P";
    return call;
  };
  auto randomDxcc = [&]() {
    const int n = pick(1000);
    return std::string(1, char('0' + n / 100)) + char('0' + n / 10 % 10) + char('0' + n % 10);
  };
  TableSpec table;
  table.fields = {{"CALL", 'C', 10}, {"DXCC", 'C', 3}, {"NOTE", 'C', 200}};
  constexpr std::uint32_t kRecords = 300;
  std::vector<std::string> calls;
  for (std::uint32_t n = 1; n <= kRecords; ++n) {
    calls.push_back(randomCall());
    table.records.push_back(TextRecord({calls.back(), randomDxcc(), "note " + std::to_string(n % 17)}, pick(20) == 0));
  }
  IndexSpec index;
  // Tag kinds in order: plain, expression, FOR-filtered, descending compound, unique, and a
  // 213-byte compound key (10 + 200 + 3).
  index.tags = {{TagDefinition{"DXCC", "DXCC"}},
                {TagDefinition{"CALL", "UPPER(CALL)"}},
                {TagDefinition{"LOWDX", "CALL", "DXCC < \"500\""}},
                {TagDefinition{"DESC", "DXCC+CALL", "", true}},
                {TagDefinition{"UCALL", "UPPER(CALL)", "", false, true}},
                {TagDefinition{"LONG", "CALL+NOTE+DXCC"}}};
  WriteIndexedTable(dbf, table, &index);

  // The unique tag as the fixture maker built it: the first record of each key.
  UniqueModel unique;
  // emplace ignores a key already present, so each key keeps the lowest record number that holds
  // it.
  for (std::uint32_t n = 1; n <= kRecords; ++n) unique.entries.emplace(UpperPadded(calls[n - 1], 10), n);

  ASSERT_TRUE(rig.Open(dbf, "log1"));
  engine::WorkArea& area = *rig.h.engine.CurrentWorkArea();
  constexpr int kChanges = 3000;
  constexpr int kBatch = 500;
  // Changes run in batches of 500. After each batch the file is checked from disk, so the 3000
  // changes give six checks.
  for (int i = 1; i <= kChanges; ++i) {
    const std::uint32_t n = static_cast<std::uint32_t>(pick(static_cast<int>(kRecords))) + 1;
    ASSERT_TRUE(rig.h.engine.GoToRecord(area, n));
    {
      TraceScope trace(rig.h.calls, "RLOCK");
      ASSERT_TRUE(rig.h.engine.LockCurrentRecord());
    }
    // A value of 0 changes DXCC only, 1 changes CALL only, and 2 changes both. One DXCC assignment
    // in five rewrites the value already held, which must leave that record's entries alone.
    const int what = pick(3);
    if (what != 1) rig.h.engine.AssignField("DXCC", Value::Text(pick(5) == 0 ? rig.h.engine.ReadField("DXCC").text() : randomDxcc()));
    if (what != 0) {
      const std::string call = randomCall();
      // The model takes the old key from calls before calls is overwritten with the new call.
      unique.Change(UpperPadded(calls[n - 1], 10), UpperPadded(call, 10), n);
      calls[n - 1] = call;
      rig.h.engine.AssignField("CALL", Value::Text(call));
    }
    rig.h.engine.ReleaseRecordLocks();
    // The checks below run only at the end of a batch.
    if (i % kBatch != 0) continue;
    SCOPED_TRACE("after change " + std::to_string(i));
    const fixture::IndexReport report = fixture::CheckProductionIndex(dbf);
    std::vector<std::string> violations;
    for (const std::string& v : report.violations) {
      // The unique tag is held against the model below, not against the first record of each key.
      const bool uniqueContents = v.rfind("tag UCALL: lacks", 0) == 0 || v.rfind("tag UCALL: holds extra", 0) == 0 ||
                                  (v.rfind("tag UCALL: ", 0) == 0 && v.find(" more ") != std::string::npos);
      if (!uniqueContents) violations.push_back(v);
    }
    EXPECT_TRUE(violations.empty()) << ::testing::PrintToString(violations);
    for (const auto& tag : report.tags) {
      if (tag.name != "UCALL") continue;
      std::vector<std::pair<std::string, std::uint32_t>> held;
      for (const auto& e : tag.entries) held.emplace_back(e.key, e.recordNumber);
      const std::vector<std::pair<std::string, std::uint32_t>> expected(unique.entries.begin(), unique.entries.end());
      // Both lists are in key order: the checker's entries for UCALL, and the std::map's
      // iteration. Each key appears once in each, so they compare directly.
      EXPECT_EQ(held, expected);
    }
    // The walk in DXCC order meets every visible record once, in key and record-number order.
    const fixture::LoadedTable now = fixture::LoadedTable::FromFile(dbf);
    std::vector<std::pair<std::string, std::uint32_t>> order;
    for (std::uint32_t r = 1; r <= now.recordCount(); ++r) {
      // Field 1 is DXCC, with fields counted from 0. Records the table marks deleted are left out,
      // and sorting the pairs orders equal codes by record number.
      if (!now.deleted(r)) order.emplace_back(now.FieldValue(r, 1).text(), r);
    }
    std::sort(order.begin(), order.end());
    std::vector<std::uint32_t> expectedWalk;
    for (const auto& [key, r] : order) expectedWalk.push_back(r);
    EXPECT_EQ(rig.Walk(), expectedWalk);
    // The loop stops after the first failing batch so one fault is not reported again for every
    // later batch.
    if (HasFailure()) break;
  }
  EXPECT_TRUE(rig.h.raiser.raised().empty());
}

TEST(IndexUpkeep, RunLikePassOverTheIndependentLogGivesTheExpectedDxcc) {
  IndexRig rig;
  // The run writes into a copy of the fixture directory, never into the fixtures themselves.
  const fs::path datos = rig.h.dir.Copy(IndependentFixtures() / "datos", "datos");
  ASSERT_TRUE(rig.Open(datos / "ent.dbf", "Ent"));
  ASSERT_TRUE(rig.Open(datos / "LogTest.dbf", "log1"));
  engine::TableEngine& engine = rig.h.engine;
  const int log = engine.CurrentArea();
  // Both areas stay open. Each step selects Ent only for the seek and read, then selects the log
  // again before any assignment, so the write lands on the locked log record.
  const int ent = *engine.FindAliasArea("Ent");
  int visited = 0;
  rig.GoFirst();
  while (!engine.AtEnd()) {
    ++visited;
    {
      TraceScope trace(rig.h.calls, "RLOCK");
      engine.LockCurrentRecord();
    }
    const Value code = engine.ReadField("CODENT");
    engine.SelectArea(ent);
    bool found = false;
    {
      TraceScope trace(rig.h.calls, "DBSEEK");
      found = engine.SeekKey(code);
    }
    // Ent's DXCC is read whether or not the seek found the code, but it is used only when it did.
    const Value entDxcc = engine.ReadField("DXCC");
    engine.SelectArea(log);
    if (found) {
      engine.AssignField("DXCC", entDxcc);
    } else {
      // When the code is not found, the log's own DXCC is reread and rewritten through
      // ReadLeadingNumber and then WriteZeroFilled.
      engine.AssignField("DXCC", Value::Text(run::WriteZeroFilled(run::ReadLeadingNumber(engine.ReadField("DXCC").text()))));
    }
    {
      TraceScope trace(rig.h.calls, "DBUNLOCK");
      engine.ReleaseRecordLocks();
    }
    rig.Skip();
  }
  // The walk meets 14 fewer records than the 2000 compared below.
  EXPECT_EQ(visited, 2000 - 14);
  EXPECT_TRUE(rig.h.raiser.raised().empty());
  engine.CloseAllWorkAreas();

  // The expected DXCC of every LogTest record.
  const std::string expected = ReadFileBytes(IndependentFixtures() / "expected-run.txt");
  const fixture::LoadedTable table = fixture::LoadedTable::FromFile(datos / "LogTest.dbf");
  const std::size_t dxcc = *table.FieldIndex("DXCC");
  std::size_t compared = 0;
  std::size_t at = 0;
  // Each expected entry starts with "LogTest.dbf " (12 characters), then a record number ending at
  // the next space. The expected DXCC is the text inside the first [ ] pair after that number.
  while ((at = expected.find("LogTest.dbf ", at)) != std::string::npos) {
    const std::size_t space = expected.find(' ', at + 12);
    const std::uint32_t n = static_cast<std::uint32_t>(std::stoul(expected.substr(at + 12, space - at - 12)));
    const std::size_t open = expected.find('[', space);
    const std::size_t close = expected.find(']', open);
    EXPECT_EQ(table.FieldValue(n, dxcc).text(), expected.substr(open + 1, close - open - 1)) << "record " << n;
    ++compared;
    // Searching resumes at the closing bracket, so the next entry's prefix is the next one found.
    at = close;
  }
  // All 2000 records are compared, including those the walk did not meet.
  EXPECT_EQ(compared, 2000u);
  ExpectIndexMatchesRecords(datos / "LogTest.dbf");
}

}  // namespace
}  // namespace quorvel::testing
