// The depth of tags kept up through random key changes: at key lengths from 1 to 240 (long
// keys leave an interior page room for three entries, or for only two), ascending, descending
// and FOR tags, entries coming and going in waves so that trees grow and shrink. After every
// batch every tag holds exactly its records' entries, the index checker finds the file sound,
// no tag is more than two levels deeper than a fresh build of the same entries, and the bound
// the engine keeps on a fresh build's leaves agrees with those entries. And a log whose every
// long key moves, as in a repair run: each change reads a few pages, never the whole tag, and
// leaves each tag's cache as small as the lock's end allows.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "engine/format/cdx_page.h"
#include "engine/index_side.h"
#include "tests/index/index_rig.h"
#include "tools/fixture/index_checker.h"
#include "tools/fixture/tree_builder.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;
using fixture::IndexSpec;
using fixture::TableSpec;
using fixture::TagDefinition;

struct Wave {
  int changes;
  int percentIn;  // how often a change lets the record into the FOR tags
};

std::vector<fixture::TagEntry> InStorageOrder(std::vector<fixture::TagEntry> entries) {
  std::sort(entries.begin(), entries.end(), [](const fixture::TagEntry& a, const fixture::TagEntry& b) {
    return a.key != b.key ? a.key < b.key : a.recordNumber < b.recordNumber;
  });
  return entries;
}

// What the engine's bound counts for these entries, worked out on its own: per entry, in
// storage order, the key-information width its record number needs in a new leaf and the bytes
// of its key the compression keeps after the key before it.
std::size_t BoundBytes(const std::vector<fixture::TagEntry>& entries, std::size_t keyLength, std::uint8_t pad) {
  std::size_t bytes = 0;
  std::size_t previousTrailing = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string& key = entries[i].key;
    const std::size_t trailing = engine::format::TrailingPadCount(key, pad);
    const std::size_t repeated =
        i == 0 ? 0 : engine::format::RepeatedBytes(entries[i - 1].key, previousTrailing, key, trailing);
    bytes += engine::format::ChooseLeafLayout(keyLength, entries[i].recordNumber).bytesPerEntry + keyLength - repeated -
             trailing;
    previousTrailing = trailing;
  }
  return bytes;
}

// Every tag whose bound the engine knows: its bytes are those of the entries the file holds,
// and it allows no more leaves than a fresh build of them takes.
void ExpectBoundsAgree(engine::WorkArea& area, const fixture::IndexReport& report) {
  for (const engine::TagState& state : area.index->tags) {
    engine::cdx::Tag& tag = *state.tag;
    const engine::cdx::FreshLeafBound& bound = tag.freshLeafBound();
    if (!bound.known) continue;
    const auto checked = std::find_if(report.tags.begin(), report.tags.end(),
                                      [&](const fixture::CheckedTag& t) { return t.name == tag.name(); });
    ASSERT_NE(checked, report.tags.end()) << tag.name();
    const std::vector<fixture::TagEntry> entries = InStorageOrder(checked->entries);
    EXPECT_EQ(bound.bytes, BoundBytes(entries, tag.keyLength(), tag.padByte())) << tag.name();
    std::uint32_t next = static_cast<std::uint32_t>(engine::format::kCdxPageSize);
    const std::size_t fresh =
        fixture::BuildTree(entries, tag.keyLength(), tag.padByte(), fixture::TreeShape{}, next).leaves.size();
    EXPECT_LE(bound.lowest(), fresh) << tag.name();
  }
}

