// Expression texts compiled against a sample table and evaluated over its record.

#include <gtest/gtest.h>

#include "engine/expr/expression.h"
#include "tests/expr/sample_table.h"
#include "values/date.h"

namespace quorvel {
namespace {

using testing::SampleTable;

SampleTable MakeTable() {
  SampleTable t;
  t.fields = {
      {"CALL", ValueKind::Text, Value::Text("ea4aw       ")},
      {"CODENT", ValueKind::Text, Value::Text("0990")},
      {"DXCC", ValueKind::Text, Value::Text("5  ")},
      {"FECHA", ValueKind::Date, Value::Date(JulianDayFromDate(2024, 3, 5))},
      {"NOMBRE", ValueKind::Text, Value::Text("Test                ")},
      {"CUENTA", ValueKind::Number, Value::Integer(7, 3)},
      {"IMPORTE", ValueKind::Number, Value::Double(12.5, 8, 2)},
      {"ACTIVO", ValueKind::Logical, Value::Logical(true)},
      {"VACIA", ValueKind::Date, Value::Date(0)},
  };
  t.recordNumber = 42;
  return t;
}

Value Date(int y, int m, int d) { return Value::Date(JulianDayFromDate(y, m, d)); }

struct Case {
  const char* text;
  Value expected;
};

// Compiles against the table and evaluates on its record. A compile or evaluation failure is
// recorded and gives nil, so the caller's comparison fails too. The value's kind is also checked
// against the kind fixed at compile time.
Value Eval(const SampleTable& table, const char* text) {
  const expr::CompileResult compiled = expr::Compile(text, table);
  if (!compiled.expression) {
    ADD_FAILURE() << text << " did not compile: " << compiled.error;
    return Value();
  }
  const expr::Evaluation result = expr::Evaluate(*compiled.expression, table);
  if (!result.ok()) {
    ADD_FAILURE() << text << " failed: " << result.error->operation;
    return Value();
  }
  EXPECT_EQ(result.value.kind(), compiled.expression->resultKind()) << text;
  return result.value;
}

// Kind is compared apart from the value. On a mismatch both the text and the number of the result
// are printed, since either one may carry it.
void ExpectAll(const SampleTable& table, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const Value v = Eval(table, c.text);
    EXPECT_EQ(v.kind(), c.expected.kind()) << c.text;
    EXPECT_TRUE(v == c.expected) << c.text << " gave \"" << v.text() << "\" / " << v.number();
  }
}

// Names are case-blind and blanks between tokens are ignored, and both FIELD-> and the table's own
// alias ent-> reach the same field. DTOS of the empty date gives eight blanks, so that key starts
// with blanks.
TEST(Expression, KeysOfTheApplicationsIndexes) {
  SampleTable table = MakeTable();
  ExpectAll(table, {
                       {"UPPER(NOMBRE)", Value::Text("TEST                ")},
                       {"CODENT", Value::Text("0990")},
                       {"UPPER(CALL)", Value::Text("EA4AW       ")},
                       {"DXCC", Value::Text("5  ")},
                       {"!DELETED()", Value::Logical(true)},
                       {"DTOS(FECHA)+CALL", Value::Text("20240305ea4aw       ")},
                       {"dtos(fecha) + call", Value::Text("20240305ea4aw       ")},
                       {"FIELD->CODENT", Value::Text("0990")},
                       {"ent->CODENT", Value::Text("0990")},
                       {"DTOS(VACIA)+CODENT", Value::Text("        0990")},
                   });
  // With the deletion flag set, !DELETED() turns false and takes the .AND. down with it.
  table.deleted = true;
  EXPECT_EQ(Eval(table, "!DELETED()"), Value::Logical(false));
  EXPECT_EQ(Eval(table, ".NOT. DELETED() .AND. DXCC = '5'"), Value::Logical(false));
}

TEST(Expression, SingleFieldIsKnown) {
  const SampleTable table = MakeTable();
  const auto single = expr::Compile("codent", table);
  ASSERT_TRUE(single.expression);
  // singleField gives the field's position in the table, 1 for CODENT, and nothing once a function
  // wraps the field.
  EXPECT_EQ(single.expression->singleField(), 1);
  const auto call = expr::Compile("UPPER(CODENT)", table);
  ASSERT_TRUE(call.expression);
  EXPECT_FALSE(call.expression->singleField());
  EXPECT_EQ(call.expression->resultKind(), ValueKind::Text);
}

// Bytes above the ASCII range pass through LOWER and UPPER unchanged here. Minus joins texts with
// the left operand's trailing blanks moved to the end, so 'ab  ' - 'cd' is abcd then two blanks.
// Out-of-range counts give empty text rather than errors, a negative SUBSTR start counts from the
// end, and PADR and PADL cut a longer text to the width.
TEST(Expression, TextOperatorsAndFunctions) {
  ExpectAll(MakeTable(),
            {
                {"LOWER('AbC-\x8E')", Value::Text("abc-\x8E")},
                {"UPPER([ab\xA4z])", Value::Text("AB\xA4Z")},
                {"TRIM(NOMBRE) + \"|\"", Value::Text("Test|")},
                {"RTRIM('a  ')", Value::Text("a")},
                {"LTRIM('  x ')", Value::Text("x ")},
                {"ALLTRIM('  x  ')", Value::Text("x")},
                {"'ab  ' - 'cd'", Value::Text("abcd  ")},
                {"CALL - '|'", Value::Text("ea4aw|       ")},
                {"LEFT('abcdef', 2)", Value::Text("ab")},
                {"LEFT('abc', -1)", Value::Text("")},
                {"RIGHT('abcdef', 2)", Value::Text("ef")},
                {"RIGHT('ab', 5)", Value::Text("ab")},
                {"SUBSTR('abcdef', 2, 3)", Value::Text("bcd")},
                {"SUBSTR('abcdef', 4)", Value::Text("def")},
                {"SUBSTR('abcdef', -2)", Value::Text("ef")},
                {"SUBSTR('abc', 5)", Value::Text("")},
                {"SUBSTR('abc', 2, -1)", Value::Text("")},
                {"PADR('ab', 5)", Value::Text("ab   ")},
                {"PADL('ab', 5, '0')", Value::Text("000ab")},
                {"PADR('abcdef', 3)", Value::Text("abc")},
                {"PADL(TRIM(DXCC), 3, '0')", Value::Text("005")},
                {"IIF(ACTIVO, 'y', 'n')", Value::Text("y")},
                {"IIF(CUENTA > 10, 'big', 'small')", Value::Text("small")},
            });
}

// Division gives an integer only when exact: 6/3 is 2 but 7/2 is 3.5. STR defaults to width 10,
// keeps a field's own width and decimals, rounds half away from zero (2.675 to 2.68, -2.5 to -3),
// shows no negative zero, and fills a too-narrow width with stars. STRZERO puts its zeros after
// the sign. VAL skips leading blanks and tabs, stops at the first byte that is not part of a
// number, and keeps the decimal count it read.
TEST(Expression, NumbersAndTheirTexts) {
  ExpectAll(MakeTable(),
            {
                {"1 + 2 * 3", Value::Integer(7)},
                {"(1 + 2) * 3", Value::Integer(9)},
                {"7 / 2", Value::Double(3.5)},
                {"6 / 3", Value::Integer(2)},
                {"-CUENTA + 10", Value::Integer(3)},
                {"IMPORTE * 2", Value::Double(25.0)},
                {"RECNO()", Value::Integer(42)},
                {"STR(CUENTA)", Value::Text("  7")},
                {"STR(42)", Value::Text("        42")},
                {"STR(12.5)", Value::Text("      12.5")},
                {"STR(IMPORTE)", Value::Text("   12.50")},
                {"STR(2.675, 6, 2)", Value::Text("  2.68")},
                {"STR(-2.5, 4)", Value::Text("  -3")},
                {"STR(0.5, 1)", Value::Text("1")},
                {"STR(1234, 3)", Value::Text("***")},
                {"STR(-0.001, 5, 2)", Value::Text(" 0.00")},
                {"STR(7, 5, 1)", Value::Text("  7.0")},
                {"STR(RECNO(), 6)", Value::Text("    42")},
                {"STRZERO(5, 3)", Value::Text("005")},
                {"STRZERO(-1, 3)", Value::Text("-01")},
                {"STRZERO(1234, 3)", Value::Text("***")},
                {"STRZERO(3.14159, 6, 2)", Value::Text("003.14")},
                {"VAL(' \t12.50abc')", Value::Double(12.5, 0, 2)},
                {"VAL('-7')", Value::Integer(-7)},
                {"VAL('abc')", Value::Integer(0)},
                {"VAL(DXCC) + 1", Value::Integer(6)},
            });
}

// DTOS gives year, month and day digits, and DTOC gives month/day/two-digit year, both
// blank-filled for the empty date. CTOD reads a two-digit year into the 1900s and gives the empty
// date on an unreadable text. FECHA plus 27 days lands on the first of the next month, and minus 5
// lands on the leap day. The empty date plus 1 stays empty, and date minus date gives a count of
// days.
TEST(Expression, Dates) {
  ExpectAll(MakeTable(), {
                             {"DTOS(FECHA)", Value::Text("20240305")},
                             {"DTOS(VACIA)", Value::Text("        ")},
                             {"DTOC(FECHA)", Value::Text("03/05/24")},
                             {"DTOC(VACIA)", Value::Text("  /  /  ")},
                             {"CTOD('12/31/1999')", Date(1999, 12, 31)},
                             {"CTOD('03/05/24')", Date(1924, 3, 5)},
                             {"CTOD('')", Value::Date(0)},
                             {"CTOD('13/01/24')", Value::Date(0)},
                             {"{^2024-02-29}", Date(2024, 2, 29)},
                             {"FECHA + 27", Date(2024, 4, 1)},
                             {"30 + FECHA", Date(2024, 4, 4)},
                             {"FECHA - 5", Date(2024, 2, 29)},
                             {"VACIA + 1", Value::Date(0)},
                             {"FECHA - {^2024-03-01}", Value::Integer(4)},
                             {"YEAR(FECHA)", Value::Integer(2024)},
                             {"MONTH(FECHA)", Value::Integer(3)},
                             {"DAY(FECHA)", Value::Integer(5)},
                             {"YEAR(VACIA)", Value::Integer(0)},
                         });
}

// = compares only as many bytes as the right operand has, so an empty right side always matches,
// while == needs equal length. $ finds the left text inside the right, and an empty left text is
// not found. Ordering is by byte value, and .F. sorts before .T.
TEST(Expression, Comparisons) {
  const Value T = Value::Logical(true);
  const Value F = Value::Logical(false);
  ExpectAll(MakeTable(), {
                             {"'ABC' = 'AB'", T},   // a shorter right operand compares on its length
                             {"'AB' = 'ABC'", F},
                             {"'ABC' = ''", T},
                             {"'ABC' == 'AB'", F},
                             {"'AB ' == 'AB '", T},
                             {"'ABC' != 'AB'", F},
                             {"'ABC' <> 'ABD'", T},
                             {"'ABC' # 'ABC'", F},
                             {"'ABC' < 'AB'", F},
                             {"'AB' < 'ABC'", T},
                             {"'a' > 'Z'", T},  // byte order: lower case after upper case
                             {"'\x80' > 'z'", T},
                             {"'B' $ 'ABC'", T},
                             {"'' $ 'ABC'", F},
                             {"CODENT = '099'", T},
                             {"CODENT >= '0990'", T},
                             {"1 < 2 .AND. 2 < 1", F},
                             {"1 < 2 .and. 2 > 1", T},
                             {".T. .OR. .F.", T},
                             {".NOT. .T.", F},
                             {".y. .AND. !.n.", T},
                             {".F. < .T.", T},
                             {"IMPORTE = 12.5", T},
                             {"CUENTA <= 7.0", T},
                             {"FECHA > {^2024-01-01}", T},
                             {"!CODENT = '0990'", F},  // .NOT. binds looser than the comparison
                         });
}

// MALA is declared as text but holds a number, so compiling passes and the failure comes at
// evaluation. Each case must give the expected genCode, name the failing operation, and carry the
// operation's arguments.
TEST(Expression, EvaluationErrors) {
  SampleTable table = MakeTable();
  table.fields.push_back({"MALA", ValueKind::Text, Value::Integer(3)});  // reads as another kind
  struct ErrorCase {
    const char* text;
    int genCode;
    const char* operation;
  };
  const ErrorCase cases[] = {
      {"1 / 0", 5, "/"},
      {"CUENTA / (CUENTA - 7)", 5, "/"},
      {"TRIM(MALA)", 1, "TRIM"},
      {"MALA + 'x'", 1, "+"},
      {"PADR('x', 70000)", 3, "PADR"},
      {"STR(1, 0)", 1, "STR"},
  };
  for (const auto& c : cases) {
    const auto compiled = expr::Compile(c.text, table);
    ASSERT_TRUE(compiled.expression) << c.text << ": " << compiled.error;
    const expr::Evaluation result = expr::Evaluate(*compiled.expression, table);
    ASSERT_FALSE(result.ok()) << c.text;
    EXPECT_EQ(result.error->genCode, c.genCode) << c.text;
    EXPECT_EQ(result.error->operation, c.operation) << c.text;
    EXPECT_FALSE(result.error->args.empty()) << c.text;
  }
}

// Every text here must fail to compile with a message. The causes are wrong argument counts,
// unknown or shortened names, unknown aliases, operands of the wrong kind, unclosed quotes or
// brackets, bad date literals and unsupported operators.
TEST(Expression, TextsThatDoNotCompile) {
  const SampleTable table = MakeTable();
  const char* texts[] = {
      "",
      "   ",
      "UPPER(",
      "UPPER()",
      "UPPER(CALL, 1)",
      "UPPER(CALL))",
      "NOSUCH",
      "NOSUCH(CALL)",
      "SUBS(CALL, 1, 2)",  // no abbreviated names
      "CALL +",
      "CALL + 1",
      "FECHA + CALL",
      "1 = 'a'",
      "'abc",
      "[abc",
      "\"abc'",
      "{^2024-13-01}",
      "{2024-01-01}",
      "CALL $ 1",
      ".X.",
      "CALL .AND. .T.",
      "!CALL",
      "-CALL",
      "OTRA->CALL",
      "FIELD->NOSUCH",
      "CALL->",
      "CALL % 2",
      "2 ** 3",
      "2 ^ 3",
      "UPPER(FECHA)",
      "DTOS(CALL)",
      "STR('x')",
      "IIF(.T., 1, 'a')",
      "IIF(1, 2, 3)",
      "IIF(.T., 1)",
      "DELETED(1)",
      "CALL CODENT",
      "@CALL",
      "1.2.3",
      "CALL = ",
      "(CALL",
      "CALL,CODENT",
  };
  for (const char* text : texts) {
    const auto compiled = expr::Compile(text, table);
    EXPECT_FALSE(compiled.expression) << "\"" << text << "\" compiled";
    EXPECT_FALSE(compiled.error.empty()) << text;
  }
  // Nesting deeper than the compiler takes.
  const std::string deep = std::string(200, '(') + "1" + std::string(200, ')');
  // The nesting limit lies somewhere between the four levels accepted below and the 200
  // parentheses or 100 unary minuses refused here.
  EXPECT_FALSE(expr::Compile(deep, table).expression);
  std::string chain = "1";
  for (int i = 0; i < 100; ++i) chain = "-" + chain;
  EXPECT_FALSE(expr::Compile(chain, table).expression);
  EXPECT_TRUE(expr::Compile("((((1))))", table).expression);
}

}  // namespace
}  // namespace quorvel

