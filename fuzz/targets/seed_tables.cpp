/*
 * Builds the fixed seed files with the fixture writers: memo tables of three kinds, a small
 * three-tag index, and a log table with its production index. Each getter builds its result once,
 * into a function-local static on first call, and returns that same object afterwards;
 * MemoFileSeed alone rebuilds on every call.
 */
#include "fuzz/targets/seed_tables.h"

#include <algorithm>

#include "tools/fixture/cdx_writer.h"
#include "tools/fixture/dbf_writer.h"
#include "tools/fixture/key_encoding.h"
#include "tools/fixture/table_reader.h"
#include "values/date.h"

namespace quorvel::fuzz {

namespace {

// Only the version byte and the memo field's length differ per kind: 4 for FoxProFpt, 10 for both
// standard kinds. The SMT kind's records carry empty values in the memo field.
fixture::TableSpec MemoTableSpec(MemoTableKind kind) {
  fixture::TableSpec blueprint;
  switch (kind) {
    case MemoTableKind::FoxProFpt:
      blueprint.version = 0x30;
      break;
    case MemoTableKind::StandardFpt:
      blueprint.version = 0xF5;
      break;
    case MemoTableKind::StandardSmt:
      blueprint.version = 0xE5;  // laid out as a standard table; the engine looks for T.smt
      break;
  }
  const std::uint32_t memoLength = kind == MemoTableKind::FoxProFpt ? 4 : 10;
  blueprint.fields = {{"CALL", 'C', 8}, {"NOTES", 'M', memoLength}};
  const bool memoValues = kind != MemoTableKind::StandardSmt;
  blueprint.records = {fixture::ValuesRecord({Value::Text("EA4ABC"), memoValues ? Value::Text("first note") : Value()}),
                  fixture::ValuesRecord({Value::Text("K1XYZ"), memoValues ? Value::Text("second") : Value()})};
  return blueprint;
}

// Thirty six-byte keys in ascending order, numbered as records 1 to 30 in array order; the
// descending tag reuses the same list.
std::vector<fixture::TagEntry> CharacterEntries() {
  // Shared leading bytes, trailing blanks, equal keys with several records, an all-blank key.
  const char* keys[] = {"      ", "A     ", "AB    ", "AB    ", "ABC   ", "ABCD  ", "ABCDE ", "ABCDEF",
                        "B     ", "BA    ", "BAA   ", "BAAA  ", "C     ", "C1    ", "C12   ", "C123  ",
                        "D     ", "DD    ", "DD    ", "DD    ", "E     ", "EA4   ", "EA4ABC", "F     ",
                        "K1XYZ ", "M     ", "MM    ", "Z     ", "ZZ    ", "ZZZZZZ"};
  std::vector<fixture::TagEntry> entries;
  std::uint32_t record = 1;
  for (const char* k : keys) entries.push_back({k, record++});
  return entries;
}

std::vector<fixture::TagEntry> NumericEntries() {
  std::vector<fixture::TagEntry> entries;
  // Twelve values, one of them repeated, running from negative through zero to very large. They
  // are encoded by the fixture's numeric key encoding and numbered as records 1 to 12.
  const double values[] = {-1000.5, -3, -0.25, 0, 1, 2, 2, 3.5, 14, 291, 1e6, 1e300};
  std::uint32_t record = 1;
  for (const double v : values) entries.push_back({fixture::EncodeNumericKey(v), record++});
  return entries;
}

BaseIndex BuildSmallIndex() {
  fixture::IndexSpec blueprint;
  fixture::IndexTagSpec name{fixture::TagDefinition{"NAME", "NAME"}, CharacterEntries(),
                             fixture::KeyShape{fixture::KeyType::Character, 6}};
  fixture::IndexTagSpec down{fixture::TagDefinition{"NAMEDOWN", "NAME", "", true}, CharacterEntries(),
                             fixture::KeyShape{fixture::KeyType::Character, 6}};
  fixture::IndexTagSpec number{fixture::TagDefinition{"AMOUNT", "AMOUNT"}, NumericEntries(),
                               fixture::KeyShape{fixture::KeyType::Numeric, 8}};
  blueprint.tags = {name, down, number};
  blueprint.treeShape = fixture::TreeShape{4, 3};
  BaseIndex base;
  base.bytes = fixture::BuildIndexFile(blueprint, nullptr);
  // The writer puts the directory's header at 0 and one header per tag after it, in order.
  base.tags = {{"NAME", 1024, engine::cdx::KeyType::Character},
               {"NAMEDOWN", 2048, engine::cdx::KeyType::Character},
               {"AMOUNT", 3072, engine::cdx::KeyType::Numeric}};
  // The three 1024-byte tag headers after the directory's at 0 end at 4096. These hand-written
  // offsets must stay in step with the number and order of blueprint.tags.
  base.headersEnd = 4096;
  return base;
}

IndexedTable BuildLogTable() {
  fixture::TableSpec blueprint;
  blueprint.productionIndexFlag = true;
  blueprint.fields = {{"CALL", 'C', 12}, {"CODENT", 'C', 4}, {"DXCC", 'C', 3}, {"FECHA", 'D', 8}};
  // Twenty-four calls. Two are lower case, so the UPPER(CALL) tag differs from the stored text,
  // and EA4ABC appears twice to give equal keys.
  const char* calls[] = {"EA4ABC", "k1xyz", "JA1AA", "DL2ZZ", "EA4ABC", "VK3QQ", "G0AAA", "F5XX",
                         "W1AW", "ea8bb", "PY2AA", "ZL1A", "OH2B", "SM5C", "I2D", "LU1E",
                         "CE3F", "ZS6G", "VU2H", "BY1I", "HL2J", "UA3K", "SP9L", "OK1M"};
  const char* codes[] = {"EA", "K", "JA", "DL", "EA", "VK", "G", "F", "K", "EA8", "PY", "ZL"};
  const std::int32_t day = JulianDayFromDate(2023, 5, 1);
  int i = 0;
  for (const char* call : calls) {
    // Per record i, CODENT cycles through the 12 codes. DXCC is 100 + (i*7)%300, since * and %
    // bind left to right, so i = 23 gives 261. FECHA is day + (i*11)%40, so i = 5 gives day + 15.
    // Records with i%5 == 3 (i = 3, 8, 13, 18, 23) are marked deleted.
    blueprint.records.push_back(fixture::ValuesRecord(
        {Value::Text(call), Value::Text(codes[i % 12]), Value::Text(std::to_string(100 + i * 7 % 300)),
         Value::Date(day + i * 11 % 40)},
        i % 5 == 3));
    ++i;
  }
  fixture::IndexSpec index;
  index.tags = {{fixture::TagDefinition{"CALL", "UPPER(CALL)"}},
                {fixture::TagDefinition{"DXCC", "DXCC"}},
                {fixture::TagDefinition{"FECHA", "DTOS(FECHA)+CALL", "!DELETED()", true}}};
  index.treeShape = fixture::TreeShape{4, 3};
  IndexedTable built;
  built.table = fixture::BuildTableFiles(blueprint).table;
  // The index is built from the table as read back from its written bytes, so its keys follow what
  // the table file holds.
  const fixture::LoadedTable loaded = fixture::LoadedTable::FromBytes(built.table);
  built.index = fixture::BuildIndexFile(index, &loaded);
  return built;
}

}  // namespace

const IndexedTable& LogTableWithIndex() {
  static const IndexedTable built = BuildLogTable();
  return built;
}

std::span<const std::uint8_t> MemoTable(MemoTableKind kind) {
  static const std::vector<std::uint8_t> tables[kMemoTableKinds] = {
      fixture::BuildTableFiles(MemoTableSpec(MemoTableKind::FoxProFpt)).table,
      fixture::BuildTableFiles(MemoTableSpec(MemoTableKind::StandardFpt)).table,
      fixture::BuildTableFiles(MemoTableSpec(MemoTableKind::StandardSmt)).table,
  };
  // The array follows the enum's order: FoxProFpt, StandardFpt, StandardSmt. A new kind needs an
  // entry here and a larger kMemoTableKinds.
  return tables[static_cast<int>(kind)];
}

std::vector<std::uint8_t> MemoFileSeed(MemoTableKind kind) {
  const fixture::TableFiles files = fixture::BuildTableFiles(MemoTableSpec(kind));
  if (files.memo) return *files.memo;
  // An SMT header: the block size little-endian at bytes 4-7.
  std::vector<std::uint8_t> header(512, 0);
  header[0] = 1;
  header[4] = 32;
  return header;
}

const BaseIndex& SmallIndex() {
  static const BaseIndex base = BuildSmallIndex();
  return base;
}

}  // namespace quorvel::fuzz
