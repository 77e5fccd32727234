// The depth of tags kept up through random key changes: at key lengths from 1 to 240 (long
// keys leave an interior page room for three entries, or for only two), ascending, descending
// and FOR tags, entries coming and going in waves so that trees grow and shrink. After every
// batch every tag holds exactly its records' entries, the index checker finds the file sound,
// and no tag is more than two levels deeper than a fresh build of the same entries.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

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
  }
  EXPECT_TRUE(rig.h.raiser.raised().empty());
}

}  // namespace
}  // namespace quorvel::testing