namespace quorvel::testing {
namespace {

// A substitute source is asked once for each failed operation. Its value stands in for that
// operation's result, and the evaluation carries on with it.
TEST(Expression, ASubstituteTakesThePlaceOfTheFailedOperationAndTheEvaluationGoesOn) {
  SampleTable table = MakeTable();
  table.fields.push_back({"NUEVO", ValueKind::Text, Value::Text("-1 ")});
  struct SubstituteCase {
    const char* text;
    Value expected;
    int asked;  // substitutes asked for
  };
  // In the first case VAL(NUEVO) is -1, so the divisor is 0, and the substitute 0 makes
  // STR(0,10,2) give 0.00 in width 10. In the last case both divisions ask for a substitute, and 0
  // + 0 + 3 gives 3.
  const SubstituteCase cases[] = {
      {"STR(10/(VAL(NUEVO)+1),10,2)", Value::Text("      0.00"), 1},
      {"STR(1/0)", Value::Text("         0"), 1},
      {"\"A\"+STR(1/0)", Value::Text("A         0"), 1},
      {"1/0 = 0", Value::Logical(true), 1},
      {"1/0 + 2/0 + 3", Value::Integer(3), 2},
  };
  for (const auto& c : cases) {
    const auto compiled = expr::Compile(c.text, table);
    ASSERT_TRUE(compiled.expression) << c.text << ": " << compiled.error;
    int asked = 0;
    // Each call checks that only the division by zero asks for a substitute.
    const expr::SubstituteSource zero = [&](const expr::EvaluationError& failed) -> std::optional<Value> {
      ++asked;
      EXPECT_EQ(failed.genCode, 5) << c.text;
      EXPECT_EQ(failed.operation, "/") << c.text;
      return Value::Integer(0);
    };
    const expr::Evaluation result = expr::Evaluate(*compiled.expression, table, zero);
    ASSERT_TRUE(result.ok()) << c.text;
    EXPECT_TRUE(result.value == c.expected) << c.text << " gave \"" << result.value.text() << "\" / "
                                            << result.value.number();
    // The substituted result still has the result kind fixed at compile time.
    EXPECT_EQ(result.value.kind(), compiled.expression->resultKind()) << c.text;
    EXPECT_EQ(asked, c.asked) << c.text;
  }

  // A source that gives no value ends the evaluation with the first failure, asked once.
  const auto compiled = expr::Compile("STR(1/0) + STR(2/0)", table);
  ASSERT_TRUE(compiled.expression);
  int asked = 0;
  const expr::Evaluation declined = expr::Evaluate(*compiled.expression, table, [&](const expr::EvaluationError&) {
    ++asked;
    return std::optional<Value>();
  });
  ASSERT_FALSE(declined.ok());
  EXPECT_EQ(declined.error->operation, "/");
  EXPECT_EQ(asked, 1);
}

}  // namespace
}  // namespace quorvel::testing
