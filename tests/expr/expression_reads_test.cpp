// What a compiled expression reads of a record and whether some record can make it fail, over
// a table of expression texts; and that the ones said not to fail do not, on records made to
// push them (longest texts, dates far out of the calendar).

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "engine/expr/expression.h"

namespace quorvel {
namespace {

struct Column {
  const char* name;
  ValueKind kind;
  std::optional<std::size_t> textLength;
};

// CALL C(12), DXCC C(3), FECHA D, CUENTA N, BIG C(65000), and FREE, a text of unknown length.
const std::vector<Column> kColumns = {
    {"CALL", ValueKind::Text, 12},
    {"DXCC", ValueKind::Text, 3},
    {"FECHA", ValueKind::Date, std::nullopt},
    {"CUENTA", ValueKind::Number, std::nullopt},
    {"BIG", ValueKind::Text, 65000},
    {"FREE", ValueKind::Text, std::nullopt},
};

class Columns : public expr::FieldResolver, public expr::RecordContext {
 public:
  explicit Columns(std::vector<Value> values = {}) : values_(std::move(values)) {}

  std::optional<expr::FieldRef> FindField(std::string_view upperName) const override {
    for (std::size_t i = 0; i < kColumns.size(); ++i) {
      const Column& c = kColumns[i];
      if (upperName == c.name) return expr::FieldRef(static_cast<int>(i), c.kind, c.textLength);
    }
    return std::nullopt;
  }
  bool IsOwnAlias(std::string_view upperAlias) const override { return upperAlias == "LOG"; }

  Value FieldValue(int index) const override { return values_.at(static_cast<std::size_t>(index)); }
  bool Deleted() const override { return true; }
  std::int64_t RecordNumber() const override { return std::numeric_limits<std::uint32_t>::max(); }

 private:
  std::vector<Value> values_;
};

struct Case {
  const char* text;
  std::vector<int> fields;  // numbers into kColumns
  bool readsDeletedFlag;
  bool mayFail;
};

constexpr int CALL = 0, DXCC = 1, FECHA = 2, CUENTA = 3, BIG = 4, FREE = 5;

const std::vector<Case> kCases = {
    // The keys of the log tables.
    {"UPPER(CALL)", {CALL}, false, false},
    {"DXCC", {DXCC}, false, false},
    {"DTOS(FECHA)+CALL", {CALL, FECHA}, false, false},
    // Every function that cannot fail, nested; each field listed once.
    {"LEFT(CALL,3)+RIGHT(DXCC,CUENTA)+SUBSTR(CALL,2,VAL(DXCC))+RTRIM(LTRIM(ALLTRIM(LOWER(TRIM(CALL)))))",
     {CALL, DXCC, CUENTA}, false, false},
    {"DTOC(CTOD(DXCC))-DTOS(FECHA)", {DXCC, FECHA}, false, false},
    {"YEAR(FECHA)", {FECHA}, false, false},
    {"MONTH(FECHA)", {FECHA}, false, false},
    {"DAY(FECHA)", {FECHA}, false, false},
    {"FIELD->CALL", {CALL}, false, false},
    {"LOG->DXCC", {DXCC}, false, false},
    {"\"EA\"+CALL", {CALL}, false, false},
    {"RECNO()", {}, false, false},
    {"DELETED()", {}, true, false},
    // Within the text length limit, and past it.
    {"BIG+CALL+DXCC", {CALL, DXCC, BIG}, false, false},
    {"UPPER(BIG)+BIG", {BIG}, false, true},
    {"FREE", {FREE}, false, false},
    {"UPPER(FREE)", {FREE}, false, true},
    {"FREE+DXCC", {DXCC, FREE}, false, true},
    // Functions that fail on some argument values.
    {"PADR(CALL,CUENTA)", {CALL, CUENTA}, false, true},
    {"PADL(CALL,5)", {CALL}, false, true},
    {"STR(RECNO(),7)", {}, false, true},
    {"STRZERO(CUENTA,5)", {CUENTA}, false, true},
    {"CALL+STR(1/VAL(DXCC),3)", {CALL, DXCC}, false, true},
    // Everything else is taken to fail somewhere: arithmetic, comparisons, logic, IIF.
    {"CUENTA+1", {CUENTA}, false, true},
    {"-CUENTA", {CUENTA}, false, true},
    {"FECHA+CUENTA", {FECHA, CUENTA}, false, true},
    {"DXCC <> \"999\"", {DXCC}, false, true},
    {".NOT. DELETED()", {}, true, true},
    {"DELETED() .AND. CALL = \"EA\"", {CALL}, true, true},
    {"IIF(DELETED(),DXCC,CALL)", {CALL, DXCC}, true, true},
};

TEST(ExpressionReads, FieldsDeletionFlagAndWhetherItMayFail) {
  const Columns columns;
  for (const Case& c : kCases) {
    const expr::CompileResult compiled = expr::Compile(c.text, columns);
    ASSERT_TRUE(compiled.expression) << c.text << ": " << compiled.error;
    EXPECT_EQ(compiled.expression->fieldsRead(), c.fields) << c.text;
    EXPECT_EQ(compiled.expression->readsDeletedFlag(), c.readsDeletedFlag) << c.text;
    EXPECT_EQ(compiled.expression->mayFail(), c.mayFail) << c.text;
  }
}

TEST(ExpressionReads, WhatCannotFailDoesNotFailOnRecordsAtTheEdges) {
  const std::vector<std::vector<Value>> records = {
      // Blank: the empty date, zero.
      {Value::Text(std::string(12, ' ')), Value::Text("   "), Value::Date(0), Value::Integer(0),
       Value::Text(std::string(65000, ' ')), Value::Text("")},
      // Longest texts, a date far past the calendar, a huge count.
      {Value::Text(std::string(12, 'z')), Value::Text("-99"), Value::Date(std::numeric_limits<std::int32_t>::max()),
       Value::Double(1.0e300), Value::Text(std::string(65000, 'x')), Value::Text(std::string(65535, 'y'))},
      // A negative date and count.
      {Value::Text("ea4aw"), Value::Text("1"), Value::Date(-5),
       Value::Integer(std::numeric_limits<std::int64_t>::min()), Value::Text("b"), Value::Text("f")},
  };
  const Columns resolver;
  for (const Case& c : kCases) {
    if (c.mayFail) continue;
    const expr::CompileResult compiled = expr::Compile(c.text, resolver);
    ASSERT_TRUE(compiled.expression) << c.text;
    for (std::size_t r = 0; r < records.size(); ++r) {
      const expr::Evaluation result = expr::Evaluate(*compiled.expression, Columns(records[r]));
      EXPECT_TRUE(result.ok()) << c.text << " failed on record " << r << " in " << result.error->operation;
    }
  }
}

}  // namespace
}  // namespace quorvel