TEST(TreeDepth, RandomChangesKeepEveryTagWithinTwoLevelsOfAFreshBuild) {
  IndexRig rig;
  const fs::path dbf = rig.h.dir.path() / "Log.dbf";
  std::mt19937 random(20261216);
  auto pick = [&random](unsigned below) { return random() % below; };
  // Keys that share beginnings and end in blanks at random, so leaves compress unevenly.
  auto randomKey = [&]() {
    static const char kLetters[] = "AB9/ Z";
    std::string key;
    const std::size_t length = pick(4) == 0 ? 240 : 1 + pick(240);
    for (std::size_t i = 0; i < length; ++i) key.push_back(kLetters[i < 3 ? pick(2) : pick(sizeof(kLetters) - 1)]);
    return key;
  };
  // One field per key length, each holding the beginning of the record's key.
  const std::vector<std::pair<int, const char*>> lengths = {{1, ""},    {9, ""},    {60, "D"},  {118, ""},
                                                            {140, "F"}, {158, "D"}, {159, ""},  {200, "F"},
                                                            {240, ""},  {240, "D"}, {240, "F"}};
  std::vector<int> fieldLengths;
  for (const auto& [length, kind] : lengths) {
    if (std::find(fieldLengths.begin(), fieldLengths.end(), length) == fieldLengths.end()) fieldLengths.push_back(length);
  }
  auto fieldOf = [](int length) { return "K" + std::to_string(length); };
  TableSpec table;
  for (const int length : fieldLengths) table.fields.push_back({fieldOf(length), 'C', static_cast<std::uint32_t>(length)});
  table.fields.push_back({"IN", 'C', 1});
  constexpr std::uint32_t kRecords = 500;
  for (std::uint32_t n = 1; n <= kRecords; ++n) {
    const std::string key = randomKey();
    std::vector<std::string> texts;
    for (const int length : fieldLengths) texts.push_back(key.substr(0, static_cast<std::size_t>(length)));
    texts.push_back(n % 3 ? "Y" : "N");
    table.records.push_back(TextRecord(texts));
  }
  IndexSpec index;
  for (const auto& [length, kind] : lengths) {
    const std::string name = fieldOf(length) + kind;
    const std::string forCondition = std::string(kind) == "F" ? "IN = \"Y\"" : "";
    index.tags.push_back({TagDefinition{name, fieldOf(length), forCondition, std::string(kind) == "D"}});
  }
  WriteIndexedTable(dbf, table, &index);

  ASSERT_TRUE(rig.Open(dbf, "log1"));
  engine::WorkArea& area = *rig.h.engine.CurrentWorkArea();
  // The FOR tags fill up, empty out and fill again, while every tag's keys change throughout.
  const std::vector<Wave> waves = {{250, 90}, {250, 90}, {250, 5}, {250, 5}, {250, 50}, {250, 95}};
  int batch = 0;
  for (const Wave& wave : waves) {
    ++batch;
    for (int i = 0; i < wave.changes; ++i) {
      const std::uint32_t n = static_cast<std::uint32_t>(pick(kRecords)) + 1;
      ASSERT_TRUE(rig.h.engine.GoToRecord(area, n));
      {
        TraceScope trace(rig.h.calls, "RLOCK");
        ASSERT_TRUE(rig.h.engine.LockCurrentRecord());
      }
      if (pick(3) != 0) {
        const std::string key = randomKey();
        for (const int length : fieldLengths) {
          rig.h.engine.AssignField(fieldOf(length), Value::Text(key.substr(0, static_cast<std::size_t>(length))));
        }
      }
      rig.h.engine.AssignField("IN", Value::Text(pick(100) < static_cast<unsigned>(wave.percentIn) ? "Y" : "N"));
      rig.h.engine.ReleaseRecordLocks();
    }
    SCOPED_TRACE("after batch " + std::to_string(batch));
    const fixture::IndexReport report = fixture::CheckProductionIndex(dbf);
    ASSERT_TRUE(report.sound()) << fixture::Describe(report);
    ASSERT_EQ(report.tags.size(), lengths.size());
    for (const fixture::CheckedTag& tag : report.tags) {
      const std::size_t fresh = fixture::FreshBuildDepth(tag.entries, tag.header.keyLength, ' ');
      EXPECT_LE(tag.depth, fresh + 2) << tag.name << " with " << tag.entries.size() << " entries";
    }
    ExpectBoundsAgree(area, report);
  }
  EXPECT_TRUE(rig.h.raiser.raised().empty());
}

// A log whose tags DX+NOTA and DX+COMENT have keys of 240 and 160 bytes: with the three-digit
// code in front of a comment of a few words, some fifteen to a leaf and two to an interior page.
struct LongKeyLog {
  explicit LongKeyLog(std::uint32_t seed) : random(seed) {}
  std::size_t Pick(unsigned below) { return static_cast<std::size_t>(random() % below); }
  std::string Note() {
    static const char* const kWords[] = {"QSL", "VIA", "BURO", "DIRECT", "LOTW", "TNX", "QSO", "73", "NAME", "QTH"};
    std::string text;
    for (std::size_t i = 0, words = 2 + Pick(6); i < words; ++i) text += std::string(i ? " " : "") + kWords[Pick(10)];
    return text;
  }
  std::string Code() { return std::to_string(100 + Pick(400)); }
  void Write(const fs::path& dbf, std::uint32_t records) {
    TableSpec table;
    table.fields = {{"CALL", 'C', 12}, {"DX", 'C', 3}, {"NOTA", 'C', 237}, {"COMENT", 'C', 157}};
    for (std::uint32_t n = 1; n <= records; ++n) {
      table.records.push_back(TextRecord({"EA" + std::to_string(n), Code(), Note(), Note()}));
    }
    IndexSpec index;
    index.tags = {{TagDefinition{"CALL", "CALL"}}, {TagDefinition{"NOTA", "DX+NOTA"}}, {TagDefinition{"COMENT", "DX+COMENT"}}};
    WriteIndexedTable(dbf, table, &index);
  }
  std::mt19937 random;
};

