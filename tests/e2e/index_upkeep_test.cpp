// Whole runs over log tables whose production indexes the run keeps up: a tag of 240-byte keys
// (DXCC+NOTE) over a couple of thousand contacts, whose interior pages hold two entries each,
// and an index written with the narrowest record-number fields, its leaves full in that
// layout. Every run ends normally, and the index checker finds every tag sound, equal to its
// records and within two levels of a fresh build of its entries.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/format/cdx_page.h"
#include "tests/e2e/repair_process.h"
#include "tests/e2e/tables.h"
#include "tools/fixture/cdx_writer.h"
#include "tools/fixture/index_checker.h"
#include "tools/fixture/seeded_random.h"
#include "tools/fixture/tree_builder.h"

namespace quorvel::e2e {
namespace {

namespace fmt = engine::format;

const char* const kCodes[] = {"0291", "0230", "0281"};
const char* const kRepaired[] = {"291", "230", "281"};

struct LogOfContacts {
  fixture::TableSpec table;
  std::vector<std::string> repaired;  // DXCC of every record after the run
};

// Contacts of the three known entities, with DXCC values the run replaces and, when
// `noteLength` is not 0, a NOTE of that many bytes that begins alike for many contacts.
LogOfContacts Contacts(std::uint32_t count, std::uint32_t noteLength) {
  LogOfContacts log;
  log.table.fields = {{"CALL", 'C', 10}, {"CODENT", 'C', 4}, {"DXCC", 'C', 3}};
  if (noteLength != 0) log.table.fields.push_back({"NOTE", 'C', noteLength});
  fixture::SeededRandom random(0x18u + count);
  for (std::uint32_t n = 1; n <= count; ++n) {
    const std::size_t entity = random.Below(3);
    std::vector<Value> values = {Value::Text("EA" + std::to_string(n)), Value::Text(kCodes[entity]),
                                 Value::Text(n % 2 ? "  1" : "   ")};
    if (noteLength != 0) {
      std::string note = "QSL via bureau " + std::to_string(random.Below(40));
      while (note.size() + 8 < noteLength && random.Below(4) != 0) note += " band " + std::to_string(random.Below(9));
      values.push_back(Value::Text(note));
    }
    log.table.records.push_back(fixture::ValuesRecord(values));
    log.repaired.push_back(kRepaired[entity]);
  }
  return log;
}

void WriteScene(RepairProcess& p, const LogOfContacts& log, const fixture::IndexSpec& index) {
  WriteBooks(p.Datos(""), {"Uno"});
  WriteEntities(p.Datos(""));
  fixture::TableSpec table = log.table;
  table.productionIndexFlag = true;
  fixture::WriteIndexedTable(table, index, p.Datos("LogUno.dbf"));
}

// Runs the repair and checks the end and the log's index.
void RunAndCheck(RepairProcess& p, const LogOfContacts& log) {
  EXPECT_EQ(p.Run(), 0);
  EXPECT_TRUE(p.boxes().empty());
  EXPECT_EQ(p.errorOutput(), "");
  EXPECT_EQ(FieldOfEveryRecord(p.Datos("LogUno.dbf"), "DXCC"), log.repaired);
  const fixture::IndexReport report = fixture::CheckProductionIndex(p.Datos("LogUno.dbf"));
  EXPECT_TRUE(report.sound()) << fixture::Describe(report);
  for (const fixture::CheckedTag& tag : report.tags) {
    EXPECT_EQ(tag.entries.size(), log.repaired.size()) << tag.name;
    EXPECT_LE(tag.depth, fixture::FreshBuildDepth(tag.entries, tag.header.keyLength, ' ') + 2) << tag.name;
  }
}

TEST(IndexUpkeepRun, LongKeyTagStaysSoundAndShallowThroughTheRun) {
  RepairProcess p;
  const LogOfContacts log = Contacts(2000, 237);
  fixture::IndexSpec index;
  index.tags = {{fixture::TagDefinition{"CALL", "CALL"}},
                {fixture::TagDefinition{"DXNOTE", "DXCC+NOTE"}},
                {fixture::TagDefinition{"DXCC", "DXCC"}}};
  WriteScene(p, log, index);
  RunAndCheck(p, log);
  for (const fixture::CheckedTag& tag : fixture::CheckProductionIndex(p.Datos("LogUno.dbf")).tags) {
    if (tag.name == "DXNOTE") {
      EXPECT_EQ(tag.header.keyLength, 240u);
    }
  }
}

// The leaves of a tag as written: each one's layout and whether its keys would still fit in
// the layout a new leaf gets (a record-number field of at least 12 bits).
struct LeafSeen {
  fmt::LeafLayout layout;
  bool fitsTheUsualLayout = false;
};

std::vector<LeafSeen> LeavesOf(const std::filesystem::path& cdx, const fixture::CheckedTag& tag) {
  std::ifstream in(cdx, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto page = [&bytes](std::uint32_t offset) {
    fmt::CdxPageBytes out{};
    std::copy_n(bytes.begin() + offset, fmt::kCdxPageSize, out.begin());
    return out;
  };
  std::uint32_t at = tag.header.root;
  while (!fmt::DecodeCdxPageHeader(page(at)).isLeaf()) at = fmt::DecodeInteriorPage(page(at), tag.header.keyLength).value->entries.front().child;
  std::vector<LeafSeen> leaves;
  while (at != fmt::kCdxNoPage) {
    const auto leaf = fmt::DecodeLeafPage(page(at), tag.header.keyLength, ' ');
    const fmt::LeafKeys& keys = leaf.value->keys;
    leaves.push_back({leaf.value->layout, fmt::LeafFitsNewPage(keys)});
    at = leaf.value->header.right;
  }
  return leaves;
}

TEST(IndexUpkeepRun, IndexOfNarrowRecordFieldsWithFullLeavesStaysSound) {
  RepairProcess p;
  // Records up to 255: 2-byte entries for the 7-byte keys of DXCO (10 record bits beside two
  // 3-bit counts), where a record-number field of 12 bits takes 3 bytes.
  const LogOfContacts log = Contacts(255, 0);
  fixture::IndexSpec index;
  index.tags = {{fixture::TagDefinition{"CALL", "CALL"}},
                {fixture::TagDefinition{"DXCO", "DXCC+CODENT"}},
                {fixture::TagDefinition{"DXCC", "DXCC"}}};
  index.treeShape.narrowRecordFields = true;
  WriteScene(p, log, index);
  // The fixture as meant: narrow leaves, full in that layout (too full for the usual one).
  for (const fixture::CheckedTag& tag : fixture::CheckProductionIndex(p.Datos("LogUno.dbf")).tags) {
    if (tag.name != "DXCO") continue;
    const auto leaves = LeavesOf(p.Datos("LogUno.cdx"), tag);
    ASSERT_GT(leaves.size(), 1u);
    bool someTooFull = false;
    for (const LeafSeen& leaf : leaves) {
      EXPECT_LT(leaf.layout.recordBits, 12);
      EXPECT_EQ(leaf.layout.bytesPerEntry, 2);
      someTooFull = someTooFull || !leaf.fitsTheUsualLayout;
    }
    EXPECT_TRUE(someTooFull);
  }
  RunAndCheck(p, log);
}

}  // namespace
}  // namespace quorvel::e2e
