// The tags of the independent fixtures: every key and FOR condition compiled against the
// table's fields and evaluated over each of its records must give exactly the entries that
// the independent engine wrote (keys/*.keys.txt).

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include "engine/expr/expression.h"
#include "engine/format/dbf_header.h"
#include "tests/support/scratch_dir.h"
#include "values/date.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using engine::format::DecodeDbfHeader;
using engine::format::DecodeFieldDescriptor;

// Where one field lies in a raw record; offsets start at 1 because byte 0 of every record is the
// deletion flag.
struct Column {
  std::string name;
  char type;
  std::size_t offset;  // within the record, after the deletion flag
  std::size_t length;
};

// A DBF table read whole, with a cursor on one record.
class FixtureTable : public expr::FieldResolver, public expr::RecordContext {
 public:
  // Walks the 32-byte field descriptors that follow the 32-byte header, giving each column the
  // running offset, so fields of 12, 4 and 3 bytes land at 1, 13 and 17 and fill a 20-byte record.
  explicit FixtureTable(const fs::path& path) {
    const std::string text = testing::ReadFileBytes(path);
    bytes_.assign(text.begin(), text.end());
    const auto header = DecodeDbfHeader(bytes_);
    if (!header) throw std::runtime_error("no header");
    headerLength_ = header->headerLength;
    recordLength_ = header->recordLength;
    recordCount_ = header->recordCount;
    std::size_t offset = 1;
    // Stops at the 0x0D terminator, or at the header's end if there is none.
    for (std::size_t at = 32; at + 32 <= headerLength_ && bytes_.at(at) != 0x0D; at += 32) {
      const auto field = DecodeFieldDescriptor(std::span<const std::uint8_t>(bytes_).subspan(at, 32));
      columns_.push_back({field->nameText(), static_cast<char>(field->type), offset, field->length});
      offset += field->length;
    }
    // Ensures every record from 1 to recordCount lies inside the bytes read, which Record() then
    // relies on without further checks.
    if (headerLength_ + std::size_t{recordLength_} * recordCount_ > bytes_.size()) throw std::runtime_error("short");
  }

  std::uint32_t recordCount() const { return recordCount_; }
  // Records are numbered from 1, as RecordNumber reports them; the test only moves within
  // 1..recordCount.
  void GoTo(std::uint32_t record) { record_ = record; }

  // Looks the name up by exact comparison; 'D' columns are compiled as dates and every other type
  // as text, and the column's position becomes the index that FieldValue later receives.
  std::optional<expr::FieldRef> FindField(std::string_view upperName) const override {
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      if (columns_[i].name != upperName) continue;
      const ValueKind kind = columns_[i].type == 'D' ? ValueKind::Date : ValueKind::Text;
      return expr::FieldRef{static_cast<int>(i), kind};
    }
    return std::nullopt;
  }
  // No alias prefix is ever accepted as naming this table.
  bool IsOwnAlias(std::string_view) const override { return false; }

  // Text fields come back as their raw bytes, trailing blanks included; a date's eight characters
  // are read as four digits of year, two of month and two of day, and an all-blank date becomes
  // Date(0).
  Value FieldValue(int index) const override {
    const Column& c = columns_.at(static_cast<std::size_t>(index));
    const std::uint8_t* field = Record() + c.offset;
    const std::string raw(field, field + c.length);
    if (c.type != 'D') return Value::Text(raw);
    if (raw == "        ") return Value::Date(0);
    return Value::Date(JulianDayFromDate(std::stoi(raw.substr(0, 4)), std::stoi(raw.substr(4, 2)),
                                         std::stoi(raw.substr(6, 2))));
  }
  bool Deleted() const override { return Record()[0] == '*'; }
  std::int64_t RecordNumber() const override { return record_; }

 private:
  // Record r starts at headerLength + (r - 1) * recordLength; with a 129-byte header and 20-byte
  // records, record 3 starts at byte 169.
  const std::uint8_t* Record() const { return bytes_.data() + headerLength_ + (record_ - 1) * std::size_t{recordLength_}; }

  std::vector<std::uint8_t> bytes_;
  std::size_t headerLength_ = 0;
  std::uint16_t recordLength_ = 0;
  std::uint32_t recordCount_ = 0;
  std::vector<Column> columns_;
  std::uint32_t record_ = 1;
};

struct TagEntries {
  std::string name, key, condition;
  std::multiset<std::string> entries;  // "recno key"
};

// Splits each "TAG name expr=key for=condition" line at its " expr=" and " for=" markers, so the
// condition is empty when nothing follows "for="; every other non-empty line becomes an entry of
// the latest tag, and lines before the first TAG are dropped.
std::vector<TagEntries> ReadKeys(const fs::path& path) {
  std::vector<TagEntries> tags;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    // rfind with position 0 only tests whether the line begins with "TAG ".
    if (line.rfind("TAG ", 0) == 0) {
      const std::size_t expr = line.find(" expr=");
      const std::size_t cond = line.find(" for=");
      tags.push_back({line.substr(4, expr - 4), line.substr(expr + 6, cond - expr - 6), line.substr(cond + 5), {}});
    } else if (!line.empty() && !tags.empty()) {
      tags.back().entries.insert(line);
    }
  }
  return tags;
}

class FixtureKeys : public ::testing::TestWithParam<const char*> {};

// For each tag, evaluates the key over every record the condition admits and compares the
// resulting "recno key" lines with the file's as multisets, so order does not matter but repeated
// entries must match in number; deleted records are not skipped here, only a false condition drops
// a record.
TEST_P(FixtureKeys, EveryTagHoldsWhatItsExpressionsGive) {
  const fs::path root = testing::IndependentFixtures();
  FixtureTable table(root / "datos" / (std::string(GetParam()) + ".dbf"));
  const std::vector<TagEntries> tags = ReadKeys(root / "keys" / (std::string(GetParam()) + ".keys.txt"));
  ASSERT_FALSE(tags.empty());
  for (const TagEntries& tag : tags) {
    SCOPED_TRACE(tag.name);
    const auto key = expr::Compile(tag.key, table);
    ASSERT_TRUE(key.expression) << key.error;
    std::optional<expr::CompiledExpression> condition;
    if (!tag.condition.empty()) {
      auto compiled = expr::Compile(tag.condition, table);
      ASSERT_TRUE(compiled.expression) << compiled.error;
      // A FOR condition has to compile to a logical result, since its value decides whether each
      // record gets an entry.
      ASSERT_EQ(compiled.expression->resultKind(), ValueKind::Logical);
      condition = compiled.expression;
    }
    std::multiset<std::string> built;
    for (std::uint32_t r = 1; r <= table.recordCount(); ++r) {
      table.GoTo(r);
      if (condition) {
        const expr::Evaluation in = expr::Evaluate(*condition, table);
        ASSERT_TRUE(in.ok());
        if (!in.value.logical()) continue;
      }
      const expr::Evaluation value = expr::Evaluate(*key.expression, table);
      ASSERT_TRUE(value.ok());
      ASSERT_TRUE(value.value.isText());
      // Builds the same "recno key" form the fixture lines use, keeping the key's text unchanged,
      // so record 3 with key "DL1AB" padded to twelve characters gives "3 " followed by those
      // twelve characters.
      built.insert(std::to_string(r) + " " + value.value.text());
    }
    EXPECT_EQ(built, tag.entries);
  }
}

INSTANTIATE_TEST_SUITE_P(Independent, FixtureKeys, ::testing::Values("Libros", "ent", "LogTest"));

}  // namespace
}  // namespace quorvel
