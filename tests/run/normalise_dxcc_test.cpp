// The Normalised DXCC value of field texts, and the run's other text rules.

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "Source/leading_number.h"
#include "Source/text_rules.h"
#include "Source/value_operations.h"
#include "Source/zero_filled.h"
#include "runtime/call_stack.h"
#include "runtime/process_state.h"
#include "tests/support/scripted_raiser.h"

namespace quorvel::run {
namespace {

// One field text and the text NormaliseDxcc must give for it. In the table, reading skips leading
// blanks, tabs, line feeds and carriage returns (not vertical tabs or form feeds) and stops at the
// first character that cannot continue a number, so "7A" gives 7 and "1e3" gives 1. Halves round
// away from zero: "-9.5" becomes -10 and is written "-10". A negative keeps its sign plus two
// digits, so -99 and 999 are the limits, and anything beyond them is written "***".
struct FieldCase {
  std::string text;
  std::string expected;
};

// "·" in the table this comes from is a blank here.
const std::vector<FieldCase> kFieldTexts = {
    {"7", "007"},
    {" 7", "007"},
    {"7  ", "007"},
    {"07", "007"},
    {"291", "291"},
    {"7A", "007"},
    {"A7", "000"},
    {"", "000"},
    {"   ", "000"},
    {"12.5", "013"},
    {"12.49", "012"},
    {"12.7", "013"},
    {"0.5", "001"},
    {".5", "001"},
    {"1.5", "002"},
    {"2.5", "003"},
    {"5.", "005"},
    {"-1", "-01"},
    {"-5", "-05"},
    {"-0", "000"},
    {"-0.4", "000"},
    {"-0.5", "-01"},
    {"-2.5", "-03"},
    {"-9.5", "-10"},
    {"-99", "-99"},
    {"-99.4", "-99"},
    {"-99.5", "***"},
    {"-100", "***"},
    {"99.5", "100"},
    {"999", "999"},
    {"999.4", "999"},
    {"999.5", "***"},
    {"1000", "***"},
    {"12345", "***"},
    {std::string(20, '9'), "***"},
    {"1e3", "001"},
    {"+5", "005"},
    {" - 5", "000"},
    {"--5", "000"},
    {"3,5", "003"},
    {"1 2", "001"},
    {"1.2.3", "001"},
    {"0x10", "000"},
    {"\t7", "007"},
    {"\n7", "007"},
    {"\r7", "007"},
    {"\v7", "000"},
    {"\f7", "000"},
    {"2.4999999999999996", "003"},
    {"4.499999999999999", "004"},
    {"12.499999999999998", "013"},
    {"99.49999999999999", "100"},
    {"***", "000"},
};

// googletest finds this overload for the parameter, so failures show the field text and its
// expected result rather than raw bytes.
void PrintTo(const FieldCase& c, std::ostream* out) {
  *out << "field text \"" << c.text << "\" gives " << c.expected;
}

class NormaliseDxccTable : public ::testing::TestWithParam<FieldCase> {};

// A text argument must never reach the error path: nothing is raised and no call level is left
// behind.
TEST_P(NormaliseDxccTable, GivesTheNormalisedValueUnderItsTraceNames) {
  testing::ScriptedRaiser raiser;
  CallStack calls;
  ProcessState state;
  ValueOperations ops(raiser, calls, state);
  const Value result = ops.NormaliseDxcc(Value::Text(GetParam().text));
  ASSERT_TRUE(result.isText());
  EXPECT_EQ(result.text(), GetParam().expected) << "field text \"" << GetParam().text << "\"";
  EXPECT_TRUE(raiser.raised().empty());
  EXPECT_TRUE(calls.empty());
}

// Names come from the index because texts such as "" or "-0.4" are not valid googletest names.
INSTANTIATE_TEST_SUITE_P(FieldTexts, NormaliseDxccTable, ::testing::ValuesIn(kFieldTexts),
                         [](const auto& param) { return "case" + std::to_string(param.index); });

TEST(ReadLeadingNumber, GivesTheKindAndValueRead) {
  // The kind stays integer for plain digits, even when nothing is read, as with "A7", and turns
  // double once a point is read.
  EXPECT_EQ(ReadLeadingNumber("291"), Value::Integer(291));
  EXPECT_EQ(ReadLeadingNumber("-5"), Value::Integer(-5));
  EXPECT_EQ(ReadLeadingNumber("A7"), Value::Integer(0));
  EXPECT_EQ(ReadLeadingNumber("12.5"), Value::Double(12.5));
  // A point in the ignored rest makes the kind double without changing the value.
  EXPECT_EQ(ReadLeadingNumber("7 .3"), Value::Double(7.0));
  // 9223372036854775807 is the largest 64-bit signed value; one more no longer fits and is read as
  // a double.
  EXPECT_EQ(ReadLeadingNumber("9223372036854775807"),
            Value::Integer(9'223'372'036'854'775'807LL));
  const Value past = ReadLeadingNumber("9223372036854775808");
  EXPECT_FALSE(past.isInteger());
  EXPECT_DOUBLE_EQ(past.number(), 9223372036854775808.0);
  EXPECT_EQ(ReadLeadingNumber(std::string(20, '9')).number(), 1e20);
  // These pin the doubles behind the table's near-half cases: 2.4999999999999996 reads as the
  // double just below 2.5, while 99.49999999999999 reads as exactly 99.5.
  EXPECT_EQ(ReadLeadingNumber("2.4999999999999996").number(), std::nextafter(2.5, 0.0));
  EXPECT_EQ(ReadLeadingNumber("4.499999999999999").number(), std::nextafter(4.5, 0.0));
  EXPECT_EQ(ReadLeadingNumber("99.49999999999999").number(), 99.5);
  // Twenty decimals: the power of ten beyond the exact ones.
  EXPECT_DOUBLE_EQ(ReadLeadingNumber("0.00000000000000000005").number(), 5e-20);
}

// Infinities, NaN and values outside the three-character range all write as "***"; negative zero
// writes as "000", with no sign.
TEST(WriteZeroFilled, WritesDoublesThatAreNotFiniteAsAsterisks) {
  EXPECT_EQ(WriteZeroFilled(Value::Double(INFINITY)), "***");
  EXPECT_EQ(WriteZeroFilled(Value::Double(-INFINITY)), "***");
  EXPECT_EQ(WriteZeroFilled(Value::Double(NAN)), "***");
  EXPECT_EQ(WriteZeroFilled(Value::Double(-0.0)), "000");
  EXPECT_EQ(WriteZeroFilled(Value::Integer(-1000000)), "***");
}

// Every in-range result reads back to its own number. "***" has no leading digit and reads as 0,
// so normalising "1000" twice gives "000".
TEST(NormaliseDxcc, IsItsOwnFixedPointExceptForAsterisks) {
  testing::ScriptedRaiser raiser;
  CallStack calls;
  ProcessState state;
  ValueOperations ops(raiser, calls, state);
  for (const char* text : {"007", "-05", "999", "-99", "000"}) {
    EXPECT_EQ(ops.NormaliseDxcc(Value::Text(text)).text(), text);
  }
  EXPECT_EQ(ops.NormaliseDxcc(ops.NormaliseDxcc(Value::Text("1000"))).text(), "000");
}

// The level the argument error was raised under.
struct LevelRecorder : testing::ScriptedRaiser {
  explicit LevelRecorder(CallStack& c) : calls(c) {}
  // Records the innermost level at the moment of the raise, then gives the scripted answer.
  Value RaiseValueSubstitute(ErrorRecord& error) override {
    levels.push_back(calls.innermost().name);
    return ScriptedRaiser::RaiseValueSubstitute(error);
  }
  CallStack& calls;
  std::vector<std::string> levels;
};

TEST(NormaliseDxcc, ReportsAFieldThatIsNotTextFromVal) {
  CallStack calls;
  calls.Push("MAIN", 31, true);
  LevelRecorder raiser(calls);
  ProcessState state;
  ValueOperations ops(raiser, calls, state);
  const Value numeric = Value::Integer(7, 3);

  // Quit answers with nothing: the operation gives its step up.
  state.RequestQuit();
  EXPECT_THROW(ops.NormaliseDxcc(numeric), QuitUnwind);
  ASSERT_EQ(raiser.raised().size(), 1u);
  const ErrorRecord& error = raiser.raised()[0].record;
  EXPECT_EQ(raiser.raised()[0].raiser, "substitute");
  EXPECT_EQ(error.subsystem, "BASE");
  EXPECT_EQ(error.genCode, 1);
  EXPECT_EQ(error.subCode, 1098);
  EXPECT_EQ(error.description, "Argument error");
  EXPECT_EQ(error.operation, "VAL");
  EXPECT_TRUE(error.canSubstitute);
  EXPECT_FALSE(error.canRetry);
  EXPECT_FALSE(error.canDefault);
  ASSERT_EQ(error.args.size(), 1u);
  EXPECT_EQ(error.args[0], numeric);
  // VAL was the innermost level during the raise, and the depth is back at 1, so VAL was popped
  // although the operation left by an exception.
  EXPECT_EQ(raiser.levels, std::vector<std::string>{"VAL"});
  EXPECT_EQ(calls.depth(), 1u);

  // A handler's number stands for what VAL would have read.
  ProcessState running;
  // A fresh state with no quit request lets the scripted 42 through, and it is written like any
  // read number.
  ValueOperations substituted(raiser, calls, running);
  raiser.AnswerSubstitute(Value::Integer(42));
  EXPECT_EQ(substituted.NormaliseDxcc(numeric).text(), "042");
}

// Only spaces count as trailing blanks, so tabs and NUL bytes stay. StripSurroundingBlanks drops
// leading spaces, tabs, carriage returns and line feeds, but at the end only spaces: " \t\r\nx y
// \t " keeps its final tab.
TEST(TrimTrailingBlanks, KeepsLeadingBlanksAndTrailingControlBytes) {
  EXPECT_EQ(TrimTrailingBlanks("Main  "), "Main");
  EXPECT_EQ(TrimTrailingBlanks(" Main"), " Main");
  EXPECT_EQ(TrimTrailingBlanks("    "), "");
  EXPECT_EQ(TrimTrailingBlanks("Main\t "), "Main\t");
  EXPECT_EQ(TrimTrailingBlanks(std::string("M\0 ", 3)), std::string("M\0", 2));
  EXPECT_EQ(StripSurroundingBlanks(" \t\r\nx y \t "), "x y \t");
}

TEST(TrimTrailingBlanks, ReportsANameThatIsNotTextFromTrim) {
  CallStack calls;
  calls.Push("MAIN", 19, true);
  LevelRecorder raiser(calls);
  ProcessState state;
  state.RequestQuit();
  ValueOperations ops(raiser, calls, state);
  // A logical argument takes the same path as VAL's, but under TRIM with subcode 1100.
  EXPECT_THROW(ops.TrimTrailingBlanks(Value::Logical(true)), QuitUnwind);
  ASSERT_EQ(raiser.raised().size(), 1u);
  const ErrorRecord& error = raiser.raised()[0].record;
  EXPECT_EQ(error.subCode, 1100);
  EXPECT_EQ(error.operation, "TRIM");
  EXPECT_TRUE(error.canSubstitute);
  ASSERT_EQ(error.args.size(), 1u);
  EXPECT_EQ(error.args[0], Value::Logical(true));
  EXPECT_EQ(raiser.levels, std::vector<std::string>{"TRIM"});
}

// CounterText gives bare digits. WriteAtDefaultWidth pads to 10 characters, and to 20 once the
// number has 11 digits.
TEST(CounterText, GivesBareDigits) {
  testing::ScriptedRaiser raiser;
  CallStack calls;
  ProcessState state;
  ValueOperations ops(raiser, calls, state);
  EXPECT_EQ(ops.CounterText(1).text(), "1");
  EXPECT_EQ(ops.CounterText(10).text(), "10");
  EXPECT_EQ(ops.CounterText(123).text(), "123");
  EXPECT_EQ(ops.CounterText(12'345'678'901LL).text(), "12345678901");
  EXPECT_EQ(WriteAtDefaultWidth(12), "        12");
  EXPECT_EQ(WriteAtDefaultWidth(9'999'999'999LL), "9999999999");
  EXPECT_EQ(WriteAtDefaultWidth(10'000'000'000LL), "         10000000000");
  EXPECT_EQ(ops.Join(".\\datos\\Log", " Main").text(), ".\\datos\\Log Main");
}

// 4,294,967,290 plus 4 is 4,294,967,294 and fits, plus 5 reaches 4,294,967,295 and does not. A sum
// that would wrap past UINT64_MAX is refused as well.
TEST(Join, StopsAtTheLongestText) {
  EXPECT_TRUE(JoinFits(4'294'967'290ULL, 4));
  EXPECT_FALSE(JoinFits(4'294'967'290ULL, 5));
  EXPECT_FALSE(JoinFits(4'294'967'295ULL, 0));
  EXPECT_FALSE(JoinFits(1, UINT64_MAX));
}

}  // namespace
}  // namespace quorvel::run