void ExpectSoundAndShallow(engine::WorkArea& area, const fs::path& dbf) {
  const fixture::IndexReport report = fixture::CheckProductionIndex(dbf);
  ASSERT_TRUE(report.sound()) << fixture::Describe(report);
  for (const fixture::CheckedTag& tag : report.tags) {
    EXPECT_LE(tag.depth, fixture::FreshBuildDepth(tag.entries, tag.header.keyLength, ' ') + 2) << tag.name;
  }
  ExpectBoundsAgree(area, report);
}

// Such a log of `records` records, written and opened in a work area of its own.
struct OpenLongKeyLog {
  OpenLongKeyLog(std::uint32_t seed, std::uint32_t records)
      : dbf(rig.h.dir.path() / "Log.dbf"), log(seed), cdx(PathText(IndexPathOf(dbf))) {
    log.Write(dbf, records);
    if (rig.Open(dbf, "log1")) area = rig.h.engine.CurrentWorkArea();
  }
  IndexRig rig;
  fs::path dbf;
  LongKeyLog log;
  std::string cdx;
  engine::WorkArea* area = nullptr;
};

TEST(TreeDepth, EveryLongKeyMovingReadsFewPagesPerChange) {
  constexpr std::uint32_t kRecords = 4000;
  OpenLongKeyLog opened(20261217, kRecords);
  ASSERT_NE(opened.area, nullptr);
  IndexRig& rig = opened.rig;
  LongKeyLog& log = opened.log;
  engine::WorkArea& area = *opened.area;
  const std::string& cdx = opened.cdx;
  ASSERT_GT(rig.h.files.reads(cdx), 0);
  // A walk of either long tag reads some five hundred pages; the first change may take one of
  // each, to learn the tags' bounds, and no change after it any.
  constexpr int kFewPages = 250;
  int mostRead = 0;
  for (int change = 0; change < 1500; ++change) {
    ASSERT_TRUE(rig.h.engine.GoToRecord(area, static_cast<std::uint32_t>(log.Pick(kRecords)) + 1));
    const int before = rig.h.files.reads(cdx);
    rig.Change("DX", Value::Text(log.Code()));
    if (change > 0) mostRead = std::max(mostRead, rig.h.files.reads(cdx) - before);
    for (const engine::TagState& state : area.index->tags) {
      engine::cdx::Tag& tag = *state.tag;
      ASSERT_LE(tag.cache().size(), 8 + tag.position().path.size()) << tag.name() << " after change " << change;
    }
  }
  EXPECT_LE(mostRead, kFewPages);
  ExpectSoundAndShallow(area, opened.dbf);
  EXPECT_TRUE(rig.h.raiser.raised().empty());
}

// Every key taking the same code: the keys repeat more of each other, the leaves hold more of
// them, and the trees give pages back, more than they take. A page freed is written once, at
// the release of the lock that freed it, and not again at every release after it.
TEST(TreeDepth, ATagGivingPagesBackWritesEachFreedPageOnce) {
  constexpr std::uint32_t kRecords = 3000;
  OpenLongKeyLog opened(20261218, kRecords);
  ASSERT_NE(opened.area, nullptr);
  IndexRig& rig = opened.rig;
  engine::WorkArea& area = *opened.area;
  const std::string& cdx = opened.cdx;
  // Bytes 0-11 twice and the few pages a change touches; some eighty when the top of a tree,
  // two entries to an interior page, is built again over the pages below it.
  constexpr int kFewWrites = 100;
  int mostWritten = 0;
  for (std::uint32_t n = 1; n <= kRecords; ++n) {
    ASSERT_TRUE(rig.h.engine.GoToRecord(area, n));
    const int before = rig.h.files.writes(cdx);
    rig.Change("DX", Value::Text("100"));
    mostWritten = std::max(mostWritten, rig.h.files.writes(cdx) - before);
  }
  EXPECT_LE(mostWritten, kFewWrites);
  ExpectSoundAndShallow(area, opened.dbf);
  EXPECT_TRUE(rig.h.raiser.raised().empty());
}

}  // namespace
}  // namespace quorvel::testing
