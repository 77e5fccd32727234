// Another program following the same locking writes into the table and its index while this
// one walks and writes: no entry is lost, and each finds the other's changes by the counter.

#include <gtest/gtest.h>

#include <sstream>

#include "engine/format/byte_codec.h"
#include "tests/index/index_rig.h"
#include "tests/index/shared_writer.h"
#include "tools/fixture/index_checker.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;
using fixture::IndexSpec;
using fixture::TagDefinition;

TEST(TwoPrograms, WritingTheSameTableAndIndexLosesNoEntry) {
  IndexRig rig;
  const fs::path dbf = rig.h.dir.path() / "Log.dbf";
  fixture::TableSpec table;
  table.fields = {{"CALL", 'C', 10}, {"DXCC", 'C', 3}};
  constexpr std::uint32_t kRecords = 150;
  for (std::uint32_t n = 1; n <= kRecords; ++n) {
    table.records.push_back(TextRecord({"K" + std::to_string(n), std::to_string(100 + n % 800)}, n % 23 == 0));
  }
  IndexSpec index;
  index.tags = {{TagDefinition{"DXCC", "DXCC"}},
                {TagDefinition{"CALL", "UPPER(CALL)"}},
                {TagDefinition{"LOWDX", "CALL", "DXCC < \"500\""}},
                {TagDefinition{"DESC", "DXCC+CALL", "", true}}};
  index.treeShape = {6, 4};
  WriteIndexedTable(dbf, table, &index);

  ASSERT_TRUE(rig.Open(dbf, "log1"));
  ChildProcess other(ProgramBesideTest("index_writer"), {dbf.string(), "600", "11"});
  ASSERT_EQ(other.ReadLine(), std::optional<std::string>("ready"));

  SharedWriter writer(rig.h.engine, 5);
  WriterTally mine;
  // A first batch before the other program starts: its first write finds it by the counter.
  for (int i = 0; i < 40; ++i) writer.ChangeRandom(mine, kRecords);
  ASSERT_TRUE(other.Write("go\n"));
  // Then walk in DXCC order, changing what the walk meets, while the other program writes.
  int steps = 0;
  rig.GoFirst();
  while (!rig.h.engine.AtEnd() && steps < 600) {
    writer.ChangeCurrent(mine);
    rig.Skip();
    ++steps;
  }
  WriterTally theirs;
  std::size_t theirErrors = 0;
  auto readTally = [&](const std::string& expectedWord) {
    const std::optional<std::string> line = other.ReadLine(std::chrono::seconds(120));
    ASSERT_TRUE(line.has_value());
    std::istringstream fields(*line);
    std::string word;
    fields >> word >> theirs.writes >> theirs.seen >> theirs.refused >> theirErrors;
    ASSERT_EQ(word, expectedWord);
  };
  readTally("done");
  if (HasFatalFailure()) return;
  // A last batch of the other program while this one rests, then one of this program: that
  // one finds the other's last changes by the counter.
  const int theirWritesBefore = theirs.writes;
  ASSERT_TRUE(other.Write("more\n"));
  readTally("more");
  if (HasFatalFailure()) return;
  EXPECT_EQ(other.Wait(), 0);
  ASSERT_GT(theirs.writes, theirWritesBefore);
  const int seenBefore = mine.seen;
  for (int i = 0; i < 20; ++i) writer.ChangeRandom(mine, kRecords);
  EXPECT_GT(mine.seen, seenBefore);
  EXPECT_GT(theirs.seen, 0);
  EXPECT_EQ(theirErrors, 0u);
  EXPECT_TRUE(rig.h.raiser.raised().empty());
  rig.h.engine.CloseAllWorkAreas();

  const fixture::IndexReport report = fixture::CheckProductionIndex(dbf);
  EXPECT_TRUE(report.sound()) << fixture::Describe(report);
  const std::string cdx = ReadFileBytes(IndexPathOf(dbf));
  const std::uint32_t counter = engine::format::GetBe32(std::span(reinterpret_cast<const std::uint8_t*>(cdx.data()), 12), 8);
  EXPECT_EQ(counter, static_cast<std::uint32_t>(mine.writes + theirs.writes));
}

}  // namespace
}  // namespace quorvel::testing
